// SPDX-License-Identifier: MIT
// The VGA ROM character sets, code page 437: 8 x 16 for text mode, 8 x 8 for graphics.
// One byte per glyph row from the top, most significant bit leftmost.
#pragma once
#include <cstdint>

namespace pc {

extern const uint8_t kFont8x16[256 * 16];
extern const uint8_t kFont8x8[256 * 8];

}  // namespace pc
