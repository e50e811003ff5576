// SPDX-License-Identifier: MIT
// The fractal height map: one square subdivided recursively, each new midpoint the mean
// of its neighbours displaced at random by an amount that shrinks with the square.
// The map lives in extended memory and every cell is one byte read or written in place.
#include <cstdint>

#include "scenes/Landscape.h"
#include "state/Random.h"

namespace demo {
namespace {

constexpr uint8_t kUnset = 0;  // a cell not generated yet
constexpr uint8_t kCornerHeight = 128;
constexpr int16_t kLowest = 5, kHighest = 250;
constexpr uint16_t kMapSide = 256;

// Cell (x, y): the index wraps as a whole in 16 bits, so (256, y) is (0, y + 1) and
// (x, 256) is (x, 0).
inline uint32_t Cell(uint32_t map, uint16_t x, uint16_t y) { return map + uint16_t(y * kMapSide + x); }

inline void SetIfUnset(Demo& d, uint32_t cell, int16_t sum, int16_t spread) {
  if (FlatReadByte(d, cell) == kUnset) FlatWriteByte(d, cell, Displace(d, sum, spread, 2));
}

}  // namespace

uint8_t Displace(Demo& d, int16_t sum, int16_t spread, int16_t count) {
  const int16_t r = int16_t(Random(d, uint16_t(2 * spread)));
  const int16_t q = int16_t((sum + spread - r) / count);  // truncated toward zero
  if (q > kHighest) return uint8_t(kHighest);
  if (q < kLowest) return uint8_t(kLowest);
  return uint8_t(q);
}

void Subdivide(Demo& d, uint32_t map, uint16_t x1, uint16_t y1, uint16_t x2, uint16_t y2) {
  if (uint16_t(x2 - x1) < 2 && uint16_t(y2 - y1) < 2) return;

  const int16_t c00 = FlatReadByte(d, Cell(map, x1, y1));
  const int16_t c01 = FlatReadByte(d, Cell(map, x1, y2));
  const int16_t c10 = FlatReadByte(d, Cell(map, x2, y1));
  const int16_t c11 = FlatReadByte(d, Cell(map, x2, y2));

  const uint16_t mx = uint16_t(x1 + x2) / 2;
  const uint16_t my = uint16_t(y1 + y2) / 2;
  const int16_t spread = int16_t(uint16_t(uint16_t(x2 - x1) + uint16_t(y2 - y1)) * 5u / 3u);

  // Edge midpoints: a neighbour square that got there first has already set them.
  SetIfUnset(d, Cell(map, mx, y1), int16_t(c00 + c10), spread);  // top
  SetIfUnset(d, Cell(map, x1, my), int16_t(c00 + c01), spread);  // left
  SetIfUnset(d, Cell(map, x2, my), int16_t(c10 + c11), spread);  // right
  SetIfUnset(d, Cell(map, mx, y2), int16_t(c01 + c11), spread);  // bottom
  FlatWriteByte(d, Cell(map, mx, my), Displace(d, int16_t(c00 + c01 + c10 + c11), spread, 4));

  Subdivide(d, map, x1, y1, mx, my);
  Subdivide(d, map, mx, y1, x2, my);
  Subdivide(d, map, x1, my, mx, y2);
  Subdivide(d, map, mx, my, x2, y2);
}

void GenerateLandscape(Demo& d, uint32_t map) {
  // Every cell but the last, (255, 255), which is always written before it is read.
  FlatFill(d, map, 65535, kUnset);
  FlatWriteByte(d, Cell(map, 0, 0), kCornerHeight);
  Subdivide(d, map, 0, 0, kMapSide, kMapSide);
}

}  // namespace demo
