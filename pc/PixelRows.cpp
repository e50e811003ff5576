// SPDX-License-Identifier: MIT
#include "pc/PixelRows.h"

#include "pc/LittleEndian.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define DRIFT_WIDE_ROWS 1
#endif

namespace pc {

namespace {

void Row(const uint8_t* src, int count, const PackedColour* colours, uint8_t* dst) {
  int x = 0;
  // Four pixels are 12 bytes: one 8-byte and one 4-byte store.
  for (; x + 4 <= count; x += 4, dst += 12) {
    const uint64_t p0 = colours[src[x]], p1 = colours[src[x + 1]];
    const uint64_t p2 = colours[src[x + 2]], p3 = colours[src[x + 3]];
    const uint64_t low = p0 | p1 << 24 | p2 << 48;
    const uint32_t high = uint32_t(p2 >> 16 | p3 << 8);
    StoreLittle<8>(dst, low);
    StoreLittle<4>(dst + 8, high);
  }
  for (; x < count; ++x, dst += 3) StoreLittle<3>(dst, colours[src[x]]);
}

// A row that runs past the end of the window continues at its start.
void WrappedRow(const IndexedFrame& f, uint32_t row, const PackedColour* colours, uint8_t* dst) {
  for (int x = 0; x < f.width; ++x, dst += 3)
    StoreLittle<3>(dst, colours[f.window[(row + uint32_t(x)) % f.windowBytes]]);
}

}  // namespace

void IndicesToRgb(const IndexedFrame& f, const PackedColour* colours, uint8_t* dst) {
  for (int y = 0; y < f.height; ++y, dst += 3 * f.width) {
    const uint32_t row = uint32_t((f.start + uint64_t(y) * f.pitch) % f.windowBytes);
    if (row + f.width <= f.windowBytes) Row(f.window + row, f.width, colours, dst);
    else WrappedRow(f, row, colours, dst);
  }
}

#ifdef DRIFT_WIDE_ROWS
namespace {

// 64 pixels at a time: each component is looked up in its 256-byte table as two 128-byte
// halves (the index's top bit picks the half), then the three component vectors are woven
// into 192 bytes of R, G, B triples.
__attribute__((target("avx512f,avx512bw,avx512vbmi"))) void Wide(const IndexedFrame& f,
                                                                 const PackedColour* colours, uint8_t* dst) {
  alignas(64) uint8_t table[3][256];
  for (int i = 0; i < 256; ++i)
    for (int k = 0; k < 3; ++k) table[k][i] = uint8_t(colours[i] >> (8 * k));
  __m512i quarter[3][4];
  for (int k = 0; k < 3; ++k)
    for (int q = 0; q < 4; ++q) quarter[k][q] = _mm512_load_si512(table[k] + 64 * q);

  // Output byte p of each 64-byte third t is component (64t + p) % 3 of pixel (64t + p) / 3:
  // red and green come from one two-source lookup (green's indices offset by 64), blue is
  // laid over them.
  alignas(64) uint8_t pick[3][64], blue[3][64];
  __mmask64 blueMask[3];
  for (int t = 0; t < 3; ++t) {
    blueMask[t] = 0;
    for (int p = 0; p < 64; ++p) {
      const int byte = 64 * t + p, pixel = byte / 3, component = byte % 3;
      pick[t][p] = uint8_t(component == 1 ? 64 + pixel % 64 : pixel % 64);
      blue[t][p] = uint8_t(pixel % 64);
      if (component == 2) blueMask[t] |= __mmask64(1) << p;
    }
  }
  // Pixels 0..21 fill third 0, 21..42 third 1, 42..63 third 2: each third's pixels lie
  // inside one 64-pixel vector, so the indices above are taken modulo 64.
  __m512i pickV[3], blueV[3];
  for (int t = 0; t < 3; ++t) {
    pickV[t] = _mm512_load_si512(pick[t]);
    blueV[t] = _mm512_load_si512(blue[t]);
  }

  for (int y = 0; y < f.height; ++y) {
    const uint32_t row = uint32_t((f.start + uint64_t(y) * f.pitch) % f.windowBytes);
    if (row + f.width > f.windowBytes) {
      WrappedRow(f, row, colours, dst);
      dst += 3 * f.width;
      continue;
    }
    const uint8_t* src = f.window + row;
    int x = 0;
    for (; x + 64 <= f.width; x += 64, dst += 192) {
      const __m512i index = _mm512_loadu_si512(src + x);
      const __mmask64 upper = _mm512_movepi8_mask(index);
      __m512i c[3];
      for (int k = 0; k < 3; ++k) {
        const __m512i low = _mm512_permutex2var_epi8(quarter[k][0], index, quarter[k][1]);
        const __m512i high = _mm512_permutex2var_epi8(quarter[k][2], index, quarter[k][3]);
        c[k] = _mm512_mask_blend_epi8(upper, low, high);
      }
      for (int t = 0; t < 3; ++t) {
        const __m512i redGreen = _mm512_permutex2var_epi8(c[0], pickV[t], c[1]);
        const __m512i woven = _mm512_mask_permutexvar_epi8(redGreen, blueMask[t], blueV[t], c[2]);
        _mm512_storeu_si512(dst + 64 * t, woven);
      }
    }
    Row(src + x, f.width - x, colours, dst);
    dst += 3 * (f.width - x);
  }
}

}  // namespace
#endif

bool WideIndicesToRgb(const IndexedFrame& frame, const PackedColour* colours, uint8_t* dst) {
#ifdef DRIFT_WIDE_ROWS
  static const bool available = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                                __builtin_cpu_supports("avx512vbmi");
  if (!available) return false;
  Wide(frame, colours, dst);
  return true;
#else
  (void)frame, (void)colours, (void)dst;
  return false;
#endif
}

}  // namespace pc
