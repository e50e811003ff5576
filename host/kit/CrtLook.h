// SPDX-License-Identifier: MIT
// The picture as a VGA monitor of the time showed it, drawn from the scan-out and the mode's
// own beam lines: the reference model, on the processor, that the video draws and that the
// window's and the page's shaders match.
//
// The model, in linear light (every value below is linear; sRGB is decoded first and
// encoded last). The source is W × H pixels shown on L beam lines (the CRTC's displayed scan
// lines, pc::ScanOut::beamLines: 400 in text mode and mode 13h, 512 in the 256 × 256 mode; a
// port takes them from the scan-out as the video does), beam line i showing
// source row floor(i * H / L). The output is the 4:3 picture only, w × h pixels (where it
// lies is FitPicture's); its pixel (X, Y) covers source columns t in [X W/w, (X+1) W/w] and
// beam lines u in [Y L/h, (Y+1) L/h]. Every value is the average over that footprint, so
// each source pixel covers the same area and nothing moirés at any size.
//
//  1. Along the line. A VGA's DAC and a monitor's bandwidth turn each step of the signal
//     into a ramp: the step response is E(t) = smoothstep(-a, a, t), a = kRiseNs / 2 of the
//     line's active 25.42 us, in source pixels a = W * kRiseNs / 2 / kActiveLineNs. Pixel p
//     (lit over [p, p+1]) gives E(t-p) - E(t-p-1); outside the picture the signal is black.
//     Averaged over the footprint [t0, t1] with the antiderivative F of E
//       F(t) = 0 (t <= -a), t (t >= a), else 2a (s^3 - s^4 / 2) with s = (t + a) / 2a,
//     pixel p weighs  wx_p = (F(t1-p) - F(t0-p) - F(t1-p-1) + F(t0-p-1)) / (t1 - t0),
//     and the line's signal at column X is S_r(X) = sum_p wx_p lin(source[r][p]), per channel.
//  2. Across the lines. Each beam line is a spot whose height grows with the beam's current:
//     for brightness b = S (of that line, column and channel) its profile is
//     (1 - b) g_i N(g_i sd, c'_i) + b N(sw, c_i), N(s, c) the normal density of deviation s
//     lines about c, of unit area. The wide spot of a bright line lies where the line ran,
//     c_i = i + 1/2. The narrow spot of a dim one, where the output has 2 rows a line or more
//     (r = h / L >= kLinesFrom), lies on the middle of the output row that c_i falls in,
//     c'_i = (floor(c_i r) + 1/2) / r, and fills the room its line has there,
//     g_i = (c'_(i+1) - c'_(i-1)) / 2 (1 on the mean): as much wider and as much more light,
//     so its peak is every other line's. Every line's gaps then meet the pixels at the same
//     phase and nothing beats; the distance between lines is a whole number of rows, the two
//     nearest r, in a pattern that repeats every few lines (2.7 rows a line: 3 3 2 ...), no
//     spot moves by more than half a row, and where lines lie farther apart the light does
//     not thin out. The wide spots, which merge, stay where they were, so that a bright field
//     stays even. Below 2 rows a line no line can show apart: c'_i = c_i, g_i = 1, and both
//     deviations are widened by an anti-moire blur until the lines merge into an even field:
//       sd = sqrt(kDimSpot^2 + q^2), sw = sqrt(kBrightSpot^2 + q^2), q = kBlurMost (r < 2),
//       else 0.
//     Averaged over the footprint [u0, u1], with Phi the normal distribution function:
//       n_i(s, c) = (Phi((u1 - c) / s) - Phi((u0 - c) / s)) / (u1 - u0),
//       beam = sum_i S_i (d_i + S_i (n_i(sw, c_i) - d_i)),  d_i = g_i n_i(g_i sd, c'_i),
//     over the lines i within kReach * sw of the footprint (floor(u0 - reach) to
//     ceil(u1 + reach); S_i is the signal of line i's source row; at the ends, a source row
//     whose lines add less than 1e-4 of the light is left out, and so is a weight along the
//     line below 1e-6).
//  3. Halation: the glass spreads a little of the light wide. The source's linear picture,
//     averaged over cells of 2 × 2 pixels (ceil(W/2) × ceil(H/2) cells; a last odd column or
//     row makes cells of its own pixels only), is blurred by a Gaussian of kGlow of the
//     picture's height (the same size across): in cells gx = kGlow * 3/4 * W / 2 and
//     gy = kGlow * H / 2, as discrete taps e^(-k^2 / 2g^2) for |k| <= ceil(3g), scaled to sum
//     1, black beyond the edges, across then down. Sampled bilinearly at the pixel's centre
//     between cell centres (at 2c + 1 source pixels; clamped to the first and last centre)
//     it is the glow G, and v = clamp((1 - kHalation) beam + kHalation G, 0, 1).
//  4. The phosphor mask, at the pitch of a 14-inch VGA monitor (0.28 mm against a picture
//     about 196 mm high: kMaskPitch of its height a triad) but never finer than the 3 output
//     pixels a triad needs: each dot P = max(1, round(kMaskPitch h / 3)) pixels wide. Column X
//     lights channel k = floor(X / P) mod 3 (red, green, blue) most: C_c = 1 + m (3 [k == c] - 1).
//     A shadow mask (CrtMask::Shadow, the default) also has rows of dots, P rows high, each
//     triad's a row lower than its neighbours' (the triads of a delta mask): with
//     s = +1 where floor(Y / P) + floor(X / 3P) is even, else -1, R = 1 + n s; an aperture
//     grille (CrtMask::Grille) has R = 1. The mask is G_c = C_c R - 1, of mean 0 over a row.
//     It keeps its depth at every light but full: it stops where its brightest dot would
//     clip, so that it never darkens the picture,
//       out = v + G_c min(v, (1 - v) / Gmax),  Gmax = (1 + 2m)(1 + n) - 1,
//     m = kMask f, n = kMaskRows f (0 for the grille), f = smoothstep(kMaskFrom, kMaskFull, w).
//  5. Back to sRGB, 8 bits, rounded.
//
// No curvature and no vignetting (a VGA monitor was nearly flat). A flat field keeps its mean
// light: every profile has unit area and the mask has mean 0 along each row. CrtParams
// gives the numbers of one size, so that a port can take them as they are. What shows from
// which size follows from them: the softness and the glow always; the lines from h / L =
// kLinesFrom (800 rows for 400 lines, 1024 for 512); the mask from a picture kMaskFrom
// wide, fully from kMaskFull.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "host/Options.h"

namespace host {

// The phosphors' mask: dot triads (most VGA monitors) or an aperture grille's stripes.
enum class CrtMask { Shadow, Grille };
inline CrtMask MaskOf(Look look) { return look == Look::CrtGrille ? CrtMask::Grille : CrtMask::Shadow; }

struct CrtModel {
  static constexpr double kActiveLineNs = 25422;    // 640 dots at 25.175 MHz, or 720 at 28.322
  static constexpr double kRiseNs = 40;             // the DAC's and the monitor's ramp, 0 to full
  static constexpr double kDimSpot = 0.20;          // a dim line's deviation, in beam lines
  static constexpr double kBrightSpot = 0.50;       // a full one's: the lines close up
  static constexpr double kBlurMost = 0.60;         // the anti-moire blur where no line shows
  static constexpr double kLinesFrom = 2.0;         // output rows per beam line: lines show
  static constexpr double kReach = 3.0;             // deviations summed on each side
  static constexpr double kGlow = 0.015;            // halation's deviation, of the height
  static constexpr double kHalation = 0.08;         // the share of light it spreads
  static constexpr double kMask = 0.18;             // the colours' depth across
  static constexpr double kMaskRows = 0.18;         // the shadow mask's rows' depth
  static constexpr double kMaskPitch = 0.28 / 196;  // a triad, of the picture's height
  static constexpr double kMaskFrom = 960;          // picture width: the mask appears
  static constexpr double kMaskFull = 1440;         // ... and is full
};

// The numbers of one output size, as the steps above use them.
struct CrtParams {
  double rise;          // a, source pixels
  double dimSpot;       // sd, beam lines
  double brightSpot;    // sw, beam lines
  double glowX, glowY;  // gx, gy: the glow's deviations, in cells
  double mask;          // m
  double maskRows;      // n
  int maskDot;          // P, output pixels
  bool snap;            // each line centred on its output row (r >= kLinesFrom)
};
CrtParams CrtParamsFor(int width, int height, int beamLines, int w, int h, CrtMask mask = CrtMask::Shadow);

// Draws the model once per picture; the tables of a size are made once and kept.
class CrtLook {
 public:
  explicit CrtLook(CrtMask mask = CrtMask::Shadow) : maskKind_(mask) {}
  // The order of a 4-byte pixel's colours: R G B A, or B G R A (a window's own 32-bit pixels).
  enum class Order { Rgba, Bgra };
  void SetOrder(Order order) { order_ = order; }
  // rgb: width × height pixels of 3 bytes, row by row, shown on beamLines beam lines. out:
  // the w × h picture, rows `stride` bytes apart, pixels of bytesPerPixel bytes (3: RGB; 4:
  // RGBA, opaque). Only result rows top to bottom (not included) are written.
  void Draw(const uint8_t* rgb, int width, int height, int beamLines, uint8_t* out, int w, int h,
            ptrdiff_t stride, int bytesPerPixel, int top, int bottom);
  void Draw(const uint8_t* rgb, int width, int height, int beamLines, uint8_t* out, int w, int h,
            ptrdiff_t stride, int bytesPerPixel) {
    Draw(rgb, width, height, beamLines, out, w, h, stride, bytesPerPixel, 0, h);
  }

 private:
  void Build(int width, int height, int beamLines, int w, int h);

  CrtMask maskKind_;
  Order order_ = Order::Rgba;
  struct Size {
    int width = 0, height = 0, beamLines = 0, w = 0, h = 0;
    bool operator==(const Size&) const = default;
  } size_;
  // Along: per output column, the first source pixel and kTaps weights (zero beyond).
  int tapsX_ = 0;
  std::vector<int> firstX_;
  std::vector<float> weightX_;
  // Across: per output row, the first source row and tapsY_ pairs (n(sd), n(sw) - n(sd)),
  // the beam lines of one source row summed.
  int tapsY_ = 0;
  std::vector<int> firstY_;
  std::vector<float> dimY_, growY_;
  // The glow's bilinear taps: per column and per row, the first source pixel and the share
  // of the next.
  int cellsX_ = 0, cellsY_ = 0;
  std::vector<int> glowX0_, glowY0_;
  std::vector<float> glowXf_, glowYf_;
  std::vector<float> glowKernelX_, glowKernelY_;
  // The mask: G per output column and channel for rows of either parity of s, and 1 / Gmax.
  std::vector<float> mask_[2];
  int maskDot_ = 1;
  float maskReach_ = 0;
  // Per picture.
  std::vector<float> linear_;   // the source in linear light
  std::vector<float> along_;    // each source row's S: height rows of w × 3
  std::vector<float> cells_;    // the glow's cells, blurred
  std::vector<float> scratch_;  // the same, blurred across only
  std::vector<float> glow_;     // each row of cells sampled across: w × 3
  std::vector<float> row_;      // one output row, linear
  std::vector<uint8_t> bytes_;  // one output row, RGB
};

}  // namespace host
