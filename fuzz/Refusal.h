// SPDX-License-Identifier: MIT
// What every refusal of outside input must be, checked by the fuzzers: exactly one line,
// without a raw control byte (which could drive the reader's terminal), of a length a
// person can read whatever the input's.
#pragma once
#include <cstdio>
#include <cstdlib>
#include <string>

namespace fuzz {

constexpr size_t kMostRefusal = 600;  // bytes: a message, a cut value and a cut file name

inline void CheckRefusal(const std::string& message) {
  bool ok = !message.empty() && message.size() <= kMostRefusal;
  for (unsigned char c : message) ok = ok && c >= 0x20 && c != 0x7F;
  if (ok) return;
  std::fprintf(stderr, "a refusal that is not one clean line of at most %zu bytes (%zu bytes):\n",
               kMostRefusal, message.size());
  for (unsigned char c : message.substr(0, 2000))
    std::fprintf(stderr, c >= 0x20 && c < 0x7F ? "%c" : "\\x%02X", c);
  std::fprintf(stderr, "\n");
  std::abort();
}

}  // namespace fuzz
