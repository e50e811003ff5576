// SPDX-License-Identifier: MIT
// drift_contact_sheet OUT.png [SCALE]: every built-in bitmap (white ink on black, inside a
// grey frame that marks its full 320-column area) and the picture in its own palette, one
// under the other with their names and measured ink extents, so a person can look at the
// assets. Not run by the build or the tests.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "data/Assets.h"
#include "host/capture/Png.h"
#include "pc/VgaFonts.h"

namespace {

// The pixels are stored row by row, three bytes each, and start black, so only ink, frames and
// lettering have to be drawn.
struct Sheet {
  int width, height;
  std::vector<uint8_t> rgb;
  Sheet(int w, int h) : width(w), height(h), rgb(size_t(w) * h * 3, 0) {}
  void Put(int x, int y, uint8_t r, uint8_t g, uint8_t b) {
    // Anything off the sheet is dropped, so callers need no bounds checks; a label too long for
    // the sheet is cut at the right edge. At scale 1 the sheet is 352 wide and 42 characters fit
    // after the margin.
    if (x < 0 || y < 0 || x >= width || y >= height) return;
    uint8_t* p = &rgb[(size_t(y) * width + x) * 3];
    p[0] = r, p[1] = g, p[2] = b;
  }
  void Text(int x, int y, const std::string& s) {
    for (size_t i = 0; i < s.size(); ++i)
      for (int r = 0; r < 8; ++r)
        for (int b = 0; b < 8; ++b)
          if ((pc::kFont8x8[uint8_t(s[i]) * 8 + r] >> (7 - b)) & 1)
            Put(x + 8 * int(i) + b, y + r, 160, 160, 160);
  }
};

constexpr int kMargin = 16;

// One picture of 320 x rows pixels at (x, y), each pixel scale x scale, framed in grey.
template <typename Pixel>
void Panel(Sheet& s, int x, int y, int rows, int scale, Pixel pixel) {
  // Running from -1 to the far edge inclusive puts the frame just outside the picture, corners
  // included, so it covers no pixel.
  for (int i = -1; i <= 320 * scale; ++i) {
    s.Put(x + i, y - 1, 70, 70, 70);
    s.Put(x + i, y + rows * scale, 70, 70, 70);
  }
  for (int j = -1; j <= rows * scale; ++j) {
    s.Put(x - 1, y + j, 70, 70, 70);
    s.Put(x + 320 * scale, y + j, 70, 70, 70);
  }
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < 320; ++c) {
      uint8_t rgb[3];
      pixel(c, r, rgb);
      for (int j = 0; j < scale; ++j)
        for (int i = 0; i < scale; ++i) s.Put(x + c * scale + i, y + r * scale + j, rgb[0], rgb[1], rgb[2]);
    }
}

bool Bit(const uint8_t* bitmap, int rows, int c, int r) {
  // Bits run down each column with no padding between columns, highest bit first. With 20 rows,
  // column 1 row 0 is bit 20: byte 2, shifted right by 3.
  const size_t k = size_t(c) * rows + r;
  return (bitmap[k / 8] >> (7 - k % 8)) & 1;
}

// The picture's run-length pixel data expanded to 320 x 200 indices.
std::vector<uint8_t> DecodePicture() {
  std::vector<uint8_t> pixels(64000, 0);
  // Skips the 128-byte PCX header.
  size_t s = 128, d = 0;
  for (int row = 0; row < 200; ++row)
    for (int x = 0; x < 320 && s < sizeof data::PictureData;) {
      const uint8_t b = data::PictureData[s++];
      int n = 1;
      uint8_t v = b;
      // A byte with both top bits set holds a count in its low six bits, and the next byte is the
      // value: C5 07 gives five pixels of 7. A single pixel of C0 or more therefore needs a run of
      // one.
      if (b >= 0xC0) n = b & 0x3F, v = data::PictureData[s++];
      for (int k = 0; k < n && d < pixels.size(); ++k) pixels[d++] = v;
      x += n;
    }
  return pixels;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: drift_contact_sheet OUT.png [SCALE]\n");
    return 64;
  }
  // Text that is no number reads as 0 and is raised to 1.
  const int scale = argc == 3 ? std::max(1, std::atoi(argv[2])) : 2;
  const struct {
    const char* name;
    const uint8_t* bits;
    int rows;
  } bitmaps[] = {
      {"TitleBitmap", data::TitleBitmap, 32},
      {"AuthorsBitmap", data::AuthorsBitmap, 20},
      {"PresentsBitmap", data::PresentsBitmap, 20},
      {"GreetingsBitmap1", data::GreetingsBitmap1, 130},
      {"GreetingsBitmap2", data::GreetingsBitmap2, 200},
      {"SilhouetteBitmap", data::SilhouetteBitmap, 68},
  };
  // This sum must match the steps of y below, or the last panels would be clipped. At scale 2 it
  // comes to 1552.
  int height = kMargin;
  for (const auto& b : bitmaps) height += 12 + b.rows * scale + kMargin;
  height += 12 + 200 * scale + kMargin;
  Sheet sheet(320 * scale + 2 * kMargin, height);

  int y = kMargin;
  for (const auto& b : bitmaps) {
    // The limits start inverted, so a bitmap without ink is labelled 320..-1.
    int left = 320, right = -1, top = b.rows, bottom = -1;
    for (int c = 0; c < 320; ++c)
      for (int r = 0; r < b.rows; ++r)
        if (Bit(b.bits, b.rows, c, r))
          left = std::min(left, c), right = std::max(right, c), top = std::min(top, r),
          bottom = std::max(bottom, r);
    char label[128];
    std::snprintf(label, sizeof label, "%s 320x%d  ink %d..%d x %d..%d", b.name, b.rows, left, right, top,
                  bottom);
    sheet.Text(kMargin, y, label);
    y += 12;
    Panel(sheet, kMargin, y, b.rows, scale, [&](int c, int r, uint8_t* rgb) {
      const uint8_t v = Bit(b.bits, b.rows, c, r) ? 255 : 0;
      rgb[0] = rgb[1] = rgb[2] = v;
    });
    y += b.rows * scale + kMargin;
  }

  const std::vector<uint8_t> pixels = DecodePicture();
  // The palette is 256 RGB triples, the last 768 of the 18851 bytes.
  const uint8_t* palette = data::PictureData + 18083;
  sheet.Text(kMargin, y, "PictureData 320x200, own palette");
  y += 12;
  Panel(sheet, kMargin, y, 200, scale, [&](int c, int r, uint8_t* rgb) {
    // Unlike the bitmaps, the decoded picture is indexed row by row.
    const uint8_t* p = palette + 3 * pixels[size_t(r) * 320 + c];
    rgb[0] = p[0], rgb[1] = p[1], rgb[2] = p[2];
  });

  if (!host::WritePng(argv[1], sheet.rgb.data(), sheet.width, sheet.height)) {
    std::fprintf(stderr, "drift_contact_sheet: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
