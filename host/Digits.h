// SPDX-License-Identifier: MIT
// The one reader of decimal numbers in what the user types (options, replays, start moments).
#pragma once
#include <cstdint>
#include <cstdlib>
#include <string>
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

// Decimal digits with an optional fraction after a point ("35", "20.125"), within [least,
// most]: no sign, space, exponent, hexadecimal, infinity or NaN, all of which strtod alone
// would take.
inline bool ParseDecimal(std::string_view text, double least, double most, double& out) {
  const size_t point = text.find('.');
  const std::string_view whole = text.substr(0, point);
  const std::string_view fraction = point == std::string_view::npos ? "1" : text.substr(point + 1);
  for (std::string_view digits : {whole, fraction}) {
    if (digits.empty()) return false;
    for (char c : digits)
      if (c < '0' || c > '9') return false;
  }
  // Digits and one point read the same in every locale the program runs in (it sets none).
  const double v = std::strtod(std::string(text).c_str(), nullptr);
  if (!(v >= least && v <= most)) return false;
  out = v;
  return true;
}

}  // namespace host
