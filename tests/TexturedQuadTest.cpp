// SPDX-License-Identifier: MIT
// The textured quad filler: placement of the texture, the edge tables, the rows it skips,
// and that nothing lands outside the frame whatever the points.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "video/TexturedQuad.h"

namespace {

using demo::DrawTexturedQuad;
using demo::QuadFiller;

struct Quad {
  int16_t x1, y1, x2, y2, x3, y3, x4, y4;
};

// A frame with guard bytes on both sides, a texture and a filler.
class TexturedQuad : public ::testing::Test {
 protected:
  static constexpr int kGuard = 4096;
  static constexpr uint8_t kGuardByte = 0xA5;

  TexturedQuad() : memory(kGuard + 64000 + kGuard, kGuardByte), texture(128 * 128) {
    std::fill(Frame(), Frame() + 64000, 0);
    filler.ObjectTexture = texture.data();
  }
  uint8_t* Frame() { return memory.data() + kGuard; }
  uint8_t At(int x, int y) { return Frame()[y * 320 + x]; }
  void Draw(const Quad& q) {
    DrawTexturedQuad(filler, q.x1, q.y1, q.x2, q.y2, q.x3, q.y3, q.x4, q.y4, Frame());
  }
  // Texel value = its row (or its column) + 1, so 0 in the frame means "not drawn".
  void TextureOfRows() {
    for (int i = 0; i < 128 * 128; ++i) texture[i] = uint8_t(i / 128 + 1);
  }
  void TextureOfColumns() {
    for (int i = 0; i < 128 * 128; ++i) texture[i] = uint8_t(i % 128 + 1);
  }
  int Drawn() {
    return int(std::count_if(Frame(), Frame() + 64000, [](uint8_t v) { return v; }));
  }
  bool GuardsIntact() {
    for (int i = 0; i < kGuard; ++i)
      if (memory[i] != kGuardByte || memory[kGuard + 64000 + i] != kGuardByte) return false;
    return true;
  }
  // Columns drawn in row y, as [first, last]; first > last when the row is empty.
  std::pair<int, int> RowExtent(int y) {
    int first = 320, last = -1;
    for (int x = 0; x < 320; ++x)
      if (At(x, y)) first = std::min(first, x), last = std::max(last, x);
    return {first, last};
  }

  std::vector<uint8_t> memory;
  std::vector<uint8_t> texture;
  QuadFiller filler;
};

constexpr Quad kSquare{10, 10, 40, 10, 40, 40, 10, 40};

TEST_F(TexturedQuad, SquarePutsTexelZeroAtItsFirstCornerAndFillsColumns10To39) {
  TextureOfRows();
  Draw(kSquare);
  for (int y = 10; y <= 40; ++y) EXPECT_EQ(RowExtent(y), std::make_pair(10, 39)) << "row " << y;
  EXPECT_EQ(RowExtent(9).second, -1);
  EXPECT_EQ(RowExtent(41).second, -1);
  EXPECT_EQ(Drawn(), 31 * 30);
  // Texture row runs along P1 -> P2 (to the right), column along P1 -> P4 (down).
  EXPECT_EQ(At(10, 10), 0 + 1);
  EXPECT_EQ(At(39, 10), 122 + 1);  // 29 steps of 16256 / 30 along the top row
  std::fill(Frame(), Frame() + 64000, 0);
  TextureOfColumns();
  Draw(kSquare);
  EXPECT_EQ(At(10, 10), 0 + 1);
  EXPECT_EQ(At(10, 40), 122 + 1);  // 30 steps of 16256 / 31 down the left edge
}

TEST_F(TexturedQuad, EdgesGoToTheirTablesWithOneOrTwoExtraRows) {
  for (auto* table : {filler.LeftEdges, filler.RightEdges})
    for (int y = 0; y < 200; ++y) table[y] = {-999, -999, -999};
  Draw(kSquare);
  // The bottom edge lies level: RightEdges, two rows past its end, from (127, 127) back.
  EXPECT_EQ(filler.RightEdges[40].x, 40);
  EXPECT_EQ(filler.RightEdges[41].x, 25);
  EXPECT_EQ(filler.RightEdges[41].row, 63);
  EXPECT_EQ(filler.RightEdges[41].column, 127);
  EXPECT_EQ(filler.RightEdges[42].x, 10);
  EXPECT_EQ(filler.RightEdges[42].row, 0);
  EXPECT_EQ(filler.RightEdges[43].x, -999);
  // The left side climbs: LeftEdges, one row past its end.
  EXPECT_EQ(filler.LeftEdges[10].x, 10);
  EXPECT_EQ(filler.LeftEdges[41].x, 10);
  EXPECT_EQ(filler.LeftEdges[41].column, 126);  // 31 steps of 16256 / 31 = 524
  EXPECT_EQ(filler.LeftEdges[42].x, -999);
  EXPECT_EQ(filler.LeftEdges[9].x, -999);
}

TEST_F(TexturedQuad, QuadsUnderFiveRowsTallDrawNothing) {
  TextureOfRows();
  for (int16_t h : {0, 1, 4}) {
    Draw({10, 10, 40, 10, 40, int16_t(10 + h), 10, int16_t(10 + h)});
    EXPECT_EQ(Drawn(), 0) << "height " << h;
  }
  Draw({10, 10, 40, 10, 40, 15, 10, 15});
  EXPECT_EQ(Drawn(), 6 * 30);
}

TEST_F(TexturedQuad, ARowWhoseRightEndMeetsItsLeftEndGetsOnePixel) {
  TextureOfRows();
  Draw({20, 10, 30, 30, 20, 30, 10, 30});  // apex at the top
  EXPECT_EQ(RowExtent(10), std::make_pair(20, 20));
}

TEST_F(TexturedQuad, QuadsLeavingTheFrameAreClippedAndWriteNothingOutside) {
  struct Case {
    Quad q;
    int rows0, rows1;  // rows drawn full width, or rows0 > rows1 for nothing drawn
    int drawn;
  };
  const Case cases[] = {
      {{50, -60, 200, -60, 200, 260, 50, 260}, 0, -1, 150 * 200},     // above and below
      {{-100, 50, 500, 50, 500, 100, -100, 100}, 50, 100, 51 * 320},  // wider than the frame
      {{-30000, -30000, 30000, -30000, 30000, 30000, -30000, 30000}, 0, 199, 64000},
      {{-32768, -32768, 32767, -32768, 32767, 32767, -32768, 32767}, 0, 199, 64000},
      {{-400, 20, -10, 20, -10, 60, -400, 60}, 0, -1, 0},  // left of the frame
      {{330, 20, 700, 20, 700, 60, 330, 60}, 0, -1, 0},    // right of it
      {{500, 20, -300, 20, -300, 60, 500, 60}, 0, -1, 0},  // anticlockwise: one pixel a row, off screen
      {{-5, 0, 300, 90, 330, 199, 10, 150}, 0, -1, -1},    // a slanted one across both sides
  };
  for (const Case& c : cases) {
    std::fill(Frame(), Frame() + 64000, 0);
    TextureOfRows();
    Draw(c.q);
    EXPECT_TRUE(GuardsIntact()) << "quad " << c.q.x1 << "," << c.q.y1;
    for (int y = c.rows0; y <= c.rows1; ++y) EXPECT_EQ(RowExtent(y), std::make_pair(0, 319)) << y;
    if (c.drawn >= 0) { EXPECT_EQ(Drawn(), c.drawn) << "quad " << c.q.x1 << "," << c.q.y1; }
  }
}

// The filler as a 16-bit machine runs it: fixed point in 16-bit registers, entries made by
// adding the step once per row. For quads within columns 0..319 and edges of at most 255
// columns the filler must paint exactly the same pixels.
void Reference16(const Quad& q, const uint8_t* texture, uint8_t* target) {
  struct Entry {
    int16_t x, row, column;
  };
  static Entry left[700], right[700];  // rows -200..499
  const int xs[4] = {q.x1, q.x2, q.x3, q.x4}, ys[4] = {q.y1, q.y2, q.y3, q.y4};
  int yMin = 32767, yMax = 0;
  for (int y : ys) yMin = std::min(yMin, y), yMax = std::max(yMax, y);
  if (yMax - 5 < yMin) return;
  const int16_t span = 16256;
  const int16_t start[2][4][2] = {{{span, 0}, {span, span}, {0, span}, {0, 0}},
                                  {{0, 0}, {span, 0}, {span, span}, {0, span}}};
  const int sign[2][4][2] = {{{-1, 0}, {0, -1}, {1, 0}, {0, 1}}, {{1, 0}, {0, 1}, {-1, 0}, {0, -1}}};
  for (int t = 0; t < 4; ++t) {
    int xa = xs[t], ya = ys[t], xb = xs[(t + 1) % 4], yb = ys[(t + 1) % 4];
    const bool climbs = yb < ya;
    Entry* table = climbs ? left : right;
    const int topX = climbs ? xb : xa, bottomX = climbs ? xa : xb, top = climbs ? yb : ya;
    const int16_t n = int16_t(climbs ? ya - yb + 1 : yb - ya + 2);
    uint16_t x = uint16_t(topX * 128);
    const int16_t dx = int16_t(int16_t((bottomX - topX) * 128) / n);
    int16_t r = start[!climbs][t][0], c = start[!climbs][t][1];
    const int16_t dr = int16_t(sign[!climbs][t][0] * (span / n));
    const int16_t dc = int16_t(sign[!climbs][t][1] * (span / n));
    for (int i = 0; i <= n; ++i) {
      table[top + i + 200] = {int16_t(x >> 7), int16_t(r / 128), int16_t(c / 128)};
      x = uint16_t(x + dx);
      r = int16_t(r + dr);
      c = int16_t(c + dc);
    }
  }
  const int yTop = std::max(yMin, 0), yBottom = std::min(yMax, 199);
  if (yBottom - yTop < 2) return;
  for (int y = yTop; y <= yBottom; ++y) {
    const Entry l = left[y + 200], rt = right[y + 200];
    int16_t w = int16_t(rt.x - l.x);
    if (w <= 0) w = 1;
    int16_t R = int16_t(l.row * 128), C = int16_t(l.column * 128);
    const int16_t dR = int16_t(int16_t((rt.row - l.row) * 128) / w);
    const int16_t dC = int16_t(int16_t((rt.column - l.column) * 128) / w);
    for (int k = 0; k < w; ++k) {
      target[y * 320 + l.x + k] = texture[(R / 128) * 128 + C / 128];
      R = int16_t(R + dR);
      C = int16_t(C + dC);
    }
  }
}

TEST_F(TexturedQuad, PaintsWhatA16BitFillerPaintsForQuadsWithinTheFrame) {
  std::mt19937 random(5);
  for (int i = 0; i < 128 * 128; ++i) texture[i] = uint8_t(random() | 1);
  std::vector<uint8_t> expected(64000, 0);
  std::uniform_int_distribution<int> column(54, 268), row(-20, 219);
  for (int n = 0; n < 2000; ++n) {
    // Convex quads in clockwise screen order, as the letter's faces are drawn.
    const int cx = column(random), cy = row(random);
    int angle = int(random() % 90);
    Quad q;
    int16_t* p = &q.x1;
    for (int v = 0; v < 4; ++v, angle += 60 + int(random() % 30)) {
      const double a = angle * 3.14159265358979 / 180;
      const double radius = 10 + random() % 100;
      p[2 * v] = int16_t(std::clamp(int(cx + radius * std::cos(a)), 54, 268));
      p[2 * v + 1] = int16_t(cy + radius * std::sin(a));
    }
    Reference16(q, texture.data(), expected.data());
    Draw(q);
    ASSERT_TRUE(std::equal(expected.begin(), expected.end(), Frame())) << "quad " << n;
  }
  EXPECT_GT(Drawn(), 20000);
}

}  // namespace
