// SPDX-License-Identifier: MIT
#include "video/ScreenFilters.h"

#include <cstring>

namespace demo {
namespace {

constexpr int kPitch = 320;
constexpr int kScreenBytes = 320 * 200;  // one mode 13h frame

inline uint8_t Average4(const uint8_t* s, int i) {
  return uint8_t((s[i + 1] + s[i - 1] + s[i + kPitch] + s[i - kPitch]) >> 2);
}

// Sixteen pixels at a time, one byte each.
typedef uint8_t Pixels16 __attribute__((vector_size(16)));

inline Pixels16 Load16(const uint8_t* s) {
  Pixels16 v;
  std::memcpy(&v, s, sizeof v);
  return v;
}

// One row of the blur whose four neighbours all lie on the screen, sixteen pixels at a
// time: the sum of four bytes div 4 is the sum of their div 4 parts plus the sum of their
// mod 4 parts div 4, and neither sum can leave its byte (4 * 63 + 3 = 255).
void BlurRun(const uint8_t* screen, uint8_t* next, int p, int count) {
  const uint8_t* s = screen + p;
  uint8_t* out = next + p;
  int i = 0;
  for (; i + 16 <= count; i += 16) {
    const Pixels16 right = Load16(s + i + 1), left = Load16(s + i - 1);
    const Pixels16 below = Load16(s + i + kPitch), above = Load16(s + i - kPitch);
    const Pixels16 v = (right >> 2) + (left >> 2) + (below >> 2) + (above >> 2) +
                       (((right & 3) + (left & 3) + (below & 3) + (above & 3)) >> 2);
    std::memcpy(out + i, &v, sizeof v);
  }
  for (; i < count; ++i) out[i] = Average4(s, i);
}

// The same row at the edge of the screen: neighbours off it count as 0, and the offsets
// written stay inside the 64 KB buffer as 16-bit offsets do.
void BlurRunAtEdge(const uint8_t* screen, uint8_t* next, int p, int count) {
  auto at = [screen](int q) { return q >= 0 && q < kScreenBytes ? screen[q] : 0; };
  for (int i = 0; i < count; ++i) {
    const uint16_t q = uint16_t(p + i);
    next[q] = uint8_t((at(q + 1) + at(q - 1) + at(q + kPitch) + at(q - kPitch)) >> 2);
  }
}

}  // namespace

void DecayScreen(Demo& d) {
  uint8_t* s = d.Screen();
  for (int i = 0; i < kScreenBytes; ++i) s[i] = uint8_t(s[i] > 2 ? s[i] - 3 : s[i]);
}

void BlurRect(Demo& d, uint16_t x1, uint16_t y1, uint16_t x2, uint16_t y2) {
  const uint8_t* screen = d.Screen();
  uint8_t* next = d.BackBuffer();
  const int count = x2 - x1;
  if (count <= 0) return;
  for (int y = y1; y < y2; ++y) {
    const int p = kPitch * y + x1;
    if (p - kPitch >= 0 && p + count - 1 + kPitch < kScreenBytes) BlurRun(screen, next, p, count);
    else BlurRunAtEdge(screen, next, p, count);
  }
}

}  // namespace demo
