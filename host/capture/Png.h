// SPDX-License-Identifier: MIT
// Pictures as files: the CRC-32 that identifies a scan-out's pixels in a recording, and
// an 8-bit RGB image written as a PNG file (the recorder's frames, the window's F12, the
// build's tools).
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace host {

// CRC-32 (the zlib polynomial) of a byte range.
uint32_t Crc32(const uint8_t* data, size_t size);

// Writes an 8-bit RGB image as a PNG file; false (with errno) when the file cannot be written.
bool WritePng(const std::string& path, const uint8_t* rgb, int width, int height);
// The same into a file open for writing, which it closes.
bool WritePng(int fd, const uint8_t* rgb, int width, int height);

}  // namespace host
