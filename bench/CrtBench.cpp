// SPDX-License-Identifier: MIT
// The CRT look drawn on the processor, as the video draws it, for each mode at the sizes
// people film and watch; beside it a plain copy of a frame of the same size, for the ratio.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "host/kit/CrtLook.h"

namespace {

// A picture of every kind of pixel: noise, so no row or column is alike.
std::vector<uint8_t> Noise(int width, int height) {
  std::vector<uint8_t> rgb(size_t(width) * height * 3);
  for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = uint8_t(i * 2654435761u >> 24);
  return rgb;
}

void CrtLookTo(benchmark::State& state) {
  const int width = int(state.range(0)), height = int(state.range(1)), lines = int(state.range(2));
  const int w = int(state.range(3)), h = int(state.range(4));
  const std::vector<uint8_t> rgb = Noise(width, height);
  std::vector<uint8_t> out(size_t(w) * h * 3);
  host::CrtLook look;
  for (auto _ : state) {
    look.Draw(rgb.data(), width, height, lines, out.data(), w, h, ptrdiff_t(w) * 3, 3);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(out.size()));
}
BENCHMARK(CrtLookTo)
    ->ArgNames({"w", "h", "lines", "to_w", "to_h"})
    ->Unit(benchmark::kMillisecond)
    ->Args({320, 200, 400, 1440, 1080})  // the video's own size
    ->Args({720, 400, 400, 1440, 1080})  // the text screen there
    ->Args({256, 256, 512, 1440, 1080})  // the 256 × 256 mode there
    ->Args({320, 200, 400, 1920, 1080})  // as many pixels as a 1080p screen
    ->Args({320, 200, 400, 2880, 2160})  // the 4:3 place of a 4K screen
    ->Args({320, 200, 400, 3840, 2160})  // as many pixels as a 4K screen
    ->Args({256, 256, 512, 2880, 2160});

void CopyFrame(benchmark::State& state) {
  const int w = int(state.range(0)), h = int(state.range(1));
  const std::vector<uint8_t> from = Noise(w, h);
  std::vector<uint8_t> to(from.size());
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), to.size());
    benchmark::DoNotOptimize(to.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(to.size()));
}
BENCHMARK(CopyFrame)->ArgNames({"w", "h"})->Unit(benchmark::kMillisecond)->Args({1440, 1080});

}  // namespace
