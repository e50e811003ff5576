// SPDX-License-Identifier: MIT
// The landscape flight: the random generator it seeds, the height map generator, the
// column renderer, and the scene with its steering, fades and extended-memory blocks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "scenes/Landscape.h"
#include "scenes/Scenes.h"
#include "state/Random.h"
#include "tests/Support.h"

namespace {

using testing_support::Rig;

constexpr uint32_t kLcgMultiplier = 134775813u;

// The seed that makes the next Random(n) draw r: the smallest advanced seed whose scaled
// value is r, taken back through the generator's step.
uint32_t SeedForDraw(uint16_t r, uint16_t n) {
  const uint32_t advanced = uint32_t(((uint64_t(r) << 32) + n - 1) / n);
  uint32_t inverse = kLcgMultiplier;  // Newton's iteration for the inverse modulo 2^32
  for (int i = 0; i < 5; ++i) inverse *= 2 - kLcgMultiplier * inverse;
  return (advanced - 1) * inverse;
}

uint8_t* Screen(Rig& rig) { return rig.machine->memory.Span(0xA0000, 64000); }

double NowMs(Rig& rig) { return double(rig.machine->Now()) / 1e9; }

// ---------------------------------------------------------------------------------------
// The random generator and its seed from the time of day.

TEST(LandscapeRandom, AdvancesTheSeedAndScalesByTheHighHalfOfTheProduct) {
  struct Case {
    uint32_t seed;
    uint16_t n, result;
    uint32_t next;
  } cases[] = {
      {0x00000000, 1000, 0, 0x00000001},   {0x00000001, 1000, 31, 0x08088406},
      {0x00003039, 1706, 657, 0x62A6551E}, {0xFFFFFFFF, 65535, 63478, 0xF7F77BFC},
      {0x7A3C1B2D, 256, 162, 0xA297BBE2},  {0x00000005, 0, 0, 0x282A941A},
  };
  Rig rig;
  for (const Case& c : cases) {
    rig.d->RandomSeed = c.seed;
    EXPECT_EQ(demo::Random(*rig.d, c.n), c.result) << std::hex << c.seed;
    EXPECT_EQ(rig.d->RandomSeed, c.next) << std::hex << c.seed;
  }
}

TEST(LandscapeRandom, SeedIsHoursMinutesLowAndSecondsHundredthsHigh) {
  pc::Config config;
  config.startTime = pc::TimeOfDay{12, 34, 56, 78};
  Rig rig(config);
  demo::Randomize(*rig.d);
  EXPECT_EQ(rig.d->RandomSeed, uint32_t(56 * 256 + 78) << 16 | (12 * 256 + 34));
}

// ---------------------------------------------------------------------------------------
// The generator.

struct GenRig : Rig {
  GenRig() {
    Prepare();
    demo::XmsAlloc(*d, 64, block.handle, block.linear);
    EXPECT_NE(block.handle, demo::kNoBlock);
    map = machine->memory.Span(block.linear, 65536);
  }
  uint8_t CellAt(int x, int y) const { return map[uint16_t(y * 256 + x)]; }
  demo::XmsBlock block;
  uint8_t* map = nullptr;
};

TEST(LandscapeGen, DisplaceClampsAndTruncates) {
  struct Case {
    int16_t sum, spread, count;
    uint16_t draw;
    uint8_t expected;
  } cases[] = {
      {128, 853, 2, 1705, 5},  // (128 + 853 - 1705) / 2 = -362
      {128, 853, 2, 0, 250},   // 981 / 2 = 490
      {0, 10, 2, 17, 5},       // -7 / 2 = -3
      {502, 1, 2, 0, 250},     // 251
      {103, 10, 2, 10, 51},    // 103 / 2, rounded down
      {101, 10, 4, 9, 25},     // 102 / 4
      {10, 3, 2, 3, 5},        // exactly 5
  };
  GenRig rig;
  for (const Case& c : cases) {
    rig.d->RandomSeed = SeedForDraw(c.draw, uint16_t(2 * c.spread));
    EXPECT_EQ(demo::Displace(*rig.d, c.sum, c.spread, c.count), c.expected)
        << c.sum << " " << c.spread << " " << c.count << " draw " << c.draw;
  }
}

TEST(LandscapeGen, TopCallMakesThreeEdgeDisplacementsAndTheCentre) {
  GenRig rig;
  const uint32_t seed = 0x1234ABCD;
  rig.d->RandomSeed = seed;
  demo::GenerateLandscape(*rig.d, rig.block.linear);

  // The top call's draws come first. Its corners: (0,0) and (0,256) are cell (0,0) = 128;
  // (256,0) and (256,256) are cell (0,1), still 0.
  uint32_t s = seed;
  auto draw = [&s] {
    s = s * kLcgMultiplier + 1;
    return int(uint64_t(s) * 1706 >> 32);
  };
  auto clamp = [](int q) { return std::clamp(q, 5, 250); };
  const int top = clamp((128 + 0 + 853 - draw()) / 2);
  const int left = clamp((128 + 128 + 853 - draw()) / 2);
  const int right = clamp((0 + 0 + 853 - draw()) / 2);
  // The bottom midpoint (128,256) is cell (128,0), just set by the top one: skipped.
  const int centre = clamp((128 + 128 + 0 + 0 + 853 - draw()) / 4);

  EXPECT_EQ(rig.CellAt(128, 0), top);
  EXPECT_EQ(rig.CellAt(0, 128), left);
  EXPECT_EQ(rig.CellAt(0, 129), right);  // (256, 128)
  EXPECT_EQ(rig.CellAt(128, 128), centre);
}

TEST(LandscapeGen, EveryCellIsSetOnceWithinRange) {
  GenRig rig;
  const uint32_t seed = 0x00C0FFEE;
  rig.d->RandomSeed = seed;
  demo::GenerateLandscape(*rig.d, rig.block.linear);

  EXPECT_EQ(rig.CellAt(0, 0), 128);
  int outside = 0;
  for (int i = 1; i < 65536; ++i) outside += rig.map[i] < 5 || rig.map[i] > 250;
  EXPECT_EQ(outside, 0);

  // One draw per Displace: 65,535 of them, one per cell but (0, 0).
  uint32_t s = seed;
  for (int i = 0; i < 65535; ++i) s = s * kLcgMultiplier + 1;
  EXPECT_EQ(rig.d->RandomSeed, s);
}

// The map the scene's set-up generates, for a start time.
std::vector<uint8_t> MapAt(pc::TimeOfDay time) {
  pc::Config config;
  config.startTime = time;
  Rig rig(config);
  rig.Prepare();
  demo::LandscapeState s;
  demo::LandscapeSetUp(*rig.d, s);
  const uint8_t* map = rig.machine->memory.Span(s.HeightMap.linear, 65536);
  return std::vector<uint8_t>(map, map + 65536);
}

TEST(LandscapeGen, SameTimeGivesTheSameMapAnotherTimeAnother) {
  const std::vector<uint8_t> first = MapAt({12, 0, 0, 0});
  EXPECT_EQ(first, MapAt({12, 0, 0, 0}));
  EXPECT_NE(first, MapAt({12, 0, 0, 1}));
  EXPECT_NE(first, MapAt({21, 17, 3, 50}));
}

// ---------------------------------------------------------------------------------------
// The renderer.

struct RenderRig : Rig {
  RenderRig() {
    Prepare();
    demo::XmsAlloc(*d, 64, s.HeightMap.handle, s.HeightMap.linear);
    demo::XmsAlloc(*d, 64, s.LandscapeFrame.handle, s.LandscapeFrame.linear);
    demo::BuildLandscapeTables(*d, s);
    map = machine->memory.Span(s.HeightMap.linear, 65536);
    frame = machine->memory.Span(s.LandscapeFrame.linear, 65536);
  }
  uint8_t& Cell(int x, int y) { return map[uint16_t(y * 256 + x)]; }
  // The topmost row of the screen holding anything but colour 0 (200 if none).
  int TopmostPaintedRow() {
    const uint8_t* screen = Screen(*this);
    for (int i = 0; i < 64000; ++i)
      if (screen[i]) return i / 320;
    return 200;
  }
  bool ScreenShows(uint8_t colour) {
    const uint8_t* screen = Screen(*this);
    return std::find(screen, screen + 64000, colour) != screen + 64000;
  }
  demo::LandscapeState s;
  uint8_t* map = nullptr;
  uint8_t* frame = nullptr;
};

TEST(LandscapeRender, TablesHoldRoundedTrigAndProjections) {
  RenderRig rig;
  const int16_t* cosDeg = rig.s.CosDeg + 360;
  const int16_t* sinDeg = rig.s.SinDeg + 360;
  EXPECT_EQ(cosDeg[0], 256);
  EXPECT_EQ(sinDeg[90], 256);
  EXPECT_EQ(sinDeg[-90], -256);
  EXPECT_EQ(cosDeg[180], -256);
  EXPECT_EQ(cosDeg[-360], 256);
  EXPECT_EQ(cosDeg[60], 128);  // exactly 128.0
  EXPECT_EQ(sinDeg[1], 4);     // 4.47
  EXPECT_EQ(sinDeg[-1], -4);
  EXPECT_EQ(cosDeg[45], 181);  // 181.02
  EXPECT_EQ(sinDeg[3], 13);    // 13.40
  const uint16_t* rowOffset = rig.d->Table<uint16_t>(rig.d->Buffers.RowOffset, 201);
  EXPECT_EQ(rowOffset[200], 64000);
  const int16_t* projX = rig.d->Table<int16_t>(rig.d->Buffers.ProjX, 801) + 400;
  const int16_t* projY = rig.d->Table<int16_t>(rig.d->Buffers.ProjY, 801) + 400;
  EXPECT_EQ(projX[-60], -21600);
  EXPECT_EQ(projX[400], 12928);  // 144,000 kept to its low 16 bits
  EXPECT_EQ(projY[-400], -12000);
  EXPECT_EQ(projY[100], 3000);
}

TEST(LandscapeRender, FloorLevel255IsAFlatPlaneEndingAtRow124) {
  RenderRig rig;
  rig.d->RandomSeed = 99;
  demo::GenerateLandscape(*rig.d, rig.s.HeightMap.linear);
  rig.s.FloorLevel = 255;
  const struct {
    int16_t x, y, angle;
  } cameras[] = {{0, 0, 0}, {-300, 77, 45}, {1000, -5, -135}, {31, 200, 359}};
  for (const auto& c : cameras) {
    demo::RenderLandscape(*rig.d, rig.s, c.x, c.y, c.angle);
    EXPECT_EQ(rig.s.EyeHeight, 355);
    EXPECT_EQ(rig.TopmostPaintedRow(), 124) << c.angle;
    // Generated heights are 5..250: every painted pixel shows colour 2..125.
    const uint8_t* screen = Screen(rig);
    int offColours = 0;
    for (int i = 124 * 320; i < 64000; ++i)
      offColours += screen[i] != 0 && (screen[i] < 2 || screen[i] > 125);
    EXPECT_EQ(offColours, 0);
  }
}

TEST(LandscapeRender, AtAngle0TheLeftHalfSamplesOneMapRowFurther) {
  // Heights by map row only: row n shows colour 5 + n. Columns 60 and 260 lie in the left
  // (j < 0) and the right (j >= 0) half of every depth step.
  RenderRig rig;
  for (int y = 0; y < 256; ++y)
    for (int x = 0; x < 256; ++x) rig.Cell(x, y) = uint8_t(10 + 2 * (y % 100));
  rig.s.FloorLevel = 255;
  const int16_t cameraY = 20;
  demo::RenderLandscape(*rig.d, rig.s, 100, cameraY, 0);

  const uint8_t* screen = Screen(rig);
  int rows = 0;
  for (int r = 124; r < 200; ++r) {
    const int right = screen[r * 320 + 260], left = screen[r * 320 + 60];
    ASSERT_NE(right, 0) << r;
    const int depth = right - 5 - cameraY;  // the right half shows row y + i
    EXPECT_GE(depth, 1) << r;
    EXPECT_LE(depth, 60) << r;
    EXPECT_EQ(left, right + 1) << "row " << r;  // the left half shows row y + i + 1
    ++rows;
  }
  EXPECT_EQ(rows, 76);
}

TEST(LandscapeRender, SamplesOutsideTheScreenAreDroppedWhole) {
  // One marked cell at a time on a plain field, camera at (100, 20) looking along +y.
  struct Case {
    const char* what;
    int dx, dy;
    bool shown;
  } cases[] = {
      {"depth 60, j = 0", 0, 60, true},
      {"depth 60, j = -50 (column 12)", -50, 61, true},
      {"depth 60, j = 60 (column 338)", 60, 60, false},
      {"depth 60, j = -60 (column -18)", -60, 61, false},
      {"the camera's own cell (row 3100)", 0, 0, false},
  };
  const uint8_t plain = 20, marked = 254;  // colours 10 and 127
  for (const Case& c : cases) {
    RenderRig rig;
    std::fill(rig.map, rig.map + 65536, plain);
    rig.Cell(100 + c.dx, 20 + c.dy) = marked;
    rig.s.FloorLevel = 255;
    uint8_t* plasma = rig.machine->memory.Span(pc::Linear(rig.d->Buffers.PlasmaSine, 0), 256);
    std::fill(plasma, plasma + 256, 0xA5);
    demo::RenderLandscape(*rig.d, rig.s, 100, 20, 0);
    EXPECT_EQ(rig.ScreenShows(marked / 2), c.shown) << c.what;
    // Nothing beyond the frame's column range or the column table was touched.
    EXPECT_EQ(std::count(plasma, plasma + 256, 0xA5), 256) << c.what;
  }
}

TEST(LandscapeRender, APeakAboveTheEyeIsDroppedAndFartherTerrainShows) {
  RenderRig rig;
  std::fill(rig.map, rig.map + 65536, uint8_t(20));  // colour 10, flat at the floor
  rig.Cell(100, 23) = 250;                           // depth 3, right ahead: top at row -470
  rig.s.FloorLevel = 55;
  demo::RenderLandscape(*rig.d, rig.s, 100, 20, 0);
  EXPECT_EQ(rig.s.EyeHeight, 155);
  EXPECT_FALSE(rig.ScreenShows(125));
  EXPECT_TRUE(rig.ScreenShows(10));
  EXPECT_EQ(rig.TopmostPaintedRow(), 100 + 30 * 100 / 121);
}

TEST(LandscapeRender, RunsReachThePreviousTopAndTheSpareRow) {
  RenderRig rig;
  rig.d->RandomSeed = 7;
  demo::GenerateLandscape(*rig.d, rig.s.HeightMap.linear);
  rig.s.FloorLevel = 100;
  uint8_t* spare = rig.frame + 64000;
  std::fill(spare, spare + 320, 0xEE);  // the spare row is never cleared
  demo::RenderLandscape(*rig.d, rig.s, 40, 90, -77);

  const uint8_t* screen = Screen(rig);
  EXPECT_EQ(0, std::memcmp(screen, rig.frame, 64000));  // rows 0..199 went to the screen
  EXPECT_GE(rig.TopmostPaintedRow(), 80);
  for (int r = 0; r < 200; ++r) EXPECT_EQ(screen[r * 320 + 319], 0) << r;
  EXPECT_EQ(spare[319], 0xEE);
  // The first bar in each column runs down into row 200, with the colour it paints there.
  const uint8_t* yBuffer = rig.d->Bytes(rig.d->Buffers.YBuffer, 320);
  int painted = 0;
  for (int c = 0; c < 319; ++c) {
    if (yBuffer[c] == 200) continue;
    ++painted;
    EXPECT_NE(spare[c], 0xEE) << c;
    EXPECT_EQ(screen[yBuffer[c] * 320 + c] != 0, true) << c;  // the column's top
    EXPECT_EQ(screen[(yBuffer[c] - 1) * 320 + c], 0) << c;    // sky above it
  }
  EXPECT_GT(painted, 300);
}

// ---------------------------------------------------------------------------------------
// The flight.

struct FlightRig : Rig {
  explicit FlightRig(pc::Config config = {}) : Rig(config) { Prepare(); }
  demo::LandscapeState s;
};

TEST(LandscapeFlight, WithoutKeysItCirclesLeftFor240Passes) {
  FlightRig rig;
  demo::Demo& d = *rig.d;
  demo::LandscapeSetUp(d, rig.s);
  EXPECT_EQ(rig.machine->dos.GetVector(9), d.KeyboardHookAddress);

  int passes = 0;
  bool going = true;
  std::vector<std::pair<int, int>> steps;
  while (going) {
    const int16_t x = rig.s.x, y = rig.s.y;
    const uint16_t floor = rig.s.FloorLevel;
    going = demo::LandscapePass(d, rig.s);
    EXPECT_EQ(floor, passes <= 21 ? 255 : std::max(55, 255 - (passes - 21))) << passes;
    // Each pass turns 2 degrees left, then steps 5 cells along the new direction.
    EXPECT_EQ(rig.s.angle, -2 * passes % 360 - 2) << passes;  // reduced at the top of a pass
    EXPECT_EQ(Screen(rig)[0], 0) << passes;
    steps.emplace_back(rig.s.x - x, rig.s.y - y);
    ++passes;
  }
  ASSERT_EQ(steps.size(), 240u);
  EXPECT_EQ(steps[0], std::pair(0, 5));    // -2°
  EXPECT_EQ(steps[44], std::pair(-5, 0));  // -90°
  EXPECT_EQ(steps[89], std::pair(0, -5));  // -180°
  EXPECT_EQ(steps[134], std::pair(5, 0));  // -270°
  EXPECT_EQ(steps[179], std::pair(0, 5));  // -360°, back where the circle began
  EXPECT_EQ(passes, 240);
  EXPECT_EQ(d.FrameCount, 240);
  EXPECT_EQ(rig.s.Manual, 0);
  // 200 steps of fade-in reach the targets; 40 of fade-out leave each 40 below, or 0.
  for (int i = 0; i < 768; ++i) EXPECT_EQ(d.WorkPalette[i], std::max(0, d.TargetPalette[i] - 40)) << i;

  demo::LandscapeEnd(d, rig.s);
  EXPECT_EQ(rig.machine->dos.GetVector(9), pc::Bios::kKeyboardRoutine);
  EXPECT_EQ(rig.machine->xms.BlocksInUse(), 0u);
}

TEST(LandscapeFlight, EscInTheFirstPassEndsAfterOneFrameAndReleasesBothBlocks) {
  FlightRig rig;
  demo::LandscapeSetUp(*rig.d, rig.s);
  rig.Key(NowMs(rig) + 1, {0x01});
  EXPECT_FALSE(demo::LandscapePass(*rig.d, rig.s));
  demo::LandscapeEnd(*rig.d, rig.s);
  EXPECT_EQ(rig.d->FrameCount, 1);
  EXPECT_EQ(rig.machine->xms.BlocksInUse(), 0u);
  const std::vector<uint8_t>& calls = rig.machine->xms.Calls();
  ASSERT_GE(calls.size(), 4u);
  EXPECT_EQ(std::vector<uint8_t>(calls.end() - 4, calls.end()),
            (std::vector<uint8_t>{0x0D, 0x0A, 0x0D, 0x0A}));
}

TEST(LandscapeFlight, ArrowKeysSteerOnceTheyAreHeld) {
  struct Case {
    const char* key;
    bool grey;  // sent with the E0h prefix
    uint8_t code;
    int turn, dy;  // per pass, after the first
  } cases[] = {
      {"left", false, 0x4B, -10, 0},      {"grey left", true, 0x4B, -10, 0},
      {"right", false, 0x4D, 10, 0},      {"grey right", true, 0x4D, 10, 0},
      {"up", false, 0x48, 0, 5},          {"grey up", true, 0x48, 0, 5},
      {"down", false, 0x50, 0, -5},       {"grey down", true, 0x50, 0, -5},
      {"another key", false, 0x1E, 0, 0},
  };
  for (const Case& c : cases) {
    FlightRig rig;
    demo::LandscapeSetUp(*rig.d, rig.s);
    // Held: the make code again at the keyboard's repeat rate, then released.
    const double start = NowMs(rig);
    auto send = [&](double ms, uint8_t code) {
      if (c.grey) rig.Key(ms, {0xE0});
      rig.Key(ms, {code});
    };
    for (int n = 0; n < 10; ++n) send(start + 1 + 33 * n, c.code);
    send(start + 400, uint8_t(c.code | 0x80));

    // The pass that sees the first key still turns by -2 and steps forward.
    demo::LandscapePass(*rig.d, rig.s);
    EXPECT_EQ(rig.s.Manual, 1) << c.key;
    EXPECT_EQ(rig.s.angle, -2) << c.key;
    EXPECT_EQ(rig.s.x, 0) << c.key;
    EXPECT_EQ(rig.s.y, 5) << c.key;
    for (int pass = 1; pass <= 5; ++pass) {
      const int16_t angle = rig.s.angle, x = rig.s.x, y = rig.s.y;
      demo::LandscapePass(*rig.d, rig.s);
      EXPECT_EQ(rig.s.angle - angle, c.turn) << c.key << " pass " << pass;
      EXPECT_EQ(rig.s.x - x, 0) << c.key << " pass " << pass;  // cos/sin of -2° ×5: 0 and 5
      EXPECT_EQ(rig.s.y - y, c.dy) << c.key << " pass " << pass;
    }
    // After the release the camera hovers.
    while (NowMs(rig) < start + 500) demo::LandscapePass(*rig.d, rig.s);
    const int16_t angle = rig.s.angle, x = rig.s.x, y = rig.s.y;
    demo::LandscapePass(*rig.d, rig.s);
    EXPECT_EQ(std::tuple(rig.s.angle, rig.s.x, rig.s.y), std::tuple(angle, x, y)) << c.key;
  }
}

TEST(LandscapeFlight, AKeyReleasedDuringTheSetUpDoesNotStartManualControl) {
  FlightRig rig;
  rig.Key(NowMs(rig), {0xE0, 0xCD});  // grey right released, taken by the hook in the set-up
  demo::LandscapeSetUp(*rig.d, rig.s);
  EXPECT_EQ(rig.s.StartScanCode, 0xCD);
  for (int pass = 0; pass < 3; ++pass) demo::LandscapePass(*rig.d, rig.s);
  EXPECT_EQ(rig.s.Manual, 0);
  EXPECT_EQ(rig.s.angle, -6);
}

TEST(LandscapeFlight, KeysDuringTheSceneNeverReachTheBiosBuffer) {
  FlightRig rig;
  // 'A' typed before the scene lands in the BIOS buffer and leaves LastScanCode alone.
  rig.Key(NowMs(rig), {0x1E, 0x9E});
  rig.machine->Busy(pc::kPicosPerMicro * 1000);
  ASSERT_EQ(rig.machine->bios.KeysBuffered(), 1);
  EXPECT_EQ(rig.d->LastScanCode, 0);
  const double start = NowMs(rig);
  rig.Key(start + 100, {0x1F, 0x9F});              // 'S'
  rig.Key(start + 200, {0xE0, 0x4B, 0xE0, 0xCB});  // grey left
  rig.Key(start + 300, {0x01});                    // Esc, held
  demo::LandscapeScene(*rig.d);
  EXPECT_EQ(rig.machine->bios.KeysBuffered(), 1);
  EXPECT_EQ(rig.machine->bios.ReadKey() >> 8, 0x1E);
  EXPECT_EQ(rig.d->LastScanCode, 0x01);
  EXPECT_LT(rig.d->FrameCount, 20);
}

TEST(LandscapeFlight, AFailedAllocationEndsTheRunWithRuntimeError203) {
  struct Case {
    const char* what;
    int failFunction;
    bool secondOnly;
  } cases[] = {
      {"A20", 0x03, false},
      {"allocate", 0x09, false},
      {"lock", 0x0C, false},
      {"second allocation", -1, true},
  };
  for (const Case& c : cases) {
    pc::Config config;
    config.xms.failFunction = c.failFunction;
    config.xms.freeKB = 4096;
    FlightRig rig(config);
    demo::XmsBlock other;  // what some other program holds: room for one block only
    if (c.secondOnly) demo::XmsAlloc(*rig.d, 4096 - 64, other.handle, other.linear);
    const size_t before = rig.machine->xms.BlocksInUse();
    int code = -1;
    try {
      demo::LandscapeScene(*rig.d);
    } catch (const pc::Exit& e) { code = e.code; }
    EXPECT_EQ(code, 203) << c.what;
    EXPECT_EQ(rig.machine->dos.GetVector(9), pc::Bios::kKeyboardRoutine) << c.what;
    EXPECT_EQ(rig.machine->xms.BlocksInUse(), before) << c.what;
    EXPECT_EQ(rig.machine->bios.VideoMode(), 3) << c.what;
    const std::vector<std::string> lines = rig.machine->bios.ScreenLines();
    ASSERT_FALSE(lines.empty()) << c.what;
    EXPECT_EQ(lines[0], "Runtime error 203 at 0000:0000.") << c.what;
  }
}

TEST(LandscapeFlight, AFailedReleaseEndsWithCode2InMode13h) {
  struct Case {
    int failFunction;
    std::vector<uint8_t> lastCalls;  // the second block is not touched
  } cases[] = {{0x0D, {0x0C, 0x0D}}, {0x0A, {0x0D, 0x0A}}};
  for (const Case& c : cases) {
    pc::Config config;
    config.xms.failFunction = c.failFunction;
    FlightRig rig(config);
    rig.Key(NowMs(rig) + 1, {0x01});
    int code = -1;
    try {
      demo::LandscapeScene(*rig.d);
    } catch (const pc::Exit& e) { code = e.code; }
    EXPECT_EQ(code, 2);
    EXPECT_EQ(rig.machine->bios.VideoMode(), 0x13);
    const std::vector<uint8_t>& calls = rig.machine->xms.Calls();
    EXPECT_EQ(std::vector<uint8_t>(calls.end() - 2, calls.end()), c.lastCalls);
    EXPECT_EQ(rig.machine->xms.BlocksInUse(), 2u);
  }
}

// ---------------------------------------------------------------------------------------
// The whole program.

TEST(LandscapeEndToEnd, TheFlightRuns240FramesAndFailuresEndTheRun) {
  using testing_support::ReadTsv;
  using testing_support::RunDrift;
  using testing_support::TempDir;
  const std::string base = "--headless --sound none --time 12:00:00.00 ";

  const std::string dir = TempDir("landscape-run");
  EXPECT_EQ(RunDrift(base + "--record " + dir), 0);
  bool ended = false;
  for (const auto& row : ReadTsv(dir + "/events.tsv"))
    ended |= row.size() == 4 && row[2] == "scene-end" && row[3] == "landscape frames=240";
  EXPECT_TRUE(ended);

  const std::string failed = TempDir("landscape-free-fails");
  EXPECT_EQ(RunDrift(base + "--xms-fail 0D --record " + failed), 2);
  const auto frames = ReadTsv(failed + "/frames.tsv");
  ASSERT_GT(frames.size(), 1u);
  EXPECT_EQ(frames.back()[2], "13h");
  // The music stops with the program: after its 2 ms glide the recording is silent.
  const std::string wav = testing_support::ReadFile(failed + "/audio.wav");
  const size_t tail = 4 * 132;  // the last 3 ms: 132 stereo frames of 16 bits
  ASSERT_GT(wav.size(), 44 + tail);
  EXPECT_EQ(wav.substr(wav.size() - tail), std::string(tail, '\0'));

  std::string out;
  EXPECT_EQ(RunDrift(base + "--xms-fail 09", &out), 203);
  EXPECT_NE(out.find("Runtime error 203"), std::string::npos) << out;
}

}  // namespace
