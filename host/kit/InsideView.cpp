// SPDX-License-Identifier: MIT
// The inside view drawn in units of k pixels, k the largest whole number at which a column
// 240 units wide and 540 high fits; the words are the 8 x 8 set at scale k (the scene's
// name at 2k), the maps and textures at a whole multiple or a whole fraction of their size.
#include "host/kit/InsideView.h"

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

struct Rgb {
  uint8_t r = 0, g = 0, b = 0;
};
// The demo's own colours: the VGA's default red, yellow, white and greys, and the warm grey
// of the credits' trails.
constexpr Rgb kBlack{0, 0, 0}, kWhite{255, 255, 255}, kRed{170, 0, 0}, kYellow{255, 255, 85};
constexpr Rgb kGrey{170, 170, 170}, kDarkGrey{85, 85, 85}, kWarm{125, 125, 61};
constexpr int kBaseWidth = 240, kBaseHeight = 540;

Rgb Entry(const uint8_t* dac, int i) {
  auto expand = [](uint8_t v) { return uint8_t((v << 2) | (v >> 4)); };
  return {expand(dac[3 * i] & 63), expand(dac[3 * i + 1] & 63), expand(dac[3 * i + 2] & 63)};
}

class Canvas {
 public:
  Canvas(uint8_t* rgb, int w, int h, std::vector<InsidePlaced>* placed)
      : rgb_(rgb), w_(w), h_(h), placed_(placed) {}
  void Note(const char* what, int x, int y, int w, int h, int scale = 0) {
    if (placed_) placed_->push_back({what, x, y, w, h, scale});
  }
  void Put(int x, int y, Rgb c) {
    if (x < 0 || y < 0 || x >= w_ || y >= h_) return;
    uint8_t* p = rgb_ + (size_t(y) * w_ + x) * 3;
    p[0] = c.r, p[1] = c.g, p[2] = c.b;
  }
  void Fill(int x, int y, int w, int h, Rgb c) {
    const int x0 = std::max(x, 0), y0 = std::max(y, 0), x1 = std::min(x + w, w_), y1 = std::min(y + h, h_);
    for (int r = y0; r < y1; ++r)
      for (int q = x0; q < x1; ++q) Put(q, r, c);
  }
  void Frame(int x, int y, int w, int h, int t, Rgb c) {
    Fill(x, y, w, t, c);
    Fill(x, y + h - t, w, t, c);
    Fill(x, y, t, h, c);
    Fill(x + w - t, y, t, h, c);
  }
  // A line of square dots t pixels wide, clipped to the box (bx, by, bw, bh).
  void Line(double x0, double y0, double x1, double y1, int t, Rgb c, int bx, int by, int bw, int bh) {
    const int n = int(std::max(std::abs(x1 - x0), std::abs(y1 - y0))) + 1;
    for (int i = 0; i <= n; ++i) {
      const int x = int(std::floor(x0 + (x1 - x0) * i / n)), y = int(std::floor(y0 + (y1 - y0) * i / n));
      for (int dy = 0; dy < t; ++dy)
        for (int dx = 0; dx < t; ++dx)
          if (x + dx >= bx && x + dx < bx + bw && y + dy >= by && y + dy < by + bh) Put(x + dx, y + dy, c);
    }
  }
  static int TextWidth(std::string_view s, int scale) { return int(s.size()) * 8 * scale; }
  void Text(int x, int y, std::string_view s, int scale, Rgb c, Rgb* back = nullptr) {
    Note("text", x, y, TextWidth(s, scale), 8 * scale, scale);
    for (size_t i = 0; i < s.size(); ++i) {
      const uint8_t* glyph = &pc::kFont8x8[uint8_t(s[i]) * 8];
      for (int r = 0; r < 8; ++r)
        for (int b = 0; b < 8; ++b) {
          const bool ink = glyph[r] >> (7 - b) & 1;
          if (!ink && !back) continue;
          Fill(x + (int(i) * 8 + b) * scale, y + r * scale, scale, scale, ink ? c : *back);
        }
    }
  }

 private:
  uint8_t* rgb_;
  int w_, h_;
  std::vector<InsidePlaced>* placed_;
};

// A name and its value, the value in white.
struct Item {
  std::string name, value;
};
std::string Num(long v) { return std::to_string(v); }
std::string Hex(unsigned v) {
  char s[8];
  std::snprintf(s, sizeof s, "%02Xh", v & 0xFF);
  return s;
}

// The column being filled, top to bottom, in units of k pixels; an element that would not
// fit above the bottom margin is left out, and so is everything after it.
struct Flow {
  Canvas& c;
  int k, left, right, y, bottom;
  bool full = false;

  int Width() const { return right - left; }
  bool Room(int h) {
    if (full || y + h > bottom) full = true;
    return !full;
  }
  void Gap(int units) { y += units * k; }
  void Line(std::string_view s, Rgb colour, int scale) {
    if (!Room(8 * scale)) return;
    c.Text(left, y, s.substr(0, size_t(std::max(0, Width() / (8 * scale)))), scale, colour);
    y += 8 * scale + k;
  }
  void Bar(std::string_view s) {
    const int h = 10 * k;
    if (!Room(h)) return;
    c.Fill(left, y, Width(), h, kRed);
    c.Note("bar", left, y, Width(), h);
    Rgb red = kRed;
    c.Text(left + k, y + k, s.substr(0, size_t(std::max(0, (Width() - 2 * k) / (8 * k)))), k, kWhite, &red);
    y += h + 2 * k;
  }
  // Items side by side, as many to a line as fit, in the order given.
  int ItemsHeight(const std::vector<Item>& items) const {
    int lines = 0, x = Width();
    for (const Item& i : items) {
      const std::string both = i.name.empty() ? i.value : i.name + " " + i.value;
      const int w = std::min(Canvas::TextWidth(both, k), Width() / (8 * k) * 8 * k);
      if (x + w > Width()) ++lines, x = 0;
      x += w + 16 * k;
    }
    return lines * 9 * k;
  }
  void Items(const std::vector<Item>& items) {
    int x = Width();
    for (const Item& i : items) {
      const std::string both = i.name.empty() ? i.value : i.name + " " + i.value;
      const int w = std::min(Canvas::TextWidth(both, k), Width() / (8 * k) * 8 * k);
      if (x + w > Width()) {
        if (x != Width()) y += 9 * k;
        if (!Room(8 * k)) return;
        x = 0;
      }
      const size_t fits = size_t(Width() - x) / size_t(8 * k);
      const std::string name = i.name.substr(0, fits);
      c.Text(left + x, y, name, k, kWarm);
      const size_t at = i.name.empty() ? 0 : name.size() + 1;
      if (at < fits) c.Text(left + x + int(at) * 8 * k, y, i.value.substr(0, fits - at), k, kWhite);
      x += w + 16 * k;
    }
    if (x != Width()) y += 9 * k;
  }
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

// A map drawn at its scale, each source pixel a whole block (or every den-th one); upward
// puts its first row at the bottom.
template <typename ColourOf>
void DrawMap(Canvas& c, const InsideMap& m, int x, int y, Scale s, ColourOf colour, bool upward = false) {
  const int w = s.Of(m.width), h = s.Of(m.height);
  c.Note("map", x, y, w, h);
  for (int r = 0; r < h; ++r)
    for (int q = 0; q < w; ++q) {
      const int sx = q * s.den / s.num, sy = (upward ? h - 1 - r : r) * s.den / s.num;
      c.Put(x + q, y + r, colour(m.bytes[size_t(sy) * m.width + sx]));
    }
}

// The palette: the 16 × 16 swatches, the brightness profile, what it is doing.
SwatchGrid DrawPalette(Flow& f, const InsideFrame& fr) {
  SwatchGrid grid;
  f.Bar("PALETTE  256 DAC entries");
  const int pitch = std::min(f.Width() / 16, 13 * f.k);
  if (pitch < 2) return grid;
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
  const int bh = 16 * f.k;
  if (pw >= 1 && f.Room((256 / perRow) * (bh + f.k))) {
    for (int row = 0; row < 256 / perRow; ++row) {
      const int top = f.y + row * (bh + f.k);
      f.c.Fill(f.left, top, perRow * pw, bh, kBlack);
      f.c.Note("profile", f.left, top, perRow * pw, bh);
      for (int j = 0; j < perRow; ++j) {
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
  f.Line(MotionName(fr.motion), fr.motion == PaletteMotion::Steady ? kGrey : kYellow, f.k);
  if (fr.demo)
    f.Items({{"FadeInActive", Num(fr.FadeInActive)},
             {"FadeOutActive", Num(fr.FadeOutActive)},
             {"GreyRampActive", Num(fr.GreyRampActive)},
             {"StepCounter", Num(fr.StepCounter)}});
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
  const std::vector<Item> items = {{"x", Num(l.x)},
                                   {"y", Num(l.y)},
                                   {"angle", Num(l.angle)},
                                   {"FloorLevel", Num(l.FloorLevel)},
                                   {"ViewDepth", Num(l.ViewDepth)},
                                   {"EyeHeight", Num(l.EyeHeight)},
                                   {"Manual", Num(l.Manual)},
                                   {"LastScanCode", Hex(fr.LastScanCode)}};
  // The arrow keys, lit while held.
  const int keys = 10 * f.k;
  Room r = PictureRoom(f, items);
  r.h -= keys + f.k;
  if (fr.texture.width && r.h > 0) {
    const Scale s = Fit(256, std::min(r.w, r.h));
    const int side = s.Of(256);
    // The height map from above in the scene's colours (entry h / 2 of its palette), +y
    // upward: the camera looking along +y sees +x on its right, as the map is drawn.
    DrawMap(
        f.c, fr.texture, r.x, r.y, s, [&](uint8_t h) { return Entry(fr.TargetPalette.data(), h / 2); }, true);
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
  const std::vector<Item> items = {{"angle", Num(p.angle)},
                                   {"ZoomSin[angle]", Num(p.stepRow)},
                                   {"ZoomCos[angle]", Num(p.stepColumn)},
                                   {"FrameCount", Num(fr.FrameCount)}};
  const Room r = PictureRoom(f, items);
  if (fr.texture.width && r.h > 0) {
    const Scale s = Fit(256, std::min(r.w, r.h));
    const int side = s.Of(256);
    DrawMap(f.c, fr.texture, r.x, r.y, s, [&](uint8_t i) { return Entry(fr.dac.data(), i); });
    if (p.turning) {
      // The texels the screen's edges sample this frame, wrapped onto the texture.
      static const demo::ZoomTables tables = [] {
        demo::ZoomTables t;
        demo::FillZoomTables(t);
        return t;
      }();
      const uint32_t step = uint32_t(uint16_t(p.stepRow)) << 16 | uint16_t(p.stepColumn);
      const int t = std::max(1, f.k);
      auto dot = [&](uint32_t coord, Rgb colour) {
        const int row = int(coord >> 24), column = int(coord >> 8 & 0xFF);
        f.c.Fill(r.x + column * side / 256, r.y + row * side / 256, t, t, colour);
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
  const std::vector<Item> items = {
      {"phase", Num(s.phase)}, {"dx", Num(s.dx)}, {"dy", Num(s.dy)}, {"divisor", Num(s.divisor)}};
  const Room r = PictureRoom(f, items);
  if (fr.texture.width && fr.light.width && r.h > 0) {
    // The texture and, beside it (or under it), the light map.
    const bool across = r.w >= 2 * std::min(r.w / 2, r.h);
    const Scale sc =
        across ? Fit(256, std::min((r.w - f.k) / 2, r.h)) : Fit(256, std::min(r.w, (r.h - f.k) / 2));
    const int side = sc.Of(256);
    DrawMap(f.c, fr.texture, r.x, r.y, sc, [&](uint8_t i) { return Entry(fr.dac.data(), i); });
    const int lx = across ? r.x + side + f.k : r.x, ly = across ? r.y : r.y + side + f.k;
    DrawMap(f.c, fr.light, lx, ly, sc, [](uint8_t v) { return Rgb{v, v, uint8_t(v / 2)}; });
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
    DrawMap(f.c, fr.texture, r.x, r.y, s, [&](uint8_t i) { return Entry(fr.dac.data(), i); });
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
  std::vector<Item> items = {{"drift", Num(c.drift)}, {"FrameCount", Num(fr.FrameCount)}};
  std::vector<std::array<int, 4>> boxes;
  std::vector<std::array<int, 2>> bases;
  for (int n = 0; n < 4; ++n) {
    const demo::CreditsInside::Box& b = c.boxes[n];
    if (!b.shown) continue;
    boxes.push_back({b.x, b.y, b.x + b.width, b.y + 8});
    bases.push_back({b.x - b.shakeX, b.y - b.shakeY});  // where the line stands unshaken
    items.push_back({"line " + Num(n + 1) + " shake", Num(b.shakeX) + "," + Num(b.shakeY)});
  }
  ScreenWithBoxes(f, fr, items, boxes, bases);
}

void Melt(Flow& f, const InsideFrame& fr) {
  const demo::MeltInside& m = fr.inside.melt;
  const std::vector<Item> items = {
      {"melt", Num(m.k)},
      {"x1", Num(m.x1)},
      {"y1", Num(m.y1)},
      {"x2", Num(m.x2)},
      {"y2", Num(m.y2)},
      {m.melting ? "FrameCount" : "StepCounter", Num(m.melting ? fr.FrameCount : fr.StepCounter)}};
  ScreenWithBoxes(f, fr, items, {{m.x1, m.y1, m.x2, m.y2}}, {});
}

void Letter(Flow& f, const InsideFrame& fr) {
  const demo::LetterInside& l = fr.inside.letter;
  std::vector<Item> items = {{"A", Num(l.A)}, {"B", Num(l.B)}, {"FrameCount", Num(fr.FrameCount)}};
  if (l.DrawOrder[0]) {  // once the first frame is drawn
    items.push_back({"DrawOrder", ""});
    for (uint8_t face : l.DrawOrder) items.push_back({"", Num(face)});
  }
  const Room r = PictureRoom(f, items);
  if (fr.texture.width && r.h > 0) {
    // ObjectTexture as the faces carry it, through the DAC.
    const Scale s = Fit(128, std::min(r.w, r.h));
    DrawMap(f.c, fr.texture, r.x, r.y, s, [&](uint8_t i) { return Entry(fr.dac.data(), i); });
    f.y += s.Of(128) + f.k;
  }
  f.Items(items);
}

void Title(Flow& f, const InsideFrame& fr) {
  const demo::TitleInside& t = fr.inside.title;
  const std::vector<Item> items = {
      {"f", Num(t.f)}, {"f mod 255", Num(t.f % 255)}, {"FrameCount", Num(fr.FrameCount)}};
  const Room r = PictureRoom(f, items);
  const int pw = r.w / 256;
  const int h = std::min(r.h, 96 * f.k);
  if (fr.sine.size() == 256 && pw >= 1 && h > 8) {
    // PlasmaSine over its 256 entries, and the phase: where this frame's lookups start.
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
  const std::vector<Item> items = {{"columns", Num(fr.columns)}, {"rows", Num(fr.rows)}};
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

SwatchGrid DrawInside(const InsideFrame& fr, uint8_t* rgb, int width, int height,
                      std::vector<InsidePlaced>* placed) {
  if (width <= 0 || height <= 0) return {};
  std::memset(rgb, 0, size_t(width) * height * 3);
  Canvas c(rgb, width, height, placed);
  const int k = std::max(1, std::min(width / kBaseWidth, height / kBaseHeight));
  const int margin = std::min(6 * k, std::min(width, height) / 16);
  Flow f{c, k, margin, width - margin, margin, height - margin};

  // The scene, its frame and the virtual time.
  const std::string scene = fr.demo && !fr.scene.empty() ? fr.scene : fr.mode == "text" ? "text screen" : "";
  const int big = f.Width() >= Canvas::TextWidth(Upper(scene), 2 * k) ? 2 * k : k;
  if (!scene.empty()) f.Line(Upper(scene), kWhite, big);
  char when[32];
  const long ms = long(fr.time / 1'000'000'000);
  std::snprintf(when, sizeof when, "%ld:%02ld.%03ld", ms / 60000, ms / 1000 % 60, ms % 1000);
  std::vector<Item> head = {
      {"frame", Num(long(fr.frame))},
      {"time", when},
      {"mode", fr.mode == "text" || fr.mode == "13h" ? fr.mode + " " + Num(fr.width) + "x" + Num(fr.height)
                                                     : fr.mode}};
  if (fr.demo && !fr.scene.empty()) head.insert(head.begin() + 1, {"FrameCount", Num(fr.FrameCount)});
  f.Items(head);
  f.Gap(3);

  const SwatchGrid grid = DrawPalette(f, fr);
  f.Gap(3);

  // The scene's workings.
  if (fr.mode == "text") {
    f.Bar("TEXT  character and attribute cells");
    TextCells(f, fr);
  } else if (fr.demo && !fr.scene.empty()) {
    f.Bar("WORKINGS");
    const std::string_view s = fr.scene;
    if (s == "letter") Letter(f, fr);
    else if (s == "title") Title(f, fr);
    else if (s == "landscape") Landscape(f, fr);
    else if (s == "picture") Picture(f, fr);
    else if (s == "spotlight") Spotlight(f, fr);
    else if (s == "credits") Credits(f, fr);
    else if (s.starts_with("melt")) Melt(f, fr);
  }
  return grid;
}

}  // namespace host
