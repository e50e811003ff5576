// SPDX-License-Identifier: MIT
// The landscape: one generation of the height map and one rendered frame, next to a plain
// 64 KB copy and to the frame's own copy to the screen through flat memory.
#include <benchmark/benchmark.h>

#include "bench/BenchSupport.h"

#include <cstring>

#include "control/MainSequence.h"
#include "control/SystemCheck.h"
#include "pc/Machine.h"
#include "scenes/Landscape.h"
#include "state/Demo.h"
#include "xmem/Flat.h"

namespace {

using pc::NullHost;

// The machine as the scene finds it: flat real mode, the renderer's buffers, two blocks.
struct Setup {
  NullHost host;
  pc::Machine machine{pc::Config{}, host};
  demo::Demo d{machine};
  demo::LandscapeState s;
  Setup() {
    demo::SystemCheck(d, demo::kMinimumXmsKB);
    demo::ObtainBuffer(d, d.Buffers.RowOffset, 402);
    demo::ObtainBuffer(d, d.Buffers.YBuffer, 321);
    demo::ObtainBuffer(d, d.Buffers.ProjX, 1602);
    demo::ObtainBuffer(d, d.Buffers.ProjY, 1602);
    demo::ObtainBuffer(d, d.Buffers.BackBuffer, 65536);
    machine.cpu.LoadSegment(demo::kFlatSeg, 0);
    machine.bios.SetMode(0x13);
    demo::XmsAlloc(d, 64, s.HeightMap.handle, s.HeightMap.linear);
    demo::XmsAlloc(d, 64, s.LandscapeFrame.handle, s.LandscapeFrame.linear);
    demo::BuildLandscapeTables(d, s);
    d.RandomSeed = 0x12345678;
    demo::GenerateLandscape(d, s.HeightMap.linear);
  }
};

void GenerateLandscape(benchmark::State& state) {
  Setup s;
  for (auto _ : state) {
    s.d.RandomSeed = 0x12345678;
    demo::GenerateLandscape(s.d, s.s.HeightMap.linear);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(GenerateLandscape)->Unit(benchmark::kMicrosecond);

// A frame late in the flight: the floor at its lowest, so every hill stands up; the camera
// moves round its circle from frame to frame.
void RenderLandscape(benchmark::State& state) {
  Setup s;
  s.s.FloorLevel = 55;
  int16_t angle = 0, x = 0, y = 0;
  for (auto _ : state) {
    demo::RenderLandscape(s.d, s.s, x, y, angle);
    angle = int16_t((angle - 2) % 360);
    x = int16_t(x + 3);
    y = int16_t(y + 4);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(RenderLandscape)->Unit(benchmark::kMicrosecond);

void FlatCopyFrame(benchmark::State& state) {
  Setup s;
  for (auto _ : state) {
    demo::FlatCopy(s.d, s.s.LandscapeFrame.linear, demo::SegToLinear(demo::ScreenSeg), 64000);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * 64000);
}
BENCHMARK(FlatCopyFrame)->Unit(benchmark::kMicrosecond);

BENCHMARK(bench::PlainCopy64K);

}  // namespace
