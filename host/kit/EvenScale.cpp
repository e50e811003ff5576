// SPDX-License-Identifier: MIT
#include "host/kit/EvenScale.h"

#include <algorithm>
#include <cstring>

namespace host {

ChangedRect Changed(const uint8_t* was, const uint8_t* now, int width, int height) {
  const size_t rowBytes = size_t(width) * 3;
  const auto row = [&](const uint8_t* p, int y) { return p + size_t(y) * rowBytes; };
  ChangedRect c{width, 0, 0, height};
  while (c.top < c.bottom && std::memcmp(row(was, c.top), row(now, c.top), rowBytes) == 0) ++c.top;
  while (c.bottom > c.top && std::memcmp(row(was, c.bottom - 1), row(now, c.bottom - 1), rowBytes) == 0)
    --c.bottom;
  if (c.top == c.bottom) return {};
  size_t first = rowBytes, last = 0;  // bytes: the first that differs in any row, one past the last
  for (int y = c.top; y < c.bottom; ++y) {
    const uint8_t *a = row(was, y), *b = row(now, y);
    size_t i = 0, j = rowBytes;
    while (i < first && a[i] == b[i]) ++i;
    while (j > last && j > i && a[j - 1] == b[j - 1]) --j;
    first = std::min(first, i);
    last = std::max(last, j);
  }
  c.left = int(first / 3);
  c.right = int((last + 2) / 3);
  return c;
}

// Result pixel i covers [i·from, (i+1)·from) and source pixel j covers [j·to, (j+1)·to), both
// in 1/to of a source pixel. The weights are the overlaps, rounded as running sums so that
// they always add up to 256 exactly (white stays white, opaque stays opaque).
void EvenScale::Axis::Build(int from_, int to_) {
  if (from == from_ && to == to_) return;
  from = from_;
  to = to_;
  first.assign(size_t(to), 0);
  start.assign(size_t(to) + 1, 0);
  weights.clear();
  for (int i = 0; i < to; ++i) {
    const int64_t begin = int64_t(i) * from, end = begin + from;
    const int j0 = int(begin / to), j1 = int((end - 1) / to);
    first[size_t(i)] = j0;
    start[size_t(i)] = int(weights.size());
    int summed = 0;
    for (int j = j0; j <= j1; ++j) {
      const int64_t covered = std::min<int64_t>(int64_t(j + 1) * to, end) - begin;
      const int upTo = int((covered * 256 + from / 2) / from);
      weights.push_back(uint16_t(upTo - summed));
      summed = upTo;
    }
  }
  start[size_t(to)] = int(weights.size());
  // Made larger, each source pixel shows whole in a run of result pixels, then blends with
  // the next in at most one.
  enlarges = to >= from;
  runs.assign(enlarges ? size_t(from) : 0, Run{});
  for (int i = 0; enlarges && i < to; ++i) {
    Run& run = runs[size_t(first[size_t(i)])];
    if (Count(i) == 1) {
      ++run.whole;
    } else {
      run.blended = true;
      run.share = weights[size_t(start[size_t(i)])];
    }
  }
}

namespace {

// Two opaque RGBA pixels mixed, `share` 256ths of the first, two channels at a time in
// 16-bit lanes: red and blue, then green and alpha.
uint32_t Blend(uint32_t a, uint32_t b, uint32_t share) {
  const uint32_t rest = 256 - share;
  const uint32_t rb = ((a & 0xFF00FFu) * share + (b & 0xFF00FFu) * rest + 0x800080u) >> 8 & 0xFF00FFu;
  const uint32_t ga = ((a >> 8 & 0xFF00FFu) * share + (b >> 8 & 0xFF00FFu) * rest + 0x800080u) & 0xFF00FF00u;
  return rb | ga;
}

// Two rows of bytes mixed, `share` 256ths of the first; the sums stay within 16 bits
// (255 × 256), so the loop runs on 16-bit lanes of a 64-bit word, eight bytes at a time
// (rows of 4-byte pixels hold whole pairs but for the last pixel, done on its own).
void BlendRows(uint8_t* __restrict out, const uint8_t* __restrict a, const uint8_t* __restrict b,
               uint16_t share, size_t bytes) {
  const uint16_t rest = uint16_t(256 - share);
  constexpr uint64_t kLanes = 0x00FF00FF00FF00FFull, kHalf = 0x0080008000800080ull;
  size_t k = 0;
  for (; k + 8 <= bytes; k += 8) {
    uint64_t x, y;
    std::memcpy(&x, a + k, 8);
    std::memcpy(&y, b + k, 8);
    const uint64_t low = ((x & kLanes) * share + (y & kLanes) * rest + kHalf) >> 8 & kLanes;
    const uint64_t high = ((x >> 8 & kLanes) * share + (y >> 8 & kLanes) * rest + kHalf) & ~kLanes;
    const uint64_t mixed = low | high;
    std::memcpy(out + k, &mixed, 8);
  }
  for (; k < bytes; ++k) out[k] = uint8_t(uint16_t(a[k] * share + b[k] * rest + 128) >> 8);
}

}  // namespace

std::pair<int, int> EvenScale::Axis::Showing(int from_, int to_) const {
  if (from_ >= to_) return {0, 0};
  int begin = 0, end = to;
  while (begin < to && first[size_t(begin)] + Count(begin) <= from_) ++begin;
  while (end > begin && first[size_t(end - 1)] >= to_) --end;
  return {begin, end};
}

void EvenScale::Scale(const uint8_t* rgb, int width, int height, uint8_t* rgba, int w, int h, int top,
                      int bottom) {
  across_.Build(width, w);
  down_.Build(height, h);
  if (top >= bottom) return;
  const size_t rowBytes = size_t(w) * 4;
  packed_.resize(size_t(width) + 1);  // the last one blends with none
  rows_.resize(size_t(height) * rowBytes);
  // Across: each source row those result rows show, to w pixels; most result pixels show
  // one source pixel whole.
  const int firstRow = down_.first[size_t(top)];
  const int endRow = down_.first[size_t(bottom - 1)] + down_.Count(bottom - 1);
  for (int y = firstRow; y < endRow; ++y) {
    const uint8_t* src = rgb + size_t(y) * width * 3;
    const int red = order_ == Order::Rgba ? 0 : 16, blue = 16 - red;
    for (int x = 0; x < width; ++x, src += 3)
      packed_[size_t(x)] =
          uint32_t(src[0]) << red | uint32_t(src[1]) << 8 | uint32_t(src[2]) << blue | 0xFF000000u;
    uint32_t* row = reinterpret_cast<uint32_t*>(rows_.data() + size_t(y) * rowBytes);
    if (across_.enlarges) {
      const uint32_t* px = packed_.data();
      for (const Axis::Run& run : across_.runs) {
        std::fill_n(row, run.whole, *px);
        row += run.whole;
        if (run.blended) *row++ = Blend(px[0], px[1], run.share);
        ++px;
      }
      continue;
    }
    for (int i = 0; i < w; ++i) {
      const int count = across_.Count(i);
      const uint8_t* bytes = reinterpret_cast<const uint8_t*>(packed_.data() + across_.first[size_t(i)]);
      const uint16_t* wt = across_.weights.data() + across_.start[size_t(i)];
      uint8_t* out = reinterpret_cast<uint8_t*>(row + i);
      for (int c = 0; c < 4; ++c) {
        uint32_t sum = 128;
        for (int t = 0; t < count; ++t) sum += uint32_t(bytes[t * 4 + c]) * wt[t];
        out[c] = uint8_t(sum >> 8);
      }
    }
  }
  // Down: a result row is one scaled row whole, or a blend of the few it covers. The sums
  // of two stay within 16 bits (255 × 256), so that loop runs on wide lanes.
  for (int i = top; i < bottom; ++i) {
    uint8_t* out = rgba + size_t(i) * rowBytes;
    const int count = down_.Count(i);
    const uint8_t* top = rows_.data() + size_t(down_.first[size_t(i)]) * rowBytes;
    const uint16_t* wt = down_.weights.data() + down_.start[size_t(i)];
    if (count == 1) {
      std::memcpy(out, top, rowBytes);
    } else if (count == 2) {
      BlendRows(out, top, top + rowBytes, wt[0], rowBytes);
    } else {  // a picture made much smaller
      sums_.assign(rowBytes, 128);
      for (int t = 0; t < count; ++t, top += rowBytes)
        for (size_t k = 0; k < rowBytes; ++k) sums_[k] += uint32_t(top[k]) * wt[t];
      for (size_t k = 0; k < rowBytes; ++k) out[k] = uint8_t(sums_[k] >> 8);
    }
  }
}

}  // namespace host
