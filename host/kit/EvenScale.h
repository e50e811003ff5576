// SPDX-License-Identifier: MIT
// A picture scaled so that each of its pixels covers the same area of the result: as if every
// pixel were first repeated the whole number of times that reaches the place, and the whole
// then averaged down to it. That is the same as giving each result pixel the average of what
// it covers of the picture, so edges stay hard (one blended pixel at most where two meet) and
// no column or row is wider than another. The page and the window draw their picture this
// way where the browser or the renderer draws in software; elsewhere the window's renderer
// and the video writer scale the same way with their libraries.
#pragma once
#include <cstdint>
#include <utility>
#include <vector>

namespace host {

// Where two pictures of width × height RGB pixels differ: the columns and rows (the right
// and bottom ones not included) of the rectangle that holds every difference; an empty one
// when they are the same. What a picture drawn over the last needs drawn anew.
struct ChangedRect {
  int left = 0, top = 0, right = 0, bottom = 0;
};
ChangedRect Changed(const uint8_t* was, const uint8_t* now, int width, int height);

class EvenScale {
 public:
  // The order of the result's bytes: red first (as the page's canvas has it), or blue first
  // (a 32-bit 0xAARRGGBB in little-endian memory, as the window's texture has it).
  enum class Order { Rgba, Bgra };
  void SetOrder(Order order) { order_ = order; }

  // rgb: width × height pixels of 3 bytes, row by row; rgba: w × h pixels of 4 bytes, opaque.
  // Only result rows top to bottom (not included) are written; the rest stay as they are.
  void Scale(const uint8_t* rgb, int width, int height, uint8_t* rgba, int w, int h, int top, int bottom);
  void Scale(const uint8_t* rgb, int width, int height, uint8_t* rgba, int w, int h) {
    Scale(rgb, width, height, rgba, w, h, 0, h);
  }
  // The result rows (top, bottom) that show any of source rows from to to (not included),
  // for a picture `height` rows high made h high; and so for columns.
  std::pair<int, int> RowsShowing(int from, int to, int height, int h) {
    down_.Build(height, h);
    return down_.Showing(from, to);
  }
  std::pair<int, int> ColumnsShowing(int from, int to, int width, int w) {
    across_.Build(width, w);
    return across_.Showing(from, to);
  }

  // One axis from `from` pixels to `to`: for each result pixel, the first source pixel it
  // covers and the weights (out of 256, summing to 256) of that one and the ones after it.
  struct Axis {
    int from = 0, to = 0;
    std::vector<int> first;         // per result pixel
    std::vector<int> start;         // per result pixel, into weights; one more at the end
    std::vector<uint16_t> weights;  // each result pixel's, in a row
    // Made larger (to ≥ from), the same as runs, one a source pixel: the result pixels
    // that show it whole, then whether one blends it with the next, and its share there.
    struct Run {
      uint16_t whole = 0;
      bool blended = false;
      uint16_t share = 0;
    };
    bool enlarges = false;
    std::vector<Run> runs;
    void Build(int from, int to);
    int Count(int i) const { return start[i + 1] - start[i]; }
    std::pair<int, int> Showing(int from, int to) const;
  };

 private:
  Order order_ = Order::Rgba;
  Axis across_, down_;
  std::vector<uint32_t> packed_;  // one source row as opaque RGBA
  std::vector<uint8_t> rows_;     // every source row scaled across: height × w RGBA pixels
  std::vector<uint32_t> sums_;    // one result row's sums, when it covers many source rows
};

}  // namespace host
