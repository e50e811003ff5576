// SPDX-License-Identifier: MIT
// The 256 x 256 chained mode: the register table as written, and what the VGA makes of it.
#include <gtest/gtest.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "data/Assets.h"
#include "tests/Support.h"
#include "video/Mode256.h"
#include "video/Palette.h"

namespace {

struct Mode256Rig {
  Mode256Rig() {
    rig.Prepare();
    vga.portLog = &writes;
    demo::SetMode256(*rig.d);
    vga.portLog = nullptr;
  }
  testing_support::Rig rig;
  pc::Vga& vga = rig.machine->vga;
  std::vector<std::pair<uint16_t, uint8_t>> writes;
};

TEST(Mode256, TheTableIsAppliedInOrderAndTheProtectionIsBackOn) {
  Mode256Rig m;
  EXPECT_TRUE(m.vga.crtc[0x11] & 0x80);
  for (const data::ModeQEntry& e : data::ModeQTable) {
    switch (e.port) {
      case 0x3D4: EXPECT_EQ(m.vga.crtc[e.index], e.value) << "CRTC " << int(e.index); break;
      case 0x3C4: EXPECT_EQ(m.vga.sequencer[e.index], e.value) << "sequencer " << int(e.index); break;
      case 0x3CE: EXPECT_EQ(m.vga.graphics[e.index], e.value) << "graphics " << int(e.index); break;
      case 0x3C0: EXPECT_EQ(m.vga.attribute[e.index], e.value) << "attribute " << int(e.index); break;
      default: ADD_FAILURE() << "port " << e.port;
    }
  }
  // The protection is lifted first, through one 16-bit write of index 11h and the value.
  const std::vector<std::pair<uint16_t, uint8_t>> lift = {{0x3D4, 0x11}, {0x3D4, 0x11}, {0x3D5, 0x0E}};
  const std::vector<std::pair<uint16_t, uint8_t>> first = {{0x3D4, 0x00}, {0x3D5, 0x5F}};
  const auto lifted = std::search(m.writes.begin(), m.writes.end(), lift.begin(), lift.end());
  EXPECT_EQ(lifted + 3, std::search(m.writes.begin(), m.writes.end(), first.begin(), first.end()));
  // The attribute entry goes out as index 30h (display kept on) at 3C0h, 41h at 3C1h.
  const std::pair<uint16_t, uint8_t> index{0x3C0, 0x30}, value{0x3C1, 0x41};
  const auto at = std::find(m.writes.begin(), m.writes.end(), index);
  ASSERT_NE(at, m.writes.end());
  ASSERT_NE(at + 1, m.writes.end());
  EXPECT_EQ(at[1], value);
  EXPECT_EQ(m.vga.AttributeIndex(), 0x30);
  // 3C1h took the value as the data half, so the next write to 3C0h is an index again.
  m.rig.machine->Out8(0x3C0, 0x31);
  EXPECT_EQ(m.vga.AttributeIndex(), 0x31);
}

TEST(Mode256, ScanOutIs256By256WithPixelXYAtOffset256YPlusX) {
  Mode256Rig m;
  uint8_t* screen = m.rig.d->Screen();
  screen[65535] = 200;  // (255, 255)
  screen[256] = 201;    // (0, 1)
  screen[255] = 202;    // (255, 0)
  demo::SetColor(*m.rig.d, 200, 63, 0, 0);
  demo::SetColor(*m.rig.d, 201, 0, 63, 0);
  demo::SetColor(*m.rig.d, 202, 0, 0, 63);
  demo::WaitRetrace(*m.rig.d);
  const pc::ScanOut& f = m.rig.host.frames.back();
  ASSERT_EQ(f.mode, "256x256");
  ASSERT_EQ(f.width, 256);
  ASSERT_EQ(f.height, 256);
  EXPECT_EQ(f.beamLines, 512) << "every row scanned twice";
  auto pixel = [&](int x, int y) {
    const uint8_t* p = &f.rgb[3 * (256 * y + x)];
    return std::vector<uint8_t>(p, p + 3);
  };
  EXPECT_EQ(pixel(255, 255), (std::vector<uint8_t>{255, 0, 0}));
  EXPECT_EQ(pixel(0, 1), (std::vector<uint8_t>{0, 255, 0}));
  EXPECT_EQ(pixel(255, 0), (std::vector<uint8_t>{0, 0, 255}));
  EXPECT_EQ(pixel(1, 0), (std::vector<uint8_t>{0, 0, 0}));
}

TEST(Mode256, TheVerticalRegistersGive549LinesAt57Hz) {
  Mode256Rig m;
  m.rig.host.keepFrames = true;
  for (int i = 0; i < 4; ++i) demo::WaitRetrace(*m.rig.d);
  const pc::FrameTiming t = m.vga.Timing();
  EXPECT_EQ(t.lines, 549);
  EXPECT_EQ(t.retraceStart, 522);
  const auto& frames = m.rig.host.frames;
  ASSERT_GE(frames.size(), 3u);
  for (size_t i = frames.size() - 2; i < frames.size(); ++i) {
    const double ms = double(frames[i].time - frames[i - 1].time) / 1e9;
    EXPECT_NEAR(ms, 17.446, 0.001);  // 549 lines at 31.47 kHz: 57.3 Hz
    EXPECT_EQ(frames[i].mode, "256x256");
  }
}

}  // namespace
