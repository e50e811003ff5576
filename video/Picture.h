// SPDX-License-Identifier: MIT
// The built-in picture: its run-length pixel data decoded onto a 320-pitch byte area,
// and its 8-bit palette.
#pragma once
#include <cstddef>
#include <cstdint>

#include "state/Demo.h"

namespace demo {

constexpr uint32_t kPictureBytes = 320 * 200;  // one mode 13h frame

// Expands run-length pixel data into 200 rows of 320 pixels at dst, row y at 320 * y.
// A byte of C0h or above is a run (count in its low 6 bits, colour in the next byte);
// any other byte is one pixel. Returns the number of source bytes consumed.
// Malformed data never writes outside the 64,000 bytes: a run of count 0 writes nothing,
// a run longer than what is left of its row is cut at the row's end, and decoding stops
// when the source runs out, leaving the remaining pixels as they were.
size_t DecodePixels(const uint8_t* src, size_t size, uint8_t* dst);

// The stored picture onto offset 0 of a segment (the screen, 0xA000, in the only caller).
void DecodePicture(Demo& d, uint16_t segment);

// The picture's 256 colours, 8-bit components, into palette bytes 0..767 (byte 768, the
// spare byte, is left alone).
void LoadPicturePalette(uint8_t* palette);

}  // namespace demo
