// SPDX-License-Identifier: MIT
// The module loader and the player: the file's regions and reference slots, in-place
// decoding, instruments without samples, packed rows, malformed modules, and the player's
// clock, period limits, speed and tempo, panning, rows, looping and instrument fields,
// heard in the sound it makes.
#include <gtest/gtest.h>

#include <cmath>

#include "pc/sound/ModuleLayout.h"
#include "pc/sound/Player.h"
#include "tests/MusicSupport.h"

namespace {

using namespace music_test;
using pc::sound::SoundKit;

constexpr int kC2 = 0x20;  // octave 2, C

uint32_t Slot(MusicRig& r, uint32_t at) { return r.pc().memory.Read32(pc::Linear(r.segment, 0) + at); }
uint32_t Far(uint16_t segment, uint16_t offset) { return uint32_t(segment) << 16 | offset; }

TEST(MusicLoader, RegionsAndReferenceSlotsOfTheExampleModule) {
  // OrderCount 10, two instruments, one pattern of 100 bytes: 12 rows of one 3-byte entry
  // and its 0 byte, 52 empty rows.
  tools::Instrument first;
  first.sample = {10, 15, 10};  // stored as 10, 5, 251
  tools::Instrument second;
  second.usedFlag = 0;
  tools::Module m = Small(4, {first, second});
  m.orders.assign(10, 0);
  for (int row = 0; row < 12; ++row) m.patterns[0].rows[size_t(row)] = {Note(0, 0, 0, 0xC, 32)};
  ASSERT_EQ(tools::PackPattern(m.patterns[0], 4).size(), 100u);
  MusicRig r;
  r.Load(m);
  const uint8_t* image = r.Image();
  EXPECT_EQ(image[347], 10) << "stored bytes before preparation";
  EXPECT_EQ(image[348], 5);
  EXPECT_EQ(image[349], 251);
  r.Prepare();

  const uint16_t s = r.segment;
  EXPECT_EQ(Slot(r, pc::sound::kPlayerLinkAt),
            Far(SoundKit::PlayerDescriptor.segment, SoundKit::PlayerDescriptor.offset));
  EXPECT_EQ(Slot(r, pc::sound::kOrderTableAt), Far(s, 105));
  EXPECT_EQ(Slot(r, pc::sound::kInstrumentTableAt), Far(s, 115));
  EXPECT_EQ(Slot(r, pc::sound::kUsedTableAt), Far(s, 345));
  const uint32_t table = Slot(r, pc::sound::kPatternTableAt);
  const uint32_t tableAt = (table >> 16) * 16 + (table & 0xFFFF);
  EXPECT_EQ(r.pc().memory.Read32(tableAt), Far(s, 243)) << "the pattern's length word";
  EXPECT_EQ(r.pc().memory.Read32(tableAt - 4), 4u) << "the block's header holds its size";
  EXPECT_EQ(Slot(r, 115 + pc::sound::kSampleDataAt), Far(s, 347));
  EXPECT_EQ(image[347], 10) << "decoded in place";
  EXPECT_EQ(image[348], 15);
  EXPECT_EQ(image[349], 10);
  EXPECT_NE(r.pc().memory.Read16(pc::Linear(s, 115 + 62)), 0);
  EXPECT_EQ(r.pc().memory.Read16(pc::Linear(s, 115 + 64 + 62)), 0);
}

TEST(MusicLoader, InstrumentsWithoutSamplesTakeNoBytesAndNoHandle) {
  tools::Instrument empty;      // used, but of length 0
  tools::Instrument notStored;  // a used flag other than 1
  notStored.sample = {1, 2, 3, 4};
  notStored.usedFlag = 2;
  tools::Instrument stored;
  stored.sample = {7, 8, 9};
  MusicRig r;
  r.Load(Small(4, {empty, notStored, stored}));
  r.Prepare();
  const uint32_t used = Slot(r, pc::sound::kUsedTableAt) & 0xFFFF;
  const uint32_t records = 105 + 1;
  EXPECT_EQ(Slot(r, records + 2 * 64 + pc::sound::kSampleDataAt), Far(r.segment, uint16_t(used + 3)))
      << "the only stored sample follows the three used flags";
  EXPECT_EQ(r.Image()[used + 3], 7);
  EXPECT_EQ(r.pc().memory.Read16(pc::Linear(r.segment, records + 62)), 0);
  EXPECT_EQ(r.pc().memory.Read16(pc::Linear(r.segment, records + 64 + 62)), 0);
  EXPECT_NE(r.pc().memory.Read16(pc::Linear(r.segment, records + 128 + 62)), 0);
  EXPECT_EQ(r.kit().SamplesLoaded(), 1u);
  // Freeing a handle of 0 would fail and end the program.
  EXPECT_FALSE(r.Ends([&] { demo::ReleaseModule(*r.rig.d, r.module); }));
  EXPECT_EQ(r.kit().SamplesLoaded(), 0u);
}

TEST(MusicLoader, EntriesAndRowsAreReadAsPacked) {
  const std::vector<uint8_t> bytes = {0x65, 0x49, 0x2C, 0x40, 0x43, 0x0F, 0x06, 0x00, 0x00};
  auto read = [&](uint32_t a) { return bytes.at(a); };
  pc::sound::RowEntry e[32];
  int count = 0;
  EXPECT_EQ(pc::sound::ReadRow(read, 0, 8, e, count), 8u);
  ASSERT_EQ(count, 2);
  EXPECT_EQ(e[0].channel, 5);
  EXPECT_EQ(e[0].note, 36);  // octave 2, E
  EXPECT_EQ(e[0].instrument, 18);
  EXPECT_TRUE(e[0].hasCommand);
  EXPECT_EQ(e[0].command, 0xC);
  EXPECT_EQ(e[0].param, 0x40);
  EXPECT_EQ(e[1].channel, 3);
  EXPECT_EQ(e[1].note, 0);
  EXPECT_EQ(e[1].instrument, 0);
  EXPECT_EQ(e[1].command, 0xF);
  EXPECT_EQ(e[1].param, 6);
  // With an entry for each of two channels the row ends without its 0 byte; with three
  // channels the 0 byte ends it; a row holding nothing is the single 0.
  EXPECT_EQ(pc::sound::ReadRow(read, 0, 2, e, count), 7u);
  EXPECT_EQ(pc::sound::ReadRow(read, 0, 3, e, count), 8u);
  EXPECT_EQ(pc::sound::ReadRow(read, 7, 4, e, count), 8u);
  EXPECT_EQ(count, 0);
}

// A module whose rows run past the end of the file: a long order list puts the pattern
// near the end, and its rows of full entries never stop.
std::vector<uint8_t> RowsPastTheEnd() {
  tools::Module m = Small(32, {});
  m.orders.assign(20000, 0);
  std::vector<uint8_t> f = tools::WriteModule(m);
  const size_t rows = 105 + 20000 + 2;
  f.resize(demo::kModuleBytes, 0);
  for (size_t i = rows; i + 4 <= f.size(); i += 4) {
    f[i] = uint8_t(0x60 | ((i - rows) / 4 % 32));  // a pair and a command for channel c
    f[i + 1] = 0, f[i + 2] = 0x0F, f[i + 3] = 1;
  }
  return f;
}

TEST(MusicLoader, MalformedModulesEndWithTheKitsMessage) {
  const tools::Module good = [] {
    tools::Module m = Small(4, {Level(200)});
    m.patterns[0].rows[0] = {Note(0, kC2, 1)};
    return m;
  }();
  auto withEntry = [&](tools::Entry e) {
    tools::Module m = good;
    m.patterns[0].rows[5] = {e};
    return tools::WriteModule(m);
  };
  auto patched = [&](size_t at, std::vector<uint8_t> bytes) {
    std::vector<uint8_t> f = tools::WriteModule(good);
    for (size_t i = 0; i < bytes.size(); ++i) f[at + i] = bytes[i];
    return f;
  };
  const std::string file = "MIDAS Error: Invalid module file";
  const std::string instrument = "MIDAS Error: Invalid instrument in module";
  const std::string pattern = "MIDAS Error: Invalid pattern data in module";
  const size_t record = 105 + 1, rows = record + 64 + 2;
  const struct {
    const char* what;
    std::vector<uint8_t> file;
    std::string line;
  } cases[] = {
      {"order list past the file", patched(42, {0x30, 0x75}), file},
      {"instruments past the file", patched(44, {0x90, 0x01}), file},
      {"pattern past the file", patched(rows - 2, {0xFF, 0xFF}), file},
      {"sample past the file", patched(record + 49, {0xFF, 0xFF}), file},
      {"no channels", patched(48, {0, 0}), file},
      {"33 channels", patched(48, {33, 0}), file},
      {"no positions", patched(42, {0, 0}), file},
      {"a position naming a missing pattern", patched(105, {1}), file},
      {"a channel the module has not", withEntry(Note(4, kC2, 1)), pattern},
      {"the same channel twice in a row", patched(rows, {0x20, 0x40, 0x10, 0x20}), pattern},
      {"a flag byte with bit 7", patched(rows, {0xA0}), pattern},
      {"a note of octave 6", withEntry(Note(0, 0x60, 1)), pattern},
      {"semitone 12", withEntry(Note(0, 0x2C, 1)), pattern},
      {"a command above Fh", withEntry(Note(0, 0, 0, 0x10, 0)), pattern},
      {"rows past the end of the file", RowsPastTheEnd(), pattern},
      {"an instrument the module has not", withEntry(Note(0, kC2, 2)), instrument},
  };
  for (const auto& c : cases) {
    MusicRig r;
    r.Load(c.file);
    const auto end = r.Ends([&] { r.Prepare(); });
    ASSERT_TRUE(end) << c.what;
    EXPECT_EQ(end->code, 0) << c.what;
    EXPECT_TRUE(end->textMode) << c.what;
    EXPECT_EQ(end->lines, std::vector<std::string>{c.line}) << c.what;
    EXPECT_FALSE(r.kit().Initialised()) << c.what;
    EXPECT_TRUE(pc::sound::IsModuleError(r.kit().FailedWith()))
        << c.what << ": the host tells a refused module";
  }
  MusicRig r;
  r.Load(good);
  EXPECT_FALSE(r.Ends([&] { r.Prepare(); })) << "the unpatched module is fine";
}

// Sign changes of one side's sound in [from, from + frames).
int Crossings(const MusicRig& r, size_t from, size_t frames) {
  int n = 0;
  for (size_t f = from + 1; f < from + frames; ++f) n += (r.Left(f) >= 0) != (r.Left(f - 1) >= 0);
  return n;
}

TEST(MusicPlayer, PeriodsRunAgainstTheClockOfTheChannelCount) {
  // A two-byte square reads clock / period bytes per second: as many sign changes.
  const struct {
    int channels, finetune, period;
    uint32_t clock;
  } cases[] = {
      {4, 0, 428, 3546895}, {3, 0, 428, 3579364}, {8, 0, 428, 3579364},
      {4, 7, 407, 3546895}, {4, 8, 453, 3546895},
  };
  for (const auto& c : cases) {
    tools::Instrument square;
    square.sample = {255, 1};
    square.repeatOn = true;
    square.repeatEnd = 2;
    square.fineTune = uint8_t(c.finetune);
    tools::Module m = Small(c.channels, {square});
    m.patterns[0].rows[0] = {Note(0, kC2, 1)};
    MusicRig r;
    r.Load(m);
    const size_t start = r.Play();
    r.Run(1.2);
    EXPECT_EQ(r.Player().Clock(), c.clock);
    EXPECT_EQ(r.Player().Period(0), c.period) << c.channels << " channels, finetune " << c.finetune;
    EXPECT_NEAR(Crossings(r, start + 4410, 44100), double(c.clock) / c.period, 2.0)
        << c.channels << " channels, finetune " << c.finetune;
  }
}

TEST(MusicPlayer, PeriodsStayInsideTheirLimits) {
  const struct {
    uint16_t flags;
    int note, command, param, period;
  } cases[] = {
      {0, 0x3B, -1, 0, 113},                                      // B-3, the highest standard note
      {0, 0x5B, -1, 0, 113},                                      // octave 5's B without the flag
      {0x200, 0x5B, -1, 0, 28},       {0, 0x02, -1, 0, 856},      // octave 0's D
      {0x200, 0x02, -1, 0, 1525},     {0, 0x10, 0x2, 0xFF, 856},  // sliding down from C-1
      {0x200, 0x10, 0x2, 0xFF, 1712}, {0, 0x3B, 0x1, 0xFF, 113},  // sliding up from B-3
      {0x200, 0x3B, 0x1, 0xFF, 28},
  };
  for (const auto& c : cases) {
    tools::Module m = Small(4, {Level(200)});
    m.flags = c.flags;
    m.patterns[0].rows[0] = {Note(0, c.note, 1, c.command, c.param)};
    MusicRig r;
    r.Load(m);
    r.Play();
    r.Run(double(kRow - 10) / 44100);
    EXPECT_EQ(r.Player().Period(0), c.period) << std::hex << c.flags << " " << c.note << " " << c.command;
  }
}

TEST(MusicPlayer, FxxSetsSpeedOrTempoAndF00Nothing) {
  // Row 0 on the left carries the command; the note of row 1 on the right starts after
  // one row of the speed and tempo it set (a tick is rate * 5 / (2 * tempo) frames).
  const struct {
    int param;
    long frames;
  } cases[] = {
      {0x00, 6 * kTick},                                         // nothing: speed 6, tempo 125 from the start
      {0x01, 1 * kTick}, {0x03, 3 * kTick}, {0x20, 32 * kTick},  // 32: still a speed
      {0x21, 20045},                                             // 33: a tempo, 3340.9 frames a tick
      {0xFF, 2594},                                              // 255: 432.35 frames a tick
  };
  for (const auto& c : cases) {
    tools::Module m = Small(2, {Level(200)});
    m.patterns[0].rows[0] = {Note(0, kC2, 1, 0xF, c.param)};
    m.patterns[0].rows[1] = {Note(1, kC2, 1)};
    MusicRig r;
    r.Load(m);
    const size_t start = r.Play();
    r.Run(1.5);
    EXPECT_EQ(FirstSound(r, 0, false), long(start)) << "row 0 sounds from the first frame";
    EXPECT_EQ(FirstSound(r, 0, true) - long(start), c.frames) << "F" << std::hex << c.param;
  }
}

TEST(MusicPlayer, PanningStartsFromTheModuleAnd8xxMovesIt) {
  const struct {
    int8_t initial;
    int param;     // of 8xx, -1 none
    double right;  // right / (left + right)
  } cases[] = {
      {-64, -1, 0.0},   {64, -1, 1.0},    {0, -1, 0.5},      {32, -1, 0.75},   {64, 0x00, 0.0},
      {-64, 0x80, 1.0}, {-64, 0x40, 0.5}, {-64, 0x60, 0.75}, {-64, 0x81, 0.0},  // above 128: ignored
  };
  for (const auto& c : cases) {
    tools::Module m = Small(4, {Level(255)});
    m.panning[0] = c.initial;
    m.patterns[0].rows[0] = {Note(0, kC2, 1, c.param < 0 ? -1 : 0x8, c.param < 0 ? 0 : c.param)};
    MusicRig r;
    r.Load(m);
    const size_t start = r.Play();
    r.Run(0.1);
    const double left = r.Left(start + 2000), right = r.Right(start + 2000);
    ASSERT_GT(left + right, 0);
    EXPECT_NEAR(right / (left + right), c.right, 0.01) << int(c.initial) << " " << c.param;
  }
}

TEST(MusicPlayer, RowsWithAndWithoutTheirZeroByte) {
  // Row 0 has entries for both channels and no 0 byte; rows 1 and 3 one entry each; row
  // 2 none. Instrument 2 is louder, so the level shows when each entry was read.
  tools::Module m = Small(2, {Level(160), Level(224)});
  m.patterns[0].rows[0] = {Note(0, kC2, 1), Note(1, kC2, 1)};
  m.patterns[0].rows[1] = {Note(0, kC2, 2)};
  m.patterns[0].rows[3] = {Note(1, kC2, 2)};
  ASSERT_EQ(tools::PackRow(m.patterns[0].rows[0], 2).size(), 6u);
  MusicRig r;
  r.Load(m);
  const size_t start = r.Play();
  r.Run(1.0);
  auto mid = [&](int row) { return start + size_t(row) * kRow + kRow / 2; };
  EXPECT_GT(r.Left(mid(0)), 0);
  EXPECT_GT(r.Left(mid(1)), r.Left(mid(0)));
  EXPECT_EQ(r.Right(mid(2)), r.Right(mid(0)));
  EXPECT_GT(r.Right(mid(3)), r.Right(mid(2)));
  EXPECT_EQ(r.Right(mid(3)), r.Left(mid(1)));
}

TEST(MusicPlayer, AfterTheLastPositionTheFirstComesAgain) {
  // Two positions; each pattern breaks to the next position after its second row (D00),
  // the second after its third.
  tools::Module m = Small(4, {Level(160), Level(224)});
  m.patterns.resize(2);
  m.patterns[0].rows[0] = {Note(0, kC2, 1)};
  m.patterns[0].rows[1] = {Note(1, 0, 0, 0xD, 0x00)};
  m.patterns[1].rows[0] = {Note(0, kC2, 2)};
  m.patterns[1].rows[2] = {Note(1, 0, 0, 0xD, 0x00)};
  m.orders = {0, 1};
  MusicRig r;
  r.Load(m);
  const size_t start = r.Play();
  r.Run(1.0);
  auto level = [&](int row) { return r.Left(start + size_t(row) * kRow + kRow / 2); };
  const int16_t first = level(0), second = level(2);
  EXPECT_GT(second, first);
  EXPECT_EQ(level(1), first);
  EXPECT_EQ(level(4), second);
  EXPECT_EQ(level(5), first) << "position 0 again";
  EXPECT_EQ(level(7), second);
}

TEST(MusicPlayer, InstrumentFieldsShapeTheSound) {
  auto levelAt = [](tools::Instrument in, int command, int param, double seconds) {
    tools::Module m = Small(4, {in});
    m.patterns[0].rows[0] = {Note(0, kC2, 1, command, param)};
    MusicRig r;
    r.Load(m);
    const size_t start = r.Play();
    r.Run(seconds + 0.01);
    return r.Left(start + size_t(seconds * 44100));
  };
  const int16_t full = levelAt(Level(255, 64), -1, 0, 0.05);
  EXPECT_NEAR(levelAt(Level(255, 32), -1, 0, 0.05), full / 2, 2) << "DefaultVolume";
  EXPECT_EQ(levelAt(Level(255, 64), 0xC, 16, 0.05), full / 4) << "Cxx over the default";

  // 512 bytes, the first half high and the second low; C-2 reads 8287 bytes a second.
  tools::Instrument halves;
  halves.sample.assign(256, 230);
  halves.sample.resize(512, 60);
  EXPECT_GT(levelAt(halves, 0x9, 0x01, 0.002), 0) << "9xx does not skip into the sample";
  EXPECT_LT(levelAt(halves, -1, 0, 0.045), 0);
  EXPECT_EQ(levelAt(halves, -1, 0, 0.07), 0) << "a one-shot sample ends";
  halves.repeatOn = true;
  halves.repeatStart = 256;
  halves.repeatEnd = 512;
  EXPECT_LT(levelAt(halves, -1, 0, 0.5), 0) << "the loop repeats its own part";
  halves.repeatOn = false;
  EXPECT_EQ(levelAt(halves, -1, 0, 0.5), 0) << "RepeatOn 0 plays once";
}

}  // namespace

namespace {

TEST(MusicPlayer, CommandsActOnTheTicksOfTheirRow) {
  // Read the channel's state halfway through tick k after the start.
  struct Probe {
    int tick;
    int volume = -1, period = -1;
  };
  const int e2 = pc::sound::Player::NotePeriod(28, 0), g2 = pc::sound::Player::NotePeriod(31, 0);
  const struct {
    const char* what;
    int volume, command, param;
    std::vector<Probe> probes;
  } cases[] = {
      {"A02 slides down 2 a tick", 64, 0xA, 0x02, {{0, 64}, {1, 62}, {5, 54}, {6, 54}}},
      {"A30 slides up, no further than 64", 40, 0xA, 0x30, {{1, 43}, {5, 55}}},
      {"A50 stops at 64", 60, 0xA, 0x50, {{5, 64}}},
      {"EC2 cuts at tick 2", 64, 0xE, 0xC2, {{1, 64}, {2, 0}}},
      {"EA3 raises once", 32, 0xE, 0xA3, {{0, 35}, {5, 35}}},
      {"047 steps through the chord",
       64,
       0x0,
       0x47,
       {{0, -1, 428}, {1, -1, e2}, {2, -1, g2}, {3, -1, 428}, {6, -1, 428}}},
      {"1xx slides up", 64, 0x1, 0x10, {{0, -1, 428}, {1, -1, 412}, {5, -1, 348}}},
      {"E13 raises once", 64, 0xE, 0x13, {{0, -1, 425}, {5, -1, 425}}},
  };
  for (const auto& c : cases) {
    tools::Module m = Small(4, {Level(200, uint8_t(c.volume))});
    m.patterns[0].rows[0] = {Note(0, kC2, 1, c.command, c.param)};
    MusicRig r;
    r.Load(m);
    r.Play();
    double at = 0;
    for (const Probe& p : c.probes) {
      const double to = (p.tick * kTick + kTick / 2) / 44100.0;
      r.Run(to - at);
      at = to;
      if (p.volume >= 0) { EXPECT_EQ(r.Player().Volume(0), p.volume) << c.what << ", tick " << p.tick; }
      if (p.period >= 0) { EXPECT_EQ(r.Player().Period(0), p.period) << c.what << ", tick " << p.tick; }
    }
  }
}

TEST(MusicPlayer, CommandsThatMoveTimeAndPlace) {
  // The left channel plays a quiet level, then a loud one; the row at which each is heard
  // shows where the player went.
  const struct {
    const char* what;
    std::vector<std::pair<int, tools::Row>> rows;  // row of pattern 0 or (64 + row) of pattern 1
    std::vector<std::pair<int, int>> heard;        // row time, instrument (1 quiet, 2 loud)
    long onset;                                    // frames to the first sound, or -1
  } cases[] = {
      {"ED3 starts the note at tick 3", {{0, {Note(0, kC2, 1, 0xE, 0xD3)}}}, {}, 3 * kTick},
      {"EE1 plays its row twice over",
       {{0, {Note(0, kC2, 1, 0xE, 0xE1)}}, {1, {Note(0, kC2, 2)}}},
       {{1, 1}, {2, 2}},
       -1},
      {"E60 and E61 repeat rows 0 and 1 once",
       {{0, {Note(0, kC2, 1, 0xE, 0x60)}}, {1, {Note(0, kC2, 2, 0xE, 0x61)}}, {3, {Note(1, kC2, 1)}}},
       {{1, 2}, {2, 1}, {3, 2}, {4, 2}},
       -1},
      {"B01 goes on at position 1",
       {{0, {Note(0, kC2, 1, 0xB, 0x01)}}, {64, {Note(0, kC2, 2)}}},
       {{0, 1}, {1, 2}},
       -1},
      {"D05 goes on at row 5 of the next position",
       {{0, {Note(0, kC2, 1, 0xD, 0x05)}}, {64 + 4, {Note(0, kC2, 1)}}, {64 + 5, {Note(0, kC2, 2)}}},
       {{0, 1}, {1, 2}},
       -1},
      {"3xx glides on the sample that plays, without starting another",
       {{0, {Note(0, kC2, 1)}}, {1, {Note(0, 0x30, 2, 0x3, 0x10)}}},
       {{1, 1}, {3, 1}},
       -1},
  };
  for (const auto& c : cases) {
    tools::Module m = Small(4, {Level(160), Level(224)});
    m.patterns.resize(2);
    m.orders = {0, 1};
    for (const auto& [row, entries] : c.rows) m.patterns[size_t(row / 64)].rows[size_t(row % 64)] = entries;
    MusicRig r;
    r.Load(m);
    const size_t start = r.Play();
    r.Run(1.0);
    if (c.onset >= 0) { EXPECT_EQ(FirstSound(r, 0, false) - long(start), c.onset) << c.what; }
    for (const auto& [row, instrument] : c.heard) {
      const int16_t level = r.Left(start + size_t(row) * kRow + kRow / 2);
      EXPECT_EQ(level > 8000, instrument == 2) << c.what << ", row " << row << ": " << level;
    }
  }
}

}  // namespace
