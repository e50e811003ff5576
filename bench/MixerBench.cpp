// SPDX-License-Identifier: MIT
// The sound card's speed: seconds of the song, mixed into 44,100 Hz stereo with the player
// ticking, per wall second; beside it, one second's worth of 16-bit stereo copied plainly.
#include <benchmark/benchmark.h>

#include "bench/BenchSupport.h"

#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "music/Module.h"
#include "pc/Machine.h"
#include "pc/sound/SoundCard.h"
#include "state/Demo.h"

namespace {

void MixOneSecondOfTheSong(benchmark::State& state) {
  std::ifstream in(std::string(DRIFT_BUILD_DIR) + "/song_3.mm", std::ios::binary);
  const std::vector<char> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (file.size() != demo::kModuleBytes) {
    state.SkipWithError("song_3.mm is missing from the build directory");
    return;
  }
  pc::NullHost host;
  pc::Config config;
  config.sound = pc::SoundChoice::None;
  pc::Machine machine(config, host);
  demo::Demo d(machine);
  const uint16_t segment = *machine.heap.Allocate(demo::kModuleBytes);
  std::memcpy(machine.memory.Span(pc::Linear(segment, 0), demo::kModuleBytes), file.data(), file.size());
  machine.sound.SoundSetupMenu();
  machine.sound.SoundInit();
  machine.sound.SoundPlay(demo::PrepareModule(d, {segment, 0}, pc::sound::SoundKit::PlayerDescriptor), 0);
  std::vector<int16_t> second(2 * pc::Machine::kAudioRate);
  for (auto _ : state) {  // the song goes on from one iteration to the next
    machine.sound.Card()->Render(second.data(), pc::Machine::kAudioRate);
    benchmark::DoNotOptimize(second.data());
  }
  state.SetItemsProcessed(state.iterations());  // items per second: music seconds per wall second
}
BENCHMARK(MixOneSecondOfTheSong)->Unit(benchmark::kMicrosecond);

void CopyOneSecondOfSound(benchmark::State& state) {
  std::vector<int16_t> from(2 * pc::Machine::kAudioRate, 1), to(from.size());
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), from.size() * sizeof(int16_t));
    benchmark::DoNotOptimize(to.data());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(CopyOneSecondOfSound)->Unit(benchmark::kMicrosecond);

}  // namespace
