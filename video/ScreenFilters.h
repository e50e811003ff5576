// SPDX-License-Identifier: MIT
// Whole-screen filters of the closing scenes on the mode 13h screen: the constant fade
// that leaves trails behind the credits, and the four-neighbour blur that melts a picture.
#pragma once
#include <cstdint>

#include "state/Demo.h"

namespace demo {

// Every screen byte above 2 loses 3; 1 and 2 stay as they are.
void DecayScreen(Demo& d);

// For every pixel of columns x1..x2-1, rows y1..y2-1: BackBuffer at the pixel's offset =
// (right + left + below + above) div 4, all four read from the screen. Neighbours are
// addressed linearly (the left neighbour of column 0 is the last pixel of the row above);
// one outside the 64,000 screen bytes counts as 0. The rest of BackBuffer is not touched.
void BlurRect(Demo& d, uint16_t x1, uint16_t y1, uint16_t x2, uint16_t y2);

}  // namespace demo
