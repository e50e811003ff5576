// SPDX-License-Identifier: MIT
// The picture decoder, written for the one stored 320 x 200 PCX picture: the header is
// skipped, never read.
#include "video/Picture.h"

#include <algorithm>
#include <cstring>

#include "data/Assets.h"

namespace demo {
namespace {
constexpr size_t kHeaderBytes = 128;
constexpr size_t kPaletteOffset = 18083;  // behind the pixel data and the 0Ch marker
constexpr int kRowPixels = 320, kRows = 200;
constexpr uint8_t kRunFlag = 0xC0, kRunCount = 0x3F;
}  // namespace

size_t DecodePixels(const uint8_t* src, size_t size, uint8_t* dst) {
  size_t s = 0, d = 0;
  for (int row = 0; row < kRows; ++row) {
    int x = 0;
    while (x < kRowPixels) {
      if (s >= size) return s;
      const uint8_t b = src[s++];
      if (b >= kRunFlag) {
        if (s >= size) return s;
        const uint8_t v = src[s++];
        const int n = std::min(b & kRunCount, kRowPixels - x);
        std::memset(dst + d, v, size_t(n));
        d += size_t(n);
        x += n;
      } else {
        dst[d++] = b;
        ++x;
      }
    }
  }
  return s;
}

void DecodePicture(Demo& d, uint16_t segment) {
  DecodePixels(data::PictureData + kHeaderBytes, sizeof data::PictureData - kHeaderBytes,
               d.Bytes(segment, kPictureBytes));
}

void LoadPicturePalette(uint8_t* palette) { std::memcpy(palette, data::PictureData + kPaletteOffset, 768); }

}  // namespace demo
