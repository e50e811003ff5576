// SPDX-License-Identifier: MIT
// The 256 x 256 chained mode: mode 13h with 23 registers reprogrammed. Pixel (x, y) is
// the byte at offset 256 * y + x of segment 0xA000; it refreshes at 57.3 Hz.
#pragma once

#include "state/Demo.h"

namespace demo {

void SetMode256(Demo& d);

}  // namespace demo
