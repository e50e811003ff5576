// SPDX-License-Identifier: MIT
// The closing scenes: the credits text with its trails, the three melts, and a whole run
// from the warning line to the closing lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "data/Assets.h"
#include "pc/VgaFonts.h"
#include "scenes/Scenes.h"
#include "state/Keyboard.h"
#include "state/Random.h"
#include "tests/Support.h"
#include "video/Palette.h"
#include "video/ScreenFilters.h"
#include "video/Text8.h"

namespace {

using testing_support::Rig;

constexpr int kW = 320, kH = 200;
constexpr uint32_t kFrameBytes = kW * kH;

// The colour index shown at pixel p of a scan-out, for a grey ramp whose entry i has the
// 6-bit red component i * step (the credits ramp: step 1; the melt ramp: step 2).
uint8_t ShownIndex(const pc::ScanOut& f, int p, int step) { return uint8_t((f.rgb[3 * p] >> 2) / step); }

uint8_t Decayed(uint8_t v) { return v > 2 ? uint8_t(v - 3) : v; }

// ---------------------------------------------------------------------------------------
// DrawText8 and the decay

struct Box {
  int x0, y0, x1, y1;  // inclusive; empty when x0 > x1
  bool Has(int x, int y) const { return x >= x0 && x <= x1 && y >= y0 && y <= y1; }
};

TEST(ClosingText, GlyphsLandEightPixelsRightAndNeverOnTheBorderOrOffTheScreen) {
  constexpr char kBlock[] = "\xDB";  // the full block: all 64 pixels set
  const struct {
    int16_t x, y;
    std::string text;
    std::vector<Box> written;
  } cases[] = {
      {20, 20, "\xDB \xDB", {{28, 20, 35, 27}, {44, 20, 51, 27}}},
      {-8, -3, kBlock, {{1, 1, 7, 4}}},                    // top left: row 0 and column 0 stay clear
      {303, 192, kBlock, {{311, 192, 318, 198}}},          // bottom right: row 199 stays clear
      {304, 100, kBlock, {{312, 100, 318, 107}}},          // column 319 stays clear
      {310, 120, "\xDB\xDB\xDB", {{318, 120, 318, 127}}},  // the rest runs off the right edge
      {-20, 50, kBlock, {}},                               // wholly left of the screen
      {100, -7, kBlock, {}},                               // only on row 0 and above
      {100, 199, kBlock, {}},                              // only on row 199 and below
      {100, 250, kBlock, {}},                              // below the screen: nothing past it either
      {32767, 10, kBlock, {}},                             // 16-bit columns wrap to negative
      {100, 100, "", {}},
  };
  Rig rig;
  rig.Prepare();
  demo::Demo& d = *rig.d;
  demo::GetRomFont(d);
  ASSERT_EQ(d.FontPtr, pc::Bios::kFont8x8);
  ASSERT_EQ(std::count(pc::kFont8x8 + 8 * 0xDB, pc::kFont8x8 + 8 * 0xDC, 0xFF), 8);
  for (const auto& c : cases) {
    uint8_t* segment = d.Screen();
    std::memset(segment, 0, 65536);
    demo::DrawText8(d, c.x, c.y, c.text, demo::ScreenSeg);
    int wrong = 0;
    for (int p = 0; p < 65536; ++p) {
      const int x = p % kW, y = p / kW;
      const bool expected = p < int(kFrameBytes) && std::any_of(c.written.begin(), c.written.end(),
                                                                [&](const Box& b) { return b.Has(x, y); });
      if (segment[p] != (expected ? 31 : 0)) ++wrong;
    }
    EXPECT_EQ(wrong, 0) << "text of " << c.text.size() << " at " << c.x << "," << c.y;
  }
}

TEST(ClosingText, DecayTakesThreeAndLeavesOneAndTwo) {
  Rig rig;
  rig.Prepare();
  demo::Demo& d = *rig.d;
  uint8_t* s = d.Screen();
  for (uint32_t p = 0; p < 65536; ++p) s[p] = uint8_t(p);
  demo::DecayScreen(d);
  for (uint32_t p = 0; p < kFrameBytes; ++p) ASSERT_EQ(s[p], Decayed(uint8_t(p))) << p;
  for (uint32_t p = kFrameBytes; p < 65536; ++p) ASSERT_EQ(s[p], uint8_t(p)) << "beyond the screen";

  std::vector<int> fade;
  s[0] = 31;
  for (int i = 0; i < 12; ++i) {
    demo::DecayScreen(d);
    fade.push_back(s[0]);
  }
  EXPECT_EQ(fade, (std::vector<int>{28, 25, 22, 19, 16, 13, 10, 7, 4, 1, 1, 1}));
}

// ---------------------------------------------------------------------------------------
// The credits scene, watched through its scan-outs

struct CreditsLine {
  uint16_t after;
  int x, y, dx, dy;
};
constexpr CreditsLine kLines[4] = {
    {10, 25, 45, 0, -1}, {30, 165, 65, 1, 0}, {40, 15, 90, -1, 0}, {70, 145, 105, 0, 1}};

// What frame f of the credits draws, from the seed the scene started with: every frame
// before it made two draws for each line already shown.
std::vector<uint8_t> FreshInk(demo::Demo& d, uint32_t startSeed, int f) {
  demo::Demo replay(d.pc);
  replay.RandomSeed = startSeed;
  for (const CreditsLine& line : kLines)
    for (int g = line.after + 1; g < f; ++g) demo::Random(replay, 6), demo::Random(replay, 6);
  const int drift = std::max(0, f - 141);
  uint8_t* scratch = d.BackBuffer();
  std::memset(scratch, 0, 65536);
  for (int n = 0; n < 4; ++n) {
    const CreditsLine& line = kLines[n];
    if (f <= line.after) continue;
    const int rx = demo::Random(replay, 6);
    const int ry = demo::Random(replay, 6);
    demo::DrawText8(d, int16_t(line.x + rx + line.dx * drift), int16_t(line.y + ry + line.dy * drift),
                    data::CreditsTexts[n], d.Buffers.BackBuffer);
  }
  return std::vector<uint8_t>(scratch, scratch + kFrameBytes);
}

TEST(ClosingCredits, TextsAppearShakeFadeAndDriftOffAsScheduled) {
  Rig rig;
  rig.Prepare();
  demo::Demo& d = *rig.d;
  // A seed whose first two draws differ, so that x drawn before y can be told apart.
  for (d.RandomSeed = 1;; ++d.RandomSeed) {
    demo::Demo probe(d.pc);
    probe.RandomSeed = d.RandomSeed;
    if (demo::Random(probe, 6) != demo::Random(probe, 6)) break;
  }
  const uint32_t startSeed = d.RandomSeed;
  demo::WaitRetrace(d);  // the scene starts right after a retrace
  rig.host.keepFrames = true;
  rig.host.frames.clear();
  demo::CreditsScene(d);
  EXPECT_EQ(d.FrameCount, 291);

  // Scan-out 0 shows the screen before frame 0, scan-out f + 1 the screen after frame f.
  const std::vector<pc::ScanOut>& shown = rig.host.frames;
  ASSERT_EQ(shown.size(), 291u);
  for (int i = 0; i <= 31; ++i) {  // black to a warm grey
    EXPECT_EQ(d.pc.vga.dac[3 * i], i);
    EXPECT_EQ(d.pc.vga.dac[3 * i + 1], i);
    EXPECT_EQ(d.pc.vga.dac[3 * i + 2], i / 2);
  }

  for (int f = 0; f <= 10; ++f) {
    const pc::ScanOut& s = shown[f + 1];
    EXPECT_TRUE(std::all_of(s.rgb.begin(), s.rgb.end(), [](uint8_t v) { return v == 0; }))
        << "frame " << f << " is not black";
  }
  // Fresh ink shows as 28 (31 less its own frame's decay), and only fresh ink does.
  for (int f : {11, 12, 141, 142, 200, 289}) {
    const std::vector<uint8_t> ink = FreshInk(d, startSeed, f);
    int wrong = 0, inked = 0;
    for (uint32_t p = 0; p < kFrameBytes; ++p) {
      inked += ink[p] == 31;
      if ((ShownIndex(shown[f + 1], int(p), 1) == 28) != (ink[p] == 31)) ++wrong;
    }
    EXPECT_EQ(wrong, 0) << "frame " << f;
    EXPECT_EQ(inked > 0, f < 289) << "frame " << f;  // by frame 289 all four are off screen
  }

  // Between two frames a pixel is either drawn afresh or decays; the border stays black.
  int fadesToOne = 0, staysOne = 0, borderInk = 0;
  for (size_t i = 1; i < shown.size(); ++i) {
    for (int p = 0; p < int(kFrameBytes); ++p) {
      const uint8_t before = ShownIndex(shown[i - 1], p, 1), now = ShownIndex(shown[i], p, 1);
      if (now != 28) {
        ASSERT_EQ(now, Decayed(before)) << "scan-out " << i << " pixel " << p;
        fadesToOne += before == 4 && now == 1;
        staysOne += before == 1 && now == 1;
      }
      const int x = p % kW, y = p / kW;
      if ((x == 0 || x == kW - 1 || y == 0 || y == kH - 1) && now != 0) ++borderInk;
    }
  }
  EXPECT_GT(fadesToOne, 0);
  EXPECT_GT(staysOne, 0);
  EXPECT_EQ(borderInk, 0);

  // Two draws per line and frame: 280 + 260 + 250 + 220 frames with each line.
  demo::Demo replay(d.pc);
  replay.RandomSeed = startSeed;
  for (int i = 0; i < 2 * (280 + 260 + 250 + 220); ++i) demo::Random(replay, 6);
  EXPECT_EQ(d.RandomSeed, replay.RandomSeed);
}

// ---------------------------------------------------------------------------------------
// BlurRect

TEST(ClosingMelt, BlurAveragesTheFourNeighboursIntoTheBackBufferOnly) {
  struct Pixel {
    int x, y;
    uint8_t value;
  };
  const struct {
    const char* what;
    Pixel lit;                  // one pixel of 31 on a black screen
    uint16_t x1, y1, x2, y2;    // the rectangle
    std::vector<Pixel> expect;  // BackBuffer pixels inside the rectangle; the rest are 0
  } cases[] = {
      {"an isolated pixel",
       {200, 60, 31},
       109,
       0,
       319,
       133,
       {{200, 60, 0}, {199, 60, 7}, {201, 60, 7}, {200, 59, 7}, {200, 61, 7}}},
      {"row 0 has 0 above it",
       {200, 0, 31},
       109,
       0,
       319,
       199,
       {{200, 0, 0}, {199, 0, 7}, {201, 0, 7}, {200, 1, 7}}},
      {"column 0's left neighbour is the row above's last pixel",
       {319, 40, 31},
       0,
       30,
       319,
       108,
       {{318, 40, 7}, {0, 41, 7}, {319, 39, 0}, {319, 41, 0}}},
      {"the bottom row has 0 below it",
       {5, 199, 31},
       0,
       150,
       320,
       200,
       {{5, 199, 0}, {4, 199, 7}, {6, 199, 7}, {5, 198, 7}}},
  };
  Rig rig;
  rig.Prepare();
  demo::Demo& d = *rig.d;
  uint8_t* screen = d.Screen();
  uint8_t* next = d.BackBuffer();
  for (const auto& c : cases) {
    // Behind the screen's 64,000 bytes the segment holds what a 256 x 256 scene left there.
    std::memset(screen, 0, kFrameBytes);
    std::memset(screen + kFrameBytes, 31, 65536 - kFrameBytes);
    std::memset(next, 0xAA, 65536);
    screen[kW * c.lit.y + c.lit.x] = c.lit.value;
    demo::BlurRect(d, c.x1, c.y1, c.x2, c.y2);
    int wrong = 0;
    for (int p = 0; p < 65536; ++p) {
      const int x = p % kW, y = p / kW;
      uint8_t want = 0xAA;
      if (x >= c.x1 && x < c.x2 && y >= c.y1 && y < c.y2) {
        want = 0;
        for (const Pixel& e : c.expect)
          if (e.x == x && e.y == y) want = e.value;
      }
      if (next[p] != want) ++wrong;
    }
    EXPECT_EQ(wrong, 0) << c.what;
    EXPECT_EQ(screen[kW * c.lit.y + c.lit.x], c.lit.value) << c.what << ": the screen is only read";
  }

  // Any byte values, the whole second page's rectangle: each pixel is the plain average.
  uint32_t noise = 12345;
  for (uint32_t p = 0; p < 65536; ++p) screen[p] = uint8_t((noise = noise * 1103515245u + 12345u) >> 24);
  demo::BlurRect(d, 109, 0, 319, 199);
  auto at = [&](int q) { return q >= 0 && q < int(kFrameBytes) ? screen[q] : 0; };
  int wrong = 0;
  for (int y = 0; y < 199; ++y)
    for (int x = 109; x < 319; ++x) {
      const int p = kW * y + x;
      if (next[p] != (at(p + 1) + at(p - 1) + at(p + kW) + at(p - kW)) / 4) ++wrong;
    }
  EXPECT_EQ(wrong, 0);
}

// ---------------------------------------------------------------------------------------
// The three melts, watched through their scan-outs

TEST(ClosingMelt, EachPictureIsDrawnOverTheLastHeldForThePauseAndMeltedAway) {
  const struct {
    const uint8_t* bitmap;
    int rows, left, top;
    uint16_t x1, y1, x2, y2, frames;
  } melts[3] = {
      {data::GreetingsBitmap1, 130, 0, 0, 109, 0, 319, 133, 50},
      {data::GreetingsBitmap2, 200, 0, 0, 109, 0, 319, 199, 50},
      {data::SilhouetteBitmap, 68, 1, 35, 0, 30, 319, 108, 70},
  };
  Rig rig;
  rig.Prepare();
  demo::Demo& d = *rig.d;
  std::memset(d.BackBuffer(), 0x55, 65536);  // what the scenes before left in it
  demo::MeltStart(d);
  for (int i = 0; i <= 31; ++i)
    for (int c = 0; c < 3; ++c) EXPECT_EQ(d.pc.vga.dac[3 * i + c], 2 * i) << "entry " << i;
  demo::WaitRetrace(d);
  rig.host.keepFrames = true;

  std::vector<uint8_t> before(kFrameBytes, 0);  // the screen as the previous melt left it
  for (int k = 1; k <= 3; ++k) {
    const auto& m = melts[k - 1];
    rig.host.frames.clear();
    demo::MeltScene(d, k);
    EXPECT_EQ(d.FrameCount, m.frames) << "melt " << k;
    const std::vector<pc::ScanOut>& shown = rig.host.frames;
    ASSERT_EQ(shown.size(), 151u + m.frames) << "melt " << k;

    // The picture in colour 31 over what was there: bit n is column n / rows, row n % rows.
    std::vector<uint8_t> picture = before;
    int ink = 0;
    for (int n = 0; n < 320 * m.rows; ++n)
      if (m.bitmap[n / 8] & (0x80 >> n % 8)) {
        const int x = n / m.rows + m.left, y = n % m.rows + m.top;
        ASSERT_TRUE(x >= m.x1 && x < m.x2 && y >= m.y1 && y < m.y2) << "ink outside the rectangle";
        picture[kW * y + x] = 31;
        ++ink;
      }
    ASSERT_GT(ink, 1000) << "melt " << k << " has a picture to melt";
    int wrong = 0;
    for (uint32_t p = 0; p < kFrameBytes; ++p) wrong += ShownIndex(shown[0], int(p), 2) != picture[p];
    EXPECT_EQ(wrong, 0) << "melt " << k << ": the picture, sharp";
    for (int i = 1; i < 151; ++i) ASSERT_EQ(shown[i].rgb, shown[0].rgb) << "melt " << k << " pause " << i;

    // Every frame: the four-neighbour average inside the rectangle, black outside it.
    for (int f = 0; f < m.frames; ++f) {
      const pc::ScanOut &last = shown[150 + f], &now = shown[151 + f];
      auto at = [&](int q) { return q >= 0 && q < int(kFrameBytes) ? ShownIndex(last, q, 2) : 0; };
      wrong = 0;
      for (int p = 0; p < int(kFrameBytes); ++p) {
        const int x = p % kW, y = p / kW;
        const bool inside = x >= m.x1 && x < m.x2 && y >= m.y1 && y < m.y2;
        const int want = inside ? (at(p + 1) + at(p - 1) + at(p + kW) + at(p - kW)) / 4 : 0;
        wrong += ShownIndex(now, p, 2) != want;
      }
      ASSERT_EQ(wrong, 0) << "melt " << k << " frame " << f;
    }
    const uint8_t* screen = d.Screen();
    before.assign(screen, screen + kFrameBytes);
    if (k == 1) { EXPECT_LE(*std::max_element(before.begin(), before.end()), 5) << "after the first melt"; }
  }
}

// ---------------------------------------------------------------------------------------
// Esc held through the closing scenes

TEST(ClosingMelt, HeldEscEndsEachSceneAfterOneFrameButNotThePauses) {
  Rig rig;
  rig.Prepare();
  demo::Demo& d = *rig.d;
  rig.Key(0, {demo::kScanEsc});  // pressed and held: port 60h keeps reading 1
  demo::WaitRetrace(d);
  ASSERT_EQ(demo::PortScanCode(d), demo::kScanEsc);

  uint32_t shown = d.pc.FramesShown();
  demo::CreditsScene(d);
  EXPECT_EQ(d.FrameCount, 1);
  EXPECT_EQ(d.pc.FramesShown() - shown, 1u);

  demo::MeltStart(d);
  for (int k = 1; k <= 3; ++k) {
    shown = d.pc.FramesShown();
    demo::MeltScene(d, k);
    EXPECT_EQ(d.FrameCount, 1) << "melt " << k;
    EXPECT_EQ(d.pc.FramesShown() - shown, 151u + 1u) << "melt " << k << ": pause and one frame";
  }
}

// ---------------------------------------------------------------------------------------
// The whole run

TEST(ClosingRun, AWholeRunEndsWithCreditsAndTheThreeMeltsThenTheClosingLines) {
  const std::string dir = testing_support::TempDir("closing-run");
  std::string out;
  const int code =
      testing_support::RunDrift("--headless --sound none --time 12:00:00.00 --record '" + dir + "'", &out);
  EXPECT_EQ(code, 0);
  EXPECT_NE(out.find("May Uncle Fosk be with you"), std::string::npos) << out;

  // The run's last events: the closing scenes at their full lengths, then the exit.
  const std::vector<std::string> tail = {"scene-begin credits",
                                         "scene-end credits frames=291",
                                         "scene-begin melt1",
                                         "scene-end melt1 frames=50",
                                         "scene-begin melt2",
                                         "scene-end melt2 frames=50",
                                         "scene-begin melt3",
                                         "scene-end melt3 frames=70",
                                         "exit 0"};
  const auto events = testing_support::ReadTsv(dir + "/events.tsv");
  ASSERT_GE(events.size(), tail.size() + 1);
  std::vector<std::string> last;
  for (size_t i = events.size() - tail.size(); i < events.size(); ++i) {
    ASSERT_GE(events[i].size(), 4u);
    last.push_back(events[i][2] + " " + events[i][3]);
  }
  EXPECT_EQ(last, tail);
}

}  // namespace
