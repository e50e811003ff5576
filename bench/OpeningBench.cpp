// SPDX-License-Identifier: MIT
// The opening scenes' frames next to a plain 64 KB copy: one letter frame (rotation, sort,
// 24 textured quads, caption, copy to the screen, trail decay) and one plasma frame (the
// logo's 10,240 positions, the colour table's turn and its 768 DAC writes).
#include <benchmark/benchmark.h>

#include "bench/BenchSupport.h"

#include <cstring>
#include <vector>

#include "control/MainSequence.h"
#include "scenes/Letter.h"
#include "scenes/Title.h"
#include "state/Demo.h"

namespace {

using pc::NullHost;

struct Opening {
  Opening() : machine(pc::Config{}, host), d(machine) {
    demo::ObtainBuffer(d, d.Buffers.PlasmaSine, 256);
    demo::ObtainBuffer(d, d.Buffers.ObjectTexture, 16384);
    demo::ObtainBuffer(d, d.Buffers.BackBuffer, 65536);
    machine.bios.SetMode(0x13);
    d.AuthorsCaptionOn = true;
  }
  NullHost host;
  pc::Machine machine;
  demo::Demo d;
};

BENCHMARK(bench::PlainCopy64K);

void LetterFrame(benchmark::State& state) {
  Opening o;
  demo::LetterState s;
  demo::LetterSetUp(o.d, s);
  for (auto _ : state) {
    demo::LetterPicture(o.d, s);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(LetterFrame);

void PlasmaFrame(benchmark::State& state) {
  Opening o;
  demo::PlasmaSetUp(o.d);
  uint16_t f = 0;
  for (auto _ : state) {
    demo::PlasmaFrame(o.d, f);
    if (f == 255) f = 0;  // the pattern repeats; keep the phase small as in the scene
    benchmark::ClobberMemory();
  }
}
BENCHMARK(PlasmaFrame);

}  // namespace
