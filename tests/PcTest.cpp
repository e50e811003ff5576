// SPDX-License-Identifier: MIT
// The virtual PC: VGA timing, DAC and register files, text scan-out with the genuine
// fonts, the keyboard path to the BIOS buffer, the heap, the processor probes and XMS.
#include <gtest/gtest.h>

#include <cmath>

#include "pc/Machine.h"
#include "pc/VgaFonts.h"
#include "tests/Support.h"

namespace {

using testing_support::Rig;

// Drives the emulated PC from outside, as a program would, through ports, BIOS services and driver
// calls, and checks what comes back. Most machine-level tests build a fresh Rig, whose host side
// collects frames and audio and whose machine advances on virtual time. The heap, memory,
// processor and XMS tests construct those parts alone, so no machine state can influence them.
// Order matters inside a test: port writes move an index, reads drain a buffer, and later
// expectations rest on what earlier ones left behind.
TEST(PcVga, ModesThreeAndThirteenRefreshAt70Hz) {
  for (uint8_t mode : {uint8_t(3), uint8_t(0x13)}) {
    Rig rig;
    rig.machine->bios.SetMode(mode);
    const pc::FrameTiming t = rig.machine->vga.Timing();
    EXPECT_EQ(t.lines, 449) << int(mode);
    const double hz = double(pc::kPicosPerSecond) / double(t.FramePs());
    EXPECT_NEAR(hz, 70.086, 0.001) << int(mode);
  }
}

// The scan-out says the beam lines that showed it: text mode's 400 rows once each, mode
// 13h's 200 rows twice (the CRTC's double scan).
TEST(PcVga, ModesThreeAndThirteenAreDrawnOn400BeamLines) {
  const struct {
    uint8_t mode;
    int height;
  } cases[] = {{3, 400}, {0x13, 200}};
  for (const auto& c : cases) {
    Rig rig;
    rig.machine->bios.SetMode(c.mode);
    // Passing false asks for the scan-out without its pixels; the dimensions and beam line count
    // are still filled in.
    const pc::ScanOut f = rig.machine->vga.TakeScanOut(false);
    EXPECT_EQ(f.height, c.height) << int(c.mode);
    EXPECT_EQ(f.beamLines, 400) << int(c.mode);
  }
}

TEST(PcVga, RetraceBitSkipsToItsEdgesAndFramesAreEvenlySpaced) {
  Rig rig;
  rig.host.keepFrames = true;
  pc::Machine& m = *rig.machine;
  // Tight polling of 3DAh never spins: each repeated read jumps to the next edge.
  for (int i = 0; i < 6; ++i) {
    // Bit 3 of port 3DAh is the vertical retrace. The first loop ends when it begins and the
    // second when it is over, so one pass cannot count the same retrace twice and six passes yield
    // six frames.
    while (!(m.In8(0x3DA) & 8)) {}
    while (m.In8(0x3DA) & 8) {}
  }
  // This has to stop the test on a mismatch, because the checks below index into the frames.
  ASSERT_EQ(rig.host.frames.size(), 6u);
  for (size_t i = 1; i < rig.host.frames.size(); ++i)
    EXPECT_EQ(rig.host.frames[i].time - rig.host.frames[i - 1].time, m.vga.Timing().FramePs());
  EXPECT_EQ(rig.host.frames[0].mode, "text");
  EXPECT_EQ(rig.host.frames[0].width, 720);
  EXPECT_EQ(rig.host.frames[0].height, 400);
}

TEST(PcVga, DacIndicesAdvanceByTriplesForReadAndWrite) {
  Rig rig;
  pc::Machine& m = *rig.machine;
  m.Out8(0x3C8, 10);
  // Entry 10 starts at byte 3 * 10 = 30. Six writes fill entries 10 and 11, and the seventh runs
  // on into the first component of entry 12, byte 36.
  for (uint8_t v : {1, 2, 3, 4, 5, 6, 0x7F}) m.Out8(0x3C9, v);
  EXPECT_EQ(m.vga.dac[30], 1);
  EXPECT_EQ(m.vga.dac[35], 6);
  EXPECT_EQ(m.vga.dac[36], 0x3F);  // components are 6 bits
  // Reading has its own index port. Entry 11 is bytes 33 to 35, so 4, 5 and 6 come back, and the
  // fourth read crosses into entry 12.
  m.Out8(0x3C7, 11);
  EXPECT_EQ(m.In8(0x3C9), 4);
  EXPECT_EQ(m.In8(0x3C9), 5);
  EXPECT_EQ(m.In8(0x3C9), 6);
  EXPECT_EQ(m.In8(0x3C9), 0x3F);
}

TEST(PcVga, CrtcWriteProtectionKeepsRegistersZeroToSeven) {
  Rig rig;
  pc::Machine& m = *rig.machine;
  const uint8_t total = m.vga.crtc[0];
  // A word written to 3D4h puts its low byte in the index register and its high byte in the data
  // register, so this sends 8Eh to register 11h.
  m.Out16(0x3D4, 0x8E11);  // register 11h with bit 7: protection on
  m.Out16(0x3D4, 0x1200);  // a write to register 0 is ignored
  EXPECT_EQ(m.vga.crtc[0], total);
  m.Out16(0x3D4, 0x0E11);  // protection off
  m.Out16(0x3D4, 0x1200);
  EXPECT_EQ(m.vga.crtc[0], 0x12);
}

TEST(PcFonts, GlyphsAreTheVgaCodePage437Shapes) {
  // 'A' in the 8 x 16 set: the classic VGA shape, rows 2..9.
  const uint8_t a16[16] = {0x00, 0x00, 0x10, 0x38, 0x6C, 0xC6, 0xC6, 0xFE,
                           0xC6, 0xC6, 0xC6, 0xC6, 0x00, 0x00, 0x00, 0x00};
  for (int row = 0; row < 16; ++row) EXPECT_EQ(pc::kFont8x16['A' * 16 + row], a16[row]) << row;
  // 0xC9, the double-line top-left corner, in both sets.
  const uint8_t c9x16[16] = {0x00, 0x00, 0x00, 0x00, 0x00, 0x3F, 0x30, 0x37,
                             0x36, 0x36, 0x36, 0x36, 0x36, 0x36, 0x36, 0x36};
  const uint8_t c9x8[8] = {0x00, 0x00, 0x3F, 0x30, 0x37, 0x36, 0x36, 0x36};
  for (int row = 0; row < 16; ++row) EXPECT_EQ(pc::kFont8x16[0xC9 * 16 + row], c9x16[row]) << row;
  for (int row = 0; row < 8; ++row) EXPECT_EQ(pc::kFont8x8[0xC9 * 8 + row], c9x8[row]) << row;
  const uint8_t a8[8] = {0x30, 0x78, 0xCC, 0xCC, 0xFC, 0xCC, 0xCC, 0x00};
  for (int row = 0; row < 8; ++row) EXPECT_EQ(pc::kFont8x8['A' * 8 + row], a8[row]) << row;
}

TEST(PcBios, FontServiceFindsTheEightByEightSetInMemory) {
  Rig rig;
  uint16_t bytesPerChar = 0;
  const pc::FarPtr p = rig.machine->bios.FontInfo(3, &bytesPerChar);
  EXPECT_EQ(bytesPerChar, 8);
  for (int i = 0; i < 256 * 8; ++i)
    ASSERT_EQ(rig.machine->memory.Read8(p.LinearAddress() + i), pc::kFont8x8[i]) << i;
}

TEST(PcVga, TextColoursGoThroughTheAttributePaletteAndTheDac) {
  Rig rig;
  pc::Machine& m = *rig.machine;
  // Attribute 4Fh is foreground 15 on background 4. Cells are 9 pixels wide, so the three
  // characters start at x = 0, 9 and 18, and x = 8 and x = 26 are the ninth columns of the first
  // and third.
  m.bios.WriteText("\xDB \xB2", 0x4F);  // a full block, a space, a shade: white on red
  pc::ScanOut f = m.vga.TakeScanOut();
  // Captures f by reference, so after f is assigned again below, the same lambda reads the new
  // picture.
  auto px = [&](int x, int y) { return &f.rgb[(size_t(y) * f.width + x) * 3]; };
  EXPECT_EQ(px(1, 5)[0], 255);    // white foreground: DAC 63 -> 255
  EXPECT_EQ(px(8, 5)[0], 255);    // a line-graphics character fills its 9th column
  EXPECT_EQ(px(10, 5)[0], 0xAA);  // the space shows the red background
  EXPECT_EQ(px(10, 5)[1], 0);
  EXPECT_EQ(px(26, 5)[0], 0xAA);  // other characters leave the 9th column to the background
  // Darkening DAC entry 63 (attribute 15 points there) darkens the text.
  m.Out8(0x3C8, 63);
  for (int i = 0; i < 3; ++i) m.Out8(0x3C9, 20);
  f = m.vga.TakeScanOut();
  // A 6-bit component widens to 8 bits by repeating its top bits at the bottom: 20 gives 80 | 1 =
  // 81, just as 42 gives 168 | 2 = AAh.
  EXPECT_EQ(px(1, 5)[0], (20 << 2) | (20 >> 4));
}

TEST(PcKeyboard, KeysReachTheBiosBufferThroughInterrupt9) {
  Rig rig;
  pc::Machine& m = *rig.machine;
  // Times are in milliseconds, and a release code is the press code with bit 7 set. Both keys have
  // arrived by the 5 ms that the machine runs to.
  rig.Key(1, {0x1E, 0x9E});              // 'a' press and release
  rig.Key(2, {0xE0, 0x4B, 0xE0, 0xCB});  // grey left
  m.RunUntil(pc::Time(5) * 1'000'000'000);
  ASSERT_TRUE(m.bios.KeyWaiting());
  EXPECT_EQ(m.bios.KeysBuffered(), 2);
  EXPECT_TRUE(m.bios.KeyWaiting()) << "function 01h leaves the key in the buffer";
  // The scan code is in the high byte and the character in the low one: 1Eh with 61h for 'a'. The
  // grey key carries E0h in place of a character.
  EXPECT_EQ(m.bios.ReadKey(), 0x1E61);
  EXPECT_EQ(m.bios.ReadKey(), 0x4BE0);
  EXPECT_FALSE(m.bios.KeyWaiting());
  EXPECT_EQ(m.In8(0x60), 0xCB) << "port 60h keeps the last byte";
}

TEST(PcKeyboard, TheTypeAheadBufferHoldsFifteenKeys) {
  Rig rig;
  // Twenty keys arrive and none is read. The BIOS buffer is a ring of 16 words that keeps one free
  // to tell full from empty, so 15 fit.
  for (int i = 0; i < 20; ++i) rig.Key(1 + i, {0x1E, 0x9E});
  rig.machine->RunUntil(pc::Time(50) * 1'000'000'000);
  EXPECT_EQ(rig.machine->bios.KeysBuffered(), 15);
}

TEST(PcHeap, BlocksStartAtParagraphsAndFreedSpaceIsReused) {
  pc::Heap heap(0x1000, 0x2000);  // 128 KB
  // In paragraphs these take 26, 4096 and 7 of the 8192, leaving 4063. That is why a second 64 KB
  // request fails until b is freed, and why it can then only land in b's old place.
  const auto a = heap.Allocate(402), b = heap.Allocate(65536), c = heap.Allocate(100);
  ASSERT_TRUE(a && b && c);
  EXPECT_EQ(*a, 0x1000);
  EXPECT_EQ(*b, 0x1000 + 26);  // 402 bytes round up to 26 paragraphs
  EXPECT_FALSE(heap.Allocate(65536)) << "not enough left";
  EXPECT_TRUE(heap.Free(*b));
  EXPECT_FALSE(heap.Free(*b)) << "a block is freed once";
  EXPECT_EQ(heap.Allocate(65536).value_or(0), *b);
}

TEST(PcMemory, AnAccessOutsideMemoryIsAFault) {
  pc::Memory mem(64);
  EXPECT_THROW(mem.Read8(0x100000 + 64 * 1024), pc::Fault);
  // The start is valid but only two bytes remain, so the whole range must be checked and not just
  // its first byte.
  EXPECT_THROW(mem.Span(0x100000 + 64 * 1024 - 2, 4), pc::Fault);
  EXPECT_NO_THROW(mem.Write8(0x100000 + 64 * 1024 - 1, 1));
}

// Words and double words lie in memory lowest byte first whatever the host's order, and a
// wide read of bytes written one by one (or of a narrower write) sees the same order.
TEST(PcMemory, WordsAndDoubleWordsAreLittleEndianOnEveryHost) {
  pc::Memory mem(64);
  const uint32_t at = 0x100001;  // unaligned, in extended memory
  mem.Write32(at, 0x12345678);
  EXPECT_EQ(mem.Read8(at), 0x78);
  EXPECT_EQ(mem.Read8(at + 1), 0x56);
  EXPECT_EQ(mem.Read8(at + 2), 0x34);
  EXPECT_EQ(mem.Read8(at + 3), 0x12);
  EXPECT_EQ(mem.Read16(at + 1), 0x3456);
  mem.Write16(at + 4, 0xBEEF);
  EXPECT_EQ(mem.Read8(at + 4), 0xEF);
  EXPECT_EQ(mem.Read32(at + 2), 0xBEEF1234u);
  for (int i = 0; i < 4; ++i) mem.Write8(at + 8 + i, uint8_t(0xA1 + i));
  EXPECT_EQ(mem.Read32(at + 8), 0xA4A3A2A1u);
  EXPECT_EQ(mem.Read16(at + 10), 0xA4A3);
  EXPECT_EQ(mem.Span(at, 1)[0], 0x78) << "a view sees the same bytes";
}

TEST(PcCpu, FlagsBehaveAsEachProcessorFamily) {
  // Bit 1 always reads as set. The 8086 also shows bits 12 to 15 set, the 286 in real mode keeps
  // them clear, and the 386 lets bits 12 to 14 be written.
  const struct {
    pc::CpuType type;
    uint16_t after0, after7000;
  } cases[] = {
      {pc::CpuType::i8086, 0xF002, 0xF002},
      {pc::CpuType::i286, 0x0002, 0x0002},
      {pc::CpuType::i386, 0x0002, 0x7002},
  };
  for (const auto& c : cases) {
    pc::Memory mem(64);
    pc::Cpu cpu(c.type, false, mem);
    cpu.WriteFlags(0);
    EXPECT_EQ(cpu.ReadFlags(), c.after0);
    cpu.WriteFlags(0x7000);
    EXPECT_EQ(cpu.ReadFlags(), c.after7000);
  }
}

TEST(PcCpu, FlatRealModeKeepsTheFourGigabyteLimitAfterReturningToRealMode) {
  pc::Memory mem(64);
  pc::Cpu cpu(pc::CpuType::i386, false, mem);
  // A null descriptor, then the one selector 8 names: writable data, limit FFFFFh in 4 KB units,
  // base FF000000h. The nonzero base makes the later check for base 0 meaningful.
  const uint8_t table[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0, 0, 0, 0x92, 0xCF, 0xFF};
  for (int i = 0; i < 16; ++i) mem.Write8(0x9100 + i, table[i]);
  mem.Write16(0x9110, 16);
  mem.Write32(0x9112, 0x9100);
  EXPECT_THROW(cpu.Read8(pc::SegReg::GS, 0x10000), pc::Fault) << "a real-mode segment ends at 64 KB";
  cpu.Lgdt(0x9110);
  cpu.WriteCr0(cpu.ReadCr0() | 1);
  cpu.LoadSegment(pc::SegReg::GS, 8);
  cpu.WriteCr0(cpu.ReadCr0() & ~1u);
  // A real-mode load sets the base to selector * 16, here 0, but leaves the limit cached from the
  // descriptor. Without this step GS would still point at FF000000h.
  cpu.LoadSegment(pc::SegReg::GS, 0);
  EXPECT_EQ(cpu.Base(pc::SegReg::GS), 0u);
  EXPECT_EQ(cpu.Limit(pc::SegReg::GS), 0xFFFFFFFFu);
  cpu.Write8(pc::SegReg::GS, 0x100000 + 5, 0x42);
  EXPECT_EQ(mem.Read8(0x100005), 0x42);
}

TEST(PcCpu, UnderAMemoryManagerCr0ShowsProtectionAndPrivilegedWritesFault) {
  pc::Memory mem(64);
  pc::Cpu cpu(pc::CpuType::i386, true, mem);
  EXPECT_EQ(cpu.ReadCr0() & 1, 1u);
  EXPECT_THROW(cpu.WriteCr0(0), pc::Fault);
}

// A sound source at a steady level, for the card's output.
struct SteadySource : pc::AudioSource {
  // Samples are interleaved, left then right. Opposite signs let the test follow one channel
  // falling to zero and the other rising to it.
  void Render(int16_t* stereo, size_t frames) override {
    for (size_t i = 0; i < frames; ++i) {
      stereo[2 * i] = 8800;
      stereo[2 * i + 1] = -4400;
    }
  }
};

TEST(PcSound, AStoppedSourceGlidesToSilenceInsteadOfClicking) {
  Rig rig;
  rig.host.keepAudio = true;
  SteadySource source;
  rig.machine->SetAudioSource(&source);
  rig.machine->Busy(pc::kPicosPerSecond / 100);  // 441 frames at the steady level
  rig.machine->SetAudioSource(nullptr);
  const size_t stop = rig.host.audioFrames;
  rig.machine->Busy(pc::kPicosPerSecond / 100);
  const std::vector<int16_t>& a = rig.host.audio;
  ASSERT_EQ(a.size(), 2 * (stop + 441));
  EXPECT_EQ(a[2 * stop - 2], 8800);
  // The glide lasts 88 frames, about 2 ms at 44,100 Hz. The left channel must stay at or under a
  // straight line from 8800, for example 4400 at i = 44 and 100 at i = 87.
  for (size_t i = 0; i < 88; ++i) {
    EXPECT_LT(std::abs(a[2 * (stop + i)]), 8800 * (88 - int(i)) / 88 + 1) << i;
    EXPECT_LE(a[2 * (stop + i)], i ? a[2 * (stop + i - 1)] : 8800) << "steadily down";
    EXPECT_GE(a[2 * (stop + i) + 1], i ? a[2 * (stop + i) - 1] : -4400) << "steadily up";
  }
  // The loop only bounds the left channel from above, so an instant cut to zero would pass it;
  // this lower bound rules that out.
  EXPECT_GT(a[2 * stop], 8000) << "no jump at the stop";
  for (size_t i = 2 * (stop + 88); i < a.size(); ++i) ASSERT_EQ(a[i], 0) << i;
}

// XMS calls through the driver entry, as the XMS convention has them.
struct XmsCall {
  uint16_t ax, bx, dx;
  uint8_t bl;
};
// Starts from a new register set on every call, so nothing carries over between calls except the
// driver's own state. DX is the size in KB when allocating and the handle for lock, unlock and
// free.
XmsCall Call(pc::Xms& xms, uint8_t function, uint16_t dx = 0) {
  pc::Regs r;
  r.set_ah(function);
  r.dx = dx;
  xms.Call(r);
  return {r.ax, r.bx, r.dx, r.bl()};
}

TEST(PcXms, BlocksAreAllocatedLockedAndFreed) {
  pc::XmsConfig config;
  config.version = 0x0300;
  config.freeKB = 8192;
  pc::Memory mem(64 + 64 + 8192 + 2);
  pc::Xms xms(config, mem);
  pc::Regs r;
  r.ax = 0x4300;
  xms.Multiplex(r);
  EXPECT_EQ(r.al(), 0x80);
  EXPECT_EQ(Call(xms, 0x00).ax, 0x0300);
  EXPECT_EQ(Call(xms, 0x08).dx, 8192);
  EXPECT_EQ(Call(xms, 0x03).ax, 1);
  EXPECT_TRUE(xms.A20Enabled());
  const XmsCall alloc = Call(xms, 0x09, 64);
  ASSERT_EQ(alloc.ax, 1);
  EXPECT_EQ(Call(xms, 0x08).dx, 8192 - 64);
  const XmsCall lock = Call(xms, 0x0C, alloc.dx);
  ASSERT_EQ(lock.ax, 1);
  // The lock returns a 32-bit linear address with its high half in DX and its low half in BX.
  const uint32_t linear = uint32_t(lock.dx) << 16 | lock.bx;
  EXPECT_GE(linear, pc::Xms::kPoolBase);
  EXPECT_NO_THROW(mem.Span(linear, 65536));
  // The order is the point: freeing fails while locked, works after the unlock, and fails again
  // once the handle is gone.
  EXPECT_EQ(Call(xms, 0x0A, alloc.dx).ax, 0) << "a locked block cannot be freed";
  EXPECT_EQ(Call(xms, 0x0D, alloc.dx).ax, 1);
  EXPECT_EQ(Call(xms, 0x0A, alloc.dx).ax, 1);
  EXPECT_EQ(Call(xms, 0x0A, alloc.dx).ax, 0) << "nor freed twice";
  EXPECT_EQ(xms.BlocksInUse(), 0u);
}

TEST(PcXms, ConfiguredAbsenceAndFailures) {
  pc::Memory mem(200);
  pc::XmsConfig absent;
  absent.present = false;
  pc::Xms none(absent, mem);
  pc::Regs r;
  r.ax = 0x4300;
  none.Multiplex(r);
  EXPECT_NE(r.al(), 0x80);

  pc::XmsConfig failing;
  failing.freeKB = 128;
  // Only the lock call is made to fail; the allocation before it still succeeds and keeps its 64
  // of the 128 KB, which the last check relies on.
  failing.failFunction = 0x0C;
  pc::Xms xms(failing, mem);
  const XmsCall alloc = Call(xms, 0x09, 64);
  ASSERT_EQ(alloc.ax, 1);
  const XmsCall lock = Call(xms, 0x0C, alloc.dx);
  EXPECT_EQ(lock.ax, 0);
  EXPECT_NE(lock.bl, 0) << "a failure names its error in BL";
  EXPECT_EQ(Call(xms, 0x09, 128).ax, 0) << "only 64 KB are left";
}

}  // namespace
