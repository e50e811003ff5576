// SPDX-License-Identifier: MIT
#include "tools/assetgen/Ink.h"

#include <algorithm>

#include "pc/VgaFonts.h"

namespace assetgen {

void Ink::FillRect(int x, int y, int width, int height) {
  for (int j = y; j < y + height; ++j)
    for (int i = x; i < x + width; ++i) Set(i, j);
}

Box Ink::InkBox() const {
  // The box starts inverted, left at the width and right at -1, so the first ink pixel sets all
  // four sides. A blank image returns it unchanged, and Empty() is then true.
  Box b{w_, h_, -1, -1};
  for (int y = 0; y < h_; ++y)
    for (int x = 0; x < w_; ++x)
      if (At(x, y)) {
        b.left = std::min(b.left, x), b.right = std::max(b.right, x);
        b.top = std::min(b.top, y), b.bottom = std::max(b.bottom, y);
      }
  return b;
}

Ink Ink::Cropped() const {
  const Box b = InkBox();
  if (b.Empty()) return Ink();
  Ink out(b.Width(), b.Height());
  for (int y = 0; y < out.h_; ++y)
    for (int x = 0; x < out.w_; ++x) out.Set(x, y, At(x + b.left, y + b.top));
  return out;
}

// Only ink pixels are written, so blank parts of src never erase what is already there. Set drops
// whatever falls outside this image, so x and y may be negative.
void Ink::Draw(const Ink& src, int x, int y) {
  for (int j = 0; j < src.h_; ++j)
    for (int i = 0; i < src.w_; ++i)
      if (src.At(i, j)) Set(x + i, y + j);
}

void Ink::DrawInk(const Ink& src, int x, int y) {
  const Box b = src.InkBox();
  Draw(src, x - b.left, y - b.top);
}

Ink Glyph(Font font, char c) {
  const int rows = font == Font::Vga8x8 ? 8 : 16;
  const uint8_t* table = font == Font::Vga8x8 ? pc::kFont8x8 : pc::kFont8x16;
  Ink g(8, rows);
  for (int r = 0; r < rows; ++r) {
    // Each glyph takes `rows` consecutive bytes, one per pixel row: 'A' (65) in the 8 x 16 font
    // starts at byte 1040. The cast keeps codes above 127 from becoming negative indices where
    // char is signed.
    const uint8_t bits = table[uint8_t(c) * rows + r];
    for (int b = 0; b < 8; ++b) g.Set(b, r, (bits >> (7 - b)) & 1);
  }
  return g;
}

Ink TextLine(Font font, const std::string& text) {
  const int rows = font == Font::Vga8x8 ? 8 : 16;
  Ink line(8 * int(text.size()), rows);
  for (size_t i = 0; i < text.size(); ++i) line.Draw(Glyph(font, text[i]), 8 * int(i), 0);
  return line;
}

std::vector<Ink> Letters(Font font, const std::string& text, int space) {
  std::vector<Ink> out;
  for (char c : text) {
    const Ink g = Glyph(font, c);
    const Box b = g.InkBox();
    // A blank glyph has an inverted box, left 8 and right -1, whose Width() is -8, so it must not
    // reach the trimming below.
    if (c == ' ' || b.Empty()) {
      out.push_back(Ink(space, g.Height()));
      continue;
    }
    Ink t(b.Width(), g.Height());
    // Shifts only sideways. Keeping the row positions lets letters of one font share a baseline
    // when set at the same y.
    t.Draw(g, -b.left, 0);
    out.push_back(t);
  }
  return out;
}

int TrackedWidth(const std::vector<Ink>& letters, int gap) {
  int w = 0;
  for (size_t i = 0; i < letters.size(); ++i) w += letters[i].Width() + (i ? gap : 0);
  return w;
}

Ink Track(const std::vector<Ink>& letters, int gap) {
  int height = 0;
  for (const Ink& l : letters) height = std::max(height, l.Height());
  Ink line(TrackedWidth(letters, gap), height);
  int x = 0;
  for (const Ink& l : letters) {
    line.Draw(l, x, 0);
    x += l.Width() + gap;
  }
  return line;
}

Ink Justify(const std::vector<Ink>& letters, int width) {
  int height = 0, inked = 0;
  for (const Ink& l : letters) height = std::max(height, l.Height()), inked += l.Width();
  Ink line(width, height);
  const int gaps = int(letters.size()) - 1;
  const int free = width - inked;
  int x = 0;
  for (int i = 0; i <= gaps; ++i) {
    // With 10 free columns over 4 gaps the rounded shares are 0, 3, 5, 8, 10, so the gaps are 3,
    // 2, 3, 2 and the last letter ends flush right. The test also prevents a division by zero for
    // a single letter, which stays at the left.
    line.Draw(letters[i], x, 0);
    // Gap i ends at the rounded share of the free columns up to it.
    if (i < gaps) x += letters[i].Width() + (free * (i + 1) + gaps / 2) / gaps - (free * i + gaps / 2) / gaps;
  }
  return line;
}

namespace {

// Scale2x: every pixel becomes four, and a corner takes the colour of its two neighbours
// when they agree and differ from the other two, which turns stairs into slopes.
Ink Scale2x(const Ink& s) {
  Ink d(2 * s.Width(), 2 * s.Height());
  for (int y = 0; y < s.Height(); ++y)
    for (int x = 0; x < s.Width(); ++x) {
      // The neighbours are a above, b right, c left and e below. At gives false outside the image,
      // so the border counts as blank.
      const bool p = s.At(x, y), a = s.At(x, y - 1), b = s.At(x + 1, y), c = s.At(x - 1, y),
                 e = s.At(x, y + 1);
      bool p1 = p, p2 = p, p3 = p, p4 = p;
      // For a blank pixel with ink above and left but not right or below, this quarter turns to
      // ink and fills the inner corner of a stair. With the colours swapped, it trims an outer
      // corner.
      if (c == a && c != e && a != b) p1 = a;
      if (a == b && a != c && b != e) p2 = b;
      if (e == c && e != b && c != a) p3 = c;
      if (b == e && b != a && e != c) p4 = e;
      d.Set(2 * x, 2 * y, p1);
      d.Set(2 * x + 1, 2 * y, p2);
      d.Set(2 * x, 2 * y + 1, p3);
      d.Set(2 * x + 1, 2 * y + 1, p4);
    }
  return d;
}

}  // namespace

Ink ScaleSmooth(const Ink& src, double sx, double sy) {
  const Ink big = Scale2x(Scale2x(src));  // 4 x 4 per source pixel
  Ink out(int(src.Width() * sx + 0.5), int(src.Height() * sy + 0.5));
  // Enlarged pixels per output pixel: a letter 8 wide scaled by 5 gives 32 / 40 = 0.8. Dividing by
  // the rounded output size makes the patches cover the whole enlarged image.
  const double fx = double(big.Width()) / out.Width(), fy = double(big.Height()) / out.Height();
  // Each output pixel covers an fx by fy patch of the enlarged image; it is ink when at
  // least half of that patch is.
  for (int y = 0; y < out.Height(); ++y)
    for (int x = 0; x < out.Width(); ++x) {
      const double x0 = fx * x, x1 = fx * (x + 1);
      const double y0 = fy * y, y1 = fy * (y + 1);
      double cover = 0;
      // Starts at the pixel holding the patch's edge and weights each by its overlap. With fx 0.8,
      // output column 1 spans 0.8 to 1.6 and takes 0.2 of pixel 0 and 0.6 of pixel 1.
      for (int j = int(y0); j < y1; ++j)
        for (int i = int(x0); i < x1; ++i) {
          if (!big.At(i, j)) continue;
          const double wx = std::min<double>(i + 1, x1) - std::max<double>(i, x0);
          const double wy = std::min<double>(j + 1, y1) - std::max<double>(j, y0);
          cover += wx * wy;
        }
      out.Set(x, y, cover * 2 >= (x1 - x0) * (y1 - y0));
    }
  return out;
}

std::vector<Ink> ScaleEach(const std::vector<Ink>& letters, double sx, double sy) {
  std::vector<Ink> out;
  for (const Ink& l : letters) out.push_back(ScaleSmooth(l, sx, sy));
  return out;
}

Ink Embolden(const Ink& src, int by) {
  Ink out(src.Width() + by, src.Height());
  // Draws by + 1 copies, each one column further right; the extra `by` columns in out keep the
  // last from being clipped.
  for (int k = 0; k <= by; ++k) out.Draw(src, k, 0);
  return out;
}

std::vector<uint8_t> PackColumns(const Ink& ink) {
  const int rows = ink.Height();
  std::vector<uint8_t> bytes((size_t(ink.Width()) * rows + 7) / 8, 0);
  for (int x = 0; x < ink.Width(); ++x)
    for (int y = 0; y < rows; ++y)
      if (ink.At(x, y)) {
        // Columns follow each other without padding to whole bytes. With 32 rows, pixel (2, 5) is
        // bit 69: byte 8, mask 0x80 >> 5 = 0x04. UnpackColumns must use the same numbering.
        const size_t k = size_t(x) * rows + y;
        bytes[k / 8] |= uint8_t(0x80 >> (k % 8));
      }
  return bytes;
}

Ink UnpackColumns(const std::vector<uint8_t>& bytes, int columns, int rows) {
  Ink ink(columns, rows);
  for (int x = 0; x < columns; ++x)
    for (int y = 0; y < rows; ++y) {
      const size_t k = size_t(x) * rows + y;
      // Bits beyond the end of a short input stay blank instead of being read.
      if (k / 8 < bytes.size() && (bytes[k / 8] & (0x80 >> (k % 8)))) ink.Set(x, y);
    }
  return ink;
}

}  // namespace assetgen
