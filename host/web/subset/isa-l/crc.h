// SPDX-License-Identifier: MIT
// The part of ISA-L the recorder uses, for the web build: its gzip CRC-32 is zlib's, here
// computed by the zlib subset beside this header.
#pragma once
#include <cstdint>

uint32_t crc32_gzip_refl(uint32_t init_crc, const unsigned char* buf, uint64_t len);
