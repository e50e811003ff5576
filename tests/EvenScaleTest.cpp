// SPDX-License-Identifier: MIT
// The page's own scaling: every result pixel is the average of what it covers of the
// picture, so each source pixel covers the same area and edges stay hard.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "host/kit/EvenScale.h"

namespace {

// The area each result pixel covers, in floating point: the reference.
double Covered(const std::vector<uint8_t>& rgb, int width, int height, int w, int h, int x, int y, int c) {
  const double sx = double(width) / w, sy = double(height) / h;
  double sum = 0, area = 0;
  const int bottom = std::min(height, int(std::ceil((y + 1) * sy))),
            right = std::min(width, int(std::ceil((x + 1) * sx)));
  for (int j = int(std::floor(y * sy)); j < bottom; ++j) {
    const double dy = std::min((y + 1) * sy, j + 1.0) - std::max(y * sy, double(j));
    for (int i = int(std::floor(x * sx)); i < right; ++i) {
      const double dx = std::min((x + 1) * sx, i + 1.0) - std::max(x * sx, double(i));
      sum += rgb[(size_t(j) * width + i) * 3 + c] * dx * dy;
      area += dx * dy;
    }
  }
  return sum / area;
}

// Rounded twice (across, then down) with weights in 256ths: within 2 of the exact area; in
// the page's byte order (red first) and the window's (blue first).
TEST(EvenScale, EachResultPixelIsTheAreaItCoversOfThePicture) {
  const struct {
    int width, height, w, h;
  } cases[] = {
      {320, 200, 1280, 1000},  // whole multiples: pure repeats
      {320, 200, 1280, 960},   // the page at 1280 × 960: rows 4.8 high
      {720, 400, 1280, 960},   // the text screen: columns 1.78 wide
      {720, 400, 390, 292},    // a phone: smaller than the picture
      {320, 200, 37, 11},      // far smaller: many rows in one
      {320, 200, 320, 200},    // the same size: a copy
      {1, 1, 5, 3},
  };
  std::srand(7);
  for (const auto order : {host::EvenScale::Order::Rgba, host::EvenScale::Order::Bgra})
    for (const auto& c : cases) {
      std::vector<uint8_t> rgb(size_t(c.width) * c.height * 3);
      for (auto& v : rgb) v = uint8_t(std::rand() & 0xFF);
      std::vector<uint8_t> out(size_t(c.w) * c.h * 4);
      host::EvenScale scale;
      scale.SetOrder(order);
      scale.Scale(rgb.data(), c.width, c.height, out.data(), c.w, c.h);
      const bool whole = c.w % c.width == 0 && c.h % c.height == 0;
      double worst = 0;
      for (int y = 0; y < c.h; ++y)
        for (int x = 0; x < c.w; ++x) {
          const uint8_t* px = &out[(size_t(y) * c.w + x) * 4];
          ASSERT_EQ(px[3], 255) << c.w << "x" << c.h << " at " << x << "," << y;
          for (int ch = 0; ch < 3; ++ch) {
            const double want = Covered(rgb, c.width, c.height, c.w, c.h, x, y, ch);
            const uint8_t got = px[order == host::EvenScale::Order::Rgba ? ch : 2 - ch];
            if (whole) { ASSERT_EQ(got, std::lround(want)) << c.w << "x" << c.h << " at " << x << "," << y; }
            worst = std::max(worst, std::abs(got - want));
          }
        }
      EXPECT_LE(worst, 2.0) << c.width << "x" << c.height << " to " << c.w << "x" << c.h;
    }
}

// The weights of each result pixel add up to exactly the whole, so a flat colour (white
// among them) comes out exactly that colour at any size, and a scaler used at one size and
// then another starts its tables afresh.
TEST(EvenScale, AFlatColourStaysExactlyThatColourAtAnySize) {
  host::EvenScale scale;
  for (const auto& [w, h] : {std::pair{1279, 957}, std::pair{7, 5}, std::pair{2000, 1333}}) {
    std::vector<uint8_t> rgb(720 * 400 * 3, 255);
    for (size_t i = 0; i < rgb.size(); i += 3) rgb[i + 1] = 37;
    std::vector<uint8_t> out(size_t(w) * h * 4);
    scale.Scale(rgb.data(), 720, 400, out.data(), w, h);
    for (size_t i = 0; i < out.size(); i += 4) {
      ASSERT_EQ(out[i], 255) << w << "x" << h;
      ASSERT_EQ(out[i + 1], 37) << w << "x" << h;
      ASSERT_EQ(out[i + 2], 255) << w << "x" << h;
    }
  }
}

}  // namespace

// What a picture drawn over the last must draw anew: the rectangle of its differences, and
// the result pixels that show it (with the blended ones at its edges).
TEST(EvenScale, APictureDrawnOverTheLastRedrawsTheResultThatShowsWhatChanged) {
  const int width = 320, height = 200;
  const std::vector<uint8_t> was(size_t(width) * height * 3, 9);
  const struct {
    std::vector<std::pair<int, int>> changed;  // pixels (x, y) that differ
    host::ChangedRect want;
  } cases[] = {
      {{}, {0, 0, 0, 0}},
      {{{0, 0}}, {0, 0, 1, 1}},
      {{{319, 199}}, {319, 199, 320, 200}},
      {{{10, 50}, {200, 20}, {15, 120}}, {10, 20, 201, 121}},
  };
  for (const auto& c : cases) {
    std::vector<uint8_t> now = was;
    for (const auto& [x, y] : c.changed) now[(size_t(y) * width + x) * 3 + 2] = 10;  // blue only
    const host::ChangedRect r = host::Changed(was.data(), now.data(), width, height);
    EXPECT_EQ(r.left, c.want.left);
    EXPECT_EQ(r.top, c.want.top);
    EXPECT_EQ(r.right, c.want.right);
    EXPECT_EQ(r.bottom, c.want.bottom);
  }
  host::EvenScale scale;
  // 320 to 1280 is 4 a pixel; 200 to 960 is 4.8 a row, so row 10 shows in rows 48 to 52.
  EXPECT_EQ(scale.ColumnsShowing(10, 12, 320, 1280), std::make_pair(40, 48));
  EXPECT_EQ(scale.RowsShowing(10, 11, 200, 960), std::make_pair(48, 53));
  EXPECT_EQ(scale.RowsShowing(0, 200, 200, 960), std::make_pair(0, 960));
  EXPECT_EQ(scale.RowsShowing(7, 7, 200, 960).first, scale.RowsShowing(7, 7, 200, 960).second);
  // Made smaller, a result pixel shows several: 720 to 390 columns.
  EXPECT_EQ(scale.ColumnsShowing(719, 720, 720, 390), std::make_pair(389, 390));
}
