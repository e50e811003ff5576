// SPDX-License-Identifier: MIT
// 1-bit pictures: column by column, most significant bit first, no header. BitWalk visits
// columns x rows positions and calls the action for every set bit.
#pragma once
#include <cstdint>

namespace demo {

constexpr uint8_t BitMaskTable[8] = {0x80, 0x40, 0x20, 0x10, 0x08, 0x04, 0x02, 0x01};

// The walk keeps the cursor as the bitmap's authors did: bit b of byte n of group g, with
// 40 bytes to a group (the groups are only a running count, not screen rows).
template <typename Action>
void BitWalk(const uint8_t* bitmap, int columns, int rows, Action&& action) {
  int b = 1, n = 1;
  uint8_t g = 0;  // 8 bits wide: a walk reads at most 256 groups
  for (int x = 0; x < columns; ++x) {
    for (int y = 0; y < rows; ++y) {
      const uint8_t mask = BitMaskTable[b - 1];
      if ((bitmap[g * 40 + n - 1] & mask) == mask) action(x, y);
      if (++b == 9) {
        ++n;
        b = 1;
      }
      if (n == 41) {
        ++g;
        n = 1;
      }
    }
  }
}

}  // namespace demo
