// SPDX-License-Identifier: MIT
// Text in the video BIOS's 8 x 8 character set, drawn straight into a 320-byte-pitch frame.
#pragma once
#include <cstdint>
#include <string_view>

#include "state/Demo.h"

namespace demo {

// Asks the video BIOS (interrupt 10h, AX = 1130h, BH = 01h) for the current graphics
// character table and keeps its address in FontPtr. In a mode derived from mode 13h that
// table is the 8 x 8 set.
void GetRomFont(Demo& d);

// Draws text in colour 31 at segment:0, 320 bytes per row. Character i (counting from 1)
// starts at x + 8 i, so the first one stands 8 pixels right of x. Rows 0 and 199 and
// columns 0 and 319 are never written, nor anything off the screen.
void DrawText8(Demo& d, int16_t x, int16_t y, std::string_view text, uint16_t segment);

}  // namespace demo
