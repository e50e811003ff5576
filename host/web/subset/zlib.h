// SPDX-License-Identifier: MIT
// The part of zlib the recorder uses, for the web build (emscripten has zlib and ISA-L only as
// ports fetched from the internet, or not at all): the CRC-32 and zlib streams of stored
// (uncompressed) blocks.
#pragma once
#include <cstddef>
#include <cstdint>

// In a namespace of its own, so that a native test can hold it against the real zlib.
namespace zlib_subset {

using Bytef = uint8_t;
using uInt = unsigned;
using uLong = unsigned long;
using uLongf = unsigned long;

constexpr int Z_OK = 0;
constexpr int Z_BUF_ERROR = -5;

// CRC-32 of the zlib polynomial, continued from crc (start with crc32(0, Z_NULL, 0)).
uLong crc32(uLong crc, const Bytef* buf, uInt len);

uLong compressBound(uLong sourceLen);
// A zlib stream of source; level is ignored (the blocks are stored).
int compress2(Bytef* dest, uLongf* destLen, const Bytef* source, uLong sourceLen, int level);

}  // namespace zlib_subset

using namespace zlib_subset;  // as the real header's names are global
#ifndef Z_NULL
#define Z_NULL nullptr
#endif
