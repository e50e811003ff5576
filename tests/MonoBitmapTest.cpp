// SPDX-License-Identifier: MIT
// The bitmap walk: column-major order, most significant bit first, and how many bytes a
// walk reads.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "video/MonoBitmap.h"

namespace {

std::vector<std::pair<int, int>> Inked(const std::vector<uint8_t>& bitmap, int columns, int rows) {
  std::vector<std::pair<int, int>> at;
  demo::BitWalk(bitmap.data(), columns, rows, [&](int x, int y) { at.emplace_back(x, y); });
  return at;
}

TEST(MonoBitmap, BitsGoDownEachColumnMostSignificantFirst) {
  struct Case {
    int byte;
    uint8_t value;
    int columns, rows;
    std::pair<int, int> pixel;
  };
  const Case cases[] = {
      {0, 0x80, 320, 20, {0, 0}},    // the first bit: top of column 0
      {0, 0x01, 320, 20, {0, 7}},    // the eighth bit: row 7
      {2, 0x08, 320, 20, {1, 0}},    // bit 20 starts column 1 when columns are 20 tall
      {2, 0x08, 200, 32, {0, 20}},   // the same bit, 32 rows to a column
      {41, 0x40, 320, 20, {16, 9}},  // bit 329, past the first 40-byte group
      {799, 0x01, 320, 20, {319, 19}},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> bitmap(800, 0);
    bitmap[c.byte] = c.value;
    const auto at = Inked(bitmap, c.columns, c.rows);
    ASSERT_EQ(at.size(), 1u) << "byte " << c.byte;
    EXPECT_EQ(at[0], c.pixel) << "byte " << c.byte;
  }
}

TEST(MonoBitmap, AWalkOfTheLeftColumnsReadsOnlyTheirBytes) {
  std::vector<uint8_t> bitmap(800, 0);
  bitmap[585] = 0xFF;  // the first byte past 234 columns of 20 rows
  EXPECT_TRUE(Inked(bitmap, 234, 20).empty());
  EXPECT_EQ(Inked(bitmap, 235, 20).size(), 8u);
}

TEST(MonoBitmap, ClearBitsLeaveTheTargetAlone) {
  std::vector<uint8_t> bitmap(800);
  for (size_t i = 0; i < bitmap.size(); ++i) bitmap[i] = uint8_t(i * 37);
  std::vector<uint8_t> target(320 * 20, 9);
  demo::BitWalk(bitmap.data(), 320, 20, [&](int x, int y) { target[y * 320 + x] = 1; });
  demo::BitWalk(bitmap.data(), 320, 20, [&](int x, int y) { target[y * 320 + x] = 2; });
  for (int k = 0; k < 320 * 20; ++k) {
    const bool set = bitmap[k / 8] & (0x80 >> (k % 8));
    EXPECT_EQ(target[(k % 20) * 320 + k / 20], set ? 2 : 9) << "bit " << k;
  }
}

}  // namespace
