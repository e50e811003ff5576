// SPDX-License-Identifier: MIT
// What every benchmark suite shares: the null host, and the plain 64 KB copy that each
// effect's frame is measured against in the same run.
#pragma once
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "pc/NullHost.h"

namespace bench {

// memcpy of one 64 KB buffer into another: the yardstick of every ratio we report. The
// two do not start at the same offset within a page, or the copy would measure the
// processor's 4 KB aliasing stalls instead of memory bandwidth.
inline void PlainCopy64K(benchmark::State& state) {
  std::vector<uint8_t> memory(2 * 65536 + 4096, 7);
  uint8_t* from = memory.data();
  uint8_t* to = memory.data() + 65536 + 2048;
  for (auto _ : state) {
    std::memcpy(to, from, 65536);
    benchmark::DoNotOptimize(to);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * 65536);
}

}  // namespace bench
