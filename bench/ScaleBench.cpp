// SPDX-License-Identifier: MIT
// The page's picture scaled to its place on the screen, for the sizes people see most.
#include <benchmark/benchmark.h>

#include <vector>

#include "host/kit/EvenScale.h"

namespace {

void EvenScaleTo(benchmark::State& state) {
  const int width = int(state.range(0)), height = int(state.range(1));
  const int w = int(state.range(2)), h = int(state.range(3));
  std::vector<uint8_t> rgb(size_t(width) * height * 3);
  for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = uint8_t(i * 2654435761u >> 24);
  std::vector<uint8_t> out(size_t(w) * h * 4);
  host::EvenScale scale;
  for (auto _ : state) {
    scale.Scale(rgb.data(), width, height, out.data(), w, h);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(out.size()));
}
BENCHMARK(EvenScaleTo)
    ->ArgNames({"w", "h", "to_w", "to_h"})
    ->Args({320, 200, 1280, 960})   // a 1280 × 960 window
    ->Args({720, 400, 1280, 960})   // the text screen there
    ->Args({320, 200, 1440, 1080})  // full screen at 1080p
    ->Args({320, 200, 1170, 877});  // a phone's 390 × 292 place at three device pixels a pixel

}  // namespace
