// SPDX-License-Identifier: MIT
// The CRT look's model: where its beam lines lie and how many show, that it keeps the light
// of the sharp picture, where a pixel's spot lands and how its height follows the
// brightness, and that it draws nothing outside its picture.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "host/kit/CrtLook.h"

namespace {

struct Mode {
  const char* name;
  int width, height, beamLines;
};
// The three modes the demo shows, with the scan lines the CRTC draws them on.
constexpr Mode kModes[] = {{"text", 720, 400, 400}, {"13h", 320, 200, 400}, {"256x256", 256, 256, 512}};

double Linear(uint8_t v) {
  static const std::vector<double> table = [] {
    std::vector<double> t(256);
    for (int i = 0; i < 256; ++i) {
      const double c = i / 255.0;
      t[size_t(i)] = c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    }
    return t;
  }();
  return table[v];
}

struct Picture {
  int w, h;
  std::vector<uint8_t> rgb;
  double At(int x, int y, int c) const { return Linear(rgb[(size_t(y) * w + x) * 3 + size_t(c)]); }
  // The light of a pixel, its three channels summed (the mask's colours cancel in it).
  double Light(int x, int y) const { return At(x, y, 0) + At(x, y, 1) + At(x, y, 2); }
};

Picture Draw(const Mode& m, const std::vector<uint8_t>& source, int w, int h,
             host::CrtMask mask = host::CrtMask::Shadow) {
  Picture p{w, h, std::vector<uint8_t>(size_t(w) * h * 3)};
  host::CrtLook(mask).Draw(source.data(), m.width, m.height, m.beamLines, p.rgb.data(), w, h,
                           ptrdiff_t(w) * 3, 3);
  return p;
}

std::vector<uint8_t> Flat(const Mode& m, uint8_t r, uint8_t g, uint8_t b) {
  std::vector<uint8_t> rgb(size_t(m.width) * m.height * 3);
  for (size_t i = 0; i < rgb.size(); i += 3) rgb[i] = r, rgb[i + 1] = g, rgb[i + 2] = b;
  return rgb;
}

// The brightest rows of a column: rows lighter than both neighbours (a flat top counted once).
int Peaks(const Picture& p, int x) {
  int peaks = 0;
  for (int y = 1; y + 1 < p.h; ++y) {
    const double here = p.Light(x, y);
    int next = y + 1;
    while (next + 1 < p.h && p.Light(x, next) == here) ++next;
    if (here > p.Light(x, y - 1) && here > p.Light(x, next)) ++peaks;
    y = next - 1;
  }
  return peaks;
}

// Where the beam lines show (4 output rows a line or more), a column of a dim flat field
// has one bright row per beam line, and the rows of a line have the same light wherever it
// lies; too few rows a line, and the field is flat instead of beating into a moire.
TEST(CrtLook, EveryBeamLineShowsWhereThereAreRowsEnoughAndNoneBeatsWhereThereAreNot) {
  for (const Mode& m : kModes) {
    const Picture big = Draw(m, Flat(m, 96, 96, 96), 64, 2160);  // 5.4 or 4.2 rows a line
    EXPECT_EQ(Peaks(big, 32), m.beamLines) << m.name;
    // Even lines: the darkest and lightest rows are the same all the way down.
    double darkTop = 9, darkBottom = 9;
    for (int y = 400; y < 800; ++y) darkTop = std::min(darkTop, big.Light(32, y));
    for (int y = 1400; y < 1800; ++y) darkBottom = std::min(darkBottom, big.Light(32, y));
    EXPECT_NEAR(darkTop, darkBottom, 0.01) << m.name;
    EXPECT_LT(darkTop, 0.8 * 3 * Linear(96)) << m.name << ": the gaps between lines are dark";

    for (int h : {480, 720}) {  // 1.8 rows a line at most
      const Picture small = Draw(m, Flat(m, 96, 96, 96), 64, h);
      int least = 255, most = 0;
      for (int y = h / 8; y < h - h / 8; ++y) {
        least = std::min<int>(least, small.rgb[(size_t(y) * 64 + 32) * 3 + 1]);
        most = std::max<int>(most, small.rgb[(size_t(y) * 64 + 32) * 3 + 1]);
      }
      EXPECT_LE(most - least, 1) << m.name << " at " << h << " rows";
    }
  }
}

// The heights people watch at, each in every mode: from 1080 rows up (and wherever there are
// two rows a beam line) every line shows, the rows where the two lines of one pixel row meet
// darker than the lines' centres, the lines alike all the way down and their light even
// when pooled over two of them, so that nothing beats; with fewer rows a line, a dim flat
// field is even. Line i's centre is looked for within a row of
// where it lies, (i + 1/2) h / L.
TEST(CrtLook, TheBeamLinesShowFrom1080RowsInEveryModeAndNothingBeats) {
  for (const int h : {800, 1000, 1080, 1200, 1440, 2160})
    for (const Mode& m : kModes) {
      const Picture p = Draw(m, Flat(m, 96, 96, 96), 64, h);
      const double rowsALine = double(h) / m.beamLines;
      std::vector<double> meets;  // each pair's darkest row between its centres, of their light
      int above95 = 0;
      double dimmest = 9, brightest = 0;  // the lines' centres
      for (int i = 0; i + 1 < m.beamLines; i += 2) {
        int centre[2];
        for (int k = 0; k < 2; ++k) {
          const int ideal = int((i + k + 0.5) * rowsALine);
          centre[k] = ideal;
          for (int y = std::max(0, ideal - 1); y <= std::min(h - 1, ideal + 1); ++y)
            if (p.Light(32, y) > p.Light(32, centre[k])) centre[k] = y;
        }
        double meet = 9;
        for (int y = centre[0]; y <= centre[1]; ++y) meet = std::min(meet, p.Light(32, y));
        if (i > m.beamLines / 8 && i < m.beamLines - m.beamLines / 8)  // away from the edges
          for (int k = 0; k < 2; ++k)
            dimmest = std::min(dimmest, p.Light(32, centre[k])),
            brightest = std::max(brightest, p.Light(32, centre[k]));
        const double ratio = meet / ((p.Light(32, centre[0]) + p.Light(32, centre[1])) / 2);
        meets.push_back(ratio);
        above95 += ratio > 0.95;
      }
      double mean = 0, worst = 0;
      for (double r : meets) mean += r / double(meets.size()), worst = std::max(worst, r);
      const bool lines = rowsALine >= 2;
      EXPECT_TRUE(lines || h < 1080) << m.name << " at " << h << " rows";
      if (lines) {
        EXPECT_LE(mean, 0.85) << m.name << " at " << h << " rows: the lines meet at " << mean;
        EXPECT_LE(above95, int(meets.size()) / 10)
            << m.name << " at " << h << " rows: " << above95 << " of " << meets.size() << " pairs merge";
        EXPECT_LE(brightest / dimmest, 1.10) << m.name << " at " << h << " rows: uneven lines";
        // And the light pooled over two lines' height, as seen from afar, is even: no bands.
        const double pool = 2 * rowsALine;
        double least = 9, most = 0;
        for (int y = h / 8; y < h - h / 8; ++y) {
          double sum = 0, weight = 0;
          for (int k = -int(3 * pool); k <= int(3 * pool); ++k) {
            const double g = std::exp(-0.5 * k * k / (pool * pool));
            sum += g * p.Light(32, y + k), weight += g;
          }
          least = std::min(least, sum / weight), most = std::max(most, sum / weight);
        }
        EXPECT_LE(most / least, 1.01) << m.name << " at " << h << " rows: bands of light";
        std::printf(
            "%-8s %4d rows: lines meet at %.2f of their centres on the mean, %.2f at worst; centres "
            "within %.1f %%; pooled light within %.2f %%\n",
            m.name, h, mean, worst, 100 * (brightest / dimmest - 1), 100 * (most / least - 1));
        continue;
      }
      int least = 255, most = 0;
      for (int y = h / 8; y < h - h / 8; ++y) {
        least = std::min<int>(least, p.rgb[(size_t(y) * 64 + 32) * 3 + 1]);
        most = std::max<int>(most, p.rgb[(size_t(y) * 64 + 32) * 3 + 1]);
      }
      EXPECT_LE(most - least, 1) << m.name << " at " << h << " rows: no lines, and no beating";
    }
}

// A flat field of any colour keeps the mean light of the sharp picture (which is the field
// itself) within 1 %, at the sizes people watch at and whatever the lines and either mask do.
TEST(CrtLook, AFlatFieldKeepsItsMeanLight) {
  const uint8_t colours[][3] = {{255, 255, 255}, {96, 96, 96}, {255, 0, 0}, {0, 40, 200}, {180, 140, 20}};
  // Neither lines nor mask; lines of 400; the mask and lines; the lines alone.
  const int sizes[][2] = {{640, 480},   {1067, 800},  {1333, 1000}, {1440, 1080},
                          {1600, 1200}, {1440, 1440}, {1440, 2160}, {720, 2160}};
  double worst = 0;
  for (const host::CrtMask mask : {host::CrtMask::Shadow, host::CrtMask::Grille})
    for (const Mode& m : kModes)
      for (const auto& colour : colours)
        for (const auto& size : sizes) {
          if (mask == host::CrtMask::Grille && size[0] < 1440) continue;  // the grille where it is full
          const Picture p = Draw(m, Flat(m, colour[0], colour[1], colour[2]), size[0], size[1], mask);
          double sum = 0;
          // Away from the edges, where the picture meets the black around it.
          const int mx = size[0] / 10, my = size[1] / 10;
          for (int y = my; y < size[1] - my; ++y)
            for (int x = mx; x < size[0] - mx; ++x) sum += p.Light(x, y);
          const double mean = sum / (double(size[0] - 2 * mx) * (size[1] - 2 * my));
          const double sharp = Linear(colour[0]) + Linear(colour[1]) + Linear(colour[2]);
          worst = std::max(worst, std::abs(mean / sharp - 1));
          EXPECT_NEAR(mean / sharp, 1.0, 0.01)
              << m.name << " " << int(colour[0]) << "," << int(colour[1]) << "," << int(colour[2]) << " at "
              << size[0] << "x" << size[1];
        }
  std::printf("mean light of a flat field within %.2f %% of the sharp picture's\n", 100 * worst);
}

// The mask shows on a saturated colour, lit well up (the lead dots brighter than the others
// by a quarter at least, as with no mask by nothing): the shadow mask's triads as dots, each
// triad's row of dots apart from its neighbours', and the grille's as stripes, the same on
// every row.
TEST(CrtLook, TheMaskShowsOnSaturatedColoursAsDotsOrStripes) {
  const Mode& m = kModes[1];
  for (const host::CrtMask mask : {host::CrtMask::Shadow, host::CrtMask::Grille}) {
    const bool dots = mask == host::CrtMask::Shadow;
    constexpr int kW = 1440, kH = 1080;
    Picture p{kW, kH, std::vector<uint8_t>(size_t(kW) * kH * 3)};
    host::CrtLook(mask).Draw(Flat(m, 220, 0, 0).data(), m.width, m.height, m.beamLines, p.rgb.data(), kW, kH,
                             ptrdiff_t(kW) * 3, 3);
    double least = 9, most = 0, apart = 0;
    const int y = kH / 2;
    for (int x = kW / 4; x < kW / 4 + 60; ++x) {
      least = std::min(least, p.At(x, y, 0));
      most = std::max(most, p.At(x, y, 0));
      // A column's light against the one a triad on, in this row and, relative, the next.
      const double here = p.At(x, y, 0) / p.At(x + 3, y, 0),
                   below = p.At(x, y + 1, 0) / p.At(x + 3, y + 1, 0);
      apart = std::max(apart, std::abs(here - below));
    }
    EXPECT_GT(most / least, 1.25) << (dots ? "shadow mask" : "grille") << ": red from " << least << " to "
                                  << most;
    if (dots) EXPECT_GT(apart, 0.1) << "the shadow mask's triads stand in rows of their own";
    else EXPECT_LT(apart, 0.01) << "the grille's stripes run down the picture";
  }
}

// A single lit pixel's light lands centred on the place its pixel has in the sharp
// picture, in every mode and wherever in the cells of the glow it lies.
TEST(CrtLook, ALitPixelsSpotIsCentredOnItsPixel) {
  constexpr int kW = 1440, kH = 1080;
  for (const Mode& m : kModes)
    for (const auto& at :
         {std::pair{m.width / 2, m.height / 2}, std::pair{m.width / 3 + 1, m.height / 4 + 1}}) {
      std::vector<uint8_t> rgb(size_t(m.width) * m.height * 3, 0);
      for (int c = 0; c < 3; ++c) rgb[(size_t(at.second) * m.width + at.first) * 3 + size_t(c)] = 255;
      const Picture p = Draw(m, rgb, kW, kH);
      double sum = 0, sx = 0, sy = 0;
      for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
          const double light = p.Light(x, y);
          sum += light;
          sx += light * (x + 0.5);
          sy += light * (y + 0.5);
        }
      ASSERT_GT(sum, 0) << m.name;
      // In source pixels: within a tenth of one.
      EXPECT_NEAR(sx / sum * m.width / kW, at.first + 0.5, 0.1) << m.name << " across";
      EXPECT_NEAR(sy / sum * m.height / kH, at.second + 0.5, 0.1) << m.name << " down";
    }
}

// The spot grows with the beam: a white row on black is taller than a dim one, measured as
// the spread of its light down a column (each scaled to its own total).
TEST(CrtLook, AWhiteLineOnBlackIsTallerThanADimOne) {
  for (const Mode& m : kModes) {
    double spread[2] = {};
    const uint8_t levels[2] = {255, 60};
    for (int i = 0; i < 2; ++i) {
      std::vector<uint8_t> rgb(size_t(m.width) * m.height * 3, 0);
      const int row = m.height / 2;
      for (size_t k = 0; k < size_t(m.width) * 3; ++k) rgb[size_t(row) * m.width * 3 + k] = levels[i];
      const Picture p = Draw(m, rgb, 64, 2160);
      double sum = 0, mean = 0;
      for (int y = 0; y < p.h; ++y) sum += p.Light(32, y), mean += p.Light(32, y) * y;
      mean /= sum;
      // Within a few rows of the line, so that the wide glow, alike for both, counts little.
      double nearSum = 0, nearSquare = 0;
      for (int y = int(mean) - 12; y <= int(mean) + 12; ++y)
        nearSum += p.Light(32, y), nearSquare += p.Light(32, y) * (y - mean) * (y - mean);
      spread[i] = std::sqrt(nearSquare / nearSum);
    }
    EXPECT_GT(spread[0], 1.15 * spread[1]) << m.name << ": white " << spread[0] << " rows, dim " << spread[1];
  }
}

// The model writes its picture and nothing else: not beyond its columns in a wider row, not
// above or below the rows asked for; and rows drawn in parts are the rows drawn whole.
TEST(CrtLook, DrawsOnlyItsPictureAndTheRowsAskedFor) {
  constexpr int kW = 300, kH = 240, kStride = 400 * 4, kSentinel = 0xA5;
  for (const Mode& m : kModes) {
    std::vector<uint8_t> rgb(size_t(m.width) * m.height * 3);
    for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = uint8_t(i * 2654435761u >> 24);
    for (int bytes : {3, 4}) {
      std::vector<uint8_t> whole(size_t(kStride) * kH, kSentinel), parts(whole);
      host::CrtLook look;
      look.Draw(rgb.data(), m.width, m.height, m.beamLines, whole.data(), kW, kH, kStride, bytes);
      look.Draw(rgb.data(), m.width, m.height, m.beamLines, parts.data(), kW, kH, kStride, bytes, 100, 140);
      for (int y = 0; y < kH; ++y)
        for (int x = kW * bytes; x < kStride; ++x) {
          ASSERT_EQ(whole[size_t(y) * kStride + size_t(x)], kSentinel) << m.name << " row " << y;
          ASSERT_EQ(parts[size_t(y) * kStride + size_t(x)], kSentinel) << m.name << " row " << y;
        }
      for (int y = 0; y < kH; ++y) {
        const bool asked = y >= 100 && y < 140;
        for (int x = 0; x < kW * bytes; ++x) {
          const uint8_t v = parts[size_t(y) * kStride + size_t(x)];
          const uint8_t expected = asked ? whole[size_t(y) * kStride + size_t(x)] : uint8_t(kSentinel);
          ASSERT_EQ(v, expected) << m.name << " row " << y << (asked ? "" : " was not asked for");
        }
        if (bytes == 4) { EXPECT_EQ(whole[size_t(y) * kStride + 3], 255) << "opaque"; }
      }
    }
  }
}

}  // namespace
