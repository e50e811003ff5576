// SPDX-License-Identifier: MIT
// The built-in assets: the letter model, the texture palette, the register table of the
// 256 x 256 mode, the screen texts, the six bitmaps and the picture, each with the sizes
// and properties the scenes rely on.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "data/Assets.h"
#include "tests/Support.h"
#include "video/Picture.h"

namespace {

// ---- LetterModel -------------------------------------------------------------------

TEST(AssetsLetterModel, IsAClosedSlabOfTheLetterDThirtyByFiftyByTen) {
  // The extremes start outside the expected range and on the wrong side of each other, so the
  // first vertex read replaces all six. The loop below then covers the four points of each of the
  // 24 faces.
  int minX = 99, maxX = -99, minY = 99, maxY = -99, minZ = 99, maxZ = -99;
  double longest = 0;
  for (int f = 0; f < 24; ++f) {
    for (const data::Vertex& v : data::LetterModel[f]) {
      minX = std::min<int>(minX, v.x), maxX = std::max<int>(maxX, v.x);
      minY = std::min<int>(minY, v.y), maxY = std::max<int>(maxY, v.y);
      minZ = std::min<int>(minZ, v.z), maxZ = std::max<int>(maxZ, v.z);
      // Rotation about the origin keeps a point's distance from it, so the longest distance bounds
      // any rotated z. The corner (-15, 25, 5) has length sqrt(875) = 29.58; times 8 that is
      // 236.6, which truncates to the 236 expected below.
      longest = std::max(longest, std::sqrt(double(v.x * v.x + v.y * v.y + v.z * v.z)));
    }
  }
  EXPECT_EQ(minX, -15);
  EXPECT_EQ(maxX, 15);
  EXPECT_EQ(minY, -25);
  EXPECT_EQ(maxY, 25);
  EXPECT_EQ(minZ, -5);
  EXPECT_EQ(maxZ, 5);
  // Scaled by 8, no rotated z leaves -236..236.
  EXPECT_EQ(int(longest * 8), 236);

  // The face order is fixed: indexes 0 to 5 are the front, 6 to 11 the back in the same order, and
  // 12 to 23 the sides. Adding 6 to a front face therefore finds its partner, point for point.
  for (int f = 0; f < 6; ++f) {
    SCOPED_TRACE("front face " + std::to_string(f + 1));
    for (int p = 0; p < 4; ++p) {
      const data::Vertex& front = data::LetterModel[f][p];
      const data::Vertex& back = data::LetterModel[f + 6][p];
      EXPECT_EQ(front.z, 5);
      EXPECT_EQ(back.z, -5);  // the back repeats the front's outline
      EXPECT_EQ(back.x, front.x);
      EXPECT_EQ(back.y, front.y);
    }
  }
  for (int f = 12; f < 24; ++f) {
    SCOPED_TRACE("side face " + std::to_string(f + 1));
    const auto& q = data::LetterModel[f];
    // A side runs from the front (P1, P4) to the back (P2, P3) along one edge.
    EXPECT_EQ(q[0].z, 5);
    EXPECT_EQ(q[1].z, -5);
    EXPECT_EQ(q[2].z, -5);
    EXPECT_EQ(q[3].z, 5);
    // P1 and P2 share one outline corner and P3 and P4 the other, so the quad stands at right
    // angles to the front. A swapped pair of points would keep the z checks above passing but fail
    // here.
    EXPECT_TRUE(q[0].x == q[1].x && q[0].y == q[1].y);
    EXPECT_TRUE(q[2].x == q[3].x && q[2].y == q[3].y);
  }
}

TEST(AssetsLetterModel, HoldsTheTabulatedCorners) {
  // Faces and points are numbered from 1 in this table and the array from 0, so the lookup
  // subtracts one from both: {5, 1} reads LetterModel[4][0].
  const struct {
    int face, point;
    data::Vertex v;
  } cases[] = {
      {1, 1, {-15, 25, 5}}, {2, 3, {0, -15, 5}},    {3, 1, {15, -15, 5}},   {3, 4, {5, -10, 5}},
      {5, 1, {5, 10, 5}},   {5, 4, {0, 15, 5}},     {6, 3, {5, 25, 5}},     {9, 2, {5, -25, -5}},
      {11, 3, {5, 25, -5}}, {13, 3, {-15, 25, -5}}, {16, 3, {15, -15, -5}}, {17, 3, {5, 25, -5}},
      {20, 3, {5, 10, -5}}, {23, 3, {5, -10, -5}},  {24, 4, {5, 10, 5}},
  };
  for (const auto& c : cases) {
    const data::Vertex& v = data::LetterModel[c.face - 1][c.point - 1];
    EXPECT_TRUE(v.x == c.v.x && v.y == c.v.y && v.z == c.v.z)
        << "face " << c.face << " P" << c.point << " is (" << v.x << ", " << v.y << ", " << v.z << ")";
  }
}

// ---- TexturePalette ----------------------------------------------------------------

struct Rgb {
  int r, g, b;
};

// Entries are packed as three bytes in the order red, green, blue, so entry 240 starts at byte
// 720. The index is not range-checked; callers keep it within 0..255.
Rgb TextureColour(int entry) {
  return {data::TexturePalette[3 * entry], data::TexturePalette[3 * entry + 1],
          data::TexturePalette[3 * entry + 2]};
}

// The cases step through the palette in blocks of 32 at offsets 16, 21 and 24. The first of these
// values runs 240, 208, 176 and so on down to 16, getting darker at each step until it is black in
// block 0. Entry 255 is the white at the very end.
TEST(AssetsTexturePalette, TrailLevelsOfTheThreeTextureValues) {
  const struct {
    int entry;
    Rgb c;
  } cases[] = {
      {240, {6, 23, 5}},   {245, {7, 26, 7}}, {248, {15, 31, 14}}, {208, {4, 20, 2}}, {213, {4, 23, 4}},
      {216, {12, 28, 11}}, {176, {1, 17, 0}}, {181, {2, 20, 0}},   {184, {9, 25, 8}}, {144, {0, 14, 0}},
      {149, {0, 17, 0}},   {152, {6, 22, 5}}, {112, {0, 11, 0}},   {117, {0, 14, 0}}, {120, {3, 19, 2}},
      {80, {0, 8, 0}},     {85, {0, 11, 0}},  {88, {0, 16, 0}},    {48, {0, 5, 0}},   {53, {0, 8, 0}},
      {56, {0, 13, 0}},    {16, {0, 0, 0}},   {21, {0, 0, 0}},     {24, {0, 0, 0}},   {255, {63, 63, 63}},
  };
  for (const auto& c : cases) {
    const Rgb got = TextureColour(c.entry);
    EXPECT_TRUE(got.r == c.c.r && got.g == c.c.g && got.b == c.c.b)
        << "entry " << c.entry << " is (" << got.r << ", " << got.g << ", " << got.b << ")";
  }
}

TEST(AssetsTexturePalette, BlackBelow32ThenAGreenRampAndARampTowardGreyWhitePerBlock) {
  for (int entry = 0; entry < 256; ++entry) {
    const Rgb c = TextureColour(entry);
    // The DAC takes 6 bits per component, hence the limit of 63. The assertion ends the test at
    // the first entry beyond it, since the ramp checks would mean little after that.
    ASSERT_TRUE(c.r <= 63 && c.g <= 63 && c.b <= 63) << "entry " << entry;
    if (entry < 32) { EXPECT_TRUE(c.r == 0 && c.g == 0 && c.b == 0) << "entry " << entry; }
  }
  for (int block = 1; block < 8; ++block) {
    SCOPED_TRACE("block " + std::to_string(block));
    const int base = 32 * block;
    // Offsets start at 1 because each entry is compared with its predecessor in the same block.
    // The drop in brightness from the end of one block to the start of the next is thereby left
    // out of the comparison.
    for (int i = 1; i < 32; ++i) {
      const Rgb prev = TextureColour(base + i - 1), c = TextureColour(base + i);
      EXPECT_TRUE(c.r >= prev.r && c.g >= prev.g && c.b >= prev.b) << "offset " << i;
      // In the first half of a block green must lead and red stay at 10 or less. From offset 16 on
      // only the rise is required, which leaves red and blue free to catch up.
      if (i < 16) { EXPECT_TRUE(c.g >= c.r && c.g >= c.b && c.r <= 10) << "offset " << i; }
    }
    // Taking the smaller of red and blue makes both of them rise in the last part of the block. In
    // block 7 the top is (63, 63, 63) and entry 248 has red 15, so 63 > 15 holds.
    const Rgb top = TextureColour(base + 31);
    EXPECT_GT(std::min(top.r, top.b), TextureColour(base + 24).r);  // toward grey-white
  }
}

// ---- ModeQTable --------------------------------------------------------------------

TEST(AssetsModeQTable, GivesA256By256ModeWithTheStatedTimings) {
  const data::ModeQEntry* t = data::ModeQTable;
  for (int i = 0; i < 18; ++i) EXPECT_EQ(t[i].port, 0x3D4) << "entry " << i;
  const uint8_t crtcIndex[18] = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08,
                                 0x09, 0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17};
  for (int i = 0; i < 18; ++i) EXPECT_EQ(t[i].index, crtcIndex[i]) << "entry " << i;
  // Looks a CRT controller register up by its index, so the checks below can be written in
  // register numbers. An index absent from the first 18 entries gives -1.
  auto crtc = [&](uint8_t index) {
    for (int i = 0; i < 18; ++i)
      if (t[i].index == index) return int(t[i].value);
    return -1;
  };
  // Vertical counts need ten bits but their registers hold eight. Bits 8 and 9 are spread over the
  // overflow register, index 07h, and for the start of vertical blanking bit 9 sits in the maximum
  // scan line register, index 09h.
  const int overflow = crtc(0x07), maxScan = crtc(0x09);
  auto bit = [](int v, int n) { return (v >> n) & 1; };
  // The register holds the last displayed character clock, one less than the count: 3Fh is 63, and
  // (63 + 1) * 4 = 256 pixels.
  EXPECT_EQ((crtc(0x01) + 1) * 4, 256);  // display end in character clocks of 4 pixels
  EXPECT_EQ(crtc(0x13) * 8, 256);        // double-word offset: bytes per row
  // The vertical total 547 is 512 + 35, so the low byte must be 35 with overflow bit 0 clear and
  // bit 5 set. The three checks that follow put their values together the same way from other
  // bits.
  EXPECT_EQ(crtc(0x06) + 256 * bit(overflow, 0) + 512 * bit(overflow, 5), 547);
  // Display end is the last visible scan line, so 511 means 512 lines. With each row scanned
  // twice, as checked below, that makes the 256 rows of the mode.
  EXPECT_EQ(crtc(0x12) + 256 * bit(overflow, 1) + 512 * bit(overflow, 6), 511);
  EXPECT_EQ(crtc(0x10) + 256 * bit(overflow, 2) + 512 * bit(overflow, 7), 522);
  EXPECT_EQ(crtc(0x15) + 256 * bit(overflow, 3) + 512 * bit(maxScan, 5), 519);
  EXPECT_EQ(maxScan & 0x1F, 1);        // each pixel row scanned twice
  EXPECT_EQ(crtc(0x11) & 0x80, 0x80);  // write protection back on

  // The last five entries leave the CRT controller for the sequencer at 3C4h, the graphics
  // controller at 3CEh and the attribute controller at 3C0h. Their position in the table is
  // checked as well as their content.
  const struct {
    int entry, port, index, value;
  } rest[] = {{18, 0x3C4, 0x01, 0x01},
              {19, 0x3C4, 0x04, 0x0E},
              {20, 0x3CE, 0x05, 0x40},
              {21, 0x3CE, 0x06, 0x05},
              {22, 0x3C0, 0x10, 0x41}};
  for (const auto& r : rest) {
    EXPECT_EQ(t[r.entry].port, r.port) << "entry " << r.entry;
    EXPECT_EQ(t[r.entry].index, r.index) << "entry " << r.entry;
    EXPECT_EQ(t[r.entry].value, r.value) << "entry " << r.entry;
  }
  const uint8_t horizontal[6] = {0x5F, 0x3F, 0x40, 0x82, 0x4E, 0x9A};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(t[i].value, horizontal[i]) << "entry " << i;
  EXPECT_EQ(crtc(0x08), 0x00);
  // Bit 6 of index 14h selects double-word addressing, which goes with the 8-byte unit used for
  // the row offset above.
  EXPECT_EQ(crtc(0x14), 0x40);
  EXPECT_EQ(crtc(0x16), 0x17);
  EXPECT_EQ(crtc(0x17), 0xA3);
}

// ---- Bitmaps ----------------------------------------------------------------------

// Pixel (c, r) of a 320-column bitmap of `rows` rows: bit c * rows + r, most significant
// bit first.
bool Ink(const uint8_t* bitmap, int rows, int c, int r) {
  // Bits run down a column before moving to the next one. In a bitmap of 20 rows, pixel (12, 3) is
  // bit 12 * 20 + 3 = 243, which is byte 30 under mask 10h. A wrong row count shears the whole
  // picture, so it must match the bitmap.
  const int k = c * rows + r;
  return (bitmap[k / 8] & (0x80 >> (k % 8))) != 0;
}

struct Extent {
  // The defaults are an inside-out box, so the first inked pixel sets all four sides. Without any
  // ink, left stays greater than right.
  int left = 320, right = -1, top = 1000, bottom = -1;
};

// Both ends of the result are inclusive. The columns argument cuts the scan off on the right,
// which measures only the left part of a bitmap.
Extent InkExtent(const uint8_t* bitmap, int rows, int columns = 320) {
  Extent e;
  for (int c = 0; c < columns; ++c)
    for (int r = 0; r < rows; ++r)
      if (Ink(bitmap, rows, c, r)) {
        e.left = std::min(e.left, c), e.right = std::max(e.right, c);
        e.top = std::min(e.top, r), e.bottom = std::max(e.bottom, r);
      }
  return e;
}

TEST(AssetsBitmaps, EachHasItsSizeInkExtentAndABlankLastColumn) {
  const struct {
    const char* name;
    const uint8_t* bits;
    size_t bytes;
    int rows;
    Extent ink;
  } cases[] = {
      {"TitleBitmap", data::TitleBitmap, sizeof data::TitleBitmap, 32, {74, 244, 0, 30}},
      {"AuthorsBitmap", data::AuthorsBitmap, sizeof data::AuthorsBitmap, 20, {12, 318, 0, 19}},
      {"PresentsBitmap", data::PresentsBitmap, sizeof data::PresentsBitmap, 20, {75, 248, 0, 19}},
      {"GreetingsBitmap1", data::GreetingsBitmap1, sizeof data::GreetingsBitmap1, 130, {117, 316, 2, 129}},
      {"GreetingsBitmap2", data::GreetingsBitmap2, sizeof data::GreetingsBitmap2, 200, {125, 314, 8, 142}},
      {"SilhouetteBitmap", data::SilhouetteBitmap, sizeof data::SilhouetteBitmap, 68, {88, 244, 0, 67}},
  };
  // The literal sizes stand beside the formula from the row count, so a changed array and a
  // changed row count cannot hide each other. For 130 rows, 320 * 130 / 8 = 5200 bytes.
  const size_t sizes[6] = {1280, 800, 800, 5200, 8000, 2720};
  for (int i = 0; i < 6; ++i) {
    const auto& c = cases[i];
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.bytes, sizes[i]);
    EXPECT_EQ(c.bytes, size_t(320 * c.rows / 8));
    const Extent e = InkExtent(c.bits, c.rows);
    EXPECT_EQ(e.left, c.ink.left);
    EXPECT_EQ(e.right, c.ink.right);
    EXPECT_EQ(e.top, c.ink.top);
    EXPECT_EQ(e.bottom, c.ink.bottom);
    for (int r = 0; r < c.rows; ++r) EXPECT_FALSE(Ink(c.bits, c.rows, 319, r)) << "row " << r;
  }
}

TEST(AssetsBitmaps, TheSpotlightsPartOfTheAuthorsCaptionCutsNoLetter) {
  // The spotlight raises the first 585 bytes, columns 0..233, as relief: the group's name
  // lies wholly inside them and the names beside it wholly outside.
  const Extent left = InkExtent(data::AuthorsBitmap, 20, 234);
  // At 20 bits per column, 585 bytes are 4680 bits, exactly 234 whole columns. The extent is
  // therefore measured over columns 0 to 233.
  EXPECT_EQ(left.left, 12);
  EXPECT_LT(left.right, 228);
  // The blank gap must reach across the cut at column 234. Columns up to 233 are already known to
  // be empty past the last ink; columns 234 to 239 are what this adds, showing that the next name
  // does not begin right at the cut.
  for (int c = left.right + 1; c < 240; ++c)
    for (int r = 0; r < 20; ++r) EXPECT_FALSE(Ink(data::AuthorsBitmap, 20, c, r)) << c << "," << r;
}

// Number of 4-connected regions of pixels whose ink equals `ink`; with `enclosed`, only
// those that touch no edge of the picture.
int Regions(const uint8_t* bitmap, int rows, bool ink, bool enclosed = false) {
  // Positions here are numbered row by row, p = r * 320 + c, unlike the bits of the bitmap, which
  // run by columns. Ink does the conversion.
  std::vector<uint8_t> seen(320 * rows, 0);
  int regions = 0;
  for (int start = 0; start < 320 * rows; ++start) {
    // A pixel that passes this test belongs to a region not yet visited, so each start that gets
    // through counts one region. The fill below then marks the whole region before the scan goes
    // on.
    if (seen[start] || Ink(bitmap, rows, start % 320, start / 320) != ink) continue;
    bool edge = false;
    std::vector<int> stack{start};
    seen[start] = 1;
    while (!stack.empty()) {
      const int p = stack.back();
      stack.pop_back();
      const int c = p % 320, r = p / 320;
      // One pixel on the border is enough to mark the region as open, and the flag stays set for
      // the rest of the fill.
      edge = edge || c == 0 || c == 319 || r == 0 || r == rows - 1;
      const int next[4][2] = {{c - 1, r}, {c + 1, r}, {c, r - 1}, {c, r + 1}};
      for (const auto& n : next) {
        // The column is tested before the position is computed. Otherwise the right neighbour of
        // column 319 would become column 0 of the next row and join regions that do not touch.
        if (n[0] < 0 || n[0] >= 320 || n[1] < 0 || n[1] >= rows) continue;
        const int q = n[1] * 320 + n[0];
        // Pixels are marked when pushed, not when popped, so none enters the stack twice and it
        // never grows beyond the pixel count.
        if (!seen[q] && Ink(bitmap, rows, n[0], n[1]) == ink) seen[q] = 1, stack.push_back(q);
      }
    }
    if (!enclosed || !edge) ++regions;
  }
  return regions;
}

TEST(AssetsBitmaps, TheSilhouetteIsOneSolidShapeStandingOnFourFeet) {
  EXPECT_EQ(Regions(data::SilhouetteBitmap, 68, true), 1);         // one body, no stray ink
  EXPECT_EQ(Regions(data::SilhouetteBitmap, 68, false, true), 0);  // no holes in it
  int feet = 0, inked = 0;
  for (int c = 0; c < 320; ++c) {
    // A foot is counted at its left edge: ink in the bottom row with none directly to the left.
    // The test on c keeps column 0 from asking for column -1.
    feet += Ink(data::SilhouetteBitmap, 68, c, 67) && !(c && Ink(data::SilhouetteBitmap, 68, c - 1, 67));
    for (int r = 0; r < 68; ++r) inked += Ink(data::SilhouetteBitmap, 68, c, r);
  }
  EXPECT_EQ(feet, 4);
  // The ink spans columns 88 to 244, which is 157 columns, by 68 rows. Half of that box is 5338
  // pixels.
  EXPECT_GT(inked, 157 * 68 / 2);  // a heavy animal fills most of its box
}

// ---- PictureData ------------------------------------------------------------------

constexpr size_t kPixelData = 128, kPixelDataBytes = 17954, kMarker = 18082, kPalette = 18083;

// Words are stored low byte first: 3Fh followed by 01h reads as 319.
uint16_t Word(size_t at) { return uint16_t(data::PictureData[at] | data::PictureData[at + 1] << 8); }

TEST(AssetsPicture, HeaderIsAVersion5EightBitPcxWithTheEgaColours) {
  // The parts add up to the file size: 128 header bytes, 17954 of pixel data, one marker byte and
  // 768 of palette make 18851.
  EXPECT_EQ(sizeof data::PictureData, 18851u);
  const struct {
    size_t at;
    int value;
    bool word;
  } fields[] = {
      {0, 10, false},  {1, 5, false},   {2, 1, false},   {3, 8, false},    // ZSoft, v5, RLE, 8 bpp
      {4, 0, true},    {6, 0, true},    {8, 319, true},  {10, 199, true},  // window
      {12, 320, true}, {14, 200, true},                                    // resolution fields
      {64, 0, false},  {65, 1, false},  {66, 320, true}, {68, 0, true},    // planes, bytes per line
  };
  for (const auto& f : fields)
    EXPECT_EQ(f.word ? Word(f.at) : data::PictureData[f.at], f.value) << "offset " << f.at;
  for (size_t at = 70; at < 128; ++at) EXPECT_EQ(data::PictureData[at], 0) << "offset " << at;
  // The standard EGA colours, in the 16-colour header field and as the first 16 entries of
  // the 256-colour palette.
  const uint8_t ega[16][3] = {{0, 0, 0},     {0, 0, 170},    {0, 170, 0},    {0, 170, 170},
                              {170, 0, 0},   {170, 0, 170},  {170, 85, 0},   {170, 170, 170},
                              {85, 85, 85},  {85, 85, 255},  {85, 255, 85},  {85, 255, 255},
                              {255, 85, 85}, {255, 85, 255}, {255, 255, 85}, {255, 255, 255}};
  for (int i = 0; i < 16; ++i)
    for (int k = 0; k < 3; ++k) {
      EXPECT_EQ(data::PictureData[16 + 3 * i + k], ega[i][k]) << "header colour " << i;
      EXPECT_EQ(data::PictureData[kPalette + 3 * i + k], ega[i][k]) << "palette entry " << i;
    }
  EXPECT_EQ(data::PictureData[kMarker], 0x0C);
}

// The pixel data read run by run, as the stored format allows it: every run 1..63 long
// and inside its row, the data exactly filling 200 rows.
struct Stream {
  // One byte per pixel, row after row. A malformed run leaves this shorter or longer than 64000,
  // so callers check the size before they index by position.
  std::vector<uint8_t> pixels;
  size_t end = 0;  // offset in the file after the last row
  std::vector<std::string> faults;
};

Stream ReadStream() {
  Stream st;
  size_t s = kPixelData;
  for (int row = 0; row < 200; ++row)
    for (int x = 0; x < 320;) {
      // Leaving here keeps end at 0, so the caller's check of the end offset fails along with the
      // recorded fault.
      if (s >= kMarker + 1) {
        st.faults.push_back("data runs out in row " + std::to_string(row));
        return st;
      }
      const uint8_t b = data::PictureData[s++];
      int n = 1;
      uint8_t v = b;
      // A byte with both top bits set is a count in its low six bits, and the next byte is the
      // colour: C5h 20h gives five pixels of 32. Colours from C0h up cannot stand alone for this
      // reason, so a single pixel of 193 takes the two bytes C1h C1h.
      if (b >= 0xC0) n = b & 0x3F, v = data::PictureData[s++];
      if (n == 0 || x + n > 320)
        st.faults.push_back("run of " + std::to_string(n) + " at row " + std::to_string(row) + ", column " +
                            std::to_string(x));
      for (int k = 0; k < n; ++k) st.pixels.push_back(v);
      // A run of zero still moves one column on, so a bad count is reported once per occurrence
      // and the row always comes to an end. No pixel is stored for it, which also shows in the
      // total.
      x += std::max(n, 1);
    }
  st.end = s;
  return st;
}

TEST(AssetsPicture, PixelDataIsRunsWithinRowsEndingRightBeforeTheMarker) {
  const Stream st = ReadStream();
  for (const std::string& f : st.faults) ADD_FAILURE() << f;
  EXPECT_EQ(st.end, kPixelData + kPixelDataBytes);
  EXPECT_EQ(st.end, kMarker);
  EXPECT_EQ(st.pixels.size(), 64000u);
  // The demo's decoder reads the same amount and draws the same pixels.
  std::vector<uint8_t> frame(65536, 0xEE);
  // The size passed in includes the marker and the palette, so the decoder has to stop by itself
  // once the picture is full. The returned count shows where it stopped, and the EEh filler at
  // byte 64000 shows that it wrote nothing past the last pixel.
  EXPECT_EQ(
      demo::DecodePixels(data::PictureData + kPixelData, sizeof data::PictureData - kPixelData, frame.data()),
      kPixelDataBytes);
  EXPECT_TRUE(std::equal(st.pixels.begin(), st.pixels.end(), frame.begin()));
  EXPECT_EQ(frame[64000], 0xEE);
}

TEST(AssetsPicture, UsesExactlyItsSixtyEightColoursInsideItsBand) {
  const Stream st = ReadStream();
  // The loop below indexes up to 63999, so the test must not continue with a short stream.
  ASSERT_EQ(st.pixels.size(), 64000u);
  // Nine single colours, 38 in 17..54 and 21 in 203..223 make the 68. Comparing whole sets fails
  // both on a missing colour and on an extra one.
  std::set<int> wanted = {0, 4, 7, 8, 12, 193, 232, 233, 253};
  for (int i = 17; i <= 54; ++i) wanted.insert(i);
  for (int i = 203; i <= 223; ++i) wanted.insert(i);
  ASSERT_EQ(wanted.size(), 68u);
  const std::set<int> used(st.pixels.begin(), st.pixels.end());
  EXPECT_EQ(used, wanted);
  int left = 320, right = -1, top = 200, bottom = -1;
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 320; ++x)
      if (st.pixels[320 * y + x] != 0)
        left = std::min(left, x), right = std::max(right, x), top = std::min(top, y),
        bottom = std::max(bottom, y);
  EXPECT_EQ(left, 0);
  EXPECT_EQ(right, 318);
  EXPECT_EQ(top, 19);
  EXPECT_EQ(bottom, 118);
  // Reds, greys and white on black: black is only index 0, and no colour is a blue or a
  // green one.
  for (int i : used) {
    const uint8_t* c = data::PictureData + kPalette + 3 * i;
    if (i == 0) {
      EXPECT_TRUE(c[0] == 0 && c[1] == 0 && c[2] == 0);
      continue;
    }
    EXPECT_GT(c[0] + c[1] + c[2], 0) << "colour " << i;
    // Red may fall at most 12 short of the stronger of the other two, which leaves room for
    // slightly tinted greys. Grey (170, 170, 170) passes with 182 >= 170, while blue (0, 0, 170)
    // would fail with 12 >= 170.
    EXPECT_GE(c[0] + 12, std::max(c[1], c[2])) << "colour " << i;
  }
}

TEST(AssetsPicture, PaletteIsEightBitWithWhiteAtFifteen) {
  // One byte more than the 768 of a palette; its value 5Ah must survive, which shows that the
  // loader stays within its size.
  uint8_t palette[769];
  palette[768] = 0x5A;
  demo::LoadPicturePalette(palette);
  // Entry 15 starts at byte 3 * 15 = 45.
  EXPECT_EQ(palette[45], 255);
  EXPECT_EQ(palette[46], 255);
  EXPECT_EQ(palette[47], 255);
  EXPECT_EQ(palette[45] / 4, 63);  // what the DAC receives
  EXPECT_EQ(palette[768], 0x5A);
  bool aboveSixBits = false;
  for (int i = 0; i < 768; ++i) aboveSixBits = aboveSixBits || palette[i] > 63;
  EXPECT_TRUE(aboveSixBits);
}

// ImageMagick's PCX reader, if it is installed (the setup script installs it).
const char* RealPcxReader() {
  for (const char* path : {"/usr/bin/convert", "/usr/bin/convert-im6.q16"}) {
    // The exit status of a pipeline is that of its last command, so 0 means that grep found the
    // name. A program of the same name from elsewhere is passed over, and a missing one only
    // writes to the discarded error output.
    const std::string probe = std::string(path) + " -version 2>/dev/null | grep -q ImageMagick";
    if (std::system(probe.c_str()) == 0) return path;
  }
  return nullptr;
}

TEST(AssetsPicture, ARealPcxReaderDecodesTheSamePixels) {
  const char* convert = RealPcxReader();
  if (!convert) GTEST_SKIP() << "ImageMagick is not installed";
  const std::string dir = testing_support::TempDir("assets-pcx");
  {
    // The stream lives in its own block so that it is closed, and the file complete, before the
    // converter opens it.
    std::ofstream out(dir + "/picture.pcx", std::ios::binary);
    out.write(reinterpret_cast<const char*>(data::PictureData), sizeof data::PictureData);
  }
  const std::string command =
      std::string(convert) + " " + dir + "/picture.pcx -depth 8 rgb:" + dir + "/picture.rgb";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  const std::string rgb = testing_support::ReadFile(dir + "/picture.rgb");
  ASSERT_EQ(rgb.size(), 64000u * 3);
  std::vector<uint8_t> frame(65536, 0);
  demo::DecodePixels(data::PictureData + kPixelData, sizeof data::PictureData - kPixelData, frame.data());
  int differing = 0;
  // The converter returns colours, not indexes, so each decoded index is first looked up in the
  // file's own palette. The cast matters because char may be signed, and 255 would then compare as
  // -1.
  for (int i = 0; i < 64000; ++i)
    for (int k = 0; k < 3; ++k)
      differing += uint8_t(rgb[3 * i + k]) != data::PictureData[kPalette + 3 * frame[i] + k];
  EXPECT_EQ(differing, 0);
}

// ---- Screen texts ------------------------------------------------------------------

// The text between runs of exactly `lead` and `trail` spaces, or "" if the runs differ.
std::string Framed(const char* line, size_t lead, size_t trail) {
  const std::string s = line;
  // For an empty or blank line both searches give npos, which differs from any lead used here, so
  // the result is the empty string.
  const size_t first = s.find_first_not_of(' '), last = s.find_last_not_of(' ');
  if (first != lead || s.size() - 1 - last != trail) return "";
  return s.substr(first, last - first + 1);
}

TEST(AssetsTexts, WarningAndClosingLinesAreLaidOutInTheirColumns) {
  EXPECT_EQ(std::strlen(data::WarningText), 80u);
  // The frame and the total length together fix the text: 80 - 23 - 21 leaves 36 characters.
  EXPECT_EQ(Framed(data::WarningText, 23, 21), "WARNING : SOME LAMERS *DO* USE DRUGS");
  EXPECT_EQ(std::strlen(data::ClosingLine1), 76u);
  EXPECT_EQ(Framed(data::ClosingLine1, 3, 0),
            "The money we WILL win... shall be donated to the fond for cancer and AIDS");
  EXPECT_EQ(std::strlen(data::ClosingLine2), 76u);
  EXPECT_EQ(Framed(data::ClosingLine2, 23, 27), "May Uncle Fosk be with you");
}

TEST(AssetsTexts, RefusalScreenLines) {
  const char* reasons[4] = {
      ".You don' even have a lousy 386.. Suicide is the only solution !!",
      ".AAAAAHHHHHHHH!!!!!!! EMS has infected your PC.. use the sledgehammer !!",
      ".I Can't find my only friend XMS... I Have to kill myself... :(",
      ".I'm horney... I need some 4meg of mem for my porno pics !!",
  };
  for (int i = 0; i < 4; ++i) EXPECT_EQ(Framed(data::RefusalReasons[i], 1, 0), reasons[i]);
  EXPECT_EQ(Framed(data::RefusalLine1, 1, 1),
            "You stupid ass !!!!!!! Don't ever do that again !!!... And remember :");
  EXPECT_EQ(Framed(data::RefusalLine2, 1, 0),
            "If you ever have a sexsual, mental or (to much)money problem..");
  // The contact lines: group with two addresses and two channels, the network with two
  // more, the headquarters board, the distribution board. Each fits one 80-column row.
  const size_t atSigns[4] = {2, 0, 0, 0}, channels[4] = {2, 2, 0, 0};
  for (int i = 0; i < 4; ++i) {
    const std::string line = data::ContactLines[i];
    SCOPED_TRACE(line);
    EXPECT_LT(line.size(), 80u);
    // The count is a signed type and the table unsigned; the cast avoids a comparison of mixed
    // signs.
    EXPECT_EQ(size_t(std::count(line.begin(), line.end(), '@')), atSigns[i]);
    EXPECT_EQ(size_t(std::count(line.begin(), line.end(), '#')), channels[i]);
    if (i >= 2) {
      EXPECT_NE(line.find("BBS"), std::string::npos);
      EXPECT_NE(line.find("555"), std::string::npos);  // fictional numbers
    }
  }
}

TEST(AssetsTexts, CreditsTexts) {
  const char* texts[4] = {"Sadness", "at GlenRally 3", "Tamlock", "Couldn't make it"};
  const size_t lengths[4] = {7, 14, 7, 16};
  for (int i = 0; i < 4; ++i) {
    // The comparison is by characters, since equal literals need not share an address.
    EXPECT_STREQ(data::CreditsTexts[i], texts[i]);
    EXPECT_EQ(std::strlen(data::CreditsTexts[i]), lengths[i]);
  }
}

}  // namespace
