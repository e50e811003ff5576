// SPDX-License-Identifier: MIT
// The picture decoder and palette, and the picture rotozoom scene.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <random>
#include <vector>

#include "data/Assets.h"
#include "scenes/Picture.h"
#include "scenes/Scenes.h"
#include "state/Keyboard.h"
#include "tests/Support.h"
#include "video/Palette.h"
#include "video/Picture.h"

namespace {

constexpr size_t kHeader = 128, kPaletteAt = 18083;
constexpr uint32_t kFrame = 320 * 200;

// Run-length encodes 200 rows of 320 pixels the way the stored picture is: runs of at
// most 63 inside a row, colours of C0h and above always as runs.
std::vector<uint8_t> Encode(const std::vector<uint8_t>& pixels) {
  std::vector<uint8_t> out;
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 320;) {
      const uint8_t v = pixels[320 * y + x];
      int n = 1;
      while (x + n < 320 && n < 63 && pixels[320 * y + x + n] == v) ++n;
      if (n == 1 && v < 0xC0) {
        out.push_back(v);
      } else {
        out.push_back(uint8_t(0xC0 | n));
        out.push_back(v);
      }
      x += n;
    }
  }
  return out;
}

// Decodes into a 64 KB area prefilled with `fill`.
std::vector<uint8_t> Decode(const std::vector<uint8_t>& src, uint8_t fill, size_t* used = nullptr) {
  std::vector<uint8_t> dst(65536, fill);
  const size_t n = demo::DecodePixels(src.data(), src.size(), dst.data());
  if (used) *used = n;
  return dst;
}

TEST(PictureDecode, RowsLandAtTheirOffsetsAndRunsExpand) {
  std::vector<uint8_t> pixels(kFrame);
  std::mt19937 random(7);
  for (uint32_t i = 0; i < kFrame; ++i)  // stretches of one colour, high colours among them
    pixels[i] = i % 97 < 70 ? uint8_t(0xC0 + (i / 97) % 64) : uint8_t(random());
  const std::vector<uint8_t> data = Encode(pixels);
  size_t used = 0;
  const std::vector<uint8_t> out = Decode(data, 0xEE, &used);
  EXPECT_EQ(used, data.size());
  EXPECT_TRUE(std::equal(pixels.begin(), pixels.end(), out.begin()));
  EXPECT_TRUE(std::all_of(out.begin() + kFrame, out.end(), [](uint8_t b) { return b == 0xEE; }));
}

TEST(PictureDecode, ARunOfOneWritesOnePixelOfItsColour) {
  // Made at its full size: gcc 16 takes growing a short vector for a write out of bounds.
  std::vector<uint8_t> data(kFrame + 1, 0x03);
  data[0] = 0xC1, data[1] = 0xC5, data[2] = 0x07;
  const std::vector<uint8_t> out = Decode(data, 0xEE);
  EXPECT_EQ(out[0], 0xC5);
  EXPECT_EQ(out[1], 0x07);
  EXPECT_EQ(out[2], 0x03);
}

// Data the stored picture never holds: whatever it is, nothing is written past 64,000
// bytes, and a bad run does not shift the rows after it.
TEST(PictureDecode, MalformedDataStaysInsideTheFrame) {
  struct Case {
    const char* name;
    std::vector<uint8_t> data;
    size_t used;                                       // source bytes consumed
    std::vector<std::pair<uint32_t, uint8_t>> pixels;  // offset, expected value
  };
  auto rows = [](int count, uint8_t colour) {  // whole rows of one colour, as runs
    std::vector<uint8_t> v;
    for (int i = 0; i < count; ++i)
      for (int n : {63, 63, 63, 63, 63, 5}) v.insert(v.end(), {uint8_t(0xC0 | n), colour});
    return v;
  };
  std::vector<Case> cases;
  {  // a run of count 0 writes nothing, its colour byte is consumed
    std::vector<uint8_t> v = {0xC0, 0x07};
    const std::vector<uint8_t> r = rows(200, 0x02);
    v.insert(v.end(), r.begin(), r.end());
    cases.push_back({"count 0", v, v.size(), {{0, 0x02}, {kFrame - 1, 0x02}}});
  }
  {  // a run past the end of row 0 is cut there; row 1 still starts at 320
    std::vector<uint8_t> v(321, 0x01);
    v[319] = 0xC5, v[320] = 0x09;
    const std::vector<uint8_t> r = rows(199, 0x02);
    v.insert(v.end(), r.begin(), r.end());
    cases.push_back({"run past a row", v, v.size(), {{318, 0x01}, {319, 0x09}, {320, 0x02}}});
  }
  {  // a run past the end of the last row
    std::vector<uint8_t> v = rows(199, 0x02);
    v.insert(v.end(), 310, 0x01);
    v.insert(v.end(), {0xFF, 0x09});
    cases.push_back({"run past the last row", v, v.size(), {{kFrame - 11, 0x01}, {kFrame - 1, 0x09}}});
  }
  {  // nothing but empty runs: decoding stops at the end of the data
    std::vector<uint8_t> v(1000, 0xC0);
    cases.push_back({"only empty runs", v, v.size(), {{0, 0xEE}}});
  }
  {  // data ending inside a run and short of 200 rows: the rest is left as it was
    std::vector<uint8_t> v(101, 0x05);
    v[100] = 0xC8;
    cases.push_back({"short data", v, v.size(), {{99, 0x05}, {100, 0xEE}}});
  }
  for (const Case& c : cases) {
    size_t used = 0;
    const std::vector<uint8_t> out = Decode(c.data, 0xEE, &used);
    EXPECT_EQ(used, c.used) << c.name;
    for (auto [offset, value] : c.pixels) EXPECT_EQ(out[offset], value) << c.name << " at " << offset;
    EXPECT_TRUE(std::all_of(out.begin() + kFrame, out.end(), [](uint8_t b) { return b == 0xEE; })) << c.name;
  }
}

TEST(PictureDecode, TheStoredPictureFillsExactlyOneFrame) {
  const std::vector<uint8_t> src(data::PictureData + kHeader, std::end(data::PictureData));
  size_t used = 0;
  // Two fills: a byte the decoder writes is the same in both, one it skips is not.
  const std::vector<uint8_t> a = Decode(src, 0x00, &used);
  const std::vector<uint8_t> b = Decode(src, 0xFF);
  EXPECT_EQ(used, 17954u);
  EXPECT_EQ(data::PictureData[kHeader + used], 0x0C);
  EXPECT_TRUE(std::equal(a.begin(), a.begin() + kFrame, b.begin()));
  EXPECT_TRUE(std::all_of(a.begin() + kFrame, a.end(), [](uint8_t v) { return v == 0x00; }));
  EXPECT_TRUE(std::all_of(b.begin() + kFrame, b.end(), [](uint8_t v) { return v == 0xFF; }));
}

TEST(PictureDecode, ThePaletteIsEightBitAndReachesTheDacDividedByFour) {
  testing_support::Rig rig;
  demo::Demo& d = *rig.d;
  d.TargetPalette[768] = 0x5A;
  demo::LoadPicturePalette(d.TargetPalette);
  EXPECT_TRUE(std::equal(d.TargetPalette, d.TargetPalette + 768, data::PictureData + kPaletteAt));
  EXPECT_EQ(d.TargetPalette[768], 0x5A);
  for (int k = 0; k < 3; ++k) EXPECT_EQ(d.TargetPalette[3 * 15 + k], 255);
  demo::SetPalette(d, d.TargetPalette);
  for (int k = 0; k < 3; ++k) EXPECT_EQ(rig.machine->vga.dac[3 * 15 + k], 63);
}

TEST(PictureDecode, DecodePictureDrawsOntoTheScreen) {
  testing_support::Rig rig;
  rig.Prepare();
  demo::DecodePicture(*rig.d, demo::ScreenSeg);
  std::vector<uint8_t> expected(65536, 0);
  demo::DecodePixels(data::PictureData + kHeader, sizeof data::PictureData - kHeader, expected.data());
  EXPECT_EQ(std::memcmp(rig.d->Screen(), expected.data(), 65536), 0);
}

// --- the rotozoom ---

TEST(PictureScene, ZoomTablesHoldTheirListedValues) {
  demo::ZoomTables t;
  demo::FillZoomTables(t);
  const int16_t cos0[] = {0, 4, 8, 12, 16, 20}, sin0[] = {0, 0, 0, 1, 1, 2};
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(t.ZoomCos[i], cos0[i]) << i;
    EXPECT_EQ(t.ZoomSin[i], sin0[i]) << i;
  }
  EXPECT_EQ(t.ZoomCos[45], 127);
  EXPECT_EQ(t.ZoomSin[45], 127);
  EXPECT_EQ(t.ZoomCos[180], -720);
  EXPECT_EQ(t.ZoomSin[180], 0);
  EXPECT_EQ(t.ZoomCos[90], 0);
  EXPECT_EQ(t.ZoomSin[90], 360);
  int largest = 0;
  for (int i = 0; i < 360; ++i) largest = std::max({largest, std::abs(t.ZoomCos[i]), std::abs(t.ZoomSin[i])});
  EXPECT_EQ(largest, 1436);
}

// The frame as described: separate 16-bit row and column coordinates, the column's carry
// added to the row, the step taken before each fetch.
std::vector<uint8_t> ReferenceFrame(int a, int b, const uint8_t* texture, const demo::ZoomTables& t) {
  std::vector<uint8_t> screen(kFrame);
  int rowBase = (-160 * a) & 0xFFFF, columnBase = 0;
  for (int r = 0; r < 200; ++r) {
    int u = (rowBase + 10 * t.ZoomSin[r]) & 0xFFFF;
    int v = (columnBase + rowBase + 10 * t.ZoomCos[r] + 20) & 0xFFFF;
    for (int x = 0; x < 320; ++x) {
      const int sum = v + (b & 0xFFFF);
      v = sum & 0xFFFF;
      u = (u + a + (sum >> 16)) & 0xFFFF;
      screen[320 * r + x] = texture[(u & 0xFF00) | v >> 8];
    }
    rowBase = (rowBase + b) & 0xFFFF;
    columnBase = (columnBase - a) & 0xFFFF;
  }
  return screen;
}

TEST(PictureScene, RotoZoomFrameFollowsTheSharedAccumulator) {
  demo::ZoomTables t;
  demo::FillZoomTables(t);
  std::vector<uint8_t> noise(65536), rows(65536);
  std::mt19937 random(3);
  for (auto& v : noise) v = uint8_t(random());
  for (int i = 0; i < 65536; ++i) rows[i] = uint8_t(i >> 8);  // texel = its row
  struct Case {
    int a, b;
    const std::vector<uint8_t>* texture;
  };
  const Case cases[] = {
      {0, 0, &noise},  // angle index 0
      {t.ZoomSin[45], t.ZoomCos[45], &noise},
      {t.ZoomSin[90], t.ZoomCos[90], &noise},
      {t.ZoomSin[180], t.ZoomCos[180], &noise},
      {0, 0x100, &rows},  // positive B: a carry each time the column wraps
      {0, -1, &rows},     // negative B: a carry at nearly every step
      {-300, 1000, &noise},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> screen(65536, 0xEE);
    demo::RotoZoomFrame(screen.data(), int16_t(c.a), int16_t(c.b), c.texture->data(), t);
    const std::vector<uint8_t> expected = ReferenceFrame(c.a, c.b, c.texture->data(), t);
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), screen.begin())) << c.a << ", " << c.b;
    EXPECT_TRUE(std::all_of(screen.begin() + kFrame, screen.end(), [](uint8_t v) { return v == 0xEE; }));
  }
  // With B = -1 the carries walk row 0 down into texture row 1 before its end.
  std::vector<uint8_t> screen(65536);
  demo::RotoZoomFrame(screen.data(), 0, -1, rows.data(), t);
  EXPECT_EQ(screen[0], 0);
  EXPECT_EQ(screen[319], 1);
}

TEST(PictureScene, AtAngleZeroEveryRowIsOneColour) {
  demo::ZoomTables t;
  demo::FillZoomTables(t);
  std::vector<uint8_t> texture(65536), screen(65536);
  for (int i = 0; i < 65536; ++i) texture[i] = uint8_t(i * 7 + (i >> 8) * 13);
  demo::RotoZoomFrame(screen.data(), t.ZoomSin[0], t.ZoomCos[0], texture.data(), t);
  int distinct = 0;
  for (int r = 0; r < 200; ++r) {
    const uint8_t* row = &screen[320 * r];
    EXPECT_TRUE(std::all_of(row, row + 320, [&](uint8_t v) { return v == row[0]; })) << r;
    distinct += r > 0 && row[0] != row[-320];
  }
  EXPECT_GT(distinct, 50);  // the rows' own offsets pick different texels
}

TEST(PictureScene, TheTextureIsThePictureSqueezedAndSheared) {
  std::vector<uint8_t> screen(65536), texture(65536, 0xEE);
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 320; ++x) screen[320 * y + x] = uint8_t(x ^ (y * 3));
  demo::BuildPictureTexture(screen.data(), texture.data());
  struct Case {
    int x, column;
  };  // texture column -> picture column Round(x * 320 / 255)
  const Case cases[] = {{0, 0}, {1, 1}, {2, 3}, {127, 159}, {128, 161}, {254, 319}};
  for (int y : {0, 1, 199})
    for (const Case& c : cases)
      EXPECT_EQ(texture[255 * y + c.x], screen[320 * y + c.column]) << y << "," << c.x;
  EXPECT_TRUE(std::all_of(texture.begin() + 51000, texture.end(), [](uint8_t v) { return v == 0; }));
  EXPECT_EQ(texture[50999], screen[320 * 199 + 319]);
}

// The picture scene on a fresh machine; Esc, when given, is held from `escAfterFrames`
// frames into the scene's loop (negative: during the still picture and the flash).
struct PictureRun {
  explicit PictureRun(std::optional<double> escAfterFrames = {}) {
    rig.Prepare();
    constexpr double kFrameMs = 449 * 800 / 25.175e3;  // mode 13h: 449 lines of 800 dots
    const double start = double(rig.machine->Now()) / 1e9;
    if (escAfterFrames) rig.Key(start + (102 + *escAfterFrames) * kFrameMs, {demo::kScanEsc});
    demo::PictureScene(*rig.d);
  }
  testing_support::Rig rig;
};

TEST(PictureScene, WithoutEscItDraws601FramesAndFadesInTheLast240) {
  PictureRun run;
  demo::Demo& d = *run.rig.d;
  EXPECT_EQ(d.FrameCount, 601);
  uint8_t palette[769];
  demo::LoadPicturePalette(palette);
  for (int i = 0; i < 768; ++i) EXPECT_EQ(d.TargetPalette[i], std::max(palette[i] - 240, 0)) << i;
  EXPECT_EQ(d.TargetPalette[3 * 15], 15);          // white ends at 15 ...
  EXPECT_EQ(run.rig.machine->vga.dac[3 * 15], 3);  // ... shown as 3
  EXPECT_EQ(run.rig.host.frames.back().mode, "13h");
}

TEST(PictureScene, EscEndsTheLoopAndTheFadeHasRunSinceFrame361) {
  struct Case {
    double escAt;
    int minFrames, maxFrames;
  };
  const Case cases[] = {{-0.5, 1, 1}, {0.5, 1, 2}, {400.5, 390, 410}};
  for (const Case& c : cases) {
    PictureRun run(c.escAt);
    demo::Demo& d = *run.rig.d;
    EXPECT_GE(d.FrameCount, c.minFrames) << c.escAt;
    EXPECT_LE(d.FrameCount, c.maxFrames) << c.escAt;
    const int steps = std::max(d.FrameCount - 361, 0);
    uint8_t palette[769];
    demo::LoadPicturePalette(palette);
    for (int i = 0; i < 768; ++i) EXPECT_EQ(d.TargetPalette[i], std::max(palette[i] - steps, 0)) << i;
    for (int i = 0; i < 768; ++i) EXPECT_EQ(run.rig.machine->vga.dac[i], d.TargetPalette[i] >> 2) << i;
  }
}

}  // namespace
