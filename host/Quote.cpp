// SPDX-License-Identifier: MIT
#include "host/Quote.h"

#include <cstdint>
#include <cstdio>

namespace host {
namespace {

// The code point of the UTF-8 sequence at text[i] and its length; length 0 when the bytes
// there are not UTF-8 (a stray continuation byte, a cut or overlong sequence, a surrogate).
uint32_t Decode(std::string_view text, size_t i, size_t& length) {
  const uint8_t b = uint8_t(text[i]);
  length = 0;
  if (b < 0x80) {
    length = 1;
    return b;
  }
  size_t n;
  uint32_t c;
  if ((b & 0xE0) == 0xC0) n = 2, c = b & 0x1F;
  else if ((b & 0xF0) == 0xE0) n = 3, c = b & 0x0F;
  else if ((b & 0xF8) == 0xF0) n = 4, c = b & 0x07;
  else return 0;
  if (i + n > text.size()) return 0;
  for (size_t k = 1; k < n; ++k) {
    const uint8_t next = uint8_t(text[i + k]);
    if ((next & 0xC0) != 0x80) return 0;
    c = c << 6 | (next & 0x3F);
  }
  static constexpr uint32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
  if (c < kLeast[n] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0;
  length = n;
  return c;
}

// Controls, and the marks that reorder or hide what follows them on the line.
bool Invisible(uint32_t c) {
  return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x061C || c == 0x200E || c == 0x200F ||
         (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

}  // namespace

std::string Shown(std::string_view text, size_t most) {
  std::string out;
  size_t shown = 0;  // characters so far
  for (size_t i = 0; i < text.size();) {
    if (shown == most) return out + "…";
    size_t length;
    const uint32_t c = Decode(text, i, length);
    char escape[16] = "";
    if (length == 0) std::snprintf(escape, sizeof escape, "\\x%02X", unsigned(uint8_t(text[i])));
    else if (c == '\t') std::snprintf(escape, sizeof escape, "\\t");
    else if (c == '\n') std::snprintf(escape, sizeof escape, "\\n");
    else if (c == '\r') std::snprintf(escape, sizeof escape, "\\r");
    else if (c == '\\') std::snprintf(escape, sizeof escape, "\\\\");
    else if (c < 0x20 || c == 0x7F) std::snprintf(escape, sizeof escape, "\\x%02X", unsigned(c));
    else if (Invisible(c)) std::snprintf(escape, sizeof escape, "\\u%04X", unsigned(c));
    if (escape[0]) out += escape;
    else out.append(text.substr(i, length));
    i += length ? length : 1;
    ++shown;
  }
  return out;
}

std::string Quoted(std::string_view text, size_t most) {
  // Built in place: GCC 12 at -O3 falsely reports an overlap in "'" + a temporary string.
  std::string out = "'";
  out += Shown(text, most);
  out += '\'';
  return out;
}

bool HasControl(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    size_t length;
    const uint32_t c = Decode(text, i, length);
    if (length && Invisible(c)) return true;
    i += length ? length : 1;
  }
  return false;
}

}  // namespace host
