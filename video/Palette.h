// SPDX-License-Identifier: MIT
// Palette and retrace primitives, and the palette idioms the scenes share.
#pragma once
#include <cstdint>

#include "state/Demo.h"

namespace demo {

// Returns at the end of a vertical retrace (of the current one, if one is in progress).
void WaitRetrace(Demo& d);
// One DAC entry; only the low byte of each argument is sent.
void SetColor(Demo& d, uint16_t index, uint16_t red, uint16_t green, uint16_t blue);
// All 256 entries from an 8-bit palette (each component shifted right by 2).
void SetPalette(Demo& d, const uint8_t* palette);
// Fades whatever the DAC shows to near black over 16 frames (uses TargetPalette).
void FadeToBlack(Demo& d);
// 64,000 zero bytes at ScreenSeg:0.
void ClearScreen(Demo& d);

// Idioms on WorkPalette and TargetPalette.
void WritePalette(Demo& d, int first);
void FadeInStep(Demo& d, int first);
void FadeOutStep(Demo& d);
void FlashWhite(Demo& d);
void WaitFrames(Demo& d, int n);

}  // namespace demo
