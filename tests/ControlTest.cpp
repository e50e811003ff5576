// SPDX-License-Identifier: MIT
// Demo control and its primitives: the start-up check and refusal screen, the palette and
// retrace primitives, the keyboard capture, XMS blocks and flat memory.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "control/MainSequence.h"
#include "control/SystemCheck.h"
#include "data/Assets.h"
#include "state/Keyboard.h"
#include "tests/Support.h"
#include "video/Palette.h"
#include "xmem/Flat.h"

namespace {

using testing_support::Rig;

// `largestKB` goes into the configuration as given, 0 included. Only the split-memory case below
// sets it, to show that 4096 KB free passes even when the largest single block is 1024 KB.
pc::Config Machine(pc::CpuType cpu, bool manager, bool xms, uint16_t version, uint32_t freeKB,
                   uint32_t largestKB = 0) {
  pc::Config c;
  c.cpu = cpu;
  c.memoryManager = manager;
  c.xms.present = xms;
  c.xms.version = version;
  c.xms.freeKB = freeKB;
  c.xms.largestKB = largestKB;
  return c;
}

TEST(ControlSystemCheck, ResultsFollowTheMachine) {
  using pc::CpuType;
  // The rows pin the order of the check. The processor (1) and the memory manager (2) are refused
  // before flat mode is entered, so both flags are false. A missing driver (3) is noticed after
  // flat mode but before any driver call, and too little memory (4) only once the driver has been
  // asked. The limit is inclusive: 4096 KB passes and 4095 KB does not.
  const struct {
    const char* name;
    pc::Config config;
    uint8_t result;
    bool flat;       // flat real mode entered
    bool xmsCalled;  // any driver call was made
  } cases[] = {
      {"386, XMS 3.00, 8 MB", Machine(CpuType::i386, false, true, 0x0300, 8192), 0, true, true},
      {"exactly 4096 KB", Machine(CpuType::i386, false, true, 0x0300, 4096), 0, true, true},
      {"4095 KB", Machine(CpuType::i386, false, true, 0x0300, 4095), 4, true, true},
      {"split memory", Machine(CpuType::i386, false, true, 0x0300, 4096, 1024), 0, true, true},
      {"XMS 1.00 goes on", Machine(CpuType::i386, false, true, 0x0100, 8192), 0, true, true},
      {"memory manager", Machine(CpuType::i386, true, true, 0x0300, 8192), 2, false, false},
      {"no XMS", Machine(CpuType::i386, false, false, 0x0300, 8192), 3, true, false},
      {"286", Machine(CpuType::i286, false, true, 0x0300, 8192), 1, false, false},
      {"8086", Machine(CpuType::i8086, false, true, 0x0300, 8192), 1, false, false},
  };
  for (const auto& c : cases) {
    Rig rig(c.config);
    EXPECT_EQ(demo::SystemCheck(*rig.d, demo::kMinimumXmsKB), c.result) << c.name;
    pc::Cpu& cpu = rig.machine->cpu;
    // Flat mode shows as a 4 GB limit left in GS. The processor type is tested as well, so a
    // machine below a 386 counts as not flat whatever its limit reads.
    EXPECT_EQ(cpu.type == pc::CpuType::i386 && cpu.Limit(pc::SegReg::GS) == 0xFFFFFFFFu, c.flat) << c.name;
    EXPECT_EQ(!rig.machine->xms.Calls().empty(), c.xmsCalled) << c.name;
    if (c.flat) {
      // The descriptor-table register was loaded from the image: limit 16, based at the table.
      EXPECT_EQ(cpu.GdtLimit(), 16) << c.name;
      // Sixteen bytes are two eight-byte descriptors. Reading them through the register's own base
      // checks the address and the table's contents together.
      EXPECT_EQ(std::memcmp(rig.machine->memory.Span(cpu.GdtBase(), 16), demo::FlatDescriptorTable, 16), 0)
          << c.name;
    }
    // Only these two results come from a run that reached the driver, so only here is the entry
    // point expected to be stored. Result 3 also enters flat mode but stops before that.
    if (c.result == 0 || c.result == 4) {
      EXPECT_EQ(cpu.Base(demo::kFlatSeg), 0u) << c.name;
      EXPECT_EQ(rig.d->XmsEntry, pc::Xms::kEntry) << c.name;
      EXPECT_EQ(cpu.Limit(pc::SegReg::DS), 0xFFFFFFFFu) << c.name;
      // DS keeps its real-mode base, segment times 16, while its limit grows to 4 GB. Ordinary
      // data addresses therefore still work after the switch.
      EXPECT_EQ(cpu.Base(pc::SegReg::DS), demo::ProgramDataSeg * 16u) << c.name;
      EXPECT_TRUE(cpu.InterruptsEnabled()) << c.name;
    }
  }
}

TEST(ControlSystemCheck, TheRefusalScreenNamesTheReasonAndEndsWithCodeOne) {
  for (uint8_t code = 1; code <= 4; ++code) {
    // Each code needs its own rig, because the refusal ends the program by throwing `pc::Exit` and
    // the rows are read from the top of the screen. Starting `exitCode` at -1 makes a return
    // without the throw fail.
    Rig rig;
    int exitCode = -1;
    try {
      demo::RefusalScreen(*rig.d, code);
    } catch (const pc::Exit& e) { exitCode = e.code; }
    EXPECT_EQ(exitCode, 1);
    const std::vector<std::string> lines = rig.machine->bios.ScreenLines();
    // Code 0 means the machine passed and has no text, so reason 1 sits at index 0.
    EXPECT_EQ(lines[0], data::RefusalReasons[code - 1]);
    EXPECT_EQ(lines[1], "");
    EXPECT_EQ(lines[2], " You stupid ass !!!!!!! Don't ever do that again !!!... And remember :");
    EXPECT_EQ(lines[3], " If you ever have a sexsual, mental or (to much)money problem..");
    for (int i = 0; i < 4; ++i) {
      EXPECT_EQ(lines[4 + i], data::ContactLines[i]);
      EXPECT_LE(std::string(data::ContactLines[i]).size(), 80u) << "one screen row each";
    }
    EXPECT_EQ(lines[8], "");
    // The console's own colours: light grey on black.
    EXPECT_EQ(rig.machine->memory.Read8(pc::kTextMemory + 3), 0x07);
  }
}

TEST(ControlSystemCheck, TheQuotedTextsHaveTheirLengths) {
  EXPECT_EQ(std::string(data::WarningText).size(), 80u);
  // Column 23 is also where the end-to-end test of the warning screen looks for the white ink of
  // the W, so moving the text breaks both tests.
  EXPECT_EQ(std::string(data::WarningText).substr(23, 36), "WARNING : SOME LAMERS *DO* USE DRUGS");
  EXPECT_EQ(std::string(data::ClosingLine1).size(), 76u);
  EXPECT_EQ(std::string(data::ClosingLine2).size(), 76u);
  EXPECT_EQ(std::string(data::ClosingLine2).substr(23, 26), "May Uncle Fosk be with you");
}

TEST(ControlPalette, FadeToBlackStepsEachComponentByFourOverSixteenFrames) {
  Rig rig;
  pc::Machine& m = *rig.machine;
  rig.host.keepFrames = true;
  demo::SetColor(*rig.d, 7, 63, 62, 1);  // text colour 7's DAC entry
  // The full-block character fills its cell with the foreground colour, so the pixel sampled below
  // shows DAC entry 7 and no background.
  m.bios.WriteText("\xDB", 0x07);
  // Waiting here puts the start of the fade on a frame boundary and keeps the set-up out of the
  // frame count.
  demo::WaitRetrace(*rig.d);
  const size_t before = rig.host.frames.size();
  demo::FadeToBlack(*rig.d);
  EXPECT_EQ(rig.d->StepCounter, 15);
  ASSERT_EQ(rig.host.frames.size() - before, 16u);
  for (int k = 0; k < 16; ++k) {
    // Each frame shows the DAC as written after the k-th retrace; read the cell's pixel.
    const pc::ScanOut& f = rig.host.frames[before + k];
    const uint8_t* px = &f.rgb[(2 * f.width + 2) * 3];
    // Widens a 6-bit DAC value to 8 bits by repeating its top bits at the bottom: 63 gives 252 | 3
    // = 255, and 7 gives 28.
    auto expand = [](int v) { return (v << 2) | (v >> 4); };
    // The first write changes nothing, so frames 0 and 1 both show 63. Frame 2 shows 59, and frame
    // 15 shows 63 - 4 * 14 = 7.
    const int step = k == 0 ? 0 : k - 1;  // the first frame still has the old palette
    EXPECT_EQ(px[0], expand(63 - 4 * step)) << k;
    EXPECT_EQ(px[1], expand(62 - 4 * step)) << k;
    // A component below 4 stays as it is; subtracting 4 from 1 would wrap to a bright value.
    EXPECT_EQ(px[2], expand(1)) << k;
  }
  demo::WaitRetrace(*rig.d);
  // Entry 7 starts at byte 21. The last write has taken off 4 * 15 = 60, leaving 3, 2 and the
  // untouched 1, so the text ends almost black and not at zero.
  EXPECT_EQ(m.vga.dac[21], 3);
  EXPECT_EQ(m.vga.dac[22], 2);
  EXPECT_EQ(m.vga.dac[23], 1);
}

TEST(ControlPalette, WaitRetraceEndsAtTheEndOfARetrace) {
  Rig rig;
  pc::Machine& m = *rig.machine;
  demo::WaitRetrace(*rig.d);
  const pc::Time first = m.Now();
  EXPECT_FALSE(m.vga.InRetrace(m.Now()));
  demo::WaitFrames(*rig.d, 41);
  // Every wait ends at the same point of the frame, so 41 waits take exactly 41 frame times with
  // no drift.
  EXPECT_EQ(m.Now() - first, 41 * m.vga.Timing().FramePs());
  // Called inside a retrace it returns at that retrace's end.
  m.RunUntil(m.vga.NextRetraceStart() + 1000);
  ASSERT_TRUE(m.vga.InRetrace(m.Now()));
  const pc::Time end = m.vga.NextRetraceEdge(m.Now());
  demo::WaitRetrace(*rig.d);
  EXPECT_EQ(m.Now(), end);
}

TEST(ControlPalette, IdiomsStepBytesAndNeverSendTheSpareByte) {
  Rig rig;
  demo::Demo& d = *rig.d;
  pc::Machine& m = *rig.machine;
  std::vector<uint8_t> eight(768, 255);
  eight[3] = 3;
  demo::SetPalette(d, eight.data());
  // Eight-bit components lose their two low bits on the way to the DAC: 255 becomes 63 and 3
  // becomes 0.
  EXPECT_EQ(m.vga.dac[0], 63);
  EXPECT_EQ(m.vga.dac[3], 0);

  std::fill(std::begin(d.WorkPalette), std::end(d.WorkPalette), 10);
  std::fill(std::begin(d.TargetPalette), std::end(d.TargetPalette), 20);
  d.WorkPalette[100] = 30;  // above its target: left alone
  // Entry 16 begins at byte 16 * 3 = 48, so byte 10 is skipped even though it is below its target,
  // and byte 48 is the first to step.
  d.WorkPalette[10] = 0;    // below entry 16: not faded with first = 16
  demo::FadeInStep(d, 16);
  EXPECT_EQ(d.WorkPalette[100], 30);
  EXPECT_EQ(d.WorkPalette[10], 0);
  EXPECT_EQ(d.WorkPalette[48], 11);
  EXPECT_EQ(d.WorkPalette[768], 11) << "the spare byte steps too";
  d.WorkPalette[200] = 0;
  demo::FadeOutStep(d);
  // Zero must stay zero, since an unsigned step down would wrap to 255.
  EXPECT_EQ(d.WorkPalette[200], 0);
  EXPECT_EQ(d.WorkPalette[768], 10);
  // WritePalette sends 768 bytes from entry 0: the write index wraps to entry 0 exactly.
  m.vga.dac[0] = 55;
  d.WorkPalette[0] = 1;
  // Three distinct values tell the outcomes apart: 55 would mean nothing was written, 42 one byte
  // too many, and 1 exactly 768 bytes.
  d.WorkPalette[768] = 42;
  demo::WritePalette(d, 0);
  EXPECT_EQ(m.vga.dac[0], 1) << "byte 768 would have landed on entry 0";
  demo::FlashWhite(d);
  EXPECT_EQ(m.vga.dac[0], 0);
}

TEST(ControlKeyboard, TheHookTakesEveryByteAndTheBiosBufferSeesNone) {
  Rig rig;
  demo::Demo& d = *rig.d;
  pc::Machine& m = *rig.machine;
  rig.Key(1, {0x1E, 0x9E});  // before the hook: into the BIOS buffer
  // Time counts picoseconds, so this runs to 2 ms. The later runs likewise stop after each key has
  // been delivered and before the next.
  m.RunUntil(pc::Time(2) * 1'000'000'000);
  EXPECT_EQ(d.LastScanCode, 0);
  demo::HookKeyboard(d);
  rig.Key(3, {0xE0, 0x4B});  // grey left arrow: LastScanCode ends on the make code
  m.RunUntil(pc::Time(4) * 1'000'000'000);
  EXPECT_EQ(d.LastScanCode, 0x4B);
  EXPECT_FALSE(m.KeyboardInService()) << "the hook acknowledges the interrupt";
  rig.Key(5, {0x01, 0x81});  // a quick Esc tap: the break code replaces the make code
  m.RunUntil(pc::Time(6) * 1'000'000'000);
  EXPECT_EQ(d.LastScanCode, 0x81);
  EXPECT_EQ(demo::PortScanCode(d), 0x81);
  demo::UnhookKeyboard(d);
  // A break code is the make code with the top bit set, and the BIOS buffers only the press, so
  // two bytes leave one key.
  EXPECT_EQ(m.bios.KeysBuffered(), 1) << "only the key from before the hook";
  rig.Key(7, {0x30, 0xB0});
  m.RunUntil(pc::Time(8) * 1'000'000'000);
  EXPECT_EQ(m.bios.KeysBuffered(), 2);
  EXPECT_EQ(d.LastScanCode, 0x81) << "after removal LastScanCode keeps its value";
  EXPECT_TRUE(demo::KeyWaiting(d));
  EXPECT_EQ(m.bios.KeysBuffered(), 2) << "KeyWaiting takes nothing";
}

TEST(ControlFlatMemory, CopyAndFillTouchExactlyTheirRange) {
  Rig rig;
  rig.Prepare();
  demo::Demo& d = *rig.d;
  pc::Memory& mem = rig.machine->memory;
  EXPECT_EQ(demo::SegToLinear(0xA000), 0xA0000u);
  EXPECT_EQ(demo::SegToLinear(0), 0u);
  // The highest segment needs 20 bits, so the shift has to be done in more than 16.
  EXPECT_EQ(demo::SegToLinear(0xFFFF), 0xFFFF0u);
  uint16_t handle = 0;
  uint32_t a = 0;
  demo::XmsAlloc(d, 64, handle, a);
  ASSERT_NE(handle, demo::kNoBlock);
  // Multiplying by 7 gives neighbouring bytes different values, so a copy shifted by one byte is
  // caught.
  for (uint32_t i = 0; i < 65536; ++i) mem.Write8(a + i, uint8_t(i * 7));
  const uint32_t screen = demo::SegToLinear(0xA000);
  demo::FlatFill(d, screen, 65536, 0xEE);
  // Seven is no multiple of four, which catches a copy rounded to whole doublewords; the 0xEE laid
  // down before it shows the first byte past the end.
  demo::FlatCopy(d, a, screen, 7);
  for (uint32_t i = 0; i < 7; ++i) EXPECT_EQ(mem.Read8(screen + i), uint8_t(i * 7));
  EXPECT_EQ(mem.Read8(screen + 7), 0xEE);
  demo::FlatCopy(d, a, screen, 64000);
  EXPECT_EQ(mem.Read8(screen + 63999), uint8_t(63999 * 7));
  EXPECT_EQ(mem.Read8(screen + 64000), 0xEE);
  demo::FlatFill(d, a, 64000, 0);
  EXPECT_EQ(mem.Read8(a + 63999), 0);
  EXPECT_EQ(mem.Read8(a + 64000), uint8_t(64000 * 7));
  demo::FlatFill(d, a, 65535, 9);
  EXPECT_EQ(mem.Read8(a + 65534), 9);
  EXPECT_EQ(mem.Read8(a + 65535), uint8_t(65535 * 7));
  // A length of zero must do nothing. The first byte still holds the 9 of the fill before, where a
  // count that wrapped would have left 1.
  demo::FlatFill(d, a, 0, 1);
  demo::FlatCopy(d, a, screen, 0);
  EXPECT_EQ(mem.Read8(a), 9);
  int16_t result = 1;
  demo::XmsFree(d, handle, result);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(rig.machine->xms.BlocksInUse(), 0u);
}

TEST(ControlFlatMemory, FailuresOfEachDriverCall) {
  const struct {
    int failing;
    bool allocOk, freeOk;
    size_t blocksAfterAlloc;
  } cases[] = {
      {0x03, false, false, 0},                           // A20: nothing allocated
      {0x09, false, false, 0}, {0x0C, false, false, 0},  // the block whose lock failed is given back
      {0x0D, true, false, 1},                            // unlock failure: nothing freed
      {0x0A, true, false, 1},
  };
  for (const auto& c : cases) {
    pc::Config config;
    config.xms.failFunction = c.failing;
    Rig rig(config);
    // The check has to come first, because it stores the driver entry point. Its own result is not
    // looked at here.
    demo::SystemCheck(*rig.d, demo::kMinimumXmsKB);
    uint16_t handle = 0;
    uint32_t linear = 0;
    demo::XmsAlloc(*rig.d, 64, handle, linear);
    EXPECT_EQ(handle != demo::kNoBlock, c.allocOk) << c.failing;
    EXPECT_EQ(rig.machine->xms.BlocksInUse(), c.blocksAfterAlloc) << c.failing;
    // With no block there is nothing to free. The remaining rows fail in unlock or in free itself,
    // so the result is -1 and the block stays in use.
    if (!c.allocOk) continue;
    int16_t result = 0;
    demo::XmsFree(*rig.d, handle, result);
    EXPECT_EQ(result, c.freeOk ? 0 : -1) << c.failing;
    EXPECT_EQ(rig.machine->xms.BlocksInUse(), 1u) << c.failing;
  }
}

TEST(ControlMainSequence, BuffersComeFromTheHeapAndItsExhaustionIsError203) {
  pc::Config config;
  config.heapKB = 64;
  Rig rig(config);
  uint16_t segment = 0;
  demo::ObtainBuffer(*rig.d, segment, 402);
  EXPECT_NE(segment, 0);
  int code = 0;
  try {
    // The request equals the whole 64 KB heap, and the 402 bytes already taken leave too little
    // room for it.
    demo::ObtainBuffer(*rig.d, segment, 65536);
  } catch (const pc::Exit& e) { code = e.code; }
  EXPECT_EQ(code, 203);
  EXPECT_EQ(rig.machine->bios.ScreenLines()[0], "Runtime error 203 at 0000:0000.");
}

}  // namespace
