// SPDX-License-Identifier: MIT
#include "isa-l/crc.h"

#include "zlib.h"

// Chains zlib CRC-32 calls, each continuing the last, over a 64-bit length.
uint32_t crc32_gzip_refl(uint32_t init_crc, const unsigned char* buf, uint64_t len) {
  uLong crc = init_crc;
  // A length above 4 GiB would be truncated by uInt.
  for (; len > 0x40000000; len -= 0x40000000, buf += 0x40000000)
    crc = zlib_subset::crc32(crc, buf, 0x40000000);
  return uint32_t(zlib_subset::crc32(crc, buf, uInt(len)));
}
