// SPDX-License-Identifier: MIT
// The 6-bit palette of the tumbling letter. Each block of 32 entries is one age of the
// trail (the scene subtracts 32 from every pixel per frame): block 7 is a face drawn this
// frame, block 0 one seven frames old, black. In every block the first 16 entries are a
// dim green ramp and the last 16 a ramp from green toward grey-white; the three texture
// values 240, 245 and 248 land on offsets 16, 21 and 24 of the blocks.
#include "tools/assetgen/Assets.h"

#include <cmath>

namespace assetgen {
namespace {

struct Rgb {
  double r, g, b;
};

// The colours of the texture values at each age: offsets 16, 21 and 24 of blocks 0..7.
constexpr Rgb kTrail[8][3] = {
    {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}},      {{0, 5, 0}, {0, 8, 0}, {0, 13, 0}},
    {{0, 8, 0}, {0, 11, 0}, {0, 16, 0}},    {{0, 11, 0}, {0, 14, 0}, {3, 19, 2}},
    {{0, 14, 0}, {0, 17, 0}, {6, 22, 5}},   {{1, 17, 0}, {2, 20, 0}, {9, 25, 8}},
    {{4, 20, 2}, {4, 23, 4}, {12, 28, 11}}, {{6, 23, 5}, {7, 26, 7}, {15, 31, 14}},
};

Rgb Mix(const Rgb& a, const Rgb& b, double t) {
  return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

uint8_t Round(double v) { return uint8_t(std::floor(v + 0.5)); }

}  // namespace

std::vector<uint8_t> MakeTexturePalette() {
  std::vector<uint8_t> pal(768, 0);
  for (int block = 0; block < 8; ++block) {
    const Rgb& at16 = kTrail[block][0];
    const Rgb& at21 = kTrail[block][1];
    const Rgb& at24 = kTrail[block][2];
    // The top of the ramp: grey-white for a new face, closer to its green with age.
    const Rgb at31 = Mix(at24, {63, 63, 63}, block / 7.0);
    for (int i = 0; i < 32; ++i) {
      Rgb c;
      if (i < 16) c = Mix({0, 0, 0}, at16, i / 16.0);
      else if (i < 21) c = Mix(at16, at21, (i - 16) / 5.0);
      else if (i < 24) c = Mix(at21, at24, (i - 21) / 3.0);
      else c = Mix(at24, at31, (i - 24) / 7.0);
      const int entry = block * 32 + i;
      pal[3 * entry] = Round(c.r);
      pal[3 * entry + 1] = Round(c.g);
      pal[3 * entry + 2] = Round(c.b);
    }
  }
  return pal;
}

}  // namespace assetgen
