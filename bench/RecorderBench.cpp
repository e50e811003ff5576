// SPDX-License-Identifier: MIT
// The picture path: virtual seconds of demo per wall second over the whole run, headless
// with a recording and without one, and as a video at the defaults (1440 x 1080, 60 frames
// per second, H.264 and AAC); the cost of one scan-out (a changed picture in mode 13h and
// in text mode, an unchanged one) and of its CRC, next to the plain 64 KB copy.
#include <benchmark/benchmark.h>

#include "bench/BenchSupport.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "host/Options.h"
#include "host/Run.h"
#include "host/capture/Png.h"
#include "pc/Machine.h"

namespace {

host::Options WholeRunOptions(bool record) {
  host::Options o;
  o.headless = true;
  o.machine.sound = pc::SoundChoice::None;
  o.time = pc::TimeOfDay{12, 0, 0, 0};
  o.machine.directory = DRIFT_BUILD_DIR;
  if (record) o.recordDir = std::string(DRIFT_BUILD_DIR) + "/bench-record";
  return o;
}

// The run's virtual length, from the last event of a recording of it.
double RunSeconds() {
  static const double seconds = [] {
    const host::Options o = WholeRunOptions(true);
    host::RunDemo(o, nullptr);
    std::FILE* f = std::fopen((o.recordDir + "/events.tsv").c_str(), "r");
    long long last = 0, t;
    char line[256];
    while (f && std::fgets(line, sizeof line, f))
      if (std::sscanf(line, "%lld", &t) == 1) last = t;
    if (f) std::fclose(f);
    return double(last) / 1e6;
  }();
  return seconds;
}

// The whole demo, as `drift --headless --sound none --time 12:00:00.00 [--record DIR]`.
void WholeRun(benchmark::State& state, bool record) {
  const double length = RunSeconds();
  double wallSeconds = 0;
  for (auto _ : state) {
    const host::Options o = WholeRunOptions(record);
    const auto start = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(host::RunDemo(o, nullptr));
    wallSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  state.counters["virtual_s_per_wall_s"] = length * double(state.iterations()) / wallSeconds;
  state.counters["virtual_s"] = length;
}
void WholeRunRecorded(benchmark::State& state) { WholeRun(state, true); }
void WholeRunUnrecorded(benchmark::State& state) { WholeRun(state, false); }
BENCHMARK(WholeRunRecorded)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(WholeRunUnrecorded)->Unit(benchmark::kMillisecond)->Iterations(5);

// `drift --video bench-video.mp4 --time 12:00:00.00`: the sound kit plays through the video.
void WholeRunVideo(benchmark::State& state) {
  const double length = RunSeconds();
  double wallSeconds = 0;
  host::Options o = WholeRunOptions(false);
  o.machine.sound = pc::SoundChoice::Default;
  o.videoFile = std::string(DRIFT_BUILD_DIR) + "/bench-video.mp4";
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(host::RunDemo(o, nullptr));
    wallSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  state.counters["virtual_s_per_wall_s"] = length * double(state.iterations()) / wallSeconds;
  state.counters["wall_s"] = wallSeconds / double(state.iterations());
  state.counters["file_MB"] = double(std::filesystem::file_size(o.videoFile)) / 1e6;
}
BENCHMARK(WholeRunVideo)->Unit(benchmark::kMillisecond)->Iterations(3);

using pc::NullHost;

struct ScanOuts {
  explicit ScanOuts(uint8_t mode) : machine(pc::Config{}, host) {
    machine.bios.SetMode(mode);
    for (uint32_t i = 0; i < 0x8000; ++i) machine.memory.Write8(pc::kVideoMemory + i * 2, uint8_t(i * 7));
    machine.bios.WriteText("The quick brown fox jumps over the lazy dog", 0x1E);
  }
  NullHost host;
  pc::Machine machine;
};

// A picture that changed since the last scan-out: one byte of video memory written.
void ScanOutChanged(benchmark::State& state, uint8_t mode) {
  ScanOuts s(mode);
  uint8_t v = 0;
  for (auto _ : state) {
    s.machine.memory.Write8(mode == 0x13 ? pc::kVideoMemory : pc::kTextMemory, v++);
    const pc::ScanOut f = s.machine.vga.TakeScanOut();
    benchmark::DoNotOptimize(f.rgb.data());
  }
}
void ScanOutMode13h(benchmark::State& state) { ScanOutChanged(state, 0x13); }
void ScanOutText(benchmark::State& state) { ScanOutChanged(state, 3); }
BENCHMARK(ScanOutMode13h)->Unit(benchmark::kMicrosecond);
BENCHMARK(ScanOutText)->Unit(benchmark::kMicrosecond);

// Nothing changed: the last picture is handed on.
void ScanOutUnchanged(benchmark::State& state) {
  ScanOuts s(0x13);
  for (auto _ : state) {
    const pc::ScanOut f = s.machine.vga.TakeScanOut();
    benchmark::DoNotOptimize(f.rgb.data());
  }
}
BENCHMARK(ScanOutUnchanged)->Unit(benchmark::kMicrosecond);

void CrcMode13h(benchmark::State& state) {
  ScanOuts s(0x13);
  const pc::ScanOut f = s.machine.vga.TakeScanOut();
  for (auto _ : state) benchmark::DoNotOptimize(host::Crc32(f.rgb.data(), f.rgb.size()));
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(f.rgb.size()));
}
BENCHMARK(CrcMode13h)->Unit(benchmark::kMicrosecond);

BENCHMARK(bench::PlainCopy64K)->Unit(benchmark::kMicrosecond);

}  // namespace
