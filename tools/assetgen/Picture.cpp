// SPDX-License-Identifier: MIT
// The full-screen picture: the group's name as a lettering logo on black, in reds, greys
// and white. The letters are the VGA's own lower case enlarged; their faces carry a chrome
// gradient with a horizon, a bevel lit from the top left, a white highlight on the lit
// edges and a dithered, marbled grain; around them a grey metal rim, a dark outer line and
// a drop shadow; a few sparkles, and a double rule under the name. Stored as a PCX file
// (version 5, 8 bits, one plane, run-length encoded, 256-colour palette at the end) whose
// pixel data is exactly 17,954 bytes: a search picks the most dither and grain whose plain
// encoding still fits, and the rest is made up by storing single pixels as runs of one.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <set>

#include "tools/assetgen/Assets.h"
#include "tools/assetgen/Ink.h"

namespace assetgen {
namespace {

constexpr int kWidth = 320, kHeight = 200;
constexpr size_t kFileSize = 18851, kPixelDataSize = 17954;
constexpr int kTop = 19, kRight = 318;  // the logo's first row and last column
constexpr double kMaxDetail = 1.5;      // full dither and a light grain; more looks noisy

// Colour indices.
constexpr uint8_t kBlack = 0, kEgaRed = 4, kEgaLightGrey = 7, kEgaDarkGrey = 8, kEgaLightRed = 12;
constexpr uint8_t kRed0 = 17, kRedSteps = 38;  // 17..54: the letters' red ramp, dark to pale
constexpr uint8_t kShadow = 193;
constexpr uint8_t kGrey0 = 203, kGreySteps = 21;  // 203..223: the rim's grey ramp
constexpr uint8_t kSparkGold = 232, kSparkPink = 233, kWhite = 253;

struct Rgb {
  double r, g, b;
};

Rgb Mix(const Rgb& a, const Rgb& b, double t) {
  return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

// A ramp through a few stops at the given positions, t in 0..1.
Rgb Ramp(const std::vector<std::pair<double, Rgb>>& stops, double t) {
  for (size_t i = 1; i < stops.size(); ++i)
    if (t <= stops[i].first)
      return Mix(stops[i - 1].second, stops[i].second,
                 (t - stops[i - 1].first) / (stops[i].first - stops[i - 1].first));
  return stops.back().second;
}

std::array<uint8_t, 768> Palette() {
  std::array<uint8_t, 768> pal{};
  auto put = [&](int i, const Rgb& c) {
    pal[3 * i] = uint8_t(std::lround(std::clamp(c.r, 0.0, 255.0)));
    pal[3 * i + 1] = uint8_t(std::lround(std::clamp(c.g, 0.0, 255.0)));
    pal[3 * i + 2] = uint8_t(std::lround(std::clamp(c.b, 0.0, 255.0)));
  };
  // The sixteen EGA colours: components 0, 0x55, 0xAA, 0xFF.
  for (int i = 0; i < 16; ++i) {
    const double lo = i & 8 ? 85 : 0, hi = lo + 170;
    Rgb c{i & 4 ? hi : lo, i & 2 ? hi : lo, i & 1 ? hi : lo};
    if (i == 6) c.g = 85;  // brown
    put(i, c);
  }
  for (int i = 0; i < kRedSteps; ++i)
    put(kRed0 + i,
        Ramp({{0.0, {28, 0, 6}}, {0.45, {176, 14, 22}}, {0.75, {244, 78, 58}}, {1.0, {255, 226, 214}}},
             i / double(kRedSteps - 1)));
  for (int i = 0; i < kGreySteps; ++i)
    put(kGrey0 + i, Mix({44, 42, 50}, {236, 236, 246}, i / double(kGreySteps - 1)));
  put(kShadow, {60, 12, 20});
  put(kSparkGold, {255, 236, 190});
  put(kSparkPink, {255, 196, 196});
  put(kWhite, {255, 255, 255});
  return pal;
}

// Smooth value noise in -1..1 from a hashed lattice, three octaves.
double Lattice(int x, int y) {
  uint32_t h = uint32_t(x) * 374761393u + uint32_t(y) * 668265263u;
  h = (h ^ (h >> 13)) * 1274126177u;
  return ((h ^ (h >> 16)) & 0xFFFF) / 32767.5 - 1.0;
}

double Noise(double x, double y) {
  double sum = 0, amp = 1, norm = 0;
  for (int octave = 0; octave < 3; ++octave) {
    const int x0 = int(std::floor(x)), y0 = int(std::floor(y));
    const double fx = x - x0, fy = y - y0;
    const double sx = fx * fx * (3 - 2 * fx), sy = fy * fy * (3 - 2 * fy);
    const double top = Lattice(x0, y0) + (Lattice(x0 + 1, y0) - Lattice(x0, y0)) * sx;
    const double bottom = Lattice(x0, y0 + 1) + (Lattice(x0 + 1, y0 + 1) - Lattice(x0, y0 + 1)) * sx;
    sum += amp * (top + (bottom - top) * sy);
    norm += amp;
    amp *= 0.5, x *= 2.1, y *= 2.1;
  }
  return sum / norm;
}

// The geometry of the logo, computed once: the letter mask, distances to its edge inside
// and outside, and the outward normal of the edge.
struct Logo {
  Ink letters;
  std::vector<double> inside, outside, nx, ny;
  int capTop = 0, baseline = 0;
  std::vector<std::pair<int, int>> sparkles;
};

constexpr double kLightX = -0.7071, kLightY = -0.7071;  // light from the top left

constexpr double kRim = 3.5, kShadowOffset = 4;  // outside the letters: rim, then shadow
constexpr int kRuleTop = 113;                    // the double rule, rows 113..118

Logo Layout() {
  Logo logo;
  // The name in the 8 x 16 lower case, enlarged as far as the logo's box allows: its rim
  // and shadow within columns 0..318, the tallest letter's rim on row 19 and the
  // descender's shadow no lower than row 118.
  const std::vector<Ink> letters = Letters(Font::Vga8x16, "Halfbyte", 0);
  constexpr int kGap = 6;
  double sx = 4, sy = 4;
  auto width = [&](double s) { return TrackedWidth(ScaleEach(letters, s, 1), kGap); };
  while (width(sx + 0.1) + 2 * kRim + kShadowOffset <= kRight + 1) sx += 0.1;
  const int cellRows = 14 - 2 + 1;  // the ascenders' top to the descender's foot
  while ((cellRows * (sy + 0.1)) + 2 * kRim + kShadowOffset <= 118 - kTop + 1) sy += 0.1;
  const Ink word = Track(ScaleEach(letters, sx, sy), kGap);
  const Box b = word.InkBox();
  logo.letters = Ink(kWidth, kHeight);
  const int left = int(kRim) + (kRight + 1 - int(2 * kRim + kShadowOffset) - b.Width()) / 2;
  const int top = kTop + int(kRim);
  logo.letters.Draw(word, left - b.left, top - b.top);
  logo.capTop = top;
  logo.baseline = top + int(std::lround(sy * (11 - 2 + 1))) - 1;  // cell rows 2..11: the capitals

  // Distances by a search in a small window (the rim and bevel are only a few pixels).
  constexpr int kReach = 6;
  logo.inside.assign(kWidth * kHeight, 0);
  logo.outside.assign(kWidth * kHeight, 99);
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      const bool in = logo.letters.At(x, y);
      double best = 99;
      for (int j = -kReach; j <= kReach; ++j)
        for (int i = -kReach; i <= kReach; ++i)
          if (logo.letters.At(x + i, y + j) != in) best = std::min(best, std::hypot(i, j));
      (in ? logo.inside : logo.outside)[y * kWidth + x] = best;
    }
  // Outward normal: the falling slope of the letters blurred over a few pixels.
  std::vector<double> soft(kWidth * kHeight, 0);
  constexpr int kBlur = 3;
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      double s = 0;
      for (int j = -kBlur; j <= kBlur; ++j)
        for (int i = -kBlur; i <= kBlur; ++i) s += logo.letters.At(x + i, y + j);
      soft[y * kWidth + x] = s;
    }
  logo.nx.assign(kWidth * kHeight, 0);
  logo.ny.assign(kWidth * kHeight, 0);
  for (int y = 1; y < kHeight - 1; ++y)
    for (int x = 1; x < kWidth - 1; ++x) {
      const double gx = soft[y * kWidth + x - 1] - soft[y * kWidth + x + 1];
      const double gy = soft[(y - 1) * kWidth + x] - soft[(y + 1) * kWidth + x];
      const double len = std::hypot(gx, gy);
      if (len > 0) logo.nx[y * kWidth + x] = gx / len, logo.ny[y * kWidth + x] = gy / len;
    }
  // Sparkles on the tops of the tall strokes: H, l, f, b, t.
  auto topOf = [&](int fromX, int toX) {
    for (int y = 0; y < kHeight; ++y)
      for (int x = fromX; x <= toX; ++x)
        if (logo.letters.At(x, y)) return std::make_pair(x + 3, y + 2);
    return std::make_pair(fromX, 0);
  };
  const int cell = b.Width() / 8;
  for (int k : {0, 2, 4, 6}) logo.sparkles.push_back(topOf(left + k * cell, left + k * cell + cell - 1));
  return logo;
}

// 4 x 4 ordered dither thresholds, 0..15.
constexpr int kBayer[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};

// The picture's colour indices for a given detail: up to 1 the faces' gradient is
// dithered that strongly between neighbouring reds, above 1 the marbled grain grows.
std::vector<uint8_t> Render(const Logo& logo, double detail) {
  const double dither = std::min(detail, 1.0), grain = 0.5 * std::max(detail - 1, 0.0);
  std::vector<uint8_t> px(kWidth * kHeight, kBlack);
  const double height = logo.baseline - logo.capTop;
  auto at = [&](int x, int y) { return size_t(y) * kWidth + x; };
  // The double rule under the name, across the whole width; the letters pass over it.
  for (int x = 0; x <= kRight; ++x) {
    px[at(x, kRuleTop)] = kEgaLightGrey;
    px[at(x, kRuleTop + 1)] = kEgaDarkGrey;
    px[at(x, kRuleTop + 3)] = kEgaLightRed;
    px[at(x, kRuleTop + 4)] = kEgaRed;
    px[at(x, kRuleTop + 5)] = kEgaRed;
  }
  // Drop shadow: the letters with their rim, moved down and right.
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      const int sx = x - int(kShadowOffset), sy = y - int(kShadowOffset);
      if (sx >= 0 && sy >= 0 && logo.outside[at(sx, sy)] <= kRim) px[at(x, y)] = kShadow;
    }
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      const size_t i = at(x, y);
      // How squarely the edge here faces the light, -1..1, in five steps so that the
      // bevel and the rim fall into flat facets.
      const double lit = std::round(2 * (logo.nx[i] * kLightX + logo.ny[i] * kLightY)) / 2;
      if (logo.letters.At(x, y)) {
        // Chrome: pale sky fading to red above the horizon, dark ground rising below it.
        const double u = (y - logo.capTop) / height;
        double v = u < 0.5 ? 0.95 - 1.1 * u : 0.12 + 0.9 * (u - 0.5);
        const double d = logo.inside[i];
        if (d <= 4) v += 0.45 * lit * (1 - (d - 1) / 4);  // the bevel
        v += grain * Noise(x / 9.0, y / 5.0);
        const double level = v * (kRedSteps - 1) + dither * ((kBayer[y & 3][x & 3] + 0.5) / 16 - 0.5);
        px[i] = uint8_t(kRed0 + std::clamp<long>(std::lround(level), 0, kRedSteps - 1));
        if (d < 1.5 && lit > 0.75) px[i] = kWhite;  // highlight on the lit edges
      } else if (logo.outside[i] <= 2.5) {
        // Metal: bright at the top, dark toward the foot, lit on the edges that face
        // the light (the rim's outward side faces opposite to the face's bevel).
        const double u = (y - logo.capTop) / height;
        const double g = 0.55 - 0.35 * lit + 0.45 * (0.5 - u);
        px[i] = uint8_t(kGrey0 + std::clamp<long>(std::lround(g * (kGreySteps - 1)), 0, kGreySteps - 1));
      } else if (logo.outside[i] <= kRim) {
        px[i] = kEgaDarkGrey;
      }
    }
  // Sparkles: a white centre, pink arms turning gold at their tips.
  for (const auto& [cx, cy] : logo.sparkles) {
    for (int k = -8; k <= 8; ++k) {
      const int a = std::abs(k);
      const uint8_t c = a <= 2 ? kWhite : a <= 5 ? kSparkPink : kSparkGold;
      if (cx + k >= 0 && cx + k <= kRight) px[at(cx + k, cy)] = c;
      if (cy + k >= kTop) px[at(cx, cy + k)] = c;  // the upper arm stops at the logo's top
    }
    for (int k : {-1, 1}) {
      px[at(cx + k, cy + k)] = kSparkPink;
      px[at(cx + k, cy - k)] = kSparkPink;
    }
  }
  return px;
}

// The run-length pixel data, row by row, runs of 1..63 that never cross a row's end. A
// pixel that repeats, or whose index has both top bits set, is stored as a run; the first
// `asRuns` single pixels of low index that could stand alone are stored as runs of one as
// well, spread evenly over the picture (every `stride`-th of them).
std::vector<uint8_t> Encode(const std::vector<uint8_t>& px, size_t asRuns) {
  size_t singles = 0;
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth;) {
      int n = 1;
      while (x + n < kWidth && n < 63 && px[y * kWidth + x + n] == px[y * kWidth + x]) ++n;
      if (n == 1 && px[y * kWidth + x] < 0xC0) ++singles;
      x += n;
    }
  const size_t stride = asRuns ? std::max<size_t>(1, singles / asRuns) : 0;
  std::vector<uint8_t> out;
  size_t single = 0, converted = 0;
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth;) {
      const uint8_t v = px[y * kWidth + x];
      int n = 1;
      while (x + n < kWidth && n < 63 && px[y * kWidth + x + n] == v) ++n;
      bool run = n > 1 || v >= 0xC0;
      if (!run && converted < asRuns && single++ % stride == 0) run = true, ++converted;
      if (run) out.push_back(uint8_t(0xC0 | n));
      out.push_back(v);
      x += n;
    }
  return out;
}

std::vector<uint8_t> Header() {
  std::vector<uint8_t> h(128, 0);
  auto word = [&](int at, int v) { h[at] = uint8_t(v), h[at + 1] = uint8_t(v >> 8); };
  h[0] = 10;  // ZSoft
  h[1] = 5;   // version 5
  h[2] = 1;   // run-length encoded
  h[3] = 8;   // bits per pixel
  word(4, 0), word(6, 0), word(8, kWidth - 1), word(10, kHeight - 1);
  word(12, kWidth), word(14, kHeight);
  const std::array<uint8_t, 768> pal = Palette();
  for (int i = 0; i < 48; ++i) h[16 + i] = pal[i];  // the EGA colours
  h[64] = 0;                                        // reserved
  h[65] = 1;                                        // one colour plane
  word(66, kWidth);                                 // bytes per line
  word(68, 0);                                      // palette information
  return h;
}

}  // namespace

bool MakePicture(std::vector<uint8_t>& file) {
  const Logo logo = Layout();
  // The most detail whose plain encoding still fits (the size grows with the detail).
  double detail = 0;
  std::vector<uint8_t> px = Render(logo, 0);
  if (Encode(px, 0).size() > kPixelDataSize) {
    std::fprintf(stderr, "drift_assetgen: the picture does not fit even without detail\n");
    return false;
  }
  size_t best = Encode(px, 0).size();
  for (int step = 1; step <= 100 * kMaxDetail; ++step) {
    const double g = step * 0.01;
    const std::vector<uint8_t> trial = Render(logo, g);
    const size_t size = Encode(trial, 0).size();
    if (size <= kPixelDataSize && size > best) best = size, detail = g, px = trial;
  }
  const std::vector<uint8_t> plain = Encode(px, 0);
  const std::vector<uint8_t> data = Encode(px, kPixelDataSize - plain.size());
  std::fprintf(stderr, "drift_assetgen: picture detail %.2f, plain encoding %zu bytes, padded %zu\n", detail,
               plain.size(), data.size());

  const std::set<uint8_t> used(px.begin(), px.end());
  std::set<uint8_t> wanted = {kBlack,  kEgaRed,    kEgaLightGrey, kEgaDarkGrey, kEgaLightRed,
                              kShadow, kSparkGold, kSparkPink,    kWhite};
  for (int i = 0; i < kRedSteps; ++i) wanted.insert(uint8_t(kRed0 + i));
  for (int i = 0; i < kGreySteps; ++i) wanted.insert(uint8_t(kGrey0 + i));
  bool ok = data.size() == kPixelDataSize;
  int left = kWidth, right = -1, top = kHeight, bottom = -1;
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x)
      if (px[size_t(y) * kWidth + x] != kBlack)
        left = std::min(left, x), right = std::max(right, x), top = std::min(top, y),
        bottom = std::max(bottom, y);
  if (left != 0 || right != kRight || top != kTop || bottom != 118) {
    std::fprintf(stderr, "drift_assetgen: the picture's logo covers columns %d..%d, rows %d..%d\n", left,
                 right, top, bottom);
    ok = false;
  }
  if (used != wanted) {
    std::fprintf(stderr, "drift_assetgen: the picture uses %zu colours, not the %zu of its palette plan:",
                 used.size(), wanted.size());
    for (int i = 0; i < 256; ++i)
      if (used.count(uint8_t(i)) != wanted.count(uint8_t(i))) std::fprintf(stderr, " %d", i);
    std::fprintf(stderr, "\n");
    ok = false;
  }
  file = Header();
  file.insert(file.end(), data.begin(), data.end());
  file.push_back(0x0C);  // the 256-colour palette follows
  const std::array<uint8_t, 768> pal = Palette();
  file.insert(file.end(), pal.begin(), pal.end());
  return ok && file.size() == kFileSize;
}

}  // namespace assetgen
