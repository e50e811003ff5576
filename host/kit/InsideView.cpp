// SPDX-License-Identifier: MIT
// The inside view laid out in units of k pixels, the words the 8 x 8 set at scale k (the
// scene's name at 2k), the maps and textures at a whole multiple or a whole fraction of
// their size. The layout tries plans from the roomiest (the largest k, the largest swatches,
// the most rows of the pattern) to the tightest, each laid out without pixels first, and
// draws the first in which every section fits whole with its pictures at a readable size.
#include "host/kit/InsideView.h"

#include "host/kit/InsideCanvas.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <numbers>
#include <string_view>

#include "pc/VgaFonts.h"
#include "scenes/Picture.h"

namespace host {
namespace {

using namespace inside;

constexpr int kBaseWidth = 240, kBaseHeight = 540;

std::string Hex(unsigned v) {
  char s[8];
  std::snprintf(s, sizeof s, "%02Xh", v & 0xFF);
  return s;
}

// How roomy a layout is: the unit, the palette's swatches and brightness bars, the rows of
// the pattern shown, the least side of a scene's picture that counts as readable.
struct Plan {
  int k = 1;
  int pitch = 13;    // the largest swatch pitch, in units
  int profile = 16;  // the height of a brightness bar, in units
  int patternRows = 9;
  bool tight = false;  // the scene's name at the unit's scale, the gaps between sections 1 unit
};

// How a map of n pixels is drawn into at most `room` pixels: n * num / den, num or den 1.
struct Scale {
  int num = 1, den = 1;
  int Of(int n) const { return n * num / den; }
};
Scale Fit(int n, int room) {
  if (room >= n) return {room / n, 1};
  int den = 2;
  while (n / den > room && den < n) den *= 2;
  return {1, den};
}

// The colour of each of a map's 256 values.
using Colours = std::array<Rgb, 256>;
Colours ThroughDac(const uint8_t* dac, int shift = 0) {
  Colours c;
  for (int i = 0; i < 256; ++i) c[size_t(i)] = Entry(dac, i >> shift);
  return c;
}
Colours Greys(bool warm) {
  Colours c;
  for (int i = 0; i < 256; ++i) c[size_t(i)] = {uint8_t(i), uint8_t(i), uint8_t(warm ? i / 2 : i)};
  return c;
}

// A map drawn at its scale, each source pixel a whole block (or every den-th one); upward
// puts its first row at the bottom.
void DrawMap(Canvas& c, const InsideMap& m, int x, int y, Scale s, const Colours& colour,
             bool upward = false) {
  const int w = s.Of(m.width), h = s.Of(m.height);
  c.Note("map", x, y, w, h);
  if (c.Measuring()) return;
  for (int r = 0; r < h; ++r)
    for (int q = 0; q < w; ++q) {
      const int sx = q * s.den / s.num, sy = (upward ? h - 1 - r : r) * s.den / s.num;
      c.Put(x + q, y + r, colour[m.bytes[size_t(sy) * m.width + sx]]);
    }
}

// The fade flags act in the scenes that fade by them; elsewhere they keep a value nothing reads.
bool FadesByFlags(std::string_view scene) {
  return scene == "letter" || scene == "landscape" || scene == "picture";
}

// The palette: the 16 × 16 swatches, the brightness profile, what it is doing.
SwatchGrid DrawPalette(Flow& f, const InsideFrame& fr, const Plan& plan) {
  SwatchGrid grid;
  const int pitch = std::min(f.Width() / 16, plan.pitch * f.k);
  if (pitch < 3) {
    f.full = true;
    return grid;
  }
  const int size = pitch - std::max(1, pitch / 12);
  if (!f.Room(16 * pitch + 1)) return grid;
  grid = {f.left, f.y, pitch, size};
  // A dark lattice between the swatches, so that black entries show as black squares.
  f.c.Fill(f.left, f.y, 16 * pitch + 1, 16 * pitch + 1, Rgb{40, 40, 40});
  grid.x += 1, grid.y += 1;
  const int mark = std::max(1, size / 4);
  for (int i = 0; i < 256; ++i) {
    const int x = grid.x + pitch * (i % 16), y = grid.y + pitch * (i / 16);
    const Rgb e = Entry(fr.dac.data(), i);
    f.c.Fill(x, y, size, size, e);
    if (fr.used[i]) {  // in use: a corner in the colour that stands out from the entry's
      const bool light = e.r + e.g + e.b > 3 * 128;
      f.c.Fill(x + size - mark, y + size - mark, mark, mark, light ? kBlack : kWhite);
    }
  }
  f.c.Note("swatches", f.left, f.y, 16 * pitch + 1, 16 * pitch + 1);
  f.y += 16 * pitch + 1 + 2 * f.k;

  // Each entry's brightness (its largest component) as a bar in its colour, and where the
  // bar stood at the last scan-out as a grey tick: a fade grows or shrinks the bars, a
  // rotation slides them along.
  const int perRow = f.Width() >= 256 ? 256 : 128;
  const int pw = f.Width() / perRow;
  const int bh = plan.profile * f.k;
  if (pw >= 1 && f.Room((256 / perRow) * (bh + f.k))) {
    for (int row = 0; row < 256 / perRow; ++row) {
      const int top = f.y + row * (bh + f.k);
      f.c.Fill(f.left, top, perRow * pw, bh, kBlack);
      f.c.Note("profile", f.left, top, perRow * pw, bh);
      for (int j = 0; j < perRow && !f.c.Measuring(); ++j) {
        const int i = row * perRow + j;
        auto level = [&](const std::array<uint8_t, 768>& d) {
          return std::max({d[3 * i] & 63, d[3 * i + 1] & 63, d[3 * i + 2] & 63}) * (bh - 1) / 63;
        };
        const int now = level(fr.dac), was = level(fr.before);
        const Rgb e = Entry(fr.dac.data(), i);
        f.c.Fill(f.left + j * pw, top + bh - now, pw, now, e);
        f.c.Fill(f.left + j * pw, top + bh - 1 - was, pw, 1, kDarkGrey);
      }
      f.c.Fill(f.left, top + bh - 1, perRow * pw, 1, kDarkGrey);
    }
    f.y += (256 / perRow) * (bh + f.k) + f.k;
  }
  f.Line(std::string("palette ") + MotionName(fr.motion),
         fr.motion == PaletteMotion::Steady ? kGrey : kYellow, f.k);
  if (fr.demo && FadesByFlags(fr.scene)) {
    std::vector<Item> flags = {{!fr.FadeInActive                       ? "no fade in"
                                : fr.motion == PaletteMotion::FadingIn ? "fading in"
                                                                       : "fade in on",
                                "FadeInActive", Num(fr.FadeInActive)},
                               {!fr.FadeOutActive                       ? "no fade out"
                                : fr.motion == PaletteMotion::FadingOut ? "fading out"
                                                                        : "fade out on",
                                "FadeOutActive", Num(fr.FadeOutActive)}};
    if (fr.scene == "letter") {
      flags.push_back({fr.GreyRampActive ? "caption grey rising" : "no grey ramp", "GreyRampActive",
                       Num(fr.GreyRampActive)});
      flags.push_back({"grey level", "StepCounter", Num(fr.StepCounter)});
    }
    f.Items(flags);
  }
  return grid;
}

// The box left for a scene's picture above its numbers.
struct Room {
  int x, y, w, h;
};
Room PictureRoom(Flow& f, const std::vector<Item>& items) {
  const int h = f.bottom - f.y - f.ItemsHeight(items) - f.k;
  return {f.left, f.y, f.Width(), std::max(0, h)};
}

void Marker(Canvas& c, int x, int y, int t, Rgb colour, const Room& r) {
  c.Line(x - 3 * t, y, x + 3 * t, y, t, colour, r.x, r.y, r.w, r.h);
  c.Line(x, y - 3 * t, x, y + 3 * t, t, colour, r.x, r.y, r.w, r.h);
}

void Landscape(Flow& f, const InsideFrame& fr) {
  const demo::LandscapeInside& l = fr.inside.landscape;
  auto held = [&](uint8_t code) { return fr.LastScanCode == code; };
  const std::vector<Item> items = {{"camera cell", "x", Num(l.x)},
                                   {"", "y", Num(l.y)},
                                   {"heading", "angle", Num(l.angle)},
                                   {"ground level", "FloorLevel", Num(l.FloorLevel)},
                                   {"rows ahead", "ViewDepth", Num(l.ViewDepth)},
                                   {"eye height", "EyeHeight", Num(l.EyeHeight)},
                                   {l.Manual ? "steered" : "flying by itself", "Manual", Num(l.Manual)},
                                   {"last key", "LastScanCode", Hex(fr.LastScanCode)}};
  // The arrow keys, lit while held.
  const int keys = 10 * f.k;
  Room r = PictureRoom(f, items);
  r.h -= keys + f.k;
  if (fr.texture.width && r.h > 0) {
    const Scale s = Fit(256, std::min(r.w, r.h));
    const int side = s.Of(256);
    // The height map from above in the scene's colours (entry h / 2 of its palette), +y
    // upward: the camera looking along +y sees +x on its right, as the map is drawn.
    DrawMap(f.c, fr.texture, r.x, r.y, s, ThroughDac(fr.TargetPalette.data(), 1), true);
    // The camera: its cell, the view's direction, and the fan of samples that reaches
    // ViewDepth rows ahead, 45 degrees either side.
    const double cx = r.x + (uint8_t(l.x) + 0.5) * side / 256;
    const double cy = r.y + side - (uint8_t(l.y) + 0.5) * side / 256;
    const double a = l.angle * std::numbers::pi / 180, sn = std::sin(a), cs = -std::cos(a);
    const double depth = double(l.ViewDepth) * side / 256;
    const Room map{r.x, r.y, side, side};
    const int t = std::max(1, f.k);
    const double lx = cx + depth * (sn + cs), ly = cy + depth * (cs - sn);
    const double rx = cx + depth * (sn - cs), ry = cy + depth * (cs + sn);
    f.c.Line(cx, cy, lx, ly, t, kWhite, map.x, map.y, map.w, map.h);
    f.c.Line(cx, cy, rx, ry, t, kWhite, map.x, map.y, map.w, map.h);
    f.c.Line(lx, ly, rx, ry, t, kWhite, map.x, map.y, map.w, map.h);
    f.c.Line(cx, cy, cx + depth * 1.4 * sn, cy + depth * 1.4 * cs, t, kYellow, map.x, map.y, map.w, map.h);
    Marker(f.c, int(cx), int(cy), t, kRed, map);
    f.c.Note("camera", int(cx), int(cy), 0, 0);
    f.c.Note("heading", int(std::lround(cx + depth * sn)), int(std::lround(cy + depth * cs)), 0, 0);
    f.y += side + f.k;
  }
  if (f.Room(keys)) {
    const struct {
      char glyph;
      uint8_t code;
    } arrows[] = {{char(0x1B), 0x4B}, {char(0x18), 0x48}, {char(0x19), 0x50}, {char(0x1A), 0x4D}};
    int x = f.left;
    for (const auto& arrow : arrows) {
      Rgb back = held(arrow.code) ? kRed : kBlack;
      f.c.Frame(x, f.y, keys, keys, std::max(1, f.k / 2), held(arrow.code) ? kWhite : kDarkGrey);
      f.c.Text(x + f.k, f.y + f.k, std::string(1, arrow.glyph), f.k, held(arrow.code) ? kWhite : kDarkGrey,
               &back);
      x += keys + 2 * f.k;
    }
    f.c.Note("keys", f.left, f.y, x - f.left, keys);
    f.y += keys + f.k;
  }
  f.Items(items);
}

void Picture(Flow& f, const InsideFrame& fr) {
  const demo::PictureInside& p = fr.inside.picture;
  const std::vector<Item> items = {{"turn", "angle", Num(p.angle)},
                                   {"row step", "ZoomSin[angle]", Num(p.stepRow)},
                                   {"step", "ZoomCos[angle]", Num(p.stepColumn)},
                                   {"scene frame", "FrameCount", Num(fr.FrameCount)}};
  const Room r = PictureRoom(f, items);
  if (fr.texture.width && r.h > 0) {
    const Scale s = Fit(256, std::min(r.w, r.h));
    const int side = s.Of(256);
    DrawMap(f.c, fr.texture, r.x, r.y, s, ThroughDac(fr.dac.data()));
    if (p.turning) {
      // The texels the screen's edges sample this frame, wrapped onto the texture.
      static const demo::ZoomTables tables = [] {
        demo::ZoomTables t;
        demo::FillZoomTables(t);
        return t;
      }();
      const uint32_t step = uint32_t(uint16_t(p.stepRow)) << 16 | uint16_t(p.stepColumn);
      const int t = std::max(1, f.k);
      // A dot stays on the tile (the texture wraps: nothing is sampled outside it).
      auto dot = [&](uint32_t coord, Rgb colour) {
        const int row = int(coord >> 24), column = int(coord >> 8 & 0xFF);
        f.c.Fill(r.x + std::min(column * side / 256, side - t), r.y + std::min(row * side / 256, side - t), t,
                 t, colour);
      };
      for (int row = 0; row < 200; ++row) {
        const uint32_t start = demo::RotoZoomRowStart(p.stepRow, p.stepColumn, tables, row);
        dot(start + step, kYellow);
        dot(start + 320 * step, kYellow);
        if (row == 0 || row == 199)
          for (int x = 1; x <= 320; x += 2) dot(start + uint32_t(x) * step, row == 0 ? kWhite : kYellow);
      }
    }
    f.y += side + f.k;
  }
  f.Items(items);
}

void Spotlight(Flow& f, const InsideFrame& fr) {
  const demo::SpotlightInside& s = fr.inside.spotlight;
  const std::vector<Item> items = {{"shake step", "phase", Num(s.phase)},
                                   {"light shift", "dx", Num(s.dx)},
                                   {"", "dy", Num(s.dy)},
                                   {"light divided by", "divisor", Num(s.divisor)}};
  const Room r = PictureRoom(f, items);
  if (fr.texture.width && fr.light.width && r.h > 0) {
    // The texture and, beside it (or under it), the light map.
    const bool across = r.w >= 2 * std::min(r.w / 2, r.h);
    const Scale sc =
        across ? Fit(256, std::min((r.w - f.k) / 2, r.h)) : Fit(256, std::min(r.w, (r.h - f.k) / 2));
    const int side = sc.Of(256);
    DrawMap(f.c, fr.texture, r.x, r.y, sc, ThroughDac(fr.dac.data()));
    const int lx = across ? r.x + side + f.k : r.x, ly = across ? r.y : r.y + side + f.k;
    DrawMap(f.c, fr.light, lx, ly, sc, Greys(true));
    if (s.lit) {
      // Screen (x, y) takes the light of (x + dx, y + dy): the light's middle (128, 128)
      // lies over the texture at (128 - dx, 128 - dy); the ring is where it falls to half.
      const double cx = r.x + (128.0 - s.dx) * side / 256, cy = r.y + (128.0 - s.dy) * side / 256;
      const double radius = 47.0 * side / 256;
      const int t = std::max(1, f.k);
      const Room tex{r.x, r.y, side, side};
      for (int i = 0; i < 96; ++i) {
        const double a0 = i * 2 * std::numbers::pi / 96, a1 = (i + 1) * 2 * std::numbers::pi / 96;
        f.c.Line(cx + radius * std::cos(a0), cy + radius * std::sin(a0), cx + radius * std::cos(a1),
                 cy + radius * std::sin(a1), t, kWhite, tex.x, tex.y, tex.w, tex.h);
      }
      Marker(f.c, int(cx), int(cy), t, kRed, tex);
      const Room light{lx, ly, side, side};
      Marker(f.c, lx + (128 + s.dx) * side / 256, ly + (128 + s.dy) * side / 256, t, kRed, light);
    }
    f.y += (across ? side : 2 * side + f.k) + f.k;
  }
  f.Items(items);
}

// The screen as the scene left it, and over it the boxes it works in.
void ScreenWithBoxes(Flow& f, const InsideFrame& fr, const std::vector<Item>& items,
                     const std::vector<std::array<int, 4>>& boxes,
                     const std::vector<std::array<int, 2>>& bases) {
  const Room r = PictureRoom(f, items);
  if (fr.texture.width && r.h > 0) {
    const Scale s = Fit(320, std::min(r.w, r.h * 320 / 200));
    DrawMap(f.c, fr.texture, r.x, r.y, s, ThroughDac(fr.dac.data()));
    const int w = s.Of(320), h = s.Of(200);
    f.c.Frame(r.x, r.y, w, h, 1, kDarkGrey);
    const int t = std::max(1, f.k / 2);
    for (const auto& b : boxes) {
      const int x0 = r.x + s.Of(b[0]), y0 = r.y + s.Of(b[1]), x1 = r.x + s.Of(b[2]), y1 = r.y + s.Of(b[3]);
      const Room clip{r.x, r.y, w, h};
      f.c.Line(x0, y0, x1, y0, t, kYellow, clip.x, clip.y, clip.w, clip.h);
      f.c.Line(x0, y1, x1, y1, t, kYellow, clip.x, clip.y, clip.w, clip.h);
      f.c.Line(x0, y0, x0, y1, t, kYellow, clip.x, clip.y, clip.w, clip.h);
      f.c.Line(x1, y0, x1, y1, t, kYellow, clip.x, clip.y, clip.w, clip.h);
      f.c.Note("box", x0, y0, x1 - x0, y1 - y0);
    }
    for (const auto& b : bases) Marker(f.c, r.x + s.Of(b[0]), r.y + s.Of(b[1]), t, kRed, {r.x, r.y, w, h});
    f.y += h + f.k;
  }
  f.Items(items);
}

void Credits(Flow& f, const InsideFrame& fr) {
  const demo::CreditsInside& c = fr.inside.credits;
  std::vector<Item> items = {{"trails drift by", "drift", Num(c.drift)},
                             {"scene frame", "FrameCount", Num(fr.FrameCount)}};
  std::vector<std::array<int, 4>> boxes;
  std::vector<std::array<int, 2>> bases;
  for (int n = 0; n < 4; ++n) {
    const demo::CreditsInside::Box& b = c.boxes[n];
    if (!b.shown) continue;
    boxes.push_back({b.x, b.y, b.x + b.width, b.y + 8});
    bases.push_back({b.x - b.shakeX, b.y - b.shakeY});  // where the line stands unshaken
    static constexpr const char* kLines[4] = {"line 1 shaken by", "line 2 shaken by", "line 3 shaken by",
                                              "line 4 shaken by"};
    items.push_back({kLines[n], "", Num(b.shakeX) + "," + Num(b.shakeY)});
  }
  ScreenWithBoxes(f, fr, items, boxes, bases);
}

void Melt(Flow& f, const InsideFrame& fr) {
  const demo::MeltInside& m = fr.inside.melt;
  const std::vector<Item> items = {
      {"melt", "", Num(m.k)},
      {"from column", "x1", Num(m.x1)},
      {"row", "y1", Num(m.y1)},
      {"to column", "x2", Num(m.x2)},
      {"row", "y2", Num(m.y2)},
      {m.melting ? "frames melting" : "still, retraces", m.melting ? "FrameCount" : "StepCounter",
       Num(m.melting ? fr.FrameCount : fr.StepCounter)}};
  ScreenWithBoxes(f, fr, items, {{m.x1, m.y1, m.x2, m.y2}}, {});
}

void Letter(Flow& f, const InsideFrame& fr) {
  const demo::LetterInside& l = fr.inside.letter;
  std::vector<Item> items = {{"degrees about y", "A", Num(l.A)},
                             {"about x and z", "B", Num(l.B)},
                             {"scene frame", "FrameCount", Num(fr.FrameCount)}};
  if (l.DrawOrder[0]) {  // once the first frame is drawn
    items.push_back({"farthest first", "DrawOrder", ""});
    for (uint8_t face : l.DrawOrder) items.push_back({"", "", Num(face)});
  }
  const Room r = PictureRoom(f, items);
  if (fr.texture.width && r.h > 0) {
    // ObjectTexture as the faces carry it, through the DAC.
    const Scale s = Fit(128, std::min(r.w, r.h));
    DrawMap(f.c, fr.texture, r.x, r.y, s, ThroughDac(fr.dac.data()));
    f.y += s.Of(128) + f.k;
  }
  f.Items(items);
}

void Title(Flow& f, const InsideFrame& fr) {
  const demo::TitleInside& t = fr.inside.title;
  const std::vector<Item> items = {{"plasma frames", "f", Num(t.f)},
                                   {"lookups from", "f mod 255", Num(t.f % 255)},
                                   {"scene frame", "FrameCount", Num(fr.FrameCount)}};
  Room r = PictureRoom(f, items);
  // The raw index field: the screen's bytes before the palette, as greys (index 0 black,
  // 255 white), so that the plasma is seen moving between two frames however smooth the
  // palette; then PlasmaSine and the phase.
  const int pw = r.w / 256;
  const int h = std::min(r.h / 3, 64 * f.k);
  const bool sine = fr.sine.size() == 256 && pw >= 1 && h > 8;
  if (fr.texture.width == 320 && fr.texture.height > 0 && t.plasma) {
    const int rows = fr.texture.height, room = r.h - (sine ? h + f.k : 0);
    const Scale s = Fit(320, std::min(r.w, room * 320 / rows));
    if (s.Of(rows) <= room && s.Of(320) >= 80) {
      DrawMap(f.c, fr.texture, r.x, r.y, s, Greys(false));
      f.c.Note("strip", r.x, r.y, s.Of(320), s.Of(rows));
      f.y += s.Of(rows) + f.k;
      r.y += s.Of(rows) + f.k;
      r.h -= s.Of(rows) + f.k;
    }
  }
  if (sine && h <= r.h) {
    f.c.Frame(r.x, r.y, 256 * pw, h, 1, kDarkGrey);
    f.c.Note("sine", r.x, r.y, 256 * pw, h);
    for (int i = 0; i < 256; ++i) {
      const int v = fr.sine[i] * (h - 3) / 255;
      f.c.Fill(r.x + i * pw, r.y + h - 2 - v, pw, std::max(1, f.k), Entry(fr.dac.data(), i));
    }
    if (t.plasma) f.c.Fill(r.x + (t.f % 255) * pw, r.y, std::max(1, pw), h, kYellow);
    f.y += h + f.k;
  }
  f.Items(items);
}

// A text screen's cells: each one its background colour, with its foreground in the middle
// where it shows a character.
void TextCells(Flow& f, const InsideFrame& fr) {
  const std::vector<Item> items = {{"", "columns", Num(fr.columns)}, {"", "rows", Num(fr.rows)}};
  const Room r = PictureRoom(f, items);
  if (fr.columns > 0 && fr.rows > 0) {
    const int cw = std::min(r.w / fr.columns, r.h / (2 * fr.rows));
    if (cw >= 1) {
      for (int i = 0; i < fr.columns * fr.rows; ++i) {
        const uint8_t c = fr.cells[2 * i], a = fr.cells[2 * i + 1];
        const int x = r.x + (i % fr.columns) * cw, y = r.y + (i / fr.columns) * 2 * cw;
        f.c.Fill(x, y, cw, 2 * cw, Entry(fr.dac.data(), fr.attributeEntry[(a >> 4) & fr.backgroundMask]));
        if (c != 0 && c != ' ' && c != 0xFF)
          f.c.Fill(x, y + cw / 2, cw, cw, Entry(fr.dac.data(), fr.attributeEntry[a & 15]));
      }
      f.c.Note("cells", r.x, r.y, cw * fr.columns, 2 * cw * fr.rows);
      f.y += 2 * cw * fr.rows + f.k;
    }
  }
  f.Items(items);
}

std::string Upper(std::string s) {
  for (char& c : s) c = char(std::toupper(uint8_t(c)));
  return s;
}

}  // namespace

int InsideWidthBeside(int width, int height) {
  const int picture = (height * 4 / 3) & ~1;
  return std::max(0, width - picture);
}

InsideSplit SplitForInside(int width, int height) {
  if (width >= height) {
    const int view = std::clamp(InsideWidthBeside(width, height), width / 4, width / 2);
    return {{0, 0, width - view, height}, {width - view, 0, view, height}};
  }
  const int picture = std::min(height / 2, width * 3 / 4);
  return {{0, 0, width, picture}, {0, picture, width, height - picture}};
}

Area StatusArea(int width, int height, bool inside) {
  return inside ? SplitForInside(width, height).picture : Area{0, 0, width, height};
}

namespace {

const char* WorkingsCaption(std::string_view scene) {
  if (scene == "letter") return "the texture on the faces; the order they are drawn";
  if (scene == "title") return "the plasma's colour indices before the palette; its sine table";
  if (scene == "landscape") return "the height map seen from above: the triangle is what the camera sees";
  if (scene == "picture") return "the texture sampled; dots: the screen's edges on it";
  if (scene == "spotlight") return "the texture and the light map; the ring: the light";
  if (scene == "credits") return "each line's box; a cross: where it stands unshaken";
  if (scene.starts_with("melt")) return "the screen; the box: what the melt blurs";
  return "";
}

// A section: its heading and its caption, then what it draws, then End notes it whole as
// "section" with its heading; Begin is false when the heading or caption did not fit.
struct Section {
  Flow& f;
  std::string heading;
  int top;
  Section(Flow& flow, int& index, std::string name, std::string_view caption)
      : f(flow), heading(std::move(name)), top(flow.y) {
    f.c.section = index++;
    if (!f.Bar(heading) || (!caption.empty() && !f.Line(caption, kGrey, f.k))) f.full = true;
  }
  ~Section() {
    f.c.Note("section", f.left, top, f.Width(), f.y - top, 0, heading);
    f.c.section = -1;
  }
  bool Open() const { return !f.full; }
};

int Margin(int k, int width, int height) { return std::min(6 * k, std::min(width, height) / 16); }

struct Laid {
  bool whole = false;  // every section fitted
  int smallest = 0;    // the smallest side of the scene's pictures (0: none drawn)
  SwatchGrid grid;
};

Laid Lay(const InsideFrame& fr, Canvas& c, int width, int height, const Plan& plan, int musicHeight) {
  const int k = plan.k;
  const int margin = Margin(k, width, height);
  Flow f{c, k, margin, width - margin, margin, height - margin};
  Laid laid;

  // The scene, its frame and the virtual time.
  const std::string scene = fr.demo && !fr.scene.empty() ? fr.scene : fr.mode == "text" ? "text screen" : "";
  const int big = !plan.tight && f.Width() >= Canvas::TextWidth(Upper(scene), 2 * k) ? 2 * k : k;
  const int gap = plan.tight ? 1 : 3;
  if (!scene.empty()) f.Line(Upper(scene), kWhite, big);
  char when[32];
  const long ms = long(fr.time / 1'000'000'000);
  std::snprintf(when, sizeof when, "%ld:%02ld.%03ld", ms / 60000, ms / 1000 % 60, ms % 1000);
  std::vector<Item> head = {
      {"scan-out", "", Num(long(fr.frame))},
      {"time", "", when},
      {"mode", "",
       fr.mode == "text" || fr.mode == "13h" ? fr.mode + " " + Num(fr.width) + "x" + Num(fr.height)
                                             : fr.mode}};
  if (fr.demo && !fr.scene.empty())
    head.insert(head.begin() + 2, {"scene frame", "FrameCount", Num(fr.FrameCount)});
  f.Items(head);
  f.Gap(gap);

  int index = 0;
  {
    const Section section(f, index, "PALETTE", "256 colours, a dot: on screen");
    if (section.Open()) laid.grid = DrawPalette(f, fr, plan);
  }
  f.Gap(gap);

  // The scene's workings, above the room the music takes.
  const int bottom = f.bottom;
  f.bottom = bottom - musicHeight - gap * k;
  if (fr.mode == "text") {
    const Section section(f, index, "TEXT", "each cell's background and foreground");
    if (section.Open()) TextCells(f, fr);
    f.Gap(gap);
  } else if (fr.demo && !fr.scene.empty()) {
    const std::string_view s = fr.scene;
    const Section section(f, index, "WORKINGS", WorkingsCaption(s));
    if (!section.Open()) {
    } else if (s == "letter") {
      Letter(f, fr);
    } else if (s == "title") {
      Title(f, fr);
    } else if (s == "landscape") {
      Landscape(f, fr);
    } else if (s == "picture") {
      Picture(f, fr);
    } else if (s == "spotlight") {
      Spotlight(f, fr);
    } else if (s == "credits") {
      Credits(f, fr);
    } else if (s.starts_with("melt")) {
      Melt(f, fr);
    }
    f.Gap(gap);
  }
  f.bottom = bottom;

  {
    const Section section(f, index, "MUSIC", "what the player plays");
    if (section.Open()) Music(f, fr.music, plan.patternRows);
  }
  laid.whole = !f.full;
  return laid;
}

// The smallest side of the scene's pictures of its buffers (its maps and cells), 0 for none.
int Smallest(const std::vector<InsidePlaced>& placed) {
  int smallest = 0;
  for (const InsidePlaced& p : placed)
    if (p.what == "map" || p.what == "cells" || p.what == "strip") {
      // A strip (the plasma's rows) is read along its length: half its width counts.
      const int side = p.what == "strip" ? p.width / 2 : std::min(p.width, p.height);
      if (p.what == "map" && p.height * 4 <= p.width) continue;  // the strip's own map
      smallest = smallest ? std::min(smallest, side) : side;
    }
  return smallest;
}

// The height the music section takes under a plan (its gap above included).
int MusicHeight(const InsideFrame& fr, int width, int height, const Plan& plan) {
  std::vector<InsidePlaced> placed;
  Canvas c(nullptr, width, 1 << 20, &placed);
  const int k = plan.k;
  const int margin = Margin(k, width, height);
  Flow f{c, k, margin, width - margin, 0, 1 << 20};
  int index = 0;
  {
    const Section section(f, index, "MUSIC", "what the player plays");
    if (section.Open()) Music(f, fr.music, plan.patternRows);
  }
  return f.y;
}

}  // namespace

SwatchGrid DrawInside(const InsideFrame& fr, uint8_t* rgb, int width, int height,
                      std::vector<InsidePlaced>* placed) {
  if (width <= 0 || height <= 0) return {};
  std::memset(rgb, 0, size_t(width) * height * 3);
  // The plans, roomiest first: each unit from the largest that the base column allows, and
  // at each the swatches, the brightness bars and the pattern from large to small.
  const int most = std::max(1, std::min(width / kBaseWidth, height / kBaseHeight));
  std::vector<Plan> plans;
  for (int k = most; k >= 1; --k)
    for (const Plan& p : {Plan{k, 13, 16, 9}, Plan{k, 9, 12, 7}, Plan{k, 7, 8, 7}, Plan{k, 5, 8, 5},
                          Plan{k, 4, 6, 3}, Plan{k, 3, 4, 3}, Plan{k, 3, 4, 1, true}})
      plans.push_back(p);
  // The first plan in which everything fits with the scene's pictures at least a quarter
  // of the view's smaller side (or 96 pixels) on their smallest side, its unit 2 or more
  // from 1080 rows on; else the first in which everything fits, at the largest unit.
  const int readable = std::max(std::min(96, width / 3), std::min(width, height) / 4);
  const int least = height >= 1080 ? 2 : 1;
  const Plan* chosen = nullptr;
  const Plan* fits = nullptr;
  for (const Plan& p : plans) {
    if (p.k < least && fits) break;
    std::vector<InsidePlaced> trial;
    Canvas measure(nullptr, width, height, &trial);
    const Laid laid = Lay(fr, measure, width, height, p, MusicHeight(fr, width, height, p));
    if (!laid.whole) continue;
    if (!fits) fits = &p;
    if (p.k < least) break;
    const bool pictures = std::any_of(trial.begin(), trial.end(), [](const InsidePlaced& e) {
      return e.what == "map" || e.what == "cells";
    });
    if (!pictures && fr.demo && !fr.scene.empty() && WorkingsCaption(fr.scene)[0]) continue;
    if (pictures && Smallest(trial) < readable) continue;
    chosen = &p;
    break;
  }
  if (!chosen) chosen = fits;
  Canvas c(rgb, width, height, placed);
  if (!chosen) {
    // Too small to be read: one line that says so, where it fits.
    for (const char* why :
         {"the window is too small for the inside view", "too small for the inside view", "too small"})
      if (Canvas::TextWidth(why, 1) + 4 <= width && 12 <= height) {
        c.Text(2, 2, why, 1, kGrey);
        break;
      }
    return {};
  }
  return Lay(fr, c, width, height, *chosen, MusicHeight(fr, width, height, *chosen)).grid;
}

}  // namespace host
