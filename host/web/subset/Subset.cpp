// SPDX-License-Identifier: MIT
#include "zlib.h"

#include <array>
#include <cstring>

namespace {

// Eight tables for eight bytes a step ("slicing by 8"): table[k][n] is the CRC of byte n
// followed by k zero bytes.
using CrcTables = std::array<std::array<uint32_t, 256>, 8>;
constexpr CrcTables MakeCrcTables() {
  CrcTables t{};
  for (uint32_t n = 0; n < 256; ++n) {
    uint32_t c = n;
    for (int k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;  // reflected polynomial
    t[0][n] = c;
  }
  for (uint32_t n = 0; n < 256; ++n)
    for (int k = 1; k < 8; ++k) t[k][n] = t[0][t[k - 1][n] & 0xFF] ^ (t[k - 1][n] >> 8);
  return t;
}

constexpr CrcTables kCrc = MakeCrcTables();
constexpr uLong kStoredBlock = 65535;  // the most bytes a stored block holds

}  // namespace

namespace zlib_subset {

uLong crc32(uLong crc, const Bytef* buf, uInt len) {
  if (!buf) return 0;
  uint32_t c = uint32_t(crc) ^ 0xFFFFFFFFu;
  for (; len >= 8; len -= 8, buf += 8) {
    const uint32_t lo = c ^ (buf[0] | buf[1] << 8 | buf[2] << 16 | uint32_t(buf[3]) << 24);
    c = kCrc[7][lo & 0xFF] ^ kCrc[6][(lo >> 8) & 0xFF] ^ kCrc[5][(lo >> 16) & 0xFF] ^ kCrc[4][lo >> 24] ^
        kCrc[3][buf[4]] ^ kCrc[2][buf[5]] ^ kCrc[1][buf[6]] ^ kCrc[0][buf[7]];
  }
  for (; len > 0; --len) c = kCrc[0][(c ^ *buf++) & 0xFF] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}

uLong compressBound(uLong sourceLen) {
  const uLong blocks = sourceLen / kStoredBlock + 1;
  return 2 + sourceLen + blocks * 5 + 4;  // header, data, block headers, Adler-32
}

int compress2(Bytef* dest, uLongf* destLen, const Bytef* source, uLong sourceLen, int) {
  if (*destLen < compressBound(sourceLen)) return Z_BUF_ERROR;
  Bytef* out = dest;
  *out++ = 0x78;          // deflate, 32 KB window
  *out++ = 0x01;          // no dictionary; the header's check bits
  uint32_t a = 1, b = 0;  // Adler-32
  uLong left = sourceLen;
  do {
    const uLong n = left < kStoredBlock ? left : kStoredBlock;
    left -= n;
    *out++ = left == 0 ? 1 : 0;  // final bit, block type 0 (stored)
    *out++ = Bytef(n);
    *out++ = Bytef(n >> 8);
    *out++ = Bytef(~n);
    *out++ = Bytef(~n >> 8);
    if (n) std::memcpy(out, source, n);  // an empty source may be null
    for (uLong i = 0; i < n; ++i) {
      a = (a + source[i]) % 65521;
      b = (b + a) % 65521;
    }
    out += n;
    source += n;
  } while (left > 0);
  const uint32_t adler = b << 16 | a;
  for (int shift = 24; shift >= 0; shift -= 8) *out++ = Bytef(adler >> shift);
  *destLen = uLongf(out - dest);
  return Z_OK;
}

}  // namespace zlib_subset
