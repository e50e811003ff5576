// SPDX-License-Identifier: MIT
// One frame of the melt: BlurRect over the largest rectangle (the second greetings page)
// plus the copy of the whole frame back to the screen, next to a plain 64 KB copy.
#include <benchmark/benchmark.h>

#include "bench/BenchSupport.h"

#include <cstring>

#include "control/MainSequence.h"
#include "pc/Machine.h"
#include "state/Demo.h"
#include "video/ScreenFilters.h"

namespace {

using pc::NullHost;

struct Setup {
  NullHost host;
  pc::Machine machine{pc::Config{}, host};
  demo::Demo d{machine};
  Setup() {
    demo::ObtainBuffer(d, d.Buffers.BackBuffer, 65536);
    machine.bios.SetMode(0x13);
    uint8_t* screen = d.Screen();
    for (int p = 0; p < 320 * 200; ++p) screen[p] = uint8_t((p * 7 + p / 320) & 31);
  }
};

void MeltFrame(benchmark::State& state) {
  Setup s;
  for (auto _ : state) {
    demo::BlurRect(s.d, 109, 0, 319, 199);
    std::memcpy(s.d.Screen(), s.d.BackBuffer(), 320 * 200);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * 65536);
}
BENCHMARK(MeltFrame);

BENCHMARK(bench::PlainCopy64K);

}  // namespace
