// SPDX-License-Identifier: MIT
// What each scene shows of its workings while it runs, for the inside view beside the
// picture: a scene copies its numbers here once a frame, under the names it gives them, and
// never reads them back. The view reads them after a scan-out with the machine's memory and
// its DAC; the buffers themselves (textures, maps, tables) are found through the buffer
// table and the addresses kept here.
#pragma once
#include <cstdint>

namespace demo {

struct LetterInside {
  uint8_t DrawOrder[24] = {};  // face numbers 1..24, farthest first
  int A = 0, B = 0;            // degrees: A about the y axis, B about x and z
};

struct TitleInside {
  bool plasma = false;         // the plasma colours the logo
  uint16_t f = 0;              // the plasma's phase: frames of plasma so far
  uint16_t top = 0, rows = 0;  // the screen rows the plasma colours
};

struct LandscapeInside {
  uint32_t HeightMap = 0;  // linear address of the 256 x 256 heights in extended memory
  int16_t x = 0, y = 0;    // the camera's map cell
  int16_t angle = 0;       // view direction in degrees; 0 looks toward +y
  uint16_t FloorLevel = 0, ViewDepth = 0, EyeHeight = 0;
  uint8_t Manual = 0;  // the arrow keys steer
};

struct PictureInside {
  bool turning = false;                 // past the still picture and the flash
  uint16_t angle = 0;                   // index into ZoomSin and ZoomCos
  int16_t stepRow = 0, stepColumn = 0;  // texture steps per screen pixel, 1/256 texel
};

struct SpotlightInside {
  bool lit = false;
  uint8_t phase = 0;       // index into JitterTable
  int16_t dx = 0, dy = 0;  // the light map's shift under the texture
  uint8_t divisor = 0;     // the pulse: light divided by this
};

struct CreditsInside {
  struct Box {
    bool shown = false;
    int16_t x = 0, y = 0;  // where the line was drawn, shake and drift included
    int16_t shakeX = 0, shakeY = 0;
    uint16_t width = 0;  // 8 pixels a character, 8 rows high
  } boxes[4];
  int16_t drift = 0;
};

struct MeltInside {
  int k = 0;                                // melt 1, 2 or 3
  bool melting = false;                     // past the sharp pause
  uint16_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;  // the rectangle blurred, end column and row exclusive
};

struct Inside {
  const char* scene = "";  // as its scene-begin event names it; "" between scenes
  LetterInside letter;
  TitleInside title;
  LandscapeInside landscape;
  PictureInside picture;
  SpotlightInside spotlight;
  CreditsInside credits;
  MeltInside melt;
};

}  // namespace demo
