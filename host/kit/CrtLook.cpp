// SPDX-License-Identifier: MIT
// The CRT model of CrtLook.h, drawn for speed: everything that depends only on the sizes
// (the weights along and across the lines, the glow's taps, the mask) is made once per size;
// each picture then costs a pass along its source rows and one plain pass over the output
// rows, whose loops run over the row's channel values in order and so vectorise.
#include "host/kit/CrtLook.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

namespace host {
namespace {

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

float SrgbToLinear(int v) {
  const double c = v / 255.0;
  return float(c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4));
}

const std::array<float, 256>& LinearTable() {
  static const std::array<float, 256> table = [] {
    std::array<float, 256> t{};
    for (int v = 0; v < 256; ++v) t[size_t(v)] = SrgbToLinear(v);
    return t;
  }();
  return table;
}

// Linear light in [0, 1] to 8-bit sRGB, rounded: above the linear toe, 1.055 x^(1/2.4) -
// 0.055 as a polynomial in the fourth root of x (within 0.02 of a step of 255).
inline float EncodeSrgb(float x) {
  const float t = std::sqrt(std::sqrt(x));
  const float curve =
      -0.0652161849f + t * (0.2007574478f + t * (1.1106819811f + t * (-0.3227199287f + t * 0.0765426869f)));
  return (x <= 0.0031308f ? 12.92f * x : curve) * 255.0f + 0.5f;
}

}  // namespace

CrtParams CrtParamsFor(int width, int height, int beamLines, int w, int h) {
  using M = CrtModel;
  CrtParams p{};
  p.rise = width * (M::kRiseNs / 2) / M::kActiveLineNs;
  const double q = M::kBlurMost * (1 - Smoothstep(M::kLinesFrom, M::kLinesFull, double(h) / beamLines));
  p.dimSpot = std::sqrt(M::kDimSpot * M::kDimSpot + q * q);
  p.brightSpot = std::sqrt(M::kBrightSpot * M::kBrightSpot + q * q);
  p.glowX = M::kGlow * 3 / 4 * width;
  p.glowY = M::kGlow * height;
  p.mask = M::kMask * Smoothstep(M::kMaskFrom, M::kMaskFull, w);
  return p;
}

void CrtLook::Build(int width, int height, int beamLines, int w, int h) {
  const CrtParams p = CrtParamsFor(width, height, beamLines, w, h);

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
      weightX_[size_t(x) * tapsX_ + size_t(px - f)] = float(wt);
    }
  }

  // Across the lines: each beam line's two profiles over the row's footprint, summed per
  // source row.
  const double reach = CrtModel::kReach * p.brightSpot;
  std::vector<std::vector<std::pair<double, double>>> rows(size_t(h),
                                                           std::vector<std::pair<double, double>>{});
  std::vector<int> firstRow(size_t(h), 0);
  tapsY_ = 1;
  for (int y = 0; y < h; ++y) {
    const double u0 = double(y) * beamLines / h, u1 = double(y + 1) * beamLines / h;
    const int i0 = std::max(0, int(std::floor(u0 - reach))),
              i1 = std::min(beamLines - 1, int(std::ceil(u1 + reach)));
    const int r0 = int(int64_t(i0) * height / beamLines), r1 = int(int64_t(i1) * height / beamLines);
    auto& taps = rows[size_t(y)];
    taps.assign(size_t(r1 - r0 + 1), {0.0, 0.0});
    for (int i = i0; i <= i1; ++i) {
      const double c = i + 0.5;
      auto mean = [&](double s) { return (NormalCdf((u1 - c) / s) - NormalCdf((u0 - c) / s)) / (u1 - u0); };
      const double dim = mean(p.dimSpot), bright = mean(p.brightSpot);
      auto& tap = taps[size_t(int(int64_t(i) * height / beamLines) - r0)];
      tap.first += dim;
      tap.second += bright - dim;
    }
    firstRow[size_t(y)] = r0;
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

  // The glow: a Gaussian of its deviation on each axis, then bilinear between pixel centres.
  auto kernel = [](double sigma) {
    const int radius = std::max(1, int(std::ceil(3 * sigma)));
    std::vector<float> k(size_t(2 * radius + 1));
    double sum = 0;
    for (int i = -radius; i <= radius; ++i) sum += std::exp(-0.5 * i * i / (sigma * sigma));
    for (int i = -radius; i <= radius; ++i)
      k[size_t(i + radius)] = float(std::exp(-0.5 * i * i / (sigma * sigma)) / sum);
    return k;
  };
  glowKernelX_ = kernel(p.glowX);
  glowKernelY_ = kernel(p.glowY);
  auto bilinear = [](int from, int to, std::vector<int>& first, std::vector<float>& share) {
    first.assign(size_t(to), 0);
    share.assign(size_t(to), 0.0f);
    for (int i = 0; i < to; ++i) {
      const double c = std::clamp((i + 0.5) * from / to - 0.5, 0.0, double(from - 1));
      const int f = std::min(int(c), std::max(0, from - 2));
      first[size_t(i)] = f;
      share[size_t(i)] = from > 1 ? float(c - f) : 0.0f;
    }
  };
  bilinear(width, w, glowX0_, glowXf_);
  bilinear(height, h, glowY0_, glowYf_);

  mask_.assign(size_t(w) * 3, 0.0f);
  for (int x = 0; x < w; ++x)
    for (int c = 0; c < 3; ++c) mask_[size_t(x) * 3 + size_t(c)] = float(p.mask * (x % 3 == c ? 2 : -1));

  size_ = {width, height, beamLines, w, h};
}

void CrtLook::Draw(const uint8_t* rgb, int width, int height, int beamLines, uint8_t* out, int w, int h,
                   ptrdiff_t stride, int bytesPerPixel, int top, int bottom) {
  top = std::max(top, 0);
  bottom = std::min(bottom, h);
  if (width <= 0 || height <= 0 || beamLines <= 0 || w <= 0 || h <= 0 || top >= bottom) return;
  if (!(size_ == Size{width, height, beamLines, w, h})) Build(width, height, beamLines, w, h);
  const size_t n = size_t(w) * 3;  // channel values in an output row

  // The source in linear light.
  const std::array<float, 256>& lin = LinearTable();
  const size_t values = size_t(width) * height * 3;
  linear_.resize(values);
  for (size_t i = 0; i < values; ++i) linear_[i] = lin[rgb[i]];

  // The source rows the output rows ask for, each ramped along and averaged per column.
  const int rowFrom = firstY_[size_t(top)], rowTo = firstY_[size_t(bottom - 1)] + tapsY_;
  along_.resize(size_t(height) * n);
  for (int r = rowFrom; r < rowTo; ++r) {
    const float* src = linear_.data() + size_t(r) * width * 3;
    float* dst = along_.data() + size_t(r) * n;
    for (int x = 0; x < w; ++x) {
      const float* weights = weightX_.data() + size_t(x) * tapsX_;
      const float* from = src + size_t(firstX_[size_t(x)]) * 3;
      float sr = 0, sg = 0, sb = 0;
      for (int k = 0; k < tapsX_; ++k, from += 3) {
        sr += weights[k] * from[0];
        sg += weights[k] * from[1];
        sb += weights[k] * from[2];
      }
      dst[size_t(x) * 3] = sr;
      dst[size_t(x) * 3 + 1] = sg;
      dst[size_t(x) * 3 + 2] = sb;
    }
  }

  // The glow: across (black beyond the edges), then down, then each row sampled across.
  const int rx = int(glowKernelX_.size() / 2), ry = int(glowKernelY_.size() / 2);
  const size_t rowValues = size_t(width) * 3;
  scratch_.assign(values, 0.0f);
  for (int y = 0; y < height; ++y) {
    const float* src = linear_.data() + size_t(y) * rowValues;
    float* dst = scratch_.data() + size_t(y) * rowValues;
    for (int k = -rx; k <= rx; ++k) {
      const float wk = glowKernelX_[size_t(k + rx)];
      const ptrdiff_t shift = ptrdiff_t(k) * 3;
      const size_t from = size_t(std::max<ptrdiff_t>(0, -shift));
      const size_t to = size_t(std::min<ptrdiff_t>(ptrdiff_t(rowValues), ptrdiff_t(rowValues) - shift));
      for (size_t j = from; j < to; ++j) dst[j] += wk * src[ptrdiff_t(j) + shift];
    }
  }
  std::vector<float> blurred(values, 0.0f);
  for (int y = 0; y < height; ++y) {
    float* dst = blurred.data() + size_t(y) * rowValues;
    for (int k = std::max(-ry, -y); k <= std::min(ry, height - 1 - y); ++k) {
      const float wk = glowKernelY_[size_t(k + ry)];
      const float* src = scratch_.data() + size_t(y + k) * rowValues;
      for (size_t j = 0; j < rowValues; ++j) dst[j] += wk * src[j];
    }
  }
  const int glowFrom = glowY0_[size_t(top)], glowTo = std::min(height, glowY0_[size_t(bottom - 1)] + 2);
  glow_.resize(size_t(height) * n);
  for (int r = glowFrom; r < glowTo; ++r) {
    const float* src = blurred.data() + size_t(r) * rowValues;
    float* dst = glow_.data() + size_t(r) * n;
    for (int x = 0; x < w; ++x) {
      const float* a = src + size_t(glowX0_[size_t(x)]) * 3;
      const float* b = width > 1 ? a + 3 : a;
      const float f = glowXf_[size_t(x)];
      for (int c = 0; c < 3; ++c) dst[size_t(x) * 3 + size_t(c)] = a[c] + f * (b[c] - a[c]);
    }
  }

  // Every output row: the spots of its source rows, the glow, the mask, back to sRGB.
  row_.resize(n);
  std::vector<uint8_t> bytes(n);
  constexpr float kKeep = float(1 - CrtModel::kHalation), kSpread = float(CrtModel::kHalation);
  for (int y = top; y < bottom; ++y) {
    float* v = row_.data();
    std::fill(v, v + n, 0.0f);
    for (int k = 0; k < tapsY_; ++k) {
      const float dim = dimY_[size_t(y) * tapsY_ + size_t(k)], grow = growY_[size_t(y) * tapsY_ + size_t(k)];
      if (dim == 0 && grow == 0) continue;
      const float* s = along_.data() + size_t(firstY_[size_t(y)] + k) * n;
      for (size_t j = 0; j < n; ++j) v[j] += s[j] * (dim + s[j] * grow);
    }
    const int g0 = glowY0_[size_t(y)];
    const float* ga = glow_.data() + size_t(g0) * n;
    const float* gb = height > 1 ? ga + n : ga;
    const float f = glowYf_[size_t(y)];
    const float* m = mask_.data();
    for (size_t j = 0; j < n; ++j) {
      const float g = ga[j] + f * (gb[j] - ga[j]);
      float lit = kKeep * v[j] + kSpread * g;
      lit = std::min(std::max(lit, 0.0f), 1.0f);
      v[j] = EncodeSrgb(lit * (1 + m[j] * (1 - lit)));
    }
    uint8_t* o = bytes.data();
    for (size_t j = 0; j < n; ++j) o[j] = uint8_t(int32_t(v[j]));
    uint8_t* line = out + ptrdiff_t(y) * stride;
    if (bytesPerPixel == 3) {
      std::memcpy(line, o, n);
    } else {
      for (int x = 0; x < w; ++x) {
        line[x * 4] = o[x * 3];
        line[x * 4 + 1] = o[x * 3 + 1];
        line[x * 4 + 2] = o[x * 3 + 2];
        line[x * 4 + 3] = 255;
      }
    }
  }
}

}  // namespace host
