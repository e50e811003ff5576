// SPDX-License-Identifier: MIT
// The tumbling letter: its first frame, the reach of its projection, the depth order, the
// frame limits of its palette and captions, and its end.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "data/Assets.h"
#include "scenes/Letter.h"
#include "scenes/Scenes.h"
#include "tests/Support.h"

namespace {

using testing_support::Rig;

constexpr pc::Time kLetterFrame = pc::kPicosPerSecond / 35;  // the default machine speed

// A rig as the main sequence leaves it right before the letter.
struct LetterRig : Rig {
  LetterRig() {
    Prepare();
    d->StepCounter = 15;  // where the fade to black leaves it
    d->AuthorsCaptionOn = true;
    d->PresentsCaptionOn = false;
  }
  // Esc pressed during frame n, so that the scene ends right after it.
  void EscDuring(int n) {
    const double ms = double(machine->Now() + (n - 1) * kLetterFrame + kLetterFrame / 2) / 1e9;
    Key(ms, {0x01});
  }
  uint8_t Screen(int x, int y) { return d->Screen()[y * 320 + x]; }
};

// Where a point of the letter's front face (model units, z = 5) lands when the letter is
// face-on: 8 times larger, seen from 600 - 40 away with a lens of 256, and turned by 180
// degrees about the centre (160, 100).
std::pair<int, int> FrontPoint(double x, double y) {
  return {160 - int(256 * 8 * x / 560), 100 - int(256 * 8 * y / 560)};
}

TEST(LetterScene, FirstFrameShowsTheFrontFaceOnTurnedBy180Degrees) {
  LetterRig rig;
  rig.EscDuring(1);
  demo::LetterScene(*rig.d);
  ASSERT_EQ(rig.d->FrameCount, 1);
  struct Probe {
    double x, y;    // model units on the front face
    uint8_t value;  // texel seen there: 0 for nothing drawn
  };
  const Probe probes[] = {
      {-13, 13, 245},   // the straight bar, texture rows 10..50, columns 9..39
      {-10, -6, 248},   // the straight bar, texture rows 45..110, columns 39..79
      {-6, 24, 240},    // the bar's bottom end
      {10, 0, 248},     // the round side's middle, the same texture block
      {0, -10, 0},      // the hole
      {14, -24, 0},     // outside the cut corner
      {-14, -24, 240},  // the square corner
      {0, 24, 240},     // the bottom
  };
  for (const Probe& p : probes) {
    const auto [x, y] = FrontPoint(p.x, p.y);
    // The authors' caption, rows 90..109, is drawn over the letter in colour 15.
    const int k = x * 20 + (y - 90);
    const bool caption = y >= 90 && y < 110 && (data::AuthorsBitmap[k / 8] & (0x80 >> (k % 8)));
    EXPECT_EQ(rig.Screen(x, y), caption ? 15 : p.value) << "model (" << p.x << ", " << p.y << ")";
  }
}

TEST(LetterScene, FrontFacesAreDrawnLastAndEqualDepthsKeepFaceOrder) {
  LetterRig rig;
  demo::LetterState s;
  demo::LetterSetUp(*rig.d, s);
  demo::LetterPicture(*rig.d, s);  // face-on: back faces at z -40, sides at 0, front at 40
  const uint8_t expected[24] = {7,  8,  9,  10, 11, 12, 13, 14, 15, 16, 17, 18,
                                19, 20, 21, 22, 23, 24, 1,  2,  3,  4,  5,  6};
  EXPECT_TRUE(std::equal(s.DrawOrder, s.DrawOrder + 24, expected));

  int16_t z[24] = {3, 1, 3, 2, 1, 0, 3, 2, 2, 1, 0, 0, 5, 4, 3, 2, 1, 0, -1, 9, 9, 9, -1, 0};
  uint8_t order[24];
  for (int i = 0; i < 24; ++i) order[i] = uint8_t(i + 1);
  std::vector<std::pair<int16_t, uint8_t>> stable;
  for (int i = 0; i < 24; ++i) stable.emplace_back(z[i], order[i]);
  std::stable_sort(stable.begin(), stable.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  demo::SortFaces(z, order);
  for (int i = 0; i < 24; ++i) {
    EXPECT_EQ(z[i], stable[i].first);
    EXPECT_EQ(order[i], stable[i].second) << "position " << i;
  }
}

TEST(LetterScene, ProjectedPointsStayWithinTheirColumnsAndRows) {
  LetterRig rig;
  demo::LetterState s;
  demo::LetterSetUp(*rig.d, s);
  int x0 = 999, x1 = -999, y0 = 999, y1 = -999, z0 = 999, z1 = -999;
  for (int frame = 0; frame < 263; ++frame) {
    const int a = 5 * frame % 360, b = 3 * frame % 360;
    for (const auto& face : s.model)
      for (const demo::LetterPoint& v : face) {
        const demo::LetterPoint r = demo::RotatePoint(s.TrigTable, a, b, v);
        const demo::ScreenPoint p = demo::ProjectPoint(r);
        x0 = std::min<int>(x0, p.x), x1 = std::max<int>(x1, p.x);
        y0 = std::min<int>(y0, p.y), y1 = std::max<int>(y1, p.y);
        z0 = std::min<int>(z0, r.z), z1 = std::max<int>(z1, r.z);
      }
  }
  // The extremes are reached, and nothing goes beyond them.
  EXPECT_EQ(x0, 54);
  EXPECT_EQ(x1, 268);
  EXPECT_EQ(y0, -8);
  EXPECT_EQ(y1, 209);
  EXPECT_EQ(z0, -236);
  EXPECT_EQ(z1, 236);
}

TEST(LetterScene, TrigTableHoldsRoundedSinesAndCosines) {
  LetterRig rig;
  demo::LetterState s;
  demo::LetterSetUp(*rig.d, s);
  struct Case {
    int deg, sin, cos;
  };
  const Case cases[] = {{0, 0, 16384},    {30, 8192, 14189}, {45, 11585, 11585}, {90, 16384, 0},
                        {180, 0, -16384}, {270, -16384, 0},  {360, 0, 16384}};
  for (const Case& c : cases) {
    EXPECT_EQ(s.TrigTable[c.deg].sin, c.sin) << c.deg;
    EXPECT_EQ(s.TrigTable[c.deg].cos, c.cos) << c.deg;
  }
}

// What the palette and captions show at the end of a frame, for scenes cut short by Esc.
TEST(LetterScene, PaletteAndCaptionsFollowTheFrameLimits) {
  struct Case {
    int frame;
    int grey;      // DAC entry 15
    int green240;  // DAC entry 240's green (the texture's base colour)
    bool fadeIn, fadeOut, presents;
  };
  const Case cases[] = {
      {1, 16, 0, false, false, false},  {14, 29, 0, false, false, false}, {15, 30, 0, true, false, false},
      {16, 31, 1, true, false, false},  {48, 63, 23, true, false, false}, {149, 63, 23, true, false, false},
      {150, 63, 23, true, false, true}, {200, 63, 23, false, true, true}, {201, 62, 22, false, true, true},
  };
  for (const Case& c : cases) {
    LetterRig rig;
    rig.EscDuring(c.frame);
    demo::LetterScene(*rig.d);
    ASSERT_EQ(rig.d->FrameCount, c.frame);
    const auto& dac = rig.machine->vga.dac;
    EXPECT_EQ(dac[3 * 15], c.grey) << "frame " << c.frame;
    EXPECT_EQ(dac[3 * 15 + 2], c.grey) << "frame " << c.frame;
    EXPECT_EQ(dac[3 * 240 + 1], c.green240) << "frame " << c.frame;
    EXPECT_EQ(rig.d->FadeInActive != 0, c.fadeIn) << "frame " << c.frame;
    EXPECT_EQ(rig.d->FadeOutActive != 0, c.fadeOut) << "frame " << c.frame;
    EXPECT_EQ(rig.d->PresentsCaptionOn, c.presents) << "frame " << c.frame;
    EXPECT_EQ(rig.d->AuthorsCaptionOn, !c.presents) << "frame " << c.frame;
    EXPECT_EQ(rig.d->GreyRampActive, c.frame < 200) << "frame " << c.frame;
  }
}

// The caption is drawn over the letter in colour 15, which no texel or trail ever has.
TEST(LetterScene, TheCaptionShowsTheAuthorsUpToFrame150AndPresentsFromFrame151) {
  for (const int frame : {1, 150, 151, 200}) {
    LetterRig rig;
    rig.EscDuring(frame);
    demo::LetterScene(*rig.d);
    const uint8_t* caption = frame <= 150 ? data::AuthorsBitmap : data::PresentsBitmap;
    int mismatches = 0;
    for (int c = 0; c < 320; ++c)
      for (int r = 0; r < 20; ++r) {
        const int bit = c * 20 + r;
        const bool ink = caption[bit / 8] & (0x80 >> (bit % 8));
        mismatches += ink != (rig.Screen(c, r + 90) == 15);
      }
    EXPECT_EQ(mismatches, 0) << "frame " << frame;
    const uint8_t* screen = rig.d->Screen();
    EXPECT_EQ(std::count(screen, screen + 90 * 320, 15), 0);
    EXPECT_EQ(std::count(screen + 110 * 320, screen + 64000, 15), 0);
  }
}

TEST(LetterScene, WithoutEscRunsExactly263FramesAndEndsOnABlackDac) {
  LetterRig rig;
  const pc::Time start = rig.machine->Now();
  demo::LetterScene(*rig.d);
  EXPECT_EQ(rig.d->FrameCount, 263);
  EXPECT_EQ(rig.d->SceneDone, 1);
  const auto& dac = rig.machine->vga.dac;
  EXPECT_TRUE(std::all_of(dac.begin(), dac.end(), [](uint8_t v) { return v == 0; }));
  EXPECT_TRUE(std::all_of(std::begin(rig.d->WorkPalette), std::end(rig.d->WorkPalette),
                          [](uint8_t v) { return v == 0; }));
  // Unpaced: each pass costs the modelled drawing time, not a retrace.
  EXPECT_EQ(rig.machine->Now() - start, 263 * kLetterFrame);
}

}  // namespace
