// SPDX-License-Identifier: MIT
// drift_icon SIZE OUT.png: the program's icon, SIZE x SIZE pixels: the large lettering of the
// title bitmap across a black square, its ink shaded from amber at the top to red at the
// bottom. Made at build time in every size the desktop's icon theme asks for; the icon is
// the Drift authors' own work, under the same MIT licence.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "data/Assets.h"
#include "host/capture/Png.h"

namespace {

constexpr int kTitleRows = 32;  // TitleBitmap is 320 x 32, stored column by column

bool Ink(int c, int r) {
  const size_t k = size_t(c) * kTitleRows + r;
  return (data::TitleBitmap[k / 8] >> (7 - k % 8)) & 1;
}

// The large lettering: the rows from the top down to the first empty row, and the columns
// with ink in them.
struct Box {
  int left = 320, right = -1, top = 0, bottom = -1;
};

Box Lettering() {
  Box b;
  for (int r = 0; r < kTitleRows; ++r) {
    bool any = false;
    for (int c = 0; c < 320; ++c) any |= Ink(c, r);
    if (!any && b.bottom >= 0) break;
    if (any) b.bottom = r;
  }
  for (int c = 0; c < 320; ++c)
    for (int r = b.top; r <= b.bottom; ++r)
      if (Ink(c, r)) b.left = std::min(b.left, c), b.right = std::max(b.right, c);
  return b;
}

}  // namespace

int main(int argc, char** argv) {
  const int size = argc == 3 ? std::atoi(argv[1]) : 0;
  if (size < 16 || size > 1024) {
    std::fprintf(stderr, "usage: drift_icon SIZE OUT.png (SIZE 16 to 1024)\n");
    return 64;
  }
  const Box b = Lettering();
  const int w = b.right - b.left + 1, h = b.bottom - b.top + 1;
  // The word fills the width less a margin; its pixels are drawn twice as tall as wide so
  // that the lettering stays bold in a square.
  const double margin = size / 16.0;
  const double sx = (size - 2 * margin) / w, sy = 2 * sx;
  const double y0 = (size - h * sy) / 2;
  constexpr int kSub = 4;  // samples per pixel in each direction, for smooth edges
  std::vector<uint8_t> rgb(size_t(size) * size * 3, 0);
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x) {
      int hits = 0;
      for (int j = 0; j < kSub; ++j)
        for (int i = 0; i < kSub; ++i) {
          const double u = (x + (i + 0.5) / kSub - margin) / sx, v = (y + (j + 0.5) / kSub - y0) / sy;
          if (u >= 0 && v >= 0 && u < w && v < h && Ink(b.left + int(u), b.top + int(v))) ++hits;
        }
      const double cover = double(hits) / (kSub * kSub);
      const double shade = std::clamp((y - y0) / (h * sy), 0.0, 1.0);  // 0 at the top of the word
      uint8_t* p = &rgb[(size_t(y) * size + x) * 3];
      p[0] = uint8_t(255 * cover);
      p[1] = uint8_t((200 - 170 * shade) * cover);
      p[2] = uint8_t(40 * cover);
    }
  if (!host::WritePng(argv[2], rgb.data(), size, size)) {
    std::fprintf(stderr, "drift_icon: cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}
