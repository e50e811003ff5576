// SPDX-License-Identifier: MIT
// The picture rotozoom's tables and its inner loop, for the scene and its tests.
#pragma once
#include <cstdint>

namespace demo {

// Entry i: Round(4i cos(i degrees)) and Round(4i sin(i degrees)), i = 0..359.
struct ZoomTables {
  int16_t ZoomCos[360];
  int16_t ZoomSin[360];
};
void FillZoomTables(ZoomTables& t);

// The picture squeezed to 255 columns, laid out 255 bytes to a row in the 64 KB texture
// (so that read 256 to a row it lies sheared), black below it.
void BuildPictureTexture(const uint8_t* screen, uint8_t* texture);

// Where screen row r (0..199) starts in the texture: the coordinate p of TextureRow, whose
// pixel x is the texel under p + (x + 1) * step, step being stepRow << 16 | stepColumn.
uint32_t RotoZoomRowStart(int16_t stepRow, int16_t stepColumn, const ZoomTables& t, int r);

// Fills the 320 x 200 screen from the wrapping 256 x 256 texture: A and B are the texture
// row and column steps per screen pixel in 1/256 texel.
void RotoZoomFrame(uint8_t* screen, int16_t stepRow, int16_t stepColumn, const uint8_t* texture,
                   const ZoomTables& t);

}  // namespace demo
