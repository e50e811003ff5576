// SPDX-License-Identifier: MIT
// The asset generators: each returns the bytes of one built-in asset.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace assetgen {

struct NamedBytes {
  std::string name;
  std::vector<uint8_t> bytes;
};

std::vector<uint8_t> MakeTexturePalette();
// The six bitmaps, packed; false (with a message) when one misses its ink extent.
bool MakeBitmaps(const std::string& artDir, std::vector<NamedBytes>& out);
// The picture as a complete PCX file; false (with a message) when it misses its sizes or
// its colours.
bool MakePicture(std::vector<uint8_t>& file);

}  // namespace assetgen
