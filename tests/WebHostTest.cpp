// SPDX-License-Identifier: MIT
// What the page shares with the window (the key table) and what the web build brings of
// its own (the zlib subset the recorder is compiled against), held against the real thing.
#include "host/web/subset/zlib.h"  // first: the real header's macros would rename its constants

#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <vector>

#include "host/kit/KeyMap.h"

namespace {

TEST(HostKeys, TheWindowAndThePageFindTheSameScanCodes) {
  struct Case {
    int usage;  // SDL's scancode
    const char* name;
    uint16_t code;
  };
  const Case cases[] = {
      {0x04, "KeyA", 0x1E},
      {0x1D, "KeyZ", 0x2C},
      {0x27, "Digit0", 0x0B},
      {0x29, "Escape", 0x01},
      {0x28, "Enter", 0x1C},
      {0x58, "NumpadEnter", host::kE0 | 0x1C},
      {0x50, "ArrowLeft", host::kE0 | 0x4B},
      {0x5C, "Numpad4", 0x4B},
      {0xE0, "ControlLeft", 0x1D},
      {0xE4, "ControlRight", host::kE0 | 0x1D},
      {0x44, "F11", 0x57},
      {0x54, "NumpadDivide", host::kE0 | 0x35},
      {0x55, "NumpadMultiply", 0x37},
      {0x4C, "Delete", host::kE0 | 0x53},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(host::ScanCodeByUsage(c.usage), c.code) << c.name;
    EXPECT_EQ(host::ScanCodeByName(c.name), c.code) << c.name;
  }
  EXPECT_EQ(host::ScanCodeByName("MetaLeft"), 0) << "a key the PC keyboard lacks";
  EXPECT_EQ(host::ScanCodeByName("keya"), 0) << "names are exact";
  EXPECT_EQ(host::ScanCodeByUsage(0xE3), 0);
}

TEST(HostKeys, GreyKeysComeAfterE0AndReleasesSetTheBreakBit) {
  struct Case {
    uint16_t code;
    bool down;
    std::vector<uint8_t> bytes;
  };
  const Case cases[] = {
      {0x01, true, {0x01}},
      {0x01, false, {0x81}},
      {host::kE0 | 0x4B, true, {0xE0, 0x4B}},
      {host::kE0 | 0x4B, false, {0xE0, 0xCB}},
  };
  for (const Case& c : cases) {
    uint8_t out[2] = {};
    const int n = host::ScanBytes(c.code, c.down, out);
    EXPECT_EQ(std::vector<uint8_t>(out, out + n), c.bytes) << std::hex << c.code << " " << c.down;
  }
}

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
