// SPDX-License-Identifier: MIT
// A round spotlight shaking over finely grained yellow stone with the authors' name raised
// on it, pulsing in brightness; 256 x 256 at 57 Hz.
#include "scenes/Spotlight.h"

#include <cmath>
#include <cstring>

#include "data/Assets.h"
#include "scenes/Scenes.h"
#include "state/Keyboard.h"
#include "state/Random.h"
#include "video/Mode256.h"
#include "video/MonoBitmap.h"
#include "video/Palette.h"

namespace demo {
namespace {

constexpr uint32_t kTexels = 256 * 256;
constexpr uint8_t kStoneBase = 160, kStoneRange = 30;  // noise 160..189
constexpr int kLetteringColumns = 234, kLetteringRows = 20, kLetteringTop = 120;
constexpr uint8_t kLetteringRaise = 23;
constexpr int kWhitishFrom = 211;  // palette entries with blue 22
constexpr uint8_t kWhitishBlue = 22;
constexpr uint8_t kPhases = 128;                             // light phases; +128: the dy half
constexpr uint8_t kLowestDivisor = 5, kHighestDivisor = 10;  // the pulse turns outside these
constexpr uint16_t kFrames = 180;
constexpr int kRealBytes = 6;

}  // namespace

// A real kept in six bytes: the upper 48 bits of the double (sign, exponent and the top
// 36 bits of the mantissa), so 256 of them fill the 1,536-byte table.
void FillShadeCurve(uint8_t* table) {
  for (int i = 0; i < 256; ++i) {
    const double s = std::sin(i / 81.487);
    const double v = s * s * s * s;
    uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    for (int k = 0; k < kRealBytes; ++k) table[kRealBytes * i + k] = uint8_t(bits >> (16 + 8 * k));
  }
}

double ShadeValue(const uint8_t* table, int i) {
  uint64_t bits = 0;
  for (int k = 0; k < kRealBytes; ++k) bits |= uint64_t(table[kRealBytes * i + k]) << (16 + 8 * k);
  double v;
  std::memcpy(&v, &bits, sizeof v);
  return v;
}

void FillJitterTable(int16_t* table) {
  for (int i = 0; i < 256; ++i) table[i] = int16_t(std::lround(15 * std::sin(double(i))));
}

void FillNoise(Demo& d, uint8_t* texture) {
  for (uint32_t p = 0; p < kTexels; ++p) texture[p] = uint8_t(kStoneBase + Random(d, kStoneRange));
}

void SmoothTexture(uint8_t* texture) {
  // Offset order is y outer, x inner; left and upper neighbours are already smoothed.
  for (uint32_t p = 0; p < kTexels; ++p)
    texture[p] = uint8_t((texture[uint16_t(p - 1)] + texture[uint16_t(p + 1)] + texture[uint16_t(p - 256)] +
                          texture[uint16_t(p + 256)]) /
                         4);
}

void RaiseLettering(uint8_t* texture, const uint8_t* bitmap) {
  BitWalk(bitmap, kLetteringColumns, kLetteringRows, [texture](int x, int y) {
    uint8_t& t = texture[256 * (y + kLetteringTop) + x];
    t = uint8_t(t + kLetteringRaise);
  });
}

void FillLightMap(const uint8_t* shadeCurve, uint8_t* lightMap) {
  for (int y = 0; y < 256; ++y)
    for (int x = 0; x < 256; ++x)
      lightMap[256 * y + x] =
          uint8_t(std::lround(255 * ShadeValue(shadeCurve, y) * ShadeValue(shadeCurve, x)));
}

void LightPulse::Step() {
  if (!up) --divisor;
  if (divisor < kLowestDivisor) up = true;
  if (up) ++divisor;
  if (divisor > kHighestDivisor) up = false;
}

namespace {

// One frame with the divisor as a constant, so the division compiles to a multiplication
// and a row goes 16 pixels at a time. Row by row the light offsets o + shift (mod 65,536)
// are one straight stretch, except in the one row where they wrap past the light map's end.
template <unsigned D>
void LightPass(uint8_t* __restrict screen, const uint8_t* __restrict texture, const uint8_t* __restrict light,
               uint16_t shift) {
  for (uint32_t o = 0; o < kTexels; o += 256) {
    const uint32_t k = (o + shift) & 0xFFFF;
    const uint8_t* row = light + k;
    uint8_t wrapped[256];
    if (k > kTexels - 256) {
      std::memcpy(wrapped, light + k, kTexels - k);
      std::memcpy(wrapped + (kTexels - k), light, 256 - (kTexels - k));
      row = wrapped;
    }
    for (int x = 0; x < 256; ++x) screen[o + x] = uint8_t(texture[o + x] + row[x] / D);
  }
}

}  // namespace

void SpotlightFrame(uint8_t* screen, const uint8_t* texture, const uint8_t* lightMap, int16_t dx, int16_t dy,
                    uint8_t divisor) {
  // A column outside 0..255 spills into the neighbouring row; rows wrap.
  const uint16_t shift = uint16_t(256 * dy + dx);
  switch (divisor) {
    case 5: return LightPass<5>(screen, texture, lightMap, shift);
    case 6: return LightPass<6>(screen, texture, lightMap, shift);
    case 7: return LightPass<7>(screen, texture, lightMap, shift);
    case 8: return LightPass<8>(screen, texture, lightMap, shift);
    case 9: return LightPass<9>(screen, texture, lightMap, shift);
    case 10: return LightPass<10>(screen, texture, lightMap, shift);
    case 11: return LightPass<11>(screen, texture, lightMap, shift);
    default:
      for (uint32_t o = 0; o < kTexels; ++o)
        screen[o] = uint8_t(texture[o] + lightMap[uint16_t(o + shift)] / divisor);
  }
}

void SpotlightScene(Demo& d) {
  SetMode256(d);
  uint8_t* shade = d.Bytes(d.Buffers.ShadeCurve, 256 * kRealBytes);
  FillShadeCurve(shade);
  int16_t* jitter = d.Table<int16_t>(d.Buffers.JitterTable, 256);
  FillJitterTable(jitter);
  uint8_t* texture = d.BackBuffer();
  FillNoise(d, texture);
  SmoothTexture(texture);
  RaiseLettering(texture, data::AuthorsBitmap);
  // Black to bright yellow; the brightest entries turn whitish.
  for (int i = 0; i < 256; ++i) SetColor(d, uint16_t(i), uint16_t(i / 4), uint16_t(i / 4), 0);
  for (int i = kWhitishFrom; i < 256; ++i)
    SetColor(d, uint16_t(i), uint16_t(i / 4), uint16_t(i / 4), kWhitishBlue);
  uint8_t* light = d.Bytes(d.Buffers.LightMap, kTexels);
  FillLightMap(shade, light);

  d.FrameCount = 0;
  uint8_t phase = 0;
  LightPulse pulse;
  for (;;) {
    WaitRetrace(d);
    SpotlightFrame(d.Screen(), texture, light, jitter[phase], jitter[phase + kPhases], pulse.divisor);
    d.inside.spotlight = {true, phase, jitter[phase], jitter[phase + kPhases], pulse.divisor};
    phase = uint8_t((phase + 1) % kPhases);
    pulse.Step();
    ++d.FrameCount;
    if (PortScanCode(d) == kScanEsc || d.FrameCount == kFrames) break;
  }
}

}  // namespace demo
