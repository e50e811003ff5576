// The asset generators: each returns the bytes of one built-in asset.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace assetgen {

std::vector<uint8_t> MakeTexturePalette();

}  // namespace assetgen
