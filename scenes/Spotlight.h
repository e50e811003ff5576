// SPDX-License-Identifier: MIT
// The spotlight scene's tables, texture steps and frame, for the scene and its tests.
// Texture, light map and screen share the 256-wide layout: (x, y) at offset 256 * y + x.
#pragma once
#include <cstdint>

#include "state/Demo.h"

namespace demo {

// ShadeCurve[i] = sin(i / 81.487)^4, 256 reals of six bytes each (the 1,536-byte table).
void FillShadeCurve(uint8_t* table);
double ShadeValue(const uint8_t* table, int i);

// JitterTable[i] = Round(15 sin(i)), i in radians.
void FillJitterTable(int16_t* table);

// Texel = 160 + Random(30), row by row, each row left to right.
void FillNoise(Demo& d, uint8_t* texture);
// One in-place pass in the same order: each texel becomes the mean of its four
// neighbours, offsets wrapping at 65,536.
void SmoothTexture(uint8_t* texture);
// Adds 23 to the texels under the ink of the left 234 columns of a 320 x 20 bitmap,
// placed at rows 120..139.
void RaiseLettering(uint8_t* texture, const uint8_t* bitmap);
// LightMap[256y + x] = Round(255 ShadeCurve[y] ShadeCurve[x]).
void FillLightMap(const uint8_t* shadeCurve, uint8_t* lightMap);

// The light's pulse: the divisor walks 10 down to 5, holds 5 for a second frame, climbs to
// 11 and starts again at 10 (13 frames).
struct LightPulse {
  uint8_t divisor = 10;
  bool up = false;
  void Step();
};

// Screen (x, y) = texel (x, y) + LightMap[256 (y + dy) + x + dx] div divisor, mod 256.
void SpotlightFrame(uint8_t* screen, const uint8_t* texture, const uint8_t* lightMap, int16_t dx, int16_t dy,
                    uint8_t divisor);

}  // namespace demo
