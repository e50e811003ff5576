// SPDX-License-Identifier: MIT
// The textured quadrilateral filler: four screen points, a 128 x 128 texture stretched
// over them corner to corner, affine, into a 320 x 200 byte frame.
#pragma once
#include <cstdint>

namespace demo {

constexpr int kTextureSize = 128;  // ObjectTexture is 128 x 128 texels, row-major
constexpr int kFrameWidth = 320;   // the target: one mode 13h frame
constexpr int kFrameHeight = 200;

// What an edge leaves in a row: x and the texture (row, column) there, integer parts.
struct EdgeEntry {
  int16_t x = 0, row = 0, column = 0;
};

// The filler's texture and its two boundary tables. The tables keep their contents between
// quads; a quad rewrites the rows it covers.
struct QuadFiller {
  const uint8_t* ObjectTexture = nullptr;
  EdgeEntry LeftEdges[kFrameHeight];
  EdgeEntry RightEdges[kFrameHeight];
};

// Paints the quad P1..P4 (clockwise on the screen, y down) with texture corners (0, 0),
// (127, 0), (127, 127), (0, 127) at P1..P4. Clips to rows 0..199 and, for callers that
// leave it, to columns 0..319; quads less than 5 rows tall are skipped.
void DrawTexturedQuad(QuadFiller& f, int16_t x1, int16_t y1, int16_t x2, int16_t y2, int16_t x3, int16_t y3,
                      int16_t x4, int16_t y4, uint8_t* target);

}  // namespace demo
