// SPDX-License-Identifier: MIT
// The page's own scaling: every result pixel is the average of what it covers of the
// picture, so each source pixel covers the same area and edges stay hard.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "host/kit/EvenScale.h"

namespace {

// The area each result pixel covers, in floating point: the reference.
double Covered(const std::vector<uint8_t>& rgb, int width, int height, int w, int h, int x, int y, int c) {
  const double sx = double(width) / w, sy = double(height) / h;
  double sum = 0, area = 0;
  for (int j = int(std::floor(y * sy)); j < int(std::ceil((y + 1) * sy)); ++j) {
    const double dy = std::min((y + 1) * sy, j + 1.0) - std::max(y * sy, double(j));
    for (int i = int(std::floor(x * sx)); i < int(std::ceil((x + 1) * sx)); ++i) {
      const double dx = std::min((x + 1) * sx, i + 1.0) - std::max(x * sx, double(i));
      sum += rgb[(size_t(j) * width + i) * 3 + c] * dx * dy;
      area += dx * dy;
    }
  }
  return sum / area;
}

// Rounded twice (across, then down) with weights in 256ths: within 2 of the exact area.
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
  for (const auto& c : cases) {
    std::vector<uint8_t> rgb(size_t(c.width) * c.height * 3);
    for (auto& v : rgb) v = uint8_t(std::rand() & 0xFF);
    std::vector<uint8_t> out(size_t(c.w) * c.h * 4);
    host::EvenScale scale;
    scale.Scale(rgb.data(), c.width, c.height, out.data(), c.w, c.h);
    const bool whole = c.w % c.width == 0 && c.h % c.height == 0;
    double worst = 0;
    for (int y = 0; y < c.h; ++y)
      for (int x = 0; x < c.w; ++x) {
        const uint8_t* px = &out[(size_t(y) * c.w + x) * 4];
        ASSERT_EQ(px[3], 255) << c.w << "x" << c.h << " at " << x << "," << y;
        for (int ch = 0; ch < 3; ++ch) {
          const double want = Covered(rgb, c.width, c.height, c.w, c.h, x, y, ch);
          if (whole) { ASSERT_EQ(px[ch], std::lround(want)) << c.w << "x" << c.h << " at " << x << "," << y; }
          worst = std::max(worst, std::abs(px[ch] - want));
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
