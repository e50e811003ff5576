// SPDX-License-Identifier: MIT
// The picture path: a scan-out draws a new picture only when something it is made of
// changed, and the pictures it hands on (and the recording's CRCs) are those of drawing
// every frame anew.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "host/Run.h"
#include "host/capture/Png.h"
#include "pc/Machine.h"
#include "pc/PixelRows.h"
#include "tests/Support.h"

namespace {

using testing_support::Rig;

TEST(PicturePath, APictureIsDrawnAgainOnlyWhenWhatMakesItChanged) {
  struct Case {
    const char* name;
    uint8_t mode;
    void (*change)(pc::Machine&);  // null: nothing changes
  };
  const Case cases[] = {
      {"nothing", 0x13, nullptr},
      {"a pixel written", 0x13, [](pc::Machine& m) { m.memory.Write8(pc::kVideoMemory + 5, 9); }},
      {"a writable view taken", 0x13,
       [](pc::Machine& m) { m.memory.Span(pc::kVideoMemory + 100, 1)[0] = 4; }},
      {"a DAC entry", 0x13,
       [](pc::Machine& m) {
         m.Out8(0x3C8, 0);
         m.Out8(0x3C9, 1);
         m.Out8(0x3C9, 2);
         m.Out8(0x3C9, 3);
       }},
      {"the pixel mask", 0x13, [](pc::Machine& m) { m.Out8(0x3C6, 0x0F); }},
      {"the start address", 0x13, [](pc::Machine& m) { m.Out16(0x3D4, 0x100C); }},
      {"the screen blanked", 0x13,
       [](pc::Machine& m) {
         m.In8(0x3DA);
         m.Out8(0x3C0, 0x00);
       }},
      {"a character", 3, [](pc::Machine& m) { m.bios.WriteText("A", 0x07); }},
      {"an attribute register", 3,
       [](pc::Machine& m) {
         m.Out8(0x3C0, 0x01);
         m.Out8(0x3C0, 0x3F);
         m.Out8(0x3C0, 0x20);
       }},
  };
  for (const Case& c : cases) {
    Rig rig;
    pc::Machine& m = *rig.machine;
    m.bios.SetMode(c.mode);
    m.Out8(0x3D4, 0x0A);  // no cursor: nothing blinks
    m.Out8(0x3D5, 0x20);
    const pc::ScanOut first = m.vga.TakeScanOut();
    if (c.change) c.change(m);
    const pc::ScanOut next = m.vga.TakeScanOut();
    ASSERT_NE(first.picture, 0u) << c.name;
    if (c.change) {
      EXPECT_NE(next.picture, first.picture) << c.name;
    } else {
      EXPECT_EQ(next.picture, first.picture) << c.name;
      EXPECT_EQ(next.rgb.data(), first.rgb.data()) << "the same pixels are handed on, not copied";
    }
  }
}

TEST(PicturePath, TextModeRedrawsForTheCursorAndBlinkingOnlyWhenTheyShow) {
  Rig rig;
  pc::Machine& m = *rig.machine;
  m.bios.SetMode(3);
  auto numbers = [&](int frames) {
    std::vector<uint64_t> seen;
    for (int i = 0; i < frames; ++i) {
      const uint64_t n = m.vga.TakeScanOut().picture;
      if (seen.empty() || seen.back() != n) seen.push_back(n);
    }
    return seen.size();
  };
  EXPECT_EQ(numbers(64), 9u) << "the cursor blinks every 8 frames";
  m.Out8(0x3D4, 0x0A);
  m.Out8(0x3D5, 0x20);
  EXPECT_EQ(numbers(64), 1u) << "a hidden cursor and no blinking character: one picture";
  m.bios.WriteText("X", 0x87);  // blinking
  EXPECT_GE(numbers(64), 4u);
}

TEST(PicturePath, AScanOutWithoutPictureLeavesTheNextOneToDrawAgain) {
  Rig rig;
  pc::Machine& m = *rig.machine;
  m.bios.SetMode(0x13);
  const pc::ScanOut shown = m.vga.TakeScanOut();
  const pc::ScanOut unseen = m.vga.TakeScanOut(false);
  EXPECT_TRUE(unseen.rgb.empty());
  EXPECT_EQ(unseen.width, 320);
  EXPECT_EQ(unseen.mode, "13h");
  m.memory.Write8(pc::kVideoMemory, 40);
  m.vga.TakeScanOut(false);
  const pc::ScanOut again = m.vga.TakeScanOut();
  EXPECT_NE(again.picture, shown.picture);
  EXPECT_NE(again.rgb[0], shown.rgb[0]);  // entry 40 of the default palette is not black
}

TEST(PicturePath, TheCheckCatchesAWriteThroughAViewKeptAcrossARetrace) {
  pc::Config config;
  config.checkPictureReuse = true;
  Rig rig(config);
  pc::Machine& m = *rig.machine;
  m.bios.SetMode(0x13);
  uint8_t* screen = m.memory.Span(pc::kVideoMemory, 64000);
  m.vga.TakeScanOut();
  screen[0] = 15;  // the view is stale now: the monitor cannot know
  EXPECT_THROW(m.vga.TakeScanOut(), pc::Fault);
}

TEST(PicturePath, WideRowsAreByteForByteTheNarrowOnes) {
  struct Case {
    uint32_t start, pitch;
    int width, height;
  };
  const Case cases[] = {
      {0, 320, 320, 200},          // mode 13h
      {0, 256, 256, 256},          // the 256 x 256 mode
      {65536 - 100, 320, 320, 4},  // rows that run past the end of the window
      {7, 100, 63, 3},             // narrower than one wide step
      {1, 130, 129, 5},            // two wide steps and a remainder
  };
  std::vector<uint8_t> window(65536);
  uint32_t seed = 12345;
  auto next = [&seed] { return seed = seed * 1103515245u + 12345u; };
  for (uint8_t& b : window) b = uint8_t(next() >> 16);
  pc::PackedColour colours[256];
  for (pc::PackedColour& c : colours) c = next() >> 8;
  for (const Case& c : cases) {
    const pc::IndexedFrame frame{window.data(), c.start, c.pitch, c.width, c.height};
    const size_t bytes = size_t(c.width) * c.height * 3;
    std::vector<uint8_t> narrow(bytes + 1, 0xEE), wide(bytes + 1, 0xEE);
    pc::IndicesToRgb(frame, colours, narrow.data());
    if (!pc::WideIndicesToRgb(frame, colours, wide.data())) GTEST_SKIP() << "no 64-byte lookups here";
    EXPECT_EQ(narrow, wide) << c.width << "x" << c.height << " from " << c.start;
    EXPECT_EQ(narrow[bytes], 0xEE) << "nothing written past the frame";
    EXPECT_EQ(narrow[3 * 5 + 1], uint8_t(colours[window[(c.start + 5) & 0xFFFF]] >> 8));
  }
}

// Keeps the CRC of every frame's pixels as drawn, to hold against the recording's.
class CrcDisplay : public host::FrontEnd {
 public:
  void Frame(const pc::ScanOut& f) override { crcs.push_back(host::Crc32(f.rgb.data(), f.rgb.size())); }
  void Audio(const int16_t*, size_t) override {}
  bool OpenAudioOutput(const std::string&) override { return true; }
  void CloseAudioOutput() override {}
  void Sync(pc::Machine&) override {}
  void HoldFinalScreen() override {}
  std::vector<uint32_t> crcs;
};

// Whole runs in which every reused picture is drawn again and compared: a change to the
// screen that went unnoticed (a view of video memory kept across a wait) ends the run as a
// fault. The recording's CRCs are those of every frame's own pixels.
TEST(PicturePath, WholeRunsShowWhatDrawingEveryFrameAnewShows) {
  struct Case {
    const char* name;
    std::vector<host::ScriptedKey> keys;
  };
  const Case cases[] = {
      {"menu",
       {{300, {0x1C, 0x9C}},
        {600, {0x50, 0xD0}},
        {800, {0x1C, 0x9C}},
        {1200, {0x1C, 0x9C}},
        {1500, {0x1C, 0x9C}}}},
      {"steered and cut short",
       {{4000, {0x01, 0x81}}, {17000, {0xE0, 0x4B}}, {17900, {0xE0, 0xCB}}, {25000, {0x01, 0x81}}}},
  };
  for (const Case& c : cases) {
    host::Options o;
    o.headless = true;
    o.time = pc::TimeOfDay{23, 59, 59, 99};
    o.keys = c.keys;
    o.machine.directory = DRIFT_BUILD_DIR;
    o.machine.checkPictureReuse = true;
    o.recordDir = testing_support::TempDir(std::string("picture-path-") + c.name);
    CrcDisplay display;
    ASSERT_EQ(host::RunDemo(o, &display), 0) << c.name;
    const auto rows = testing_support::ReadTsv(o.recordDir + "/frames.tsv");
    ASSERT_EQ(rows.size(), display.crcs.size() + 1) << c.name;
    for (size_t i = 0; i < display.crcs.size(); ++i) {
      char crc[9];
      std::snprintf(crc, sizeof crc, "%08x", display.crcs[i]);
      ASSERT_EQ(rows[i + 1][5], crc) << c.name << " frame " << i;
    }
  }
}

}  // namespace
