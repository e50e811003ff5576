// SPDX-License-Identifier: MIT
// The title scene: its sine table, the cycling plasma colour table, the ends of the plasma
// stage, its pacing, and the whole opening as the main sequence runs it.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>

#include "data/Assets.h"
#include "scenes/Scenes.h"
#include "scenes/Title.h"
#include "tests/Support.h"
#include "video/Palette.h"

namespace {

using testing_support::Rig;

struct TitleRig : Rig {
  TitleRig() {
    Prepare();
    std::fill(std::begin(d->WorkPalette), std::end(d->WorkPalette), 0);  // as the letter ends
  }
  const uint8_t* PlasmaSine() { return d->Bytes(d->Buffers.PlasmaSine, 256); }
};

TEST(TitleScene, PlasmaSineHoldsTwoPeriodsAround128) {
  TitleRig rig;
  demo::PlasmaSetUp(*rig.d);
  const uint8_t* sine = rig.PlasmaSine();
  const uint8_t first[8] = {128, 132, 137, 141, 146, 150, 154, 158};
  EXPECT_TRUE(std::equal(first, first + 8, sine));
  EXPECT_EQ(*std::min_element(sine, sine + 256), 38);
  EXPECT_EQ(*std::max_element(sine, sine + 256), 218);
  EXPECT_EQ(sine[255], sine[0]);
}

TEST(TitleScene, PlasmaColourTableComesBackAfter255FramesWithEntryZeroBlack) {
  TitleRig rig;
  demo::PlasmaSetUp(*rig.d);
  const auto& dac = rig.machine->vga.dac;
  const std::array<uint8_t, 768> first = dac;
  for (int n = 1; n < 768 / 3; ++n)
    for (int k = 0; k < 3; ++k) ASSERT_TRUE(first[3 * n + k] >= 1 && first[3 * n + k] <= 63) << "entry " << n;
  // Entry k's green and blue start the sine at 4k and 4k + 40, its red at 4k + 78.
  EXPECT_EQ(first[3 * 1 + 1], 32 + 2);   // 31 sin(4 pi / 255) = 1.53
  EXPECT_EQ(first[3 * 1 + 2], 32 + 16);  // 31 sin(44 pi / 255) = 15.99
  EXPECT_EQ(first[3 * 1 + 0], 32 + 26);  // 31 sin(82 pi / 255) = 26.25
  uint16_t f = 0;
  for (int frame = 1; frame <= 255; ++frame) {
    demo::PlasmaFrame(*rig.d, f);
    ASSERT_EQ(dac[0] | dac[1] | dac[2], 0) << "frame " << frame;
    ASSERT_EQ(rig.d->WorkPalette[0] | rig.d->WorkPalette[1] | rig.d->WorkPalette[2], 0);
    if (frame < 255) { ASSERT_NE(dac, first) << "frame " << frame; }
  }
  EXPECT_EQ(f, 255);
  EXPECT_EQ(dac, first);
  // Entry 1's red never moves; the others have moved on by one entry.
  demo::PlasmaFrame(*rig.d, f);
  EXPECT_EQ(dac[3], first[3]);
  EXPECT_EQ(dac[3 * 7 + 1], first[3 * 8 + 1]);
  EXPECT_EQ(dac[3 * 255 + 1], first[3 * 1 + 1]);
}

// Each inked pixel of the logo at (X, Y) = (c + 1, r + 1), shown at (X, Y + 80), gets
// PlasmaSine[(PlasmaSine[(F + X) mod 255] + PlasmaSine[(F + Y) mod 255]) mod 256 mod 255] + 128
// (mod 256); the rest of the screen stays black.
TEST(TitleScene, PlasmaColoursTheLogoFromThreeSineLookups) {
  TitleRig rig;
  demo::PlasmaSetUp(*rig.d);
  const uint8_t* sine = rig.PlasmaSine();
  for (const uint16_t phase : {0, 1, 100, 254, 299}) {
    uint8_t* screen = rig.d->Screen();
    std::fill(screen, screen + 64000, 0);
    uint16_t f = phase;
    demo::PlasmaFrame(*rig.d, f);
    EXPECT_EQ(f, phase + 1);
    int wrong = 0;
    for (int y = 0; y < 200; ++y)
      for (int x = 0; x < 320; ++x) {
        const int c = x - 1, r = y - 81;
        bool ink = false;
        if (c >= 0 && r >= 0 && r < 32) {
          const int bit = c * 32 + r;
          ink = data::TitleBitmap[bit / 8] & (0x80 >> (bit % 8));
        }
        const int X = c + 1, Y = r + 1;
        const int s = (sine[(phase + X) % 255] + sine[(phase + Y) % 255]) % 256;
        const int expected = ink ? (sine[s % 255] + 128) % 256 : 0;
        wrong += screen[y * 320 + x] != expected;
      }
    EXPECT_EQ(wrong, 0) << "phase " << phase;
  }
}

TEST(TitleScene, AKeyWaitingWhenThePlasmaStartsEndsItAfterOneFrame) {
  TitleRig rig;
  rig.Key(0, {0x01, 0x81});  // the Esc that cut the letter short
  demo::TitleScene(*rig.d);
  EXPECT_EQ(rig.d->FrameCount, 1);
  EXPECT_EQ(rig.machine->bios.KeysBuffered(), 1);  // detected, not taken
}

TEST(TitleScene, WithoutKeysThePlasmaRuns300FramesBetweenTwoHolds) {
  TitleRig rig;
  demo::WaitRetrace(*rig.d);
  const uint32_t shown = rig.machine->FramesShown();
  demo::TitleScene(*rig.d);
  EXPECT_EQ(rig.d->FrameCount, 300);
  // 41 white, the flash, 300 plasma frames, the flash, 41 white.
  EXPECT_EQ(rig.machine->FramesShown() - shown, 41u + 1 + 300 + 1 + 41);
  const uint8_t* screen = rig.d->Screen();
  EXPECT_TRUE(std::all_of(screen, screen + 64000, [](uint8_t v) { return v == 0; }));
  const auto& dac = rig.machine->vga.dac;
  EXPECT_EQ(dac[0] | dac[1] | dac[2], 0);
  EXPECT_EQ(dac[45] & dac[46] & dac[47], 63);
}

// The letter cut short by Esc hands a waiting key to the title: one plasma frame.
TEST(TitleScene, AnEscDuringTheLetterEndsThePlasmaAfterOneFrame) {
  Rig rig;
  rig.Prepare();
  rig.d->StepCounter = 15;
  rig.d->AuthorsCaptionOn = true;
  rig.Key(1000, {0x01});
  rig.Key(1100, {0x81});
  demo::LetterScene(*rig.d);
  EXPECT_LT(rig.d->FrameCount, 263);
  demo::TitleScene(*rig.d);
  EXPECT_EQ(rig.d->FrameCount, 1);
}

TEST(TitleScene, TheMainSequenceRunsTheLetterAndTheTitleToTheirLimits) {
  const std::string dir = testing_support::TempDir("opening-run");
  ASSERT_EQ(testing_support::RunDrift("--headless --sound none --record '" + dir + "'"), 0);
  const auto events = testing_support::ReadTsv(dir + "/events.tsv");
  std::vector<std::string> scenes;
  for (const auto& row : events)
    if (row.size() >= 4 && (row[2] == "scene-begin" || row[2] == "scene-end"))
      scenes.push_back(row[2] + " " + row[3]);
  ASSERT_GE(scenes.size(), 4u);
  EXPECT_EQ(scenes[0], "scene-begin letter");
  EXPECT_EQ(scenes[1], "scene-end letter frames=263");
  EXPECT_EQ(scenes[2], "scene-begin title");
  EXPECT_EQ(scenes[3], "scene-end title frames=300");
}

}  // namespace
