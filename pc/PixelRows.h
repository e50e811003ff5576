// SPDX-License-Identifier: MIT
// A chained 256-colour frame turned into RGB24 pixels through a table of 256 colours: the
// inner loop of every graphics scan-out.
#pragma once
#include <cstdint>

namespace pc {

// A colour as stored: bytes R, G, B in memory order in the low three bytes.
using PackedColour = uint32_t;

// Where a frame's pixels lie in a window of memory: row y starts at (start + y * pitch)
// modulo the window's size, and a row that runs past the end continues at its start. The
// VGA's window is 64 KB.
struct IndexedFrame {
  const uint8_t* window;
  uint32_t start, pitch;
  int width, height;
  uint32_t windowBytes = 0x10000;
};

// dst receives width * height * 3 bytes, row by row.
void IndicesToRgb(const IndexedFrame& frame, const PackedColour* colours, uint8_t* dst);

// The same, byte for byte, with the processor's 64-byte table lookups; false (and nothing
// written) when this processor lacks them.
bool WideIndicesToRgb(const IndexedFrame& frame, const PackedColour* colours, uint8_t* dst);

}  // namespace pc
