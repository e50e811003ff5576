// SPDX-License-Identifier: MIT
// The picture, still for a moment, a white flash, then the picture tiled over the screen,
// turning and zooming in and out with waving rows; the colours fade over the last frames.
#include "scenes/Picture.h"

#include <cmath>
#include <cstring>
#include <numbers>

#include "scenes/Scenes.h"
#include "state/Keyboard.h"
#include "video/Palette.h"
#include "video/Picture.h"
#include "video/TextureRow.h"

namespace demo {
namespace {

constexpr int kStillFrames = 101;
constexpr uint16_t kAngleStep = 2;
constexpr uint16_t kAngleTurn = 180;  // the angle index swings between 0 and this
constexpr uint16_t kFadeFrom = 360;   // the fade runs in frames 361..600
constexpr uint16_t kLastFrame = 600;
constexpr int kScreenWidth = 320, kScreenRows = 200;
constexpr int kSqueezedWidth = 255;  // texture columns per picture row, and the pitch
constexpr uint32_t kPictureTexels = kSqueezedWidth * kScreenRows;  // 51,000; black after it

}  // namespace

void FillZoomTables(ZoomTables& t) {
  for (int i = 0; i < 360; ++i) {
    const double a = i * std::numbers::pi / 180;
    t.ZoomCos[i] = int16_t(std::lround(4 * i * std::cos(a)));  // lround: halves away from 0
    t.ZoomSin[i] = int16_t(std::lround(4 * i * std::sin(a)));
  }
}

void BuildPictureTexture(const uint8_t* screen, uint8_t* texture) {
  for (int y = 0; y < kScreenRows; ++y)
    for (int x = 0; x < kSqueezedWidth; ++x)
      // Round(x * 320 / 255); the quotient is never a half, 255 being odd.
      texture[kSqueezedWidth * y + x] = screen[kScreenWidth * y + (x * 640 + 255) / 510];
  std::memset(texture + kPictureTexels, 0, 65536 - kPictureTexels);
}

uint32_t RotoZoomRowStart(int16_t stepRow, int16_t stepColumn, const ZoomTables& t, int r) {
  const uint16_t a = uint16_t(stepRow), b = uint16_t(stepColumn);
  // The rows' bases step by b (row) and by -a (column) from row to row, wrapping at 65,536;
  // each row then starts from its own waving offset.
  const uint16_t rowBase = uint16_t(-160 * a + r * b), columnBase = uint16_t(-r * a);
  const uint16_t u = uint16_t(rowBase + 10 * t.ZoomSin[r]);
  const uint16_t v = uint16_t(columnBase + rowBase + 10 * t.ZoomCos[r] + 20);
  return uint32_t(u) << 16 | v;
}

void RotoZoomFrame(uint8_t* screen, int16_t stepRow, int16_t stepColumn, const uint8_t* texture,
                   const ZoomTables& t) {
  // Row coordinate in the high half, column coordinate in the low half, both 8.8 fixed
  // point: one 32-bit addition steps both, the column's carry adding 1/256 to the row.
  const uint32_t step = uint32_t(uint16_t(stepRow)) << 16 | uint16_t(stepColumn);
  for (int r = 0; r < kScreenRows; ++r)
    TextureRow(texture, RotoZoomRowStart(stepRow, stepColumn, t, r), step, screen + kScreenWidth * r,
               kScreenWidth);
}

void PictureScene(Demo& d) {
  d.pc.bios.SetMode(0x13);
  std::memset(d.WorkPalette, 0, sizeof d.WorkPalette);
  SetPalette(d, d.WorkPalette);
  ClearScreen(d);
  LoadPicturePalette(d.TargetPalette);
  SetPalette(d, d.TargetPalette);
  DecodePicture(d, ScreenSeg);
  uint8_t* texture = d.BackBuffer();
  BuildPictureTexture(d.Screen(), texture);
  ZoomTables t;
  FillZoomTables(t);
  WaitFrames(d, kStillFrames);
  FlashWhite(d);

  d.SceneDone = 0;
  d.FadeOutActive = 0;
  uint16_t angle = 0;
  int16_t angleStep = kAngleStep;
  d.FrameCount = 0;
  do {
    WaitRetrace(d);
    RotoZoomFrame(d.Screen(), t.ZoomSin[angle], t.ZoomCos[angle], texture, t);
    d.inside.picture = {true, angle, t.ZoomSin[angle], t.ZoomCos[angle]};
    angle = uint16_t(angle + angleStep);
    if (PortScanCode(d) == kScanEsc) d.SceneDone = 1;
    if (angle == 0 || angle == kAngleTurn) angleStep = int16_t(-angleStep);
    if (d.FadeOutActive) {
      // 8-bit components: the DAC sees a step every fourth frame.
      for (uint8_t& c : d.TargetPalette)
        if (c > 0) --c;
      SetPalette(d, d.TargetPalette);
    }
    if (d.FrameCount == kFadeFrom) d.FadeOutActive = 1;
    if (d.FrameCount == kLastFrame) d.SceneDone = 1;
    ++d.FrameCount;
  } while (!d.SceneDone);
}

}  // namespace demo
