// SPDX-License-Identifier: MIT
// Voxel terrain: a fan of map samples walked from the camera outward, each sample a
// vertical bar on the screen, painted front to back into the frame in extended memory
// with a per-column top so that nearer hills hide farther ones; then one copy to the
// screen. No floating point once the tables are built.
#include <cmath>
#include <cstdint>
#include <numbers>

#include "scenes/Landscape.h"

namespace demo {
namespace {

constexpr int kWidth = 320, kRows = 200;
constexpr uint8_t kNothingPainted = 200;  // a YBuffer entry before any bar reached the column
constexpr int16_t kHorizon = 100;         // the eye's row
constexpr int16_t kTopmostBar = 80;       // a bar whose top would lie above this is dropped
constexpr int16_t kRightLimit = 318;      // a bar reaching beyond this column is dropped
constexpr int16_t kEyeAbove = 100;        // the camera hovers this high over its ground
constexpr int16_t kBarWidth = 300, kBarExtra = 4;
constexpr int16_t kProjXScale = 360, kProjYScale = 30;

int16_t* ProjXTable(Demo& d) { return d.Table<int16_t>(d.Buffers.ProjX, 2 * kProjRange + 1) + kProjRange; }
int16_t* ProjYTable(Demo& d) { return d.Table<int16_t>(d.Buffers.ProjY, 2 * kProjRange + 1) + kProjRange; }

int16_t RoundedTimes256(double v) { return int16_t(std::lround(v * 256)); }

// n / k truncated toward zero, as the divide instruction gives it, by a multiply with the
// reciprocal rounded up: exact for |n| <= 32768 and k < 131072, where n times the
// reciprocal's error stays under 1/k and so never reaches the next whole number.
struct Divisor {
  explicit Divisor(int k) : reciprocal((uint64_t(1) << 32) / uint64_t(k) + 1) {}
  int Of(int n) const {
    const int q = int((uint64_t(n < 0 ? -n : n) * reciprocal) >> 32);
    return n < 0 ? -q : q;
  }
  uint64_t reciprocal;
};

}  // namespace

void BuildLandscapeTables(Demo& d, LandscapeState& s) {
  for (int i = -kAngleRange; i <= kAngleRange; ++i) {
    const double radians = i * std::numbers::pi / 180;
    s.CosDeg[i + kAngleRange] = RoundedTimes256(std::cos(radians));
    s.SinDeg[i + kAngleRange] = RoundedTimes256(std::sin(radians));
  }
  uint16_t* rowOffset = d.Table<uint16_t>(d.Buffers.RowOffset, kRows + 1);
  for (int r = 0; r <= kRows; ++r) rowOffset[r] = uint16_t(r * kWidth);
  int16_t* projY = ProjYTable(d);
  for (int i = -kProjRange; i <= kProjRange; ++i) projY[i] = int16_t(i * kProjYScale);
  int16_t* projX = ProjXTable(d);
  for (int i = -kProjRange; i <= kProjRange; ++i) projX[i] = int16_t(uint16_t(i * kProjXScale));
}

void RenderLandscape(Demo& d, LandscapeState& s, int16_t x, int16_t y, int16_t angle) {
  const uint32_t map = s.HeightMap.linear;
  const uint32_t frame = s.LandscapeFrame.linear;
  uint8_t* yBuffer = d.Bytes(d.Buffers.YBuffer, kWidth);
  const uint16_t* rowOffset = d.Table<uint16_t>(d.Buffers.RowOffset, kRows + 1);
  const int16_t* projX = ProjXTable(d);
  const int16_t* projY = ProjYTable(d);

  for (int c = 0; c < kWidth; ++c) yBuffer[c] = kNothingPainted;
  const uint16_t ground = FlatReadByte(d, map + uint16_t(y * 256 + x));
  s.EyeHeight = uint16_t(kEyeAbove + (ground > s.FloorLevel ? ground : s.FloorLevel));
  const int16_t cs = s.CosDeg[angle + kAngleRange];
  const int16_t sn = s.SinDeg[angle + kAngleRange];
  FlatFill(d, frame, kWidth * kRows, 0);
  // The bars are painted through one view of the frame that reaches every row the table
  // can name, checked once, rather than through the flat segment byte by byte.
  uint16_t lastRow = 0;
  for (int r = 0; r <= kRows; ++r) lastRow = rowOffset[r] > lastRow ? rowOffset[r] : lastRow;
  uint8_t* pixels = d.pc.cpu.Span(kFlatSeg, frame, uint32_t(lastRow) + kWidth);

  for (int16_t i = 0; i <= int16_t(s.ViewDepth); ++i) {
    const int16_t k = int16_t(2 * i + 1);
    const Divisor byK(k);
    const int16_t w = int16_t(kBarWidth / k + kBarExtra);  // the bar covers w + 1 columns
    for (int16_t j = int16_t(-i); j <= i; ++j) {
      // The sample's offset from the camera in 8.8 fixed point; its whole part is taken as
      // an unsigned byte, so a negative column offset lands one map row further on.
      const uint16_t u = uint16_t(i * sn + j * cs);
      const uint16_t v = uint16_t(i * cs - j * sn);
      const uint16_t mx = uint16_t(x + (u >> 8));
      const uint16_t my = uint16_t(y + (v >> 8));

      const int16_t sx = int16_t(kWidth / 2 + byK.Of(projX[j]));
      if (sx < 0 || sx + w > kRightLimit) continue;

      int16_t h = FlatReadByte(d, map + uint16_t(my * 256 + mx));
      const uint8_t colour = uint8_t(h / 2);
      if (h <= int16_t(s.FloorLevel)) h = int16_t(s.FloorLevel);

      const int16_t sy = int16_t(kHorizon + byK.Of(projY[int16_t(s.EyeHeight - h)]));
      if (sy > kRows - 1 || sy < kTopmostBar) continue;

      // Each column from sy down to its previous top, that row included (in an empty
      // column down to the spare row 200).
      for (int c = sx; c <= sx + w; ++c) {
        const int t = yBuffer[c];
        uint8_t* column = pixels + c;
        for (int r = sy; r <= t; ++r) column[rowOffset[r]] = colour;
        if (t > sy) yBuffer[c] = uint8_t(sy);
      }
    }
  }

  FlatCopy(d, frame, SegToLinear(ScreenSeg), kWidth * kRows);
}

}  // namespace demo
