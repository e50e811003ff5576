// SPDX-License-Identifier: MIT
// The CRT model of CrtLook.h, drawn for speed: everything that depends only on the sizes
// (the weights along and across the lines, the glow's taps, the mask) is made once per size;
// each picture then costs a pass along its source rows and one plain pass over the output
// rows, whose loops run over the row's channel values in order and so vectorise (on x86-64
// also in AVX2 and AVX-512 forms, which the processor picks when it has them).
#include "host/kit/CrtLook.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#if defined(__x86_64__) && defined(__linux__) && defined(__GNUC__)
#define CRT_LOOP __attribute__((target_clones("arch=x86-64-v4", "arch=x86-64-v3", "default")))
#else
#define CRT_LOOP
#endif

namespace host {
namespace {

// Four floats, three of them one pixel's channels: a pixel is worked on whole and written
// with one spare value that the next pixel's write then covers.
typedef float Float4 __attribute__((vector_size(16)));
inline Float4 Load4(const float* p) {
  Float4 v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
inline void Store4(float* p, Float4 v) { std::memcpy(p, &v, sizeof v); }
constexpr size_t kPad = 4;  // floats after every row, for the spare value

double Smoothstep(double from, double to, double x) {
  const double s = std::clamp((x - from) / (to - from), 0.0, 1.0);
  return s * s * (3 - 2 * s);
}

// The antiderivative of the ramp smoothstep(-a, a, t) that a step of the signal becomes.
double RampIntegral(double t, double a) {
  if (t <= -a) return 0;
  if (t >= a) return t;
  const double s = (t + a) / (2 * a);
  return 2 * a * (s * s * s - s * s * s * s / 2);
}

double NormalCdf(double x) { return 0.5 * std::erfc(-x / std::sqrt(2.0)); }

// Beam line i's narrow spot's centre c'_i, in beam lines: on the middle of the output row
// its own centre falls in, where the lines show.
double CrtLineCentre(int i, int beamLines, int h, bool snap) {
  if (!snap) return i + 0.5;
  const double r = double(h) / beamLines;
  return (std::floor((i + 0.5) * r) + 0.5) / r;
}

const std::array<float, 256>& LinearTable() {
  static const std::array<float, 256> table = [] {
    std::array<float, 256> t{};
    for (int v = 0; v < 256; ++v) {
      const double c = v / 255.0;
      t[size_t(v)] = float(c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4));
    }
    return t;
  }();
  return table;
}

// Linear light in [0, 1] to 8-bit sRGB plus one half, for truncation: above the linear toe,
// 1.055 x^(1/2.4) - 0.055 as a polynomial in the square root of x (within 0.16 of a step).
inline float EncodeSrgb(float x) {
  const float t = std::sqrt(x);
  const float curve =
      -0.03888397227f +
      t * (1.494774782f + t * (-1.274332850f + t * (1.740282271f + t * (-1.335604724f + t * 0.4141754684f))));
  return (x <= 0.0031308f ? 12.92f * x : curve) * 255.0f + 0.5f;
}

// One source row along the line: per output column, its taps of whole pixels.
CRT_LOOP void RampRow(const float* __restrict src, const int* first, const float* weights, int taps, int w,
                      float* __restrict dst) {
  for (int x = 0; x < w; ++x, weights += taps) {
    const float* from = src + size_t(first[x]) * 3;
    Float4 sum = weights[0] * Load4(from);
    for (int k = 1; k < taps; ++k) sum += weights[k] * Load4(from + 3 * k);
    Store4(dst + size_t(x) * 3, sum);
  }
}

// A row of the glow's cells sampled across, between cell centres.
CRT_LOOP void SampleRow(const float* src, const int* first, const float* share, int w, float* dst) {
  for (int x = 0; x < w; ++x) {
    const Float4 a = Load4(src + size_t(first[x]) * 3), b = Load4(src + size_t(first[x]) * 3 + 3);
    Store4(dst + size_t(x) * 3, a + share[x] * (b - a));
  }
}

// dst[j] += weight * src[j + shift] for the j whose source lies in [0, n).
CRT_LOOP void AddShifted(float* __restrict dst, const float* __restrict src, size_t n, ptrdiff_t shift,
                         float weight) {
  const size_t from = size_t(std::max<ptrdiff_t>(0, -shift));
  const size_t to = size_t(std::clamp<ptrdiff_t>(ptrdiff_t(n) - shift, 0, ptrdiff_t(n)));
  for (size_t j = from; j < to; ++j) dst[j] += weight * src[ptrdiff_t(j) + shift];
}

// One output row from its source rows' signals, the glow's two rows and the mask.
struct RowInputs {
  const float* const* rows;  // tapsY source rows along the line
  const float* dim;          // their n(sd)
  const float* grow;         // and n(sw) - n(sd)
  int taps;
  const float *glowA, *glowB;  // the glow's rows above and below the row
  float glowShare;             // of the one below
  const float* mask;           // G per channel value
  float maskReach;             // 1 / Gmax
};
// In one pass, so that nothing but the bytes is written: K source rows at a time, the
// first pass also adding the glow and the last one finishing.
template <int K, bool first, bool last>
__attribute__((always_inline)) inline void ShadeTaps(const RowInputs& in, int k0, size_t n, float* v,
                                                     uint8_t* out) {
  const float* s[K];
  float dim[K], grow[K];
  for (int k = 0; k < K; ++k) s[k] = in.rows[k0 + k], dim[k] = in.dim[k0 + k], grow[k] = in.grow[k0 + k];
  constexpr float kKeep = float(1 - CrtModel::kHalation), kSpread = float(CrtModel::kHalation);
  const float* ga = in.glowA;
  const float* gb = in.glowB;
  const float f = in.glowShare;
  const float* m = in.mask;
  const float reach = in.maskReach;
  for (size_t j = 0; j < n; ++j) {
    float beam = first ? (kSpread / kKeep) * (ga[j] + f * (gb[j] - ga[j])) : v[j];
    for (int k = 0; k < K; ++k) beam += s[k][j] * (dim[k] + s[k][j] * grow[k]);
    if constexpr (last) {
      const float lit = std::min(std::max(kKeep * beam, 0.0f), 1.0f);
      out[j] = uint8_t(int32_t(EncodeSrgb(lit + m[j] * std::min(lit, (1 - lit) * reach))));
    } else {
      v[j] = beam;
    }
  }
}

template <bool first>
__attribute__((always_inline)) inline void ShadeLast(const RowInputs& in, int k, size_t n, float* v,
                                                     uint8_t* out) {
  switch (in.taps - k) {
    case 1: ShadeTaps<1, first, true>(in, k, n, v, out); break;
    case 2: ShadeTaps<2, first, true>(in, k, n, v, out); break;
    case 3: ShadeTaps<3, first, true>(in, k, n, v, out); break;
    default: ShadeTaps<4, first, true>(in, k, n, v, out); break;
  }
}

CRT_LOOP void ShadeRow(const RowInputs& in, size_t n, float* v, uint8_t* out) {
  if (in.taps <= 4) return ShadeLast<true>(in, 0, n, v, out);
  ShadeTaps<4, true, false>(in, 0, n, v, out);
  int k = 4;
  for (; in.taps - k > 4; k += 4) ShadeTaps<4, false, false>(in, k, n, v, out);
  ShadeLast<false>(in, k, n, v, out);
}

// A separable Gaussian's taps, out to three deviations, summing to 1.
std::vector<float> GaussianTaps(double sigma) {
  const int radius = std::max(1, int(std::ceil(3 * sigma)));
  std::vector<float> k(size_t(2 * radius + 1));
  double sum = 0;
  for (int i = -radius; i <= radius; ++i) sum += std::exp(-0.5 * i * i / (sigma * sigma));
  for (int i = -radius; i <= radius; ++i)
    k[size_t(i + radius)] = float(std::exp(-0.5 * i * i / (sigma * sigma)) / sum);
  return k;
}

// Bilinear taps from `from` cells of `cell` units each onto `to` pixels over `units`: the
// first cell and the share of the next, clamped at the edge centres.
void BilinearTaps(int from, double cell, double units, int to, std::vector<int>& first,
                  std::vector<float>& share) {
  first.assign(size_t(to), 0);
  share.assign(size_t(to), 0.0f);
  for (int i = 0; i < to; ++i) {
    const double c = std::clamp((i + 0.5) * units / to / cell - 0.5, 0.0, double(from - 1));
    const int f = std::min(int(c), std::max(0, from - 2));
    first[size_t(i)] = f;
    share[size_t(i)] = from > 1 ? float(c - f) : 0.0f;
  }
}

}  // namespace

CrtParams CrtParamsFor(int width, int height, int beamLines, int w, int h, CrtMask mask) {
  using M = CrtModel;
  CrtParams p{};
  p.rise = width * (M::kRiseNs / 2) / M::kActiveLineNs;
  p.snap = double(h) >= M::kLinesFrom * beamLines;
  const double q = p.snap ? 0.0 : M::kBlurMost;
  p.dimSpot = std::sqrt(M::kDimSpot * M::kDimSpot + q * q);
  p.brightSpot = std::sqrt(M::kBrightSpot * M::kBrightSpot + q * q);
  p.glowX = M::kGlow * 3 / 4 * width / 2;
  p.glowY = M::kGlow * height / 2;
  const double f = Smoothstep(M::kMaskFrom, M::kMaskFull, w);
  p.mask = M::kMask * f;
  p.maskRows = mask == CrtMask::Shadow ? M::kMaskRows * f : 0.0;
  p.maskDot = std::max(1, int(std::lround(M::kMaskPitch * h / 3)));
  return p;
}

void CrtLook::Build(int width, int height, int beamLines, int w, int h) {
  const CrtParams p = CrtParamsFor(width, height, beamLines, w, h, maskKind_);

  // Along the line: the pixels whose ramped signal reaches the column's footprint.
  std::vector<int> first(size_t(w), 0), last(size_t(w), 0);
  tapsX_ = 1;
  for (int x = 0; x < w; ++x) {
    const double t0 = double(x) * width / w, t1 = double(x + 1) * width / w;
    first[size_t(x)] = std::max(0, int(std::floor(t0 - 1 - p.rise)));
    last[size_t(x)] = std::min(width - 1, int(std::floor(t1 + p.rise)));
    tapsX_ = std::max(tapsX_, last[size_t(x)] - first[size_t(x)] + 1);
  }
  tapsX_ = std::min(tapsX_, width);
  firstX_.assign(size_t(w), 0);
  weightX_.assign(size_t(w) * tapsX_, 0.0f);
  for (int x = 0; x < w; ++x) {
    const double t0 = double(x) * width / w, t1 = double(x + 1) * width / w;
    const int f = std::min(first[size_t(x)], width - tapsX_);  // the taps stay in the row
    firstX_[size_t(x)] = f;
    for (int px = first[size_t(x)]; px <= last[size_t(x)]; ++px) {
      const double a = p.rise;
      const double wt = (RampIntegral(t1 - px, a) - RampIntegral(t0 - px, a) - RampIntegral(t1 - px - 1, a) +
                         RampIntegral(t0 - px - 1, a)) /
                        (t1 - t0);
      // A weight too small to matter is none (its products would only be denormal).
      weightX_[size_t(x) * tapsX_ + size_t(px - f)] = wt < 1e-6 ? 0.0f : float(wt);
    }
  }

  // Across the lines: each beam line's two profiles over the row's footprint, summed per
  // source row; a source row too far to give anything is left out.
  const double reach = CrtModel::kReach * p.brightSpot;
  std::vector<std::vector<std::pair<double, double>>> rows(size_t(h),
                                                           std::vector<std::pair<double, double>>{});
  std::vector<int> firstRow(size_t(h), 0);
  tapsY_ = 1;
  for (int y = 0; y < h; ++y) {
    const double u0 = double(y) * beamLines / h, u1 = double(y + 1) * beamLines / h;
    const int i0 = std::max(0, int(std::floor(u0 - reach)));
    const int i1 = std::min(beamLines - 1, int(std::ceil(u1 + reach)));
    const int r0 = int(int64_t(i0) * height / beamLines), r1 = int(int64_t(i1) * height / beamLines);
    auto& taps = rows[size_t(y)];
    taps.assign(size_t(r1 - r0 + 1), {0.0, 0.0});
    for (int i = i0; i <= i1; ++i) {
      auto mean = [&](double s, double c) {
        return (NormalCdf((u1 - c) / s) - NormalCdf((u0 - c) / s)) / (u1 - u0);
      };
      // The narrow spot fills the room its line has, half the distance between its
      // neighbours: as much wider and as much more light, so that its peak stays that of
      // every other line and where lines lie farther apart the light does not thin out.
      const double room =
          (CrtLineCentre(i + 1, beamLines, h, p.snap) - CrtLineCentre(i - 1, beamLines, h, p.snap)) / 2;
      const double dim = room * mean(p.dimSpot * room, CrtLineCentre(i, beamLines, h, p.snap)),
                   bright = mean(p.brightSpot, i + 0.5);
      auto& tap = taps[size_t(int(int64_t(i) * height / beamLines) - r0)];
      tap.first += dim;
      tap.second += bright - dim;
    }
    constexpr double kNothing = 1e-4;  // of the light: a twentieth of a step at most
    int from = 0, to = int(taps.size());
    while (to - from > 1 && taps[size_t(from)].first + std::max(0.0, taps[size_t(from)].second) < kNothing)
      ++from;
    while (to - from > 1 &&
           taps[size_t(to - 1)].first + std::max(0.0, taps[size_t(to - 1)].second) < kNothing)
      --to;
    taps = {taps.begin() + from, taps.begin() + to};
    firstRow[size_t(y)] = r0 + from;
    tapsY_ = std::max(tapsY_, int(taps.size()));
  }
  tapsY_ = std::min(tapsY_, height);
  firstY_.assign(size_t(h), 0);
  dimY_.assign(size_t(h) * tapsY_, 0.0f);
  growY_.assign(size_t(h) * tapsY_, 0.0f);
  for (int y = 0; y < h; ++y) {
    const int f = std::min(firstRow[size_t(y)], height - tapsY_);
    firstY_[size_t(y)] = f;
    const auto& taps = rows[size_t(y)];
    for (size_t k = 0; k < taps.size(); ++k) {
      const size_t at = size_t(y) * tapsY_ + size_t(firstRow[size_t(y)] - f) + k;
      dimY_[at] = float(taps[k].first);
      growY_[at] = float(taps[k].second);
    }
  }

  // The glow: on cells of 2 × 2 source pixels, a Gaussian each way, then bilinear.
  cellsX_ = (width + 1) / 2;
  cellsY_ = (height + 1) / 2;
  glowKernelX_ = GaussianTaps(p.glowX);
  glowKernelY_ = GaussianTaps(p.glowY);
  BilinearTaps(cellsX_, 2, width, w, glowX0_, glowXf_);
  BilinearTaps(cellsY_, 2, height, h, glowY0_, glowYf_);

  // The mask for rows of either parity: s = +1 on the triads of even floor(X / 3P) in rows of
  // even floor(Y / P), and on the others in the odd ones.
  const int dot = p.maskDot;
  const double most = (1 + 2 * p.mask) * (1 + p.maskRows) - 1;
  maskDot_ = dot;
  maskReach_ = most > 0 ? float(1 / most) : 0.0f;
  for (int parity = 0; parity < 2; ++parity) {
    mask_[parity].assign(size_t(w) * 3 + kPad, 0.0f);
    for (int x = 0; x < w; ++x) {
      const int lead = (x / dot) % 3;
      const double rows = 1 + p.maskRows * (((x / (3 * dot)) + parity) % 2 == 0 ? 1 : -1);
      for (int c = 0; c < 3; ++c)
        mask_[parity][size_t(x) * 3 + size_t(c)] = float((1 + p.mask * (lead == c ? 2 : -1)) * rows - 1);
    }
  }

  size_ = {width, height, beamLines, w, h};
}

void CrtLook::Draw(const uint8_t* rgb, int width, int height, int beamLines, uint8_t* out, int w, int h,
                   ptrdiff_t stride, int bytesPerPixel, int top, int bottom) {
  top = std::max(top, 0);
  bottom = std::min(bottom, h);
  if (width <= 0 || height <= 0 || beamLines <= 0 || w <= 0 || h <= 0 || top >= bottom) return;
  if (!(size_ == Size{width, height, beamLines, w, h})) Build(width, height, beamLines, w, h);
  const size_t n = size_t(w) * 3;  // channel values in an output row
  const size_t rowStride = n + kPad;

  // The source in linear light, each row with room for the spare value.
  const std::array<float, 256>& lin = LinearTable();
  const size_t srcStride = size_t(width) * 3 + kPad;
  linear_.assign(size_t(height) * srcStride, 0.0f);
  for (int y = 0; y < height; ++y)
    for (size_t i = 0; i < size_t(width) * 3; ++i)
      linear_[size_t(y) * srcStride + i] = lin[rgb[size_t(y) * width * 3 + i]];

  // The source rows the output rows ask for, each ramped along and averaged per column.
  const int rowFrom = firstY_[size_t(top)], rowTo = firstY_[size_t(bottom - 1)] + tapsY_;
  along_.resize(size_t(height) * rowStride);
  for (int r = rowFrom; r < rowTo; ++r)
    RampRow(linear_.data() + size_t(r) * srcStride, firstX_.data(), weightX_.data(), tapsX_, w,
            along_.data() + size_t(r) * rowStride);

  // The glow: the cells' means, blurred across (black beyond the edges) and down, then each
  // row of cells sampled across.
  const size_t cellValues = size_t(cellsX_) * 3, cellStride = cellValues + kPad;
  cells_.assign(size_t(cellsY_) * cellStride, 0.0f);
  for (int y = 0; y < cellsY_; ++y) {
    // A cell's pixels: two rows but at an odd last one, two columns but at an odd last one.
    const float* a = linear_.data() + size_t(2 * y) * srcStride;
    const float* b = 2 * y + 1 < height ? a + srcStride : a;
    float* cell = cells_.data() + size_t(y) * cellStride;
    const int whole = width / 2;
    for (int x = 0; x < whole; ++x, a += 6, b += 6)
      Store4(cell + size_t(x) * 3, 0.25f * (Load4(a) + Load4(a + 3) + Load4(b) + Load4(b + 3)));
    if (whole < cellsX_) Store4(cell + size_t(whole) * 3, 0.5f * (Load4(a) + Load4(b)));
  }
  const int rx = int(glowKernelX_.size() / 2), ry = int(glowKernelY_.size() / 2);
  scratch_.assign(cells_.size(), 0.0f);
  for (int y = 0; y < cellsY_; ++y)
    for (int k = -rx; k <= rx; ++k)
      AddShifted(scratch_.data() + size_t(y) * cellStride, cells_.data() + size_t(y) * cellStride, cellValues,
                 ptrdiff_t(k) * 3, glowKernelX_[size_t(k + rx)]);
  std::fill(cells_.begin(), cells_.end(), 0.0f);
  for (int y = 0; y < cellsY_; ++y)
    for (int k = std::max(-ry, -y); k <= std::min(ry, cellsY_ - 1 - y); ++k)
      AddShifted(cells_.data() + size_t(y) * cellStride, scratch_.data() + size_t(y + k) * cellStride,
                 cellValues, 0, glowKernelY_[size_t(k + ry)]);
  const int glowFrom = glowY0_[size_t(top)], glowTo = std::min(cellsY_, glowY0_[size_t(bottom - 1)] + 2);
  glow_.resize(size_t(cellsY_) * rowStride);
  for (int r = glowFrom; r < glowTo; ++r)
    SampleRow(cells_.data() + size_t(r) * cellStride, glowX0_.data(), glowXf_.data(), w,
              glow_.data() + size_t(r) * rowStride);

  // Every output row: the spots of its source rows, the glow, the mask, back to sRGB.
  row_.resize(rowStride);
  bytes_.resize(n);
  std::vector<const float*> rows(size_t(tapsY_), nullptr);
  for (int y = top; y < bottom; ++y) {
    for (int k = 0; k < tapsY_; ++k)
      rows[size_t(k)] = along_.data() + size_t(firstY_[size_t(y)] + k) * rowStride;
    const float* glowA = glow_.data() + size_t(glowY0_[size_t(y)]) * rowStride;
    const RowInputs in{rows.data(),
                       dimY_.data() + size_t(y) * tapsY_,
                       growY_.data() + size_t(y) * tapsY_,
                       tapsY_,
                       glowA,
                       cellsY_ > 1 ? glowA + rowStride : glowA,
                       glowYf_[size_t(y)],
                       mask_[(y / maskDot_) % 2].data(),
                       maskReach_};
    uint8_t* line = out + ptrdiff_t(y) * stride;
    if (bytesPerPixel == 3) {
      ShadeRow(in, n, row_.data(), line);
      continue;
    }
    ShadeRow(in, n, row_.data(), bytes_.data());
    const int red = order_ == Order::Bgra ? 2 : 0;
    for (int x = 0; x < w; ++x) {
      line[x * 4 + red] = bytes_[size_t(x) * 3];
      line[x * 4 + 1] = bytes_[size_t(x) * 3 + 1];
      line[x * 4 + 2 - red] = bytes_[size_t(x) * 3 + 2];
      line[x * 4 + 3] = 255;
    }
  }
}

}  // namespace host
