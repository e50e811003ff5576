// SPDX-License-Identifier: MIT
// The landscape flight and its two halves: the fractal height map generated in extended
// memory, and the column renderer that draws it from a camera on the map.
#pragma once
#include <cstdint>

#include "state/Demo.h"
#include "xmem/Flat.h"

namespace demo {

// Set-1 scan codes the flight reacts to (grey arrows send E0h first, then the same code).
constexpr uint8_t kScanLeft = 0x4B;
constexpr uint8_t kScanRight = 0x4D;
constexpr uint8_t kScanUp = 0x48;
constexpr uint8_t kScanDown = 0x50;

constexpr int kAngleRange = 360;  // CosDeg and SinDeg cover -360..360 degrees
constexpr int kProjRange = 400;   // ProjX and ProjY cover -400..400

// The flight's variables, for the length of the scene.
struct LandscapeState {
  XmsBlock HeightMap;       // 256 x 256 heights
  XmsBlock LandscapeFrame;  // the off-screen frame: rows 0..199 and the spare row 200

  // cos(i°) * 256 and sin(i°) * 256, rounded, for i = -360..360 at [i + 360].
  int16_t CosDeg[2 * kAngleRange + 1] = {};
  int16_t SinDeg[2 * kAngleRange + 1] = {};

  uint16_t FloorLevel = 255;  // terrain below this height is drawn flat at it
  uint16_t ViewDepth = 60;    // depth steps beyond the camera's row
  uint16_t EyeHeight = 0;     // the camera's altitude in the last frame

  int16_t x = 0, y = 0;       // the camera's map cell (wraps in 16 bits)
  int16_t angle = 0;          // view direction in degrees; 0 looks toward +y
  uint8_t Manual = 0;         // the arrow keys steer instead of the automatic circle
  uint8_t StartScanCode = 0;  // the key state at the loop's start, which is not a new key
};

// The generator (LandscapeGen.cpp). The map at linear address `map`; cell (x, y) is the
// byte at map + uint16_t(y * 256 + x).
void GenerateLandscape(Demo& d, uint32_t map);
void Subdivide(Demo& d, uint32_t map, uint16_t x1, uint16_t y1, uint16_t x2, uint16_t y2);
uint8_t Displace(Demo& d, int16_t sum, int16_t spread, int16_t count);

// The renderer (LandscapeRender.cpp). The tables: CosDeg and SinDeg in the state, then
// RowOffset, ProjY and ProjX in their heap buffers.
void BuildLandscapeTables(Demo& d, LandscapeState& s);
// One frame from camera cell (x, y) looking along angle (-359..359), drawn into
// LandscapeFrame and copied to the screen.
void RenderLandscape(Demo& d, LandscapeState& s, int16_t x, int16_t y, int16_t angle);

// The flight (Landscape.cpp) in its three stages; LandscapeScene runs them in a row.
void LandscapeSetUp(Demo& d, LandscapeState& s);
bool LandscapePass(Demo& d, LandscapeState& s);  // one frame; false when the loop ends
void LandscapeEnd(Demo& d, LandscapeState& s);

}  // namespace demo
