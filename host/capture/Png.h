// SPDX-License-Identifier: MIT
// Pictures as files: the CRC-32 that identifies a scan-out's pixels in a recording, and
// an 8-bit RGB image written as a PNG file (the recorder's frames, the window's F12, the
// build's tools).
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace host {

// CRC-32 (the zlib polynomial) of a byte range.
uint32_t Crc32(const uint8_t* data, size_t size);

// An 8-bit RGB image as the bytes of a PNG file; empty when it cannot be compressed.
std::vector<uint8_t> PngFile(const uint8_t* rgb, int width, int height);

// Writes an 8-bit RGB image as a PNG file; false when the file cannot be written.
bool WritePng(const std::string& path, const uint8_t* rgb, int width, int height);
// The same into a file open for writing, which it closes (errno ENOMEM when the memory to
// compress it was not there).
bool WritePng(int fd, const uint8_t* rgb, int width, int height);

// The window's F12: the picture as drift-0001.png, drift-0002.png... in the folder, under
// the first number that no entry there has (a file, a folder, a link, dangling or not).
// The file is made whole under a temporary name and takes its number in one step that
// replaces nothing, so no link is followed and no half picture shows under the name; it
// has mode 0666 less the umask. The name taken, or empty with the reason in error.
std::string SaveScreenshot(const std::string& folder, const uint8_t* rgb, int width, int height,
                           std::string& error);

}  // namespace host
