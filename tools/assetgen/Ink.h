// SPDX-License-Identifier: MIT
// 1-bit drawing for the bitmaps: an ink image, type from the VGA fonts, smooth scaling,
// placement by ink extent, and packing into the column-by-column bit layout.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace assetgen {

struct Box {
  int left = 0, top = 0, right = -1, bottom = -1;  // inclusive; empty when right < left
  bool Empty() const { return right < left || bottom < top; }
  int Width() const { return right - left + 1; }
  int Height() const { return bottom - top + 1; }
};

class Ink {
 public:
  Ink() = default;
  Ink(int width, int height) : w_(width), h_(height), px_(size_t(width) * height, 0) {}

  int Width() const { return w_; }
  int Height() const { return h_; }
  bool At(int x, int y) const { return x >= 0 && y >= 0 && x < w_ && y < h_ && px_[size_t(y) * w_ + x]; }
  void Set(int x, int y, bool on = true) {
    if (x >= 0 && y >= 0 && x < w_ && y < h_) px_[size_t(y) * w_ + x] = on;
  }
  void FillRect(int x, int y, int width, int height);

  Box InkBox() const;
  Ink Cropped() const;  // trimmed to its ink box
  // Ors src in so that src's top-left pixel lands on (x, y).
  void Draw(const Ink& src, int x, int y);
  // Ors src in so that the top-left corner of src's ink box lands on (x, y).
  void DrawInk(const Ink& src, int x, int y);

 private:
  int w_ = 0, h_ = 0;
  std::vector<uint8_t> px_;
};

enum class Font { Vga8x8, Vga8x16 };

// One character cell of the font, 8 wide and 8 or 16 high.
Ink Glyph(Font font, char c);
// A line of text in the font's own cells (8 pixels a character), no trimming.
Ink TextLine(Font font, const std::string& text);
// The letters of a text, each trimmed to its own ink columns (the full cell height kept);
// a space becomes `space` empty columns.
std::vector<Ink> Letters(Font font, const std::string& text, int space);
// Sets letters side by side in exactly `width` columns: the free columns are shared out
// over the gaps as evenly as whole pixels allow, the wider gaps spread across the line.
Ink Justify(const std::vector<Ink>& letters, int width);
// Sets letters side by side `gap` columns apart.
Ink Track(const std::vector<Ink>& letters, int gap);
int TrackedWidth(const std::vector<Ink>& letters, int gap);

// Scales with the diagonals smoothed (two Scale2x passes, then an area average to the
// requested size), so enlarged type keeps straight stems and gets clean slopes instead
// of stairs. The result is round(width * sx) by round(height * sy).
Ink ScaleSmooth(const Ink& src, double sx, double sy);
std::vector<Ink> ScaleEach(const std::vector<Ink>& letters, double sx, double sy);
// Thickens every stroke by `by` pixels to the right.
Ink Embolden(const Ink& src, int by = 1);

// The bit layout of the stored bitmaps: column by column, top row first, most significant
// bit first. The image must be exactly columns x rows.
std::vector<uint8_t> PackColumns(const Ink& ink);
Ink UnpackColumns(const std::vector<uint8_t>& bytes, int columns, int rows);

}  // namespace assetgen
