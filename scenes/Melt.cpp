// SPDX-License-Identifier: MIT
// Three white pictures on black, each held sharp for a moment and then melted: every
// frame each pixel becomes the average of its four neighbours, so the picture blurs,
// spreads and sinks into black.
#include <cstring>

#include "data/Assets.h"
#include "scenes/Scenes.h"
#include "state/Keyboard.h"
#include "video/MonoBitmap.h"
#include "video/Palette.h"
#include "video/ScreenFilters.h"

namespace demo {
namespace {

constexpr uint8_t kInk = 31;
constexpr int kPitch = 320;
constexpr uint32_t kFrameBytes = 320 * 200;  // one mode 13h frame
constexpr uint8_t kPauseRetraces = 151;      // the picture stays sharp this long

// A melt: its bitmap (320 columns wide) placed with its top left pixel at (left, top),
// the rectangle that melts (end column and row exclusive) and the frame limit.
struct Melt {
  const uint8_t* bitmap;
  int rows;
  int left, top;
  uint16_t x1, y1, x2, y2;
  uint16_t frames;
};
const Melt kMelts[3] = {
    {data::GreetingsBitmap1, 130, 0, 0, 109, 0, 319, 133, 50},
    {data::GreetingsBitmap2, 200, 0, 0, 109, 0, 319, 199, 50},
    {data::SilhouetteBitmap, 68, 1, 35, 0, 30, 319, 108, 70},
};

}  // namespace

void MeltStart(Demo& d) {
  d.pc.bios.SetMode(0x13);
  for (int i = 31; i >= 0; --i) SetColor(d, i, 2 * i, 2 * i, 2 * i);  // grey, up to (62, 62, 62)
}

void MeltScene(Demo& d, int k) {
  const Melt& m = kMelts[k - 1];
  uint8_t* screen = d.Screen();
  uint8_t* next = d.BackBuffer();

  // Over whatever the previous melt left on the screen. The silhouette's walk would put
  // its last column on column 0 of the next row; that column holds no ink.
  BitWalk(m.bitmap, 320, m.rows, [&](int c, int r) { screen[kPitch * (r + m.top) + c + m.left] = kInk; });
  std::memset(next, 0, kFrameBytes);
  // 151 retraces that no key shortens, counted in StepCounter like the warning's wait.
  d.inside.melt = {k, false, m.x1, m.y1, m.x2, m.y2};
  for (d.StepCounter = 0; d.StepCounter <= kPauseRetraces - 1; ++d.StepCounter) WaitRetrace(d);

  d.FrameCount = 0;
  d.inside.melt = {k, true, m.x1, m.y1, m.x2, m.y2};
  do {
    BlurRect(d, m.x1, m.y1, m.x2, m.y2);
    std::memcpy(d.Screen(), next, kFrameBytes);  // the whole frame, outside the rectangle black
    WaitRetrace(d);
    ++d.FrameCount;
  } while (!(PortScanCode(d) == kScanEsc || d.FrameCount == m.frames));
}

}  // namespace demo
