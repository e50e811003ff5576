// SPDX-License-Identifier: MIT
// Four credits lines, shaken by a few pixels every frame over a screen that fades by a
// constant step, so each leaves a dim flickering trail; late on they drift off to the
// four edges.
#include <cstring>

#include "data/Assets.h"
#include "scenes/Scenes.h"
#include "state/Keyboard.h"
#include "state/Random.h"
#include "video/Palette.h"
#include "video/ScreenFilters.h"
#include "video/Text8.h"

namespace demo {
namespace {

constexpr uint16_t kLastFrame = 290;   // 291 frames without Esc
constexpr uint16_t kDriftAfter = 140;  // the drift grows by 1 after every later frame
constexpr uint16_t kShake = 6;         // each line moves by 0..5 pixels in x and in y

// A line: shown from the frame after `after`, at its base position plus the shake; the
// drift carries it off along (dx, dy).
struct CreditsLine {
  uint16_t after;
  int16_t x, y;
  int16_t dx, dy;
};
constexpr CreditsLine kLines[4] = {
    {10, 25, 45, 0, -1},   // "Sadness" climbs off the top
    {30, 165, 65, 1, 0},   // "at GlenRally 3" moves off to the right
    {40, 15, 90, -1, 0},   // "Tamlock" off to the left
    {70, 145, 105, 0, 1},  // "Couldn't make it" off the bottom
};

}  // namespace

void CreditsScene(Demo& d) {
  GetRomFont(d);  // while the previous scene's mode is still set: the 8 x 8 set
  d.pc.bios.SetMode(0x13);
  for (int i = 0; i <= 31; ++i) SetColor(d, i, i, i, i / 2);  // black to a warm grey
  d.FrameCount = 0;
  int16_t drift = 0;

  do {
    WaitRetrace(d);
    for (int n = 0; n < 4; ++n) {
      const CreditsLine& line = kLines[n];
      CreditsInside::Box& box = d.inside.credits.boxes[n];
      box.shown = d.FrameCount > line.after;
      if (!box.shown) continue;
      const int16_t shakeX = int16_t(Random(d, kShake));  // x first,
      const int16_t shakeY = int16_t(Random(d, kShake));  // then y
      const int16_t x = int16_t(line.x + shakeX + line.dx * drift);
      const int16_t y = int16_t(line.y + shakeY + line.dy * drift);
      DrawText8(d, x, y, data::CreditsTexts[n], ScreenSeg);
      box = {true, x, y, shakeX, shakeY, uint16_t(8 * std::strlen(data::CreditsTexts[n]))};
    }
    d.inside.credits.drift = drift;
    DecayScreen(d);
    if (d.FrameCount > kDriftAfter) ++drift;
    ++d.FrameCount;
  } while (!(PortScanCode(d) == kScanEsc || d.FrameCount > kLastFrame));
}

}  // namespace demo
