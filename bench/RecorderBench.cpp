// The headless recorder's speed and the video writer's at its defaults (1440 x 1080, 60
// frames per second, H.264 and AAC): virtual seconds of demo per wall second over the whole
// run, next to the cost of one scan-out of a mode 13h frame.
#include <benchmark/benchmark.h>

#include "bench/BenchSupport.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

extern "C" {
#include <libavformat/avformat.h>
}

#include "host/Options.h"
#include "host/Recorder.h"
#include "host/Run.h"
#include "pc/Machine.h"

namespace {

void WholeRunHeadless(benchmark::State& state) {
  double virtualSeconds = 0;
  double wallSeconds = 0;
  for (auto _ : state) {
    host::Options o;
    o.headless = true;
    o.machine.sound = pc::SoundChoice::None;
    o.time = pc::TimeOfDay{12, 0, 0, 0};
    o.machine.directory = DRIFT_BUILD_DIR;
    o.recordDir = std::string(DRIFT_BUILD_DIR) + "/bench-record";
    const auto start = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(host::RunDemo(o, nullptr));
    wallSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // The recording's last event gives the virtual length of the run.
    std::FILE* f = std::fopen((o.recordDir + "/events.tsv").c_str(), "r");
    long long last = 0, t;
    char line[256];
    while (f && std::fgets(line, sizeof line, f))
      if (std::sscanf(line, "%lld", &t) == 1) last = t;
    if (f) std::fclose(f);
    virtualSeconds += double(last) / 1e6;
  }
  state.counters["virtual_s_per_wall_s"] = virtualSeconds / wallSeconds;
  state.counters["virtual_s"] = virtualSeconds / double(state.iterations());
}
BENCHMARK(WholeRunHeadless)->Unit(benchmark::kMillisecond)->Iterations(1);

void WholeRunVideo(benchmark::State& state) {
  double virtualSeconds = 0;
  double wallSeconds = 0;
  double bytes = 0;
  for (auto _ : state) {
    host::Options o;
    o.headless = true;
    o.machine.sound = pc::SoundChoice::None;
    o.time = pc::TimeOfDay{12, 0, 0, 0};
    o.machine.directory = DRIFT_BUILD_DIR;
    o.videoFile = std::string(DRIFT_BUILD_DIR) + "/bench-video.mp4";
    const auto start = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(host::RunDemo(o, nullptr));
    wallSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // The run's virtual length, as the file's audio stream gives it.
    AVFormatContext* in = nullptr;
    if (avformat_open_input(&in, o.videoFile.c_str(), nullptr, nullptr) == 0) {
      avformat_find_stream_info(in, nullptr);
      for (unsigned i = 0; i < in->nb_streams; ++i)
        if (in->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO)
          virtualSeconds += double(in->streams[i]->duration) * av_q2d(in->streams[i]->time_base);
      avformat_close_input(&in);
    }
    bytes += double(std::filesystem::file_size(o.videoFile));
  }
  state.counters["virtual_s_per_wall_s"] = virtualSeconds / wallSeconds;
  state.counters["wall_s"] = wallSeconds / double(state.iterations());
  state.counters["file_MB"] = bytes / 1e6 / double(state.iterations());
}
BENCHMARK(WholeRunVideo)->Unit(benchmark::kMillisecond)->Iterations(1);

using host::NullHost;

void ScanOutMode13h(benchmark::State& state) {
  NullHost host;
  pc::Machine machine(pc::Config{}, host);
  machine.bios.SetMode(0x13);
  for (auto _ : state) {
    const pc::ScanOut f = machine.vga.TakeScanOut();
    benchmark::DoNotOptimize(host::Crc32(f.rgb.data(), f.rgb.size()));
  }
}
BENCHMARK(ScanOutMode13h);


}  // namespace
