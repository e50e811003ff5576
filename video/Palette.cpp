// SPDX-License-Identifier: MIT
// Palette and retrace primitives: every access goes through the VGA's ports.
#include "video/Palette.h"

namespace demo {
namespace {
// Drives the VGA's colour registers and paces callers by polling its retrace bit. The step
// functions move WorkPalette one level per call and send it, leaving the waiting to the caller.
// FadeToBlack waits by itself and uses TargetPalette as scratch, so a later fade-in needs its
// target loaded again.
constexpr uint16_t kDacReadIndex = 0x3C7;
constexpr uint16_t kDacWriteIndex = 0x3C8;
constexpr uint16_t kDacData = 0x3C9;
constexpr uint16_t kInputStatus1 = 0x3DA;
constexpr uint8_t kVerticalRetrace = 0x08;
}  // namespace

void WaitRetrace(Demo& d) {
  // Without this first loop, a call made between retraces would return at once.
  while (!(d.pc.In8(kInputStatus1) & kVerticalRetrace)) {}
  while (d.pc.In8(kInputStatus1) & kVerticalRetrace) {}
}

void SetColor(Demo& d, uint16_t index, uint16_t red, uint16_t green, uint16_t blue) {
  d.pc.Out8(kDacWriteIndex, uint8_t(index));
  d.pc.Out8(kDacData, uint8_t(red));
  d.pc.Out8(kDacData, uint8_t(green));
  d.pc.Out8(kDacData, uint8_t(blue));
}

void SetPalette(Demo& d, const uint8_t* palette) {
  for (int n = 0; n < 256; ++n) {
    d.pc.Out8(kDacWriteIndex, uint8_t(n));
    d.pc.Out8(kDacData, palette[3 * n] >> 2);
    d.pc.Out8(kDacData, palette[3 * n + 1] >> 2);
    d.pc.Out8(kDacData, palette[3 * n + 2] >> 2);
  }
}

void FadeToBlack(Demo& d) {
  d.pc.Out8(kDacReadIndex, 0);
  // One index write serves all 768 reads, as the DAC advances to the next entry after every third
  // component.
  for (int i = 0; i < 768; ++i) d.TargetPalette[i] = d.pc.In8(kDacData);
  for (d.StepCounter = 0; d.StepCounter < 16; ++d.StepCounter) {
    WaitRetrace(d);
    d.pc.Out8(kDacWriteIndex, 0);
    for (int i = 0; i < 768; ++i) d.pc.Out8(kDacData, d.TargetPalette[i]);
    // A component ends at its remainder by 4: 63 is sent as 63, 59 and so on down to 3, while 20
    // reaches 0 on the sixth pass.
    for (int i = 0; i < 768; ++i)
      if (d.TargetPalette[i] > 3) d.TargetPalette[i] -= 4;
  }
  d.StepCounter = 15;  // the loop counter's last value
}

void ClearScreen(Demo& d) {
  uint32_t* screen = d.Table<uint32_t>(ScreenSeg, 16000);
  for (int i = 0; i < 16000; ++i) screen[i] = 0;  // 16,000 32-bit stores
}

void WritePalette(Demo& d, int first) {
  d.pc.Out8(kDacWriteIndex, uint8_t(first));
  for (int i = 3 * first; i < 768; ++i) d.pc.Out8(kDacData, d.WorkPalette[i]);
}

void FadeInStep(Demo& d, int first) {
  // Components at or above their target stay put; from black, 63 calls reach any 6-bit target.
  for (int i = 3 * first; i <= 768; ++i)
    if (d.WorkPalette[i] < d.TargetPalette[i]) ++d.WorkPalette[i];
  WritePalette(d, first);
}

void FadeOutStep(Demo& d) {
  for (int i = 0; i <= 768; ++i)
    if (d.WorkPalette[i] > 0) --d.WorkPalette[i];
  WritePalette(d, 0);
}

void FlashWhite(Demo& d) {
  SetColor(d, 0, 63, 63, 63);
  WaitRetrace(d);
  SetColor(d, 0, 0, 0, 0);
}

void WaitFrames(Demo& d, int n) {
  for (int i = 0; i < n; ++i) WaitRetrace(d);
}

}  // namespace demo
