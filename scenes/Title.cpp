// SPDX-License-Identifier: MIT
// The title logo: white on black, a flash, then coloured by a moving sine plasma while the
// colour table cycles, until a key or 300 frames; a second flash, white again, cleared.
#include "scenes/Title.h"

#include <cmath>
#include <cstring>
#include <numbers>

#include "data/Assets.h"
#include "scenes/Scenes.h"
#include "state/Keyboard.h"
#include "video/MonoBitmap.h"
#include "video/Palette.h"

namespace demo {
namespace {

constexpr int kLogoColumn = 1, kLogoRow = 81;  // bitmap pixel (c, r) lands at (c + 1, r + 81)
constexpr int kLogoColumns = 320, kLogoRows = 32;
constexpr uint8_t kWhite = 15;
constexpr int kHoldFrames = 41;
constexpr uint16_t kPlasmaFrames = 300;
constexpr int kPeriod = 255;  // PlasmaSine holds two sine periods over 255 entries

// Round: the nearest integer, halves away from zero.
int Round(double v) { return int(std::lround(v)); }

void DrawLogoWhite(Demo& d) {
  uint8_t* screen = d.Screen();
  BitWalk(data::TitleBitmap, kLogoColumns, kLogoRows,
          [screen](int c, int r) { screen[(r + kLogoRow) * 320 + c + kLogoColumn] = kWhite; });
}

}  // namespace

void PlasmaSetUp(Demo& d) {
  d.SceneDone = 0;
  d.FrameCount = 0;
  uint8_t* sine = d.Bytes(d.Buffers.PlasmaSine, 256);
  uint8_t* pal = d.WorkPalette;
  const double pi = std::numbers::pi;
  // The triples start at byte 1, so the last one fills the spare byte 768: as DAC entries
  // the red of entry k is the third value of triple k - 1.
  for (int i = 0; i < 256; ++i) {
    sine[i] = uint8_t(128 + Round(90 * std::sin(4 * pi * i / 255)));
    pal[3 * i + 1] = uint8_t(32 + Round(31 * std::sin(pi * (4 * i) / 255)));
    pal[3 * i + 2] = uint8_t(32 + Round(31 * std::sin(pi * (4 * i + 40) / 255)));
    pal[3 * i + 3] = uint8_t(32 + Round(31 * std::sin(pi * (4 * i + 82) / 255)));
  }
  pal[0] = pal[1] = pal[2] = 0;  // entry 0 black
  WritePalette(d, 0);
}

void PlasmaFrame(Demo& d, uint16_t& f) {
  const uint8_t* sine = d.Bytes(d.Buffers.PlasmaSine, 256);
  uint8_t* screen = d.Screen();

  // The colour of inked pixel (X, Y) = (c + 1, r + 1) is
  //   PlasmaSine[(PlasmaSine[(F + X) mod 255] + PlasmaSine[(F + Y) mod 255]) mod 256 mod 255]
  //   + 128 (mod 256);
  // the column and row terms are looked up once per frame, the outer lookup once per sum.
  uint8_t across[kLogoColumns + 1], down[kLogoRows + 1], colour[256];
  for (int x = 1; x <= kLogoColumns; ++x) across[x] = sine[(f + x) % kPeriod];
  for (int y = 1; y <= kLogoRows; ++y) down[y] = sine[(f + y) % kPeriod];
  for (int s = 0; s < 256; ++s) colour[s] = uint8_t(sine[s % kPeriod] + 128);
  BitWalk(data::TitleBitmap, kLogoColumns, kLogoRows, [&](int c, int r) {
    const int x = c + 1, y = r + 1;
    screen[(y + kLogoRow - 1) * 320 + x] = colour[uint8_t(across[x] + down[y])];
  });
  d.inside.title.plasma = true;
  d.inside.title.f = f;
  d.inside.title.top = kLogoRow;
  d.inside.title.rows = kLogoRows;
  ++f;

  // Entries 1..255 cycle toward entry 1 by one step: the triples at bytes 4..768 move down
  // by three bytes and the first of them goes to the end; bytes 0..3 stay.
  uint8_t* pal = d.WorkPalette;
  uint8_t first[3] = {pal[4], pal[5], pal[6]};
  std::memmove(pal + 4, pal + 7, 766 - 4);
  std::memcpy(pal + 766, first, 3);
  WritePalette(d, 0);
}

void TitleScene(Demo& d) {
  // Opening: the DAC from WorkPalette (black after the letter), the logo in white.
  for (int n = 0; n < 256; ++n)
    SetColor(d, n, d.WorkPalette[3 * n], d.WorkPalette[3 * n + 1], d.WorkPalette[3 * n + 2]);
  ClearScreen(d);
  SetColor(d, kWhite, 63, 63, 63);
  DrawLogoWhite(d);
  WaitFrames(d, kHoldFrames);
  FlashWhite(d);

  // Plasma until a key is waiting (it stays in the buffer) or 300 frames.
  PlasmaSetUp(d);
  uint16_t f = 0;
  while (!d.SceneDone) {
    PlasmaFrame(d, f);
    if (KeyWaiting(d)) d.SceneDone = 1;
    if (++d.FrameCount == kPlasmaFrames) d.SceneDone = 1;
    WaitRetrace(d);
  }

  // Closing: flash, the logo white again, then a cleared screen.
  d.inside.title.plasma = false;
  SetColor(d, kWhite, 63, 63, 63);
  FlashWhite(d);
  DrawLogoWhite(d);
  WaitFrames(d, kHoldFrames);
  ClearScreen(d);
}

}  // namespace demo
