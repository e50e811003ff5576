// SPDX-License-Identifier: MIT
// Bytes in memory lowest first, whatever the host's order: the virtual PC's memory, its
// colour tables and the pixels made from them are little-endian, as on the PC.
#pragma once
#include <bit>
#include <cstdint>
#include <cstring>

namespace pc {

// The low N bytes of v at dst, lowest first: one copy on a little-endian host.
template <int N, class T>
inline void StoreLittle(uint8_t* dst, T v) {
  static_assert(N <= int(sizeof(T)));
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(dst, &v, N);
  } else {
    for (int i = 0; i < N; ++i) dst[i] = uint8_t(v >> (8 * i));
  }
}

}  // namespace pc
