// SPDX-License-Identifier: MIT
// Textured quad filler. Each edge is traced into LeftEdges (edges that climb) or RightEdges
// (edges that descend or lie level) as x and texture (row, column) per row, in fixed point
// with 7 fraction bits; then every covered row is filled from its left entry to its right.
//
// The object's quads keep x within 0..319 and edges within 255 columns, where 16-bit fixed
// point suffices; here the sums are 32-bit and the spans are clipped to the frame's
// columns, which gives the same pixels for those quads and writes nothing outside the
// frame for any other.
#include "video/TexturedQuad.h"

#include <algorithm>

namespace demo {
namespace {

constexpr int kFraction = 7;  // fixed point: 1/128
constexpr int kOne = 1 << kFraction;
constexpr int kTextureSpan = 127 * kOne;  // 16256: corner to corner of the texture
constexpr int kTexelMask = kTextureSize * kTextureSize - 1;

// Where an edge's texture coordinates start and which way they step (-1, 0, +1), in the
// order the edge is traced: from its top end down.
struct EdgeTexture {
  int row, column, rowSign, columnSign;
};
// Edge t (1..4) runs from P(t) to P(t mod 4 + 1); P1..P4 carry texels (0, 0), (127, 0),
// (127, 127), (0, 127). A climbing edge is traced from its end, a descending one from its
// start.
constexpr EdgeTexture kLeftEdge[4] = {
    {kTextureSpan, 0, -1, 0},             // edge 1: P2 up to P1
    {kTextureSpan, kTextureSpan, 0, -1},  // edge 2: P3 up to P2
    {0, kTextureSpan, +1, 0},             // edge 3: P4 up to P3
    {0, 0, 0, +1},                        // edge 4: P1 up to P4
};
constexpr EdgeTexture kRightEdge[4] = {
    {0, 0, +1, 0},                        // edge 1: P1 down to P2
    {kTextureSpan, 0, 0, +1},             // edge 2: P2 down to P3
    {kTextureSpan, kTextureSpan, -1, 0},  // edge 3: P3 down to P4
    {0, kTextureSpan, 0, -1},             // edge 4: P4 down to P1
};

// Writes entries i = 0..n of rows topRow + i (only those within 0..199). The values reach
// the bottom end only at i = n.
void TraceEdge(EdgeEntry* table, const EdgeTexture& tex, int n, int topX, int bottomX, int topRow) {
  const int32_t dx = (bottomX - topX) * kOne / n;  // division truncates toward zero
  const int32_t step = kTextureSpan / n;
  const int32_t dRow = tex.rowSign * step, dColumn = tex.columnSign * step;
  const int first = std::max(0, -topRow);
  const int last = std::min(n, kFrameHeight - 1 - topRow);
  for (int i = first; i <= last; ++i) {
    EdgeEntry& e = table[topRow + i];
    e.x = int16_t((topX * kOne + i * dx) >> kFraction);
    e.row = int16_t((tex.row + i * dRow) >> kFraction);
    e.column = int16_t((tex.column + i * dColumn) >> kFraction);
  }
}

void FillSpans(const QuadFiller& f, int yMin, int yMax, uint8_t* target) {
  const int yTop = std::max(yMin, 0);
  const int yBottom = std::min(yMax, kFrameHeight - 1);
  if (yBottom - yTop < 2 || yTop > kFrameHeight - 1 || yBottom < 0 || yTop > yBottom) return;
  const uint8_t* texture = f.ObjectTexture;
  for (int y = yTop; y <= yBottom; ++y) {
    const EdgeEntry& l = f.LeftEdges[y];
    const EdgeEntry& r = f.RightEdges[y];
    int32_t w = r.x - l.x;
    if (w <= 0) w = 1;  // a row whose right end is not right of its left end: one pixel
    const int32_t dR = (r.row - l.row) * kOne / w;
    const int32_t dC = (r.column - l.column) * kOne / w;
    // Only columns 0..319 of the span xl .. xl + w - 1 are written.
    const int32_t k0 = std::max<int32_t>(0, -l.x);
    const int32_t k1 = std::min<int32_t>(w, kFrameWidth - l.x);
    int32_t R = l.row * kOne + k0 * dR;
    int32_t C = l.column * kOne + k0 * dC;
    uint8_t* row = target + y * kFrameWidth;
    for (int32_t k = k0; k < k1; ++k) {
      // texel (R div 128, C div 128), row-major
      row[l.x + k] = texture[((R & ~(kOne - 1)) | (C >> kFraction)) & kTexelMask];
      R += dR;
      C += dC;
    }
  }
}

}  // namespace

void DrawTexturedQuad(QuadFiller& f, int16_t x1, int16_t y1, int16_t x2, int16_t y2, int16_t x3, int16_t y3,
                      int16_t x4, int16_t y4, uint8_t* target) {
  const int yMin = std::min({int(y1), int(y2), int(y3), int(y4), 32767});
  const int yMax = std::max({int(y1), int(y2), int(y3), int(y4), 0});
  if (yMax - 5 < yMin) return;  // less than 5 rows tall

  const int xs[4] = {x1, x2, x3, x4};
  const int ys[4] = {y1, y2, y3, y4};
  for (int t = 0; t < 4; ++t) {
    const int xa = xs[t], ya = ys[t];
    const int xb = xs[(t + 1) % 4], yb = ys[(t + 1) % 4];
    if (yb < ya)  // climbs: from its top end Pb down to Pa, one row past the bottom
      TraceEdge(f.LeftEdges, kLeftEdge[t], ya - yb + 1, xb, xa, yb);
    else  // descends or lies level: from Pa down to Pb, two rows past the bottom
      TraceEdge(f.RightEdges, kRightEdge[t], yb - ya + 2, xa, xb, ya);
  }
  FillSpans(f, yMin, yMax, target);
}

}  // namespace demo
