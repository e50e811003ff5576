// SPDX-License-Identifier: MIT
// Host keys as set-1 make codes, in one table for every front end: the window finds a key
// by its USB usage (SDL's scancodes are those numbers), the page by the name the browser
// gives it (KeyboardEvent.code).
#pragma once
#include <cstdint>
#include <string_view>

namespace host {

// Marks the grey keys, whose codes come after an E0 prefix byte.
constexpr uint16_t kE0 = 0x100;

struct KeyEntry {
  uint16_t usage;         // USB HID keyboard usage
  std::string_view name;  // the browser's name of the key
  uint16_t code;          // set-1 make code, kE0 for a grey key
};

// 0 for a key the PC keyboard has no code for.
uint16_t ScanCodeByUsage(int usage);
uint16_t ScanCodeByName(std::string_view name);

// The scan bytes of pressing (down) or releasing a key: the make code, which a held key
// repeats, or the break code (make | 80h), each after E0 for a grey key. Returns how
// many of out's two bytes it filled.
int ScanBytes(uint16_t code, bool down, uint8_t out[2]);

}  // namespace host
