// SPDX-License-Identifier: MIT
// The sound kit's operations: their messages and failure paths, the memory blocks, the
// sample handles, the output it opens and closes, and that nothing of it outlives the
// program however the program ends.
#include <gtest/gtest.h>

#include <memory>

#include "pc/sound/Errors.h"
#include "tests/MusicSupport.h"

namespace {

using namespace music_test;
using Op = pc::sound::SoundKit::Op;

// The smallest tune that makes a sound: one instrument and a single note in the very first row, so
// any sound found later can only come from that note. Tests that need the music to go wrong or
// stop start from this module.
tools::Module Tune() {
  tools::Module m = Small(4, {Level(220)});
  m.patterns[0].rows[0] = {Note(0, 0x20, 1)};
  return m;
}

TEST(SoundKit, MessagesAreTheKitsOwn) {
  const struct {
    int code;
    const char* text;
  } cases[] = {
      {0, "OK"},
      {2, "Out of conventional memory"},
      {4, "Invalid conventional memory block"},
      {12, "Out of instrument handles"},
      {15, "Invalid module file"},
      {16, "Invalid instrument in module"},
      {17, "Invalid pattern data in module"},
      {20, "Sound Device channels not open"},
      {21, "Sound Device hardware failure"},
      {32, "Unable to lock Virtual DMA buffer"},
      {37, "Out of system resources"},
      {38, "Undefined error"},
      {-1, "Undefined error"},
  };
  // The last two rows pin the edges of the table: 38 and the negative -1 both have to give the
  // fallback text rather than read outside the messages.
  for (const auto& c : cases) EXPECT_STREQ(pc::sound::ErrorMessage(c.code), c.text) << c.code;
}

// Each row arms one failure and then runs the same whole sequence, from the menu to the close. The
// operations before the armed one must succeed, and the program has to end at the armed one. A
// failure in Op::Close has its own FATAL wording, because nothing is left to close after it.
TEST(SoundKit, EveryFailureEndsWithItsLineInTextModeAndExitCodeZero) {
  const struct {
    Op op;
    int code;
    const char* line;
  } cases[] = {
      {Op::Menu, 2, "MIDAS Error: Out of conventional memory"},
      {Op::Init, 21, "MIDAS Error: Sound Device hardware failure"},
      {Op::Alloc, 2, "MIDAS Error: Out of conventional memory"},
      {Op::LoadSample, 12, "MIDAS Error: Out of instrument handles"},
      {Op::Play, 20, "MIDAS Error: Sound Device channels not open"},
      {Op::Stop, 20, "MIDAS Error: Sound Device channels not open"},
      {Op::Free, 4, "MIDAS Error: Invalid conventional memory block"},
      {Op::FreeSample, 19, "MIDAS Error: Invalid instrument handle"},
      {Op::Close, 37, "FATAL MIDAS uninitialization failure: Out of system resources"},
  };
  pc::Config config;
  config.sound = pc::SoundChoice::None;
  for (const auto& c : cases) {
    MusicRig r(config);
    r.Load(Tune());
    // Graphics mode is set first so that the textMode check below means something: the failure
    // path itself has to bring the text screen back.
    r.rig.machine->bios.SetMode(0x13);
    r.kit().FailNext(c.op, c.code);
    const auto end = r.Ends([&] {
      r.kit().SoundSetupMenu();
      r.Play();
      r.Run(0.2);
      r.kit().SoundStop(r.module);
      demo::ReleaseModule(*r.rig.d, r.module);
      r.kit().SoundClose();
    });
    ASSERT_TRUE(end) << c.line;
    EXPECT_EQ(end->code, 0) << c.line;
    EXPECT_TRUE(end->textMode) << c.line;
    // The whole list is compared, so a second message, for example from the clean-up, would fail
    // the row too.
    EXPECT_EQ(end->lines, std::vector<std::string>{c.line});
    EXPECT_EQ(r.kit().FailedWith(), c.code) << c.line;
    EXPECT_FALSE(pc::sound::IsModuleError(c.code)) << c.line << ": not the module's fault";
    EXPECT_FALSE(r.kit().Initialised());
    EXPECT_FALSE(r.kit().Playing());
    EXPECT_EQ(r.kit().SamplesLoaded(), 0u);
    // The search for sound begins kStopGlideFrames after the end, because the output glides to
    // silence instead of being cut. FirstSound gives -1 when it finds nothing.
    const size_t end_ = r.Frames();
    r.Run(0.1);
    EXPECT_EQ(FirstSound(r, end_ + kStopGlideFrames, false), -1)
        << c.line << ": the card is silent afterwards";
  }
  // A failure whose SoundFail cannot close the kit either: only the fatal line.
  MusicRig r;
  r.Load(Tune());
  // Both failures are armed together. Play fails with 20, the close that follows fails with 3, and
  // the text for 3 replaces the "channels not open" line instead of joining it.
  r.kit().FailNext(Op::Play, 20);
  r.kit().FailNext(Op::Close, 3);
  const auto end = r.Ends([&] { r.Play(); });
  ASSERT_TRUE(end);
  EXPECT_EQ(end->code, 0);
  EXPECT_EQ(end->lines, std::vector<std::string>{
                            "FATAL MIDAS uninitialization failure: Conventional memory heap corrupted"});
}

TEST(SoundKit, APatternTableTooBigForTheHeapIsOutOfMemory) {
  tools::Module m = Tune();
  m.patterns.resize(300);  // 1,200 bytes of pattern starts
  pc::Config config;
  // 22 KB is 22,528 bytes. Less the module's 22,016 that leaves 512, too few for 300 pattern
  // starts of 4 bytes each, so it is preparing the module that fails, not loading it.
  config.heapKB = 22;  // the module's 22,016 bytes and 512 more
  MusicRig r(config);
  r.Load(m);
  const auto end = r.Ends([&] { r.Prepare(); });
  ASSERT_TRUE(end);
  EXPECT_EQ(end->lines, std::vector<std::string>{"MIDAS Error: Out of conventional memory"});
}

TEST(SoundKit, BlocksCarryTheirSizeInAHeader) {
  pc::Config config;
  config.heapKB = 64;  // the module's buffer leaves 43,520 bytes
  MusicRig r(config);
  pc::sound::SoundKit& kit = r.kit();
  pc::FarPtr block;
  ASSERT_EQ(kit.SoundAlloc(100, &block), 0);
  // The caller's pointer lies just past a four-byte header at offset 0 of the block's segment. The
  // header holds the size asked for, 100, without its own four bytes.
  EXPECT_EQ(block.offset, 4);
  EXPECT_EQ(r.pc().memory.Read32(pc::Linear(block.segment, 0)), 100u);
  // The two sizes sit on either side of the limit. 0xFFF6 is refused as an invalid block (4)
  // whatever is free; one byte less passes that check and then fails for lack of memory (2), as
  // 65,525 bytes do not fit in 43,520.
  EXPECT_EQ(kit.SoundAlloc(0xFFF6, &block), 4);
  EXPECT_EQ(kit.SoundAlloc(0xFFF5, &block), 2) << "no free block that large";
  EXPECT_EQ(kit.SoundFree(pc::FarPtr{}), 4);
  pc::FarPtr other;
  ASSERT_EQ(kit.SoundAlloc(10, &other), 0);
  EXPECT_EQ(kit.SoundFree(other), 0);
  EXPECT_EQ(kit.SoundFree(other), 4) << "freed twice";
}

TEST(SoundKit, HandlesAreNeverZeroAndSamplesPlayWhereTheyLie) {
  MusicRig r;
  r.Load(Tune());
  r.Prepare();
  pc::sound::SoundKit& kit = r.kit();
  uint16_t a = 0, b = 0, c = 0;
  const pc::FarPtr bytes{r.segment, 0};
  ASSERT_EQ(kit.DeviceLoadSample(bytes, 1, 16, 0, 16, 64, 1, 1, &a), 0);
  ASSERT_EQ(kit.DeviceLoadSample(bytes, 1, 16, 0, 16, 64, 1, 1, &b), 0);
  EXPECT_NE(a, 0);
  EXPECT_NE(b, 0);
  EXPECT_NE(a, b);
  // Freeing the first handle before the third load gives the kit a chance to reuse it. Whatever it
  // hands out then must still not be 0, which DeviceFreeSample refuses with 19.
  EXPECT_EQ(kit.DeviceFreeSample(a), 0);
  ASSERT_EQ(kit.DeviceLoadSample(bytes, 1, 16, 0, 16, 64, 1, 1, &c), 0);
  EXPECT_NE(c, 0);
  EXPECT_EQ(kit.DeviceFreeSample(0), 19);
  EXPECT_EQ(kit.DeviceLoadSample(bytes, 2, 16, 0, 16, 64, 1, 1, &c), 22) << "only 8-bit samples";

  // The module's sample was registered with copy flag 0: bytes changed in the buffer
  // after preparation are what plays.
  const uint32_t record = 105 + 1;
  // Instrument records follow the 105-byte header and the order list, here one byte long, so the
  // first record is at 106. Its field at 45 holds a far pointer once prepared; the mask keeps the
  // low word, the offset within the module's segment.
  const uint32_t data = r.pc().memory.Read32(pc::Linear(r.segment, record + 45)) & 0xFFFF;
  // Samples are unsigned with their middle at 128. The tune's level of 220 would play above zero,
  // while 40 plays below it, so the sign alone tells old bytes from new.
  std::fill(r.Image() + data, r.Image() + data + 64, uint8_t(40));
  const size_t start = r.Frames();
  r.kit().SoundPlay(r.module, 0);
  EXPECT_EQ(r.pc().cpu.Base(pc::SegReg::GS), pc::sound::SoundKit::kDataSegment * 16u)
      << "starting the music leaves the kit's segment in GS";
  r.Run(0.05);
  EXPECT_LT(r.Left(start + 1000), 0) << "the level of the bytes as they are now";
}

// A host that keeps track of the real output the kit opens.
class OutputHost : public testing_support::TestHost {
 public:
  // The name is noted before the answer is given, so a refused attempt is listed in opened as
  // well.
  bool OpenAudioOutput(const std::string& name) override {
    opened.push_back(name);
    return !refuse;
  }
  void CloseAudioOutput() override { ++closed; }
  std::vector<std::string> opened;
  int closed = 0;
  bool refuse = false;
};

TEST(SoundKit, TheChosenOutputIsOpenExactlyWhileTheKitIs) {
  pc::Config config;
  config.audioOutputs = {"Speakers", "Headphones"};
  config.sound = pc::SoundChoice::None;
  for (const bool closeFirst : {true, false}) {
    OutputHost host;
    // The machine is on the heap so that the test can destroy it while the host, declared before
    // it, is still there to be asked.
    auto machine = std::make_unique<pc::Machine>(config, host);
    machine->sound.Settings().device = 1;
    machine->sound.SoundInit();
    EXPECT_EQ(host.opened, std::vector<std::string>{"Headphones"});
    EXPECT_EQ(host.closed, 0);
    if (closeFirst) {
      machine->sound.SoundClose();
      EXPECT_EQ(host.closed, 1);
    }
    machine.reset();  // the program has ended, however it did
    // One close is expected on both paths: after an explicit SoundClose the machine's destruction
    // must not close the output again, and without one it must.
    EXPECT_EQ(host.closed, 1) << (closeFirst ? "closed once" : "closed when the program ends");
  }
  OutputHost host;
  pc::Machine machine(config, host);
  demo::Demo d(machine);
  host.refuse = true;
  machine.sound.Settings().device = 0;
  try {
    machine.sound.SoundInit();
    FAIL() << "an output that cannot be opened ends the program";
  } catch (const pc::Exit& e) { EXPECT_EQ(e.code, 0); }
  EXPECT_EQ(machine.bios.ScreenLines().at(0), "MIDAS Error: Sound Device hardware failure");
  EXPECT_EQ(host.closed, 0) << "it was never open";
}

TEST(SoundKit, ThePlayerStopsWithTheMachine) {
  // The music plays on until whatever ends the program takes the machine down; then
  // nothing is left to call the card.
  MusicRig r;
  r.Load(Tune());
  r.Play();
  r.Run(0.1);
  EXPECT_TRUE(r.kit().Playing());
  // Shutdown is called without SoundStop or SoundClose before it, so it has to stop the player and
  // close the kit by itself.
  r.kit().Shutdown();
  EXPECT_FALSE(r.kit().Playing());
  EXPECT_FALSE(r.kit().Initialised());
  const size_t after = r.Frames();
  r.Run(0.1);
  EXPECT_EQ(FirstSound(r, after + kStopGlideFrames, false), -1);
}

TEST(SoundKit, SoundStopSilencesTheMusic) {
  MusicRig r;
  r.Load(Tune());
  const size_t start = r.Play();
  r.Run(0.5);
  EXPECT_EQ(FirstSound(r, 0, false), long(start));
  r.kit().SoundStop(r.module);
  const size_t stop = r.Frames();
  r.Run(0.2);
  // 100 frames at 44,100 a second are about 2.3 ms, just past the fade.
  EXPECT_EQ(FirstSound(r, stop + 100, false), -1) << "silent once the last 2 ms have faded";
}

}  // namespace

namespace {

// One note starts on channel 0 in row 0 and another on channel 1 a row later. In stereo the right
// side therefore stays silent for a row, and in mono it sounds at once, which is how the mode is
// told from the output.
TEST(SoundKit, TheMixingRateAndOutputModeShapeWhatTheCardPlays) {
  const struct {
    int rate;
    bool sixteenBit, stereo;
  } cases[] = {{44100, true, true},
               {22050, true, true},
               {11025, true, false},
               {44100, false, true},
               {48000, false, false}};
  for (const auto& c : cases) {
    tools::Module m = Small(2, {Level(201), Level(171)});  // levels between steps of 256
    m.patterns[0].rows[0] = {Note(0, 0x20, 1)};
    m.patterns[0].rows[1] = {Note(1, 0x20, 2)};
    MusicRig r;
    r.kit().Settings().mixRate = c.rate;
    r.kit().Settings().sixteenBit = c.sixteenBit;
    r.kit().Settings().stereo = c.stereo;
    r.Load(m);
    const size_t start = r.Play();
    r.Run(0.3);
    // Row 1 comes a row later at any rate: the player's ticks are in the card's own frames.
    const long right = FirstSound(r, 0, true) - long(start);
    if (c.stereo) {
      // (8-bit steps hide the first frames of the 2 ms fade-in)
      EXPECT_NEAR(right, kRow, 44100.0 / c.rate + 1 + (c.sixteenBit ? 0 : 8)) << c.rate;
    } else {
      EXPECT_LT(right, kRow / 2) << c.rate << ": the left channel is heard on the right";
    }
    bool even = true, steps = true;
    // Checking starts well into the second note, when both channels sound and the fade-in is over.
    // Both flags start true and one differing frame clears them for good.
    for (size_t f = start + kRow + 1000; f < r.Frames(); ++f) {
      even &= r.Left(f) == r.Right(f);
      steps &= r.Left(f) % 256 == 0;
    }
    EXPECT_EQ(even, !c.stereo) << c.rate;
    // Only at 44,100 Hz does each mixed frame match one counted frame, so only there are the
    // card's own steps looked for. One 8-bit step is 256 on the 16-bit scale.
    if (c.rate == 44100) { EXPECT_EQ(steps, !c.sixteenBit) << "8-bit output moves in steps of 256"; }
  }
}

}  // namespace
