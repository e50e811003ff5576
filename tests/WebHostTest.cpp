// SPDX-License-Identifier: MIT
// What the web build brings of its own (the zlib subset the recorder is compiled against),
// held against the real thing; the key table it shares with the window: KeyMapTest.cpp.
#include "host/web/subset/zlib.h"  // first: the real header's macros would rename its constants

#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <vector>

namespace {

std::vector<uint8_t> Noise(size_t size, unsigned seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> v(size);
  for (uint8_t& b : v) b = uint8_t(rng());
  return v;
}

TEST(WebZlibSubset, CrcEqualsZlibsForEveryLengthAndWhenContinued) {
  const uint8_t check[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
  EXPECT_EQ(zlib_subset::crc32(0, check, 9), 0xCBF43926u);  // the CRC-32 check value
  EXPECT_EQ(zlib_subset::crc32(0, nullptr, 0), 0u);
  const std::vector<uint8_t> data = Noise(4096 + 7, 1);
  for (uInt size : {0u, 1u, 7u, 8u, 9u, 15u, 64u, 1000u, 4103u}) {
    EXPECT_EQ(zlib_subset::crc32(0, data.data(), size), ::crc32(0, data.data(), size)) << size;
    const uLong first = zlib_subset::crc32(0, data.data(), size / 3);
    EXPECT_EQ(zlib_subset::crc32(first, data.data() + size / 3, size - size / 3),
              ::crc32(0, data.data(), size))
        << "continued at " << size / 3 << " of " << size;
  }
}

TEST(WebZlibSubset, CompressedStreamsInflateWithZlibToTheSource) {
  for (size_t size : {size_t(0), size_t(1), size_t(65535), size_t(65536), size_t(200'000)}) {
    const std::vector<uint8_t> source = Noise(size, unsigned(size));
    uLongf packedSize = zlib_subset::compressBound(uLong(size));
    std::vector<uint8_t> packed(packedSize);
    ASSERT_EQ(zlib_subset::compress2(packed.data(), &packedSize, source.data(), uLong(size), 6), 0);
    std::vector<uint8_t> back(size + 1);
    uLongf backSize = uLongf(back.size());
    ASSERT_EQ(::uncompress(back.data(), &backSize, packed.data(), packedSize), Z_OK) << size;
    back.resize(backSize);
    EXPECT_EQ(back, source) << size;
    uLongf tooSmall = packedSize - 1;
    EXPECT_NE(zlib_subset::compress2(packed.data(), &tooSmall, source.data(), uLong(size), 6), 0);
  }
}

}  // namespace
