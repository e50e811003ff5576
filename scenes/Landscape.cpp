// SPDX-License-Identifier: MIT
// Flight over a fractal landscape: hills rise out of a flat plane of water under a black
// sky while the camera circles to the left, until an arrow key takes over the steering.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>

#include "scenes/Landscape.h"
#include "scenes/Scenes.h"
#include "state/Keyboard.h"
#include "state/Random.h"
#include "video/Palette.h"

namespace demo {
namespace {

constexpr uint16_t kBlockKB = 64;
constexpr uint16_t kFrames = 240;
constexpr uint16_t kFadeOutFrame = 200;  // the last 40 frames fade down
constexpr uint16_t kRiseAfter = 20;      // the plane stays flat for the first 22 frames
constexpr uint16_t kLowestFloor = 55;
constexpr int16_t kAutoTurn = -2, kKeyTurn = 10;  // degrees per pass
constexpr double kStepCells = 5;
constexpr int kNoMemoryError = 203;  // the run-time error for memory that cannot be had
constexpr int kReleaseFailed = 2;    // the exit code when a block cannot be given back

// The landscape palette: water blues, shore yellows, greens; entry i shows heights 2i, 2i + 1.
void WriteLandscapePalette(Demo& d) {
  uint8_t* p = d.TargetPalette;
  for (int i = 1; i <= 255; ++i) {
    uint8_t red = 0, green = 0, blue = 0;
    if (i <= 24) {
      blue = uint8_t(i + 39);
    } else if (i <= 34) {
      red = green = uint8_t(i + 20);
    } else if (i <= 128) {
      green = uint8_t(i / 3 + 10);
    }
    p[3 * i] = red;
    p[3 * i + 1] = green;
    p[3 * i + 2] = blue;
  }
}

// Forward (+1) or back (-1) by five cells along the view, rounded per axis.
void Step(LandscapeState& s, int direction) {
  const double radians = s.angle * std::numbers::pi / 180;
  const long dy = std::lround(std::cos(radians) * kStepCells);
  const long dx = std::lround(std::sin(radians) * kStepCells);
  s.x = int16_t(uint16_t(s.x + direction * dx));
  s.y = int16_t(uint16_t(s.y + direction * dy));
}

// An allocation failed: nothing is generated or drawn. The keyboard goes back to the BIOS,
// a block already obtained goes back to the driver, and the run ends with a run-time error.
[[noreturn]] void NoExtendedMemory(Demo& d, LandscapeState& s) {
  UnhookKeyboard(d);
  int16_t result = 0;
  if (s.HeightMap.handle != kNoBlock) XmsFree(d, s.HeightMap.handle, result);
  AbortRunError(d, kNoMemoryError);
}

}  // namespace

void LandscapeSetUp(Demo& d, LandscapeState& s) {
  HookKeyboard(d);
  BuildLandscapeTables(d, s);
  Randomize(d);
  s.x = s.y = s.angle = 0;

  XmsAlloc(d, kBlockKB, s.HeightMap.handle, s.HeightMap.linear);
  if (s.HeightMap.handle == kNoBlock) NoExtendedMemory(d, s);
  XmsAlloc(d, kBlockKB, s.LandscapeFrame.handle, s.LandscapeFrame.linear);
  if (s.LandscapeFrame.handle == kNoBlock) NoExtendedMemory(d, s);

  GenerateLandscape(d, s.HeightMap.linear);
  WriteLandscapePalette(d);
  std::fill(std::begin(d.WorkPalette), std::end(d.WorkPalette), 0);
  SetPalette(d, d.WorkPalette);

  d.FadeInActive = 1;
  d.FadeOutActive = 0;
  d.SceneDone = 0;
  d.FrameCount = 0;
  s.Manual = 0;
  s.StartScanCode = d.LastScanCode;
  s.FloorLevel = 255;
  s.ViewDepth = 60;
}

bool LandscapePass(Demo& d, LandscapeState& s) {
  s.angle = int16_t(s.angle % 360);
  d.pc.Busy(d.pc.ModelledFrameTime());  // the period machine draws the frame meanwhile
  RenderLandscape(d, s, s.x, s.y, s.angle);
  LandscapeInside& seen = d.inside.landscape;
  seen = {s.HeightMap.linear, s.x, s.y, s.angle, s.FloorLevel, s.ViewDepth, s.EyeHeight, s.Manual};

  if (s.Manual) {
    // LastScanCode is read afresh for each key: the keyboard may write it at any moment.
    if (d.LastScanCode == kScanLeft) s.angle = int16_t(s.angle - kKeyTurn);
    if (d.LastScanCode == kScanRight) s.angle = int16_t(s.angle + kKeyTurn);
    if (d.LastScanCode == kScanUp) Step(s, +1);
    if (d.LastScanCode == kScanDown) Step(s, -1);
  } else {
    if (d.LastScanCode != s.StartScanCode) s.Manual = 1;
    s.angle = int16_t(s.angle + kAutoTurn);
    Step(s, +1);
  }

  if (d.FadeInActive) FadeInStep(d, 0);
  if (d.FadeOutActive) FadeOutStep(d);
  if (d.FrameCount > kRiseAfter && s.FloorLevel > kLowestFloor) --s.FloorLevel;
  seen.Manual = s.Manual;

  ++d.FrameCount;
  if (d.FrameCount == kFadeOutFrame) {
    d.FadeOutActive = 1;
    d.FadeInActive = 0;
  }
  if (d.FrameCount == kFrames) d.SceneDone = 1;
  return !(d.LastScanCode == kScanEsc || d.SceneDone);
}

void LandscapeEnd(Demo& d, LandscapeState& s) {
  UnhookKeyboard(d);
  int16_t result = 0;
  XmsFree(d, s.HeightMap.handle, result);
  if (result != 0) d.pc.dos.Terminate(kReleaseFailed);
  XmsFree(d, s.LandscapeFrame.handle, result);
  if (result != 0) d.pc.dos.Terminate(kReleaseFailed);
}

void LandscapeScene(Demo& d) {
  LandscapeState s;
  LandscapeSetUp(d, s);
  while (LandscapePass(d, s)) {}
  LandscapeEnd(d, s);
}

}  // namespace demo
