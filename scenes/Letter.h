// SPDX-License-Identifier: MIT
// The tumbling letter's geometry and its frame picture, shared by LetterScene, its tests
// and its benchmark.
#pragma once
#include <cstdint>

#include "state/Demo.h"
#include "video/TexturedQuad.h"

namespace demo {

constexpr int kLetterFaces = 24;

struct LetterPoint {
  int16_t x = 0, y = 0, z = 0;
};
struct ScreenPoint {
  int16_t x = 0, y = 0;
};
// sin and cos in units of 1/16384.
struct TrigPair {
  int16_t sin = 0, cos = 0;
};

// Everything the letter keeps from frame to frame.
struct LetterState {
  LetterPoint model[kLetterFaces][4];  // LetterModel scaled by 8
  LetterPoint FaceCentroids[kLetterFaces];
  TrigPair TrigTable[361];          // 0..360 degrees
  uint8_t DrawOrder[kLetterFaces];  // face numbers 1..24, farthest first
  int A = 0, B = 0;                 // degrees: A about the y axis, B about x and z
  QuadFiller filler;
};

// Scales the model, fills TrigTable and FaceCentroids, paints ObjectTexture, loads
// TargetPalette, clears BackBuffer and the angles.
void LetterSetUp(Demo& d, LetterState& s);
// The picture of one frame: rotate, sort, draw the faces and the caption into BackBuffer,
// copy it to the screen, let the trails decay, advance the angles.
void LetterPicture(Demo& d, LetterState& s);

// A point turned by (a, b) degrees: about y by a, then about x and about z by b.
LetterPoint RotatePoint(const TrigPair* trig, int a, int b, LetterPoint p);
// Perspective through the viewer at distance 600, centre (160, 100); turns the image by 180
// degrees, since the divisor is negative.
ScreenPoint ProjectPoint(LetterPoint p);
// Sorts face numbers by ascending z (farthest first); equal z keep their order.
void SortFaces(int16_t z[kLetterFaces], uint8_t order[kLetterFaces]);

}  // namespace demo
