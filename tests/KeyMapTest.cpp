// SPDX-License-Identifier: MIT
// The one key table of the front ends: the window (by USB usage) and the page (by the
// browser's name) find the same set-1 codes, and a key's bytes are made as the PC's are.
#include <gtest/gtest.h>

#include <vector>

#include "host/kit/KeyMap.h"

namespace {

TEST(KeyMap, TheWindowAndThePageFindTheSameScanCodes) {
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

TEST(KeyMap, GreyKeysComeAfterE0AndReleasesSetTheBreakBit) {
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

}  // namespace
