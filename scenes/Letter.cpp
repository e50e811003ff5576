// SPDX-License-Identifier: MIT
// Tumbling textured letter D with fading trails; the authors' caption under it, later the
// word PRESENTS. The picture fades in, the caption brightens on its own grey ramp, and
// after 200 frames everything fades to black. The loop never waits for the retrace.
#include "scenes/Letter.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <utility>

#include "data/Assets.h"
#include "scenes/Scenes.h"
#include "state/Keyboard.h"
#include "video/MonoBitmap.h"
#include "video/Palette.h"

namespace demo {
namespace {

constexpr int kModelScale = 8;  // the model is stored in small units
constexpr int kViewerDistance = 600;
constexpr int kCentreX = 160, kCentreY = 100;
constexpr int kLens = 256;              // screen units per unit of x / (z - 600)
constexpr int kTrigShift = 14;          // 16384 stands for 1.0
constexpr int kFrameBytes = 320 * 200;  // one mode 13h frame
constexpr int kCaptionRow = 90;
constexpr uint8_t kCaptionColour = 15;
constexpr uint8_t kTrailStep = 32;  // each frame of trail is 32 palette entries darker
constexpr int kFadeFirst = 16;      // entries 0..15 are not faded in

// The texture: background 240 with two lighter blocks (the second painted over the first).
constexpr uint8_t kTexBackground = 240, kTexBlock1 = 245, kTexBlock2 = 248;

// The frame limits.
constexpr uint16_t kPresentsFrame = 150, kFadeOutFrame = 200, kLastFrame = 263;
constexpr uint8_t kFadeInGrey = 30, kFullGrey = 63;

// m(p, q): the 32-bit product shifted right arithmetically by 14.
int16_t Mul(int16_t p, int16_t q) { return int16_t((int32_t(p) * q) >> kTrigShift); }

void PaintBlock(uint8_t* texture, int row0, int row1, int col0, int col1, uint8_t value) {
  for (int r = row0; r <= row1; ++r)
    for (int c = col0; c <= col1; ++c) texture[r * kTextureSize + c] = value;
}

}  // namespace

LetterPoint RotatePoint(const TrigPair* trig, int a, int b, LetterPoint p) {
  const int16_t sa = trig[a].sin, ca = trig[a].cos;
  // About the y axis by A.
  const int16_t x1 = int16_t(Mul(ca, p.x) + Mul(sa, p.z));
  const int16_t y1 = p.y;
  const int16_t z1 = int16_t(Mul(int16_t(-sa), p.x) + Mul(ca, p.z));
  if (b == 0) return {x1, y1, z1};
  const int16_t sb = trig[b].sin, cb = trig[b].cos;
  // About the x axis by B, then about the z axis by B.
  const int16_t y2 = int16_t(Mul(cb, y1) - Mul(sb, z1));
  const int16_t z2 = int16_t(Mul(sb, y1) + Mul(cb, z1));
  const int16_t x3 = int16_t(Mul(cb, x1) - Mul(sb, y2));
  const int16_t y3 = int16_t(Mul(sb, x1) + Mul(cb, y2));
  return {x3, y3, z2};
}

ScreenPoint ProjectPoint(LetterPoint p) {
  const int depth = p.z - kViewerDistance;  // negative for every point of the letter
  return {int16_t(kCentreX + kLens * p.x / depth), int16_t(kCentreY + kLens * p.y / depth)};
}

// A bubble sort that starts again from the front after every swap.
void SortFaces(int16_t z[kLetterFaces], uint8_t order[kLetterFaces]) {
  int i = 1;
  while (i < kLetterFaces) {
    if (z[i] < z[i - 1]) {
      std::swap(z[i], z[i - 1]);
      std::swap(order[i], order[i - 1]);
      i = 0;
    }
    ++i;
  }
}

void LetterSetUp(Demo& d, LetterState& s) {
  // 1. The model in screen-sized units.
  for (int f = 0; f < kLetterFaces; ++f)
    for (int v = 0; v < 4; ++v) {
      const data::Vertex& p = data::LetterModel[f][v];
      s.model[f][v] = {int16_t(p.x * kModelScale), int16_t(p.y * kModelScale), int16_t(p.z * kModelScale)};
    }

  // 2. TrigTable and FaceCentroids (each axis summed and divided by 4, toward zero).
  for (int deg = 0; deg <= 360; ++deg) {
    const double rad = deg * std::numbers::pi / 180.0;
    s.TrigTable[deg] = {int16_t(std::lround(std::sin(rad) * 16384)),
                        int16_t(std::lround(std::cos(rad) * 16384))};
  }
  for (int f = 0; f < kLetterFaces; ++f) {
    int sx = 0, sy = 0, sz = 0;
    for (const LetterPoint& p : s.model[f]) {
      sx += p.x;
      sy += p.y;
      sz += p.z;
    }
    s.FaceCentroids[f] = {int16_t(sx / 4), int16_t(sy / 4), int16_t(sz / 4)};
  }

  // 3. ObjectTexture; TargetPalette from TexturePalette with entry 15 white.
  uint8_t* texture = d.Bytes(d.Buffers.ObjectTexture, kTextureSize * kTextureSize);
  std::memset(texture, kTexBackground, kTextureSize * kTextureSize);
  PaintBlock(texture, 10, 50, 9, 39, kTexBlock1);
  PaintBlock(texture, 45, 110, 39, 79, kTexBlock2);
  s.filler.ObjectTexture = texture;
  std::memcpy(d.TargetPalette, data::TexturePalette, 768);
  d.TargetPalette[768] = 0;
  d.TargetPalette[3 * 15] = d.TargetPalette[3 * 15 + 1] = d.TargetPalette[3 * 15 + 2] = 63;

  // 4. An empty frame; the letter starts face-on.
  std::memset(d.BackBuffer(), 0, 65536);
  s.A = 0;
  s.B = 0;
}

void LetterPicture(Demo& d, LetterState& s) {
  uint8_t* back = d.BackBuffer();

  // 1. Rotate every vertex and every centroid.
  LetterPoint turned[kLetterFaces][4];
  int16_t depth[kLetterFaces];
  for (int f = 0; f < kLetterFaces; ++f) {
    for (int v = 0; v < 4; ++v) turned[f][v] = RotatePoint(s.TrigTable, s.A, s.B, s.model[f][v]);
    depth[f] = RotatePoint(s.TrigTable, s.A, s.B, s.FaceCentroids[f]).z;
  }

  // 2. Farthest face first.
  for (int f = 0; f < kLetterFaces; ++f) s.DrawOrder[f] = uint8_t(f + 1);
  SortFaces(depth, s.DrawOrder);
  std::memcpy(d.inside.letter.DrawOrder, s.DrawOrder, sizeof s.DrawOrder);
  d.inside.letter.A = s.A;
  d.inside.letter.B = s.B;

  // 3. Draw both sides of every face, back to front.
  for (const uint8_t face : s.DrawOrder) {
    const LetterPoint* q = turned[face - 1];
    if (std::any_of(q, q + 4, [](const LetterPoint& p) { return p.z - kViewerDistance >= 0; })) continue;
    ScreenPoint p[4];
    for (int v = 0; v < 4; ++v) p[v] = ProjectPoint(q[v]);
    const int32_t turn = (p[1].x - p[0].x) * (p[0].y - p[2].y) - (p[1].y - p[0].y) * (p[0].x - p[2].x);
    if (turn < 0)
      DrawTexturedQuad(s.filler, p[0].x, p[0].y, p[1].x, p[1].y, p[2].x, p[2].y, p[3].x, p[3].y, back);
    else  // turned away: P3, P2, P1, P4 is clockwise, and the texture shows mirrored
      DrawTexturedQuad(s.filler, p[2].x, p[2].y, p[1].x, p[1].y, p[0].x, p[0].y, p[3].x, p[3].y, back);
  }

  // 4. The caption under the letter.
  const auto ink = [back](int c, int r) { back[(r + kCaptionRow) * 320 + c] = kCaptionColour; };
  if (d.AuthorsCaptionOn) BitWalk(data::AuthorsBitmap, 320, 20, ink);
  if (d.PresentsCaptionOn) BitWalk(data::PresentsBitmap, 320, 20, ink);

  // 5. Show it.
  std::memcpy(d.Screen(), back, kFrameBytes);

  // 6. Trails: every pixel 32 entries darker, down to 0 (the caption is gone at once).
  for (int i = 0; i < kFrameBytes; ++i) back[i] = back[i] >= kTrailStep ? back[i] - kTrailStep : 0;

  // 7. Tumble.
  s.A = (s.A + 5) % 360;
  s.B = (s.B + 3) % 360;
}

void LetterScene(Demo& d) {
  LetterState s;
  LetterSetUp(d, s);
  for (;;) {
    // No retrace wait: drawing a frame takes the period machine's time, and the frame
    // shows when it is done.
    d.pc.Busy(d.pc.ModelledFrameTime());
    LetterPicture(d, s);

    if (d.FadeInActive) FadeInStep(d, kFadeFirst);
    if (d.FadeOutActive) FadeOutStep(d);
    if (d.GreyRampActive) {
      // Colour 15 brightens from where the fade to black left StepCounter.
      if (d.StepCounter < kFullGrey) ++d.StepCounter;
      SetColor(d, kCaptionColour, d.StepCounter, d.StepCounter, d.StepCounter);
      if (d.StepCounter == kFadeInGrey) d.FadeInActive = 1;
    }

    ++d.FrameCount;
    if (d.FrameCount == kFadeOutFrame) {
      d.FadeOutActive = 1;
      d.FadeInActive = 0;
      d.GreyRampActive = false;
    }
    if (d.FrameCount == kPresentsFrame) {
      d.PresentsCaptionOn = true;
      d.AuthorsCaptionOn = false;
    }
    if (d.FrameCount == kLastFrame) d.SceneDone = 1;

    if (PortScanCode(d) == kScanEsc || d.SceneDone) break;
  }
}

}  // namespace demo
