// SPDX-License-Identifier: MIT
// The spotlight scene: its tables, the stone texture's steps, the light's pulse and shake.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "data/Assets.h"
#include "scenes/Scenes.h"
#include "scenes/Spotlight.h"
#include "state/Keyboard.h"
#include "state/Random.h"
#include "tests/Support.h"

namespace {

// Entry i is 15 times the sine of i radians, rounded: entry 1 is 12.6, stored as 13, and entry 128
// is 10.8, stored as 11. The scene reads the table at two places 128 entries apart, one for the
// sideways shift and one for the vertical, hence the two runs checked here.
TEST(Spotlight, JitterTableJumpsByARadianPerEntry) {
  int16_t table[256];
  demo::FillJitterTable(table);
  const int16_t first[] = {0, 13, 14, 2, -11, -14, -4, 10, 15, 6, -8};
  const int16_t second[] = {11, -3, -14, -12, 1, 13, 13, 1, -12, -14, -3};
  for (int i = 0; i <= 10; ++i) {
    EXPECT_EQ(table[i], first[i]) << i;
    EXPECT_EQ(table[128 + i], second[i]) << 128 + i;
  }
  EXPECT_TRUE(std::all_of(table, table + 256, [](int16_t v) { return v >= -15 && v <= 15; }));
}

TEST(Spotlight, ShadeCurveAndLightMapFormOneBump) {
  // The curve holds 256 reals of six bytes each, 1536 bytes; the light map holds one byte for each
  // of 256 x 256 positions.
  std::vector<uint8_t> shade(1536), light(65536);
  demo::FillShadeCurve(shade.data());
  for (int i = 0; i < 256; ++i) {
    // 256 / 81.487 is almost exactly pi, so the 256 entries span half a sine wave: 0 at entry 0,
    // the peak of 1 at entry 128, and nearly 0 again at 255.
    const double exact = std::pow(std::sin(i / 81.487), 4);
    // The tolerance is relative, which keeps the check strict for the tiny values near the ends.
    // At entry 0 it is zero, so the value must match exactly.
    EXPECT_NEAR(demo::ShadeValue(shade.data(), i), exact, 1e-10 * exact) << i;
  }
  EXPECT_EQ(demo::ShadeValue(shade.data(), 0), 0.0);
  EXPECT_NEAR(demo::ShadeValue(shade.data(), 128), 1.0, 1e-9);
  EXPECT_NEAR(demo::ShadeValue(shade.data(), 255), 2.3e-8, 0.1e-8);
  // The light map is built from the curve, so the curve has to be filled first.
  demo::FillLightMap(shade.data(), light.data());
  EXPECT_EQ(light[256 * 128 + 128], 255);
  // The six-byte reals give the same light map as full doubles.
  int differ = 0;
  for (int y = 0; y < 256; ++y)
    for (int x = 0; x < 256; ++x) {
      const double sy = std::pow(std::sin(y / 81.487), 4), sx = std::pow(std::sin(x / 81.487), 4);
      // Each light value is 255 times the curve at its row times the curve at its column, rounded
      // to the nearest whole number.
      differ += light[256 * y + x] != std::lround(255 * sy * sx);
    }
  EXPECT_EQ(differ, 0);
  for (int i = 0; i < 256; ++i) {
    EXPECT_EQ(light[i], 0) << "row 0, column " << i;
    EXPECT_EQ(light[256 * i], 0) << "column 0, row " << i;
  }
}

TEST(Spotlight, NoiseIsDrawnRowByRowFrom160To189) {
  testing_support::Rig rig;
  demo::Demo& d = *rig.d;
  d.RandomSeed = 0x12345678;
  std::vector<uint8_t> texture(65536);
  demo::FillNoise(d, texture.data());
  EXPECT_TRUE(std::all_of(texture.begin(), texture.end(), [](uint8_t v) { return v >= 160 && v <= 189; }));
  // A second state with the same seed repeats the draws independently. Random(30) gives 0 to 29,
  // and adding 160 gives the range checked above.
  demo::Demo replay(*rig.machine);
  replay.RandomSeed = 0x12345678;
  std::vector<uint16_t> draws(65536);
  for (auto& v : draws) v = demo::Random(replay, 30);
  EXPECT_EQ(d.RandomSeed, replay.RandomSeed);  // 65,536 draws, no more
  // Texels 1 and 256 settle the order: filled column by column, texel 256 would hold the second
  // draw instead of the 257th.
  for (int p : {0, 1, 255, 256, 65535}) EXPECT_EQ(texture[p], 160 + draws[p]) << p;
}

TEST(Spotlight, SmoothingWrapsAndUsesItsAlreadySmoothedNeighbours) {
  std::vector<uint8_t> t(65536, 100);
  t[65535] = 200;  // left of (0, 0)
  t[65280] = 196;  // above (0, 0): texel (0, 255)
  t[1] = 180;
  // Each texel becomes the average of its left, right, upper and lower neighbours, without its own
  // old value, and the result is written back in place. Offsets wrap over the whole 65536 bytes,
  // so the left neighbour of texel 0 is 65535, the end of the last row.
  demo::SmoothTexture(t.data());
  EXPECT_EQ(t[0], (200 + 180 + 196 + 100) / 4);  // 169
  // The sum is 469, and the division drops the remainder, giving 117.
  EXPECT_EQ(t[1], (169 + 100 + 100 + 100) / 4);  // left neighbour already smoothed
  // Texel (255, 255): its right neighbour is the smoothed (0, 0), below it (255, 0).
  std::vector<uint8_t> u(65536, 160);
  u[0] = 188;
  demo::SmoothTexture(u.data());
  EXPECT_EQ(u[255], 160);  // (255, 0) sees (0, 1), not (0, 0)
  // A flat texture must stay flat, across the wrapped edges too: four times 170, divided by 4, is
  // 170.
  std::vector<uint8_t> v(65536, 170);
  demo::SmoothTexture(v.data());
  EXPECT_TRUE(std::all_of(v.begin(), v.end(), [](uint8_t b) { return b == 170; }));
}

TEST(Spotlight, LetteringRaisesTheLeft234ColumnsAtRow120) {
  // The bits run down the columns, 20 to a column, highest bit of each byte first. Bit 20
  // therefore starts column 1, and the last one is 233 * 20 + 19 = 4679, the lowest bit of byte
  // 584.
  uint8_t bitmap[800] = {};
  bitmap[0] = 0x80;    // column 0, row 0
  bitmap[2] = 0x08;    // bit 20: column 1, row 0
  bitmap[584] = 0x01;  // the last bit walked: column 233, row 19
  bitmap[585] = 0xFF;  // column 234: beyond the walk
  std::vector<uint8_t> t(65536, 170);
  t[256 * 120 + 1] = 240;
  demo::RaiseLettering(t.data(), bitmap);
  EXPECT_EQ(t[256 * 120 + 0], 193);
  EXPECT_EQ(t[256 * 120 + 1], 7);  // 240 + 23 wraps
  EXPECT_EQ(t[256 * 139 + 233], 193);
  EXPECT_EQ(t[256 * 120 + 234], 170);
  // Three bits were set within the walk, so three texels differ; a bit read from byte 585 would
  // add more.
  EXPECT_EQ(std::count_if(t.begin(), t.end(), [](uint8_t b) { return b != 170; }), 3);
}

TEST(Spotlight, TheDivisorPulsesWithAPeriodOf13) {
  // The divisor falls from 10 to 5, stays at 5 for two frames, climbs to 11 and starts over. It is
  // read before Step, so the first frame uses 10. A larger divisor means a dimmer light.
  const int cycle[] = {10, 9, 8, 7, 6, 5, 5, 6, 7, 8, 9, 10, 11};
  demo::LightPulse pulse;
  for (int frame = 0; frame < 3 * 13; ++frame) {
    EXPECT_EQ(pulse.divisor, cycle[frame % 13]) << frame;
    pulse.Step();
  }
}

TEST(Spotlight, ALightColumnOutsideTheRowSpillsIntoTheNextRow) {
  std::vector<uint8_t> texture(65536), light(65536), screen(65536);
  for (int i = 0; i < 65536; ++i) {
    texture[i] = uint8_t(i * 31);
    // The i >> 8 term makes neighbouring rows differ. Without it, 7 * 256 is a multiple of 256,
    // all rows would be alike, and light taken from the wrong row would go unnoticed. The real
    // light map cannot show this either, as it is 0 within 15 columns of its sides.
    light[i] = uint8_t(i * 7 + (i >> 8));
  }
  // The pulse stays within 5 to 11; this range goes one beyond it at both ends.
  for (int divisor = 4; divisor <= 12; ++divisor)
    for (auto [dx, dy] : {std::pair{0, 11}, {-15, -15}, {15, 15}, {-3, 0}}) {
      demo::SpotlightFrame(screen.data(), texture.data(), light.data(), int16_t(dx), int16_t(dy),
                           uint8_t(divisor));
      int wrong = 0;
      for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x) {
          // The shift is applied to the offset, not to row and column separately. With a shift of
          // 15, 15, the pixel at column 250 of row 0 reads offset 4105, which is column 9 of row
          // 16. The mask brings negative offsets round to the end of the map.
          const int k = (256 * (y + dy) + x + dx) & 0xFFFF;
          // The light is divided first, dropping the remainder, and the sum then wraps at 256.
          wrong += screen[256 * y + x] != uint8_t(texture[256 * y + x] + light[k] / divisor);
        }
      EXPECT_EQ(wrong, 0) << divisor << " " << dx << "," << dy;
    }
}

// The whole scene on a fresh machine; Esc held from its start when asked.
struct SpotlightRun {
  explicit SpotlightRun(bool esc) {
    rig.Prepare();
    // The key is stamped with the machine's time after Prepare, turned from picoseconds into
    // milliseconds, so it is down as the scene starts. No release is sent, which keeps it held.
    if (esc) rig.Key(double(rig.machine->Now()) / 1e9, {demo::kScanEsc});
    demo::SpotlightScene(*rig.d);
  }
  // The screen as a frame with this light displacement and divisor leaves it.
  bool ScreenIs(int dx, int dy, int divisor) {
    // The back buffer still holds the stone texture after the scene, and the light map is still in
    // place, so the last frame can be worked out again from them.
    const uint8_t* texture = rig.d->BackBuffer();
    const uint8_t* light = rig.d->Bytes(rig.d->Buffers.LightMap, 65536);
    const uint8_t* screen = rig.d->Screen();
    for (int o = 0; o < 65536; ++o)
      if (screen[o] != uint8_t(texture[o] + light[uint16_t(o + 256 * dy + dx)] / divisor)) return false;
    return true;
  }
  testing_support::Rig rig;
};

TEST(Spotlight, EscEndsTheSceneAfterItsFirstFrameWithDx0Dy11Divisor10) {
  SpotlightRun run(true);
  // Even with Esc already down, one frame is drawn before the scene ends.
  EXPECT_EQ(run.rig.d->FrameCount, 1);
  EXPECT_TRUE(run.ScreenIs(0, 11, 10));
  // A neighbouring divisor must not match, which shows that the comparison can tell them apart:
  // the brightest light adds 25 with 10 and 28 with 9.
  EXPECT_FALSE(run.ScreenIs(0, 11, 9));
  EXPECT_EQ(run.rig.d->Bytes(run.rig.d->Buffers.LightMap, 65536)[256 * 128 + 128], 255);
}

TEST(Spotlight, WithoutEscItDraws180FramesInMode256) {
  SpotlightRun run(false);
  demo::Demo& d = *run.rig.d;
  EXPECT_EQ(d.FrameCount, 180);
  // The last frame: light phase 179 mod 128 = 51, divisor of frame 179 (179 mod 13 = 10).
  const int16_t* jitter = d.Table<int16_t>(d.Buffers.JitterTable, 256);
  EXPECT_TRUE(run.ScreenIs(jitter[51], jitter[51 + 128], 9));
  EXPECT_EQ(run.rig.host.frames.back().mode, "256x256");
  // Black to yellow, the top entries with blue 22.
  const auto& dac = run.rig.machine->vga.dac;
  struct Entry {
    int i, r, g, b;
  };
  for (const Entry e :
       {Entry{0, 0, 0, 0}, {4, 1, 1, 0}, {210, 52, 52, 0}, {211, 52, 52, 22}, {255, 63, 63, 22}}) {
    // Red and green are the entry number divided by 4 without remainder, so 210 and 211 both give
    // 52. Those two entries stand on either side of the step in blue.
    EXPECT_EQ(dac[3 * e.i], e.r) << e.i;
    EXPECT_EQ(dac[3 * e.i + 1], e.g) << e.i;
    EXPECT_EQ(dac[3 * e.i + 2], e.b) << e.i;
  }
  // The stone: smoothed noise, 160..189, with the lettering 23 higher where it is inked.
  const uint8_t* texture = d.BackBuffer();
  int outside = 0;
  for (int o = 0; o < 65536; ++o) {
    const int y = o >> 8, x = o & 255;
    const bool letters = y >= 120 && y < 140 && x < 234;
    // Within the lettering's rectangle both ranges are accepted, since not every texel there is
    // inked: 160 to 189 plain, 183 to 212 raised.
    outside +=
        !(texture[o] >= 160 && texture[o] <= 189) && !(letters && texture[o] >= 183 && texture[o] <= 212);
  }
  EXPECT_EQ(outside, 0);
}

}  // namespace

namespace {

// The real program, headless: the picture and the spotlight run their full length, the
// spotlight's frames come out as 256 x 256 at 57.3 Hz.
TEST(PictureSpotlightRun, BothScenesRunInFullAndTheSpotlightIs256x256At57Hz) {
  const std::string dir = testing_support::TempDir("picture-spotlight");
  ASSERT_EQ(testing_support::RunDrift("--headless --sound none --time 12:00:00.00 --record " + dir), 0);
  const auto events = testing_support::ReadTsv(dir + "/events.tsv");
  std::map<std::string, uint32_t> at;  // "event detail" -> frame
  for (size_t i = 1; i < events.size(); ++i)
    if (const auto& e = events[i]; e.size() == 4) at[e[2] + " " + e[3]] = uint32_t(std::stoul(e[1]));
  // Looking up a missing entry with [] would quietly add it as frame 0, so the two ends are
  // required before they are used as bounds.
  ASSERT_TRUE(at.count("scene-end picture frames=601"));
  ASSERT_TRUE(at.count("scene-end spotlight frames=180"));
  const uint32_t begin = at["scene-begin spotlight"], end = at["scene-end spotlight frames=180"];
  const auto frames = testing_support::ReadTsv(dir + "/frames.tsv");
  // The first row is the header, so the last scan-out read below, end - 1, is in row end.
  ASSERT_GE(frames.size(), end + 1);
  int shown = 0;
  for (uint32_t f = begin; f < end; ++f) {  // frames[f + 1] is scan-out f
    const auto& row = frames[f + 1];
    ASSERT_EQ(row[2], "256x256") << f;
    EXPECT_EQ(row[3], "256");
    EXPECT_EQ(row[4], "256");
    if (f == begin) continue;  // its frame began in mode 13h
    // Times are in whole microseconds, so a steady period that falls between 17445 and 17446 shows
    // up as either one; both are about 57.3 Hz.
    const long gap = std::stol(row[1]) - std::stol(frames[f][1]);
    EXPECT_TRUE(gap == 17445 || gap == 17446) << f << ": " << gap;
    ++shown;
  }
  // The 180 frames have 179 gaps between them.
  EXPECT_EQ(shown, 179);
  for (uint32_t f = at["scene-begin picture"] + 1; f < at["scene-end picture frames=601"]; ++f)
    ASSERT_EQ(frames[f + 1][2], "13h") << f;
}

}  // namespace
