// SPDX-License-Identifier: MIT
// One screen row walked through a wrapping 256 x 256 texture of 64 KB: pixel x is the texel
// under p + (x + 1) * step, where p and step hold the row coordinate in their high half and
// the column coordinate in their low half, both 8.8 fixed point, so that one 32-bit
// addition steps both (the column's carry adding 1/256 to the row).
#pragma once
#include <cstdint>

namespace demo {

void TextureRow(const uint8_t* texture, uint32_t p, uint32_t step, uint8_t* out, int count);

}  // namespace demo
