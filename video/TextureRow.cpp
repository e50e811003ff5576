// SPDX-License-Identifier: MIT
#include "video/TextureRow.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define DRIFT_WIDE_TEXTURE_ROWS 1
#endif

namespace demo {
namespace {

// The texel: high byte of the row coordinate, then high byte of the column one.
inline uint32_t TexelIndex(uint32_t q) { return (q >> 16 & 0xFF00) | (q >> 8 & 0xFF); }

void NarrowRow(const uint8_t* texture, uint32_t p, uint32_t step, uint8_t* out, int count) {
  // Four coordinates a step apart are worked out side by side.
  uint32_t p0 = p + step, p1 = p + 2 * step, p2 = p + 3 * step, p3 = p + 4 * step;
  const uint32_t step4 = 4 * step;
  int x = 0;
  for (; x + 4 <= count; x += 4) {
    out[x] = texture[TexelIndex(p0)];
    out[x + 1] = texture[TexelIndex(p1)];
    out[x + 2] = texture[TexelIndex(p2)];
    out[x + 3] = texture[TexelIndex(p3)];
    p0 += step4, p1 += step4, p2 += step4, p3 += step4;
  }
  for (; x < count; ++x) out[x] = texture[TexelIndex(p + uint32_t(x + 1) * step)];
}

#ifdef DRIFT_WIDE_TEXTURE_ROWS
// GCC 12 takes the intrinsics' own "undefined" start values for uninitialised variables.
#if !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
// Sixteen coordinates at a time, their texels fetched by one gather of double words (the
// low byte kept); the last three texels, whose double word would reach past the texture,
// are fetched one by one.
__attribute__((target("avx512f"))) void WideRow(const uint8_t* texture, uint32_t p, uint32_t step,
                                                uint8_t* out, int count) {
  const __m512i lanes = _mm512_setr_epi32(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16);
  const __m512i step16 = _mm512_set1_epi32(int(16 * step));
  const __m512i rowMask = _mm512_set1_epi32(0xFF00), columnMask = _mm512_set1_epi32(0xFF);
  const __m512i lastSafe = _mm512_set1_epi32(0xFFFC);
  __m512i q =
      _mm512_add_epi32(_mm512_set1_epi32(int(p)), _mm512_mullo_epi32(_mm512_set1_epi32(int(step)), lanes));
  int x = 0;
  for (; x + 16 <= count; x += 16) {
    const __m512i index = _mm512_or_si512(_mm512_and_si512(_mm512_srli_epi32(q, 16), rowMask),
                                          _mm512_and_si512(_mm512_srli_epi32(q, 8), columnMask));
    const __mmask16 safe = _mm512_cmple_epu32_mask(index, lastSafe);
    const __m512i texels = _mm512_mask_i32gather_epi32(_mm512_setzero_si512(), safe, index, texture, 1);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), _mm512_cvtepi32_epi8(texels));
    if (safe != 0xFFFF)
      for (int k = 0; k < 16; ++k)
        if (!(safe >> k & 1)) out[x + k] = texture[TexelIndex(p + uint32_t(x + k + 1) * step)];
    q = _mm512_add_epi32(q, step16);
  }
  NarrowRow(texture, p + uint32_t(x) * step, step, out + x, count - x);
}
#if !defined(__clang__)
#pragma GCC diagnostic pop
#endif
#endif

}  // namespace

void TextureRow(const uint8_t* texture, uint32_t p, uint32_t step, uint8_t* out, int count) {
#ifdef DRIFT_WIDE_TEXTURE_ROWS
  static const bool wide = __builtin_cpu_supports("avx512f");
  if (wide) return WideRow(texture, p, step, out, count);
#endif
  NarrowRow(texture, p, step, out, count);
}

}  // namespace demo
