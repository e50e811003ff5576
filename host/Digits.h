// SPDX-License-Identifier: MIT
// The one reader of decimal numbers in what the user types (options, replays, start moments).
#pragma once
#include <cstdint>
#include <string_view>

namespace host {

// Decimal digits only, at most 12 of them, not above max.
inline bool ParseUnsigned(std::string_view text, uint64_t max, uint64_t& out) {
  if (text.empty() || text.size() > 12) return false;
  uint64_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + uint64_t(c - '0');
  }
  if (v > max) return false;
  out = v;
  return true;
}

}  // namespace host
