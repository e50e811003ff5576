#include "host/Run.h"

#include <cstdio>
#include <ctime>
#include <memory>
#include <stdexcept>

#include "control/Demo.h"
#include "control/MainSequence.h"
#include "host/Cp437.h"
#include "host/Recorder.h"
#include "host/SongPlaces.h"
#include "pc/Machine.h"

namespace host {
namespace {

class RunHost : public pc::Host {
 public:
  RunHost(Recorder* recorder, Display* display) : recorder_(recorder), display_(display) {}
  void Frame(const pc::ScanOut& frame) override {
    if (recorder_) recorder_->Frame(frame);
    if (display_) display_->Frame(frame);
  }
  void Audio(const int16_t* stereo, size_t frames) override {
    if (recorder_) recorder_->Audio(stereo, frames);
    if (display_) display_->Audio(stereo, frames);
  }
  void Event(pc::Time t, uint32_t frame, std::string_view event, std::string_view detail) override {
    if (recorder_) recorder_->Event(t, frame, event, detail);
  }
  void Sync(pc::Machine& machine) override {
    if (display_) display_->Sync(machine);
  }
  bool Interactive() const override { return display_ && display_->Interactive(); }
  bool ShowsPictures() const override { return recorder_ || display_; }
  bool OpenAudioOutput(const std::string& name) override {
    return display_ ? display_->OpenAudioOutput(name) : true;
  }
  void CloseAudioOutput() override {
    if (display_) display_->CloseAudioOutput();
  }

 private:
  Recorder* recorder_;
  Display* display_;
};

}  // namespace

pc::Config MachineConfig(const Options& options) {
  pc::Config config = options.machine;
  if (options.time) {
    config.startTime = *options.time;
  } else {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    std::tm local{};
    localtime_r(&now.tv_sec, &local);
    config.startTime = {uint8_t(local.tm_hour), uint8_t(local.tm_min), uint8_t(local.tm_sec),
                        uint8_t(now.tv_nsec / 10'000'000)};
  }
  return config;
}

int RunDemo(const Options& options, Display* display) {
  std::unique_ptr<Recorder> recorder;
  try {
    if (!options.recordDir.empty()) recorder = std::make_unique<Recorder>(options.recordDir, options.pngFrames, options.pngAll);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "drift: %s\n", e.what());
    return 73;  // cannot create the output
  }

  // DOS starts in the first place that holds the song; without one the program's own
  // run-time error says it is missing, and this line says where it was looked for.
  pc::Config config = MachineConfig(options);
  if (config.directory == ".") {  // not set by the caller
    const SongSearch song = FindSong(HostSongPlaces(), demo::kSongFile);
    if (song.directory) config.directory = *song.directory;
    else std::fprintf(stderr, "drift: %s\n", song.missing.c_str());
  }

  RunHost host(recorder.get(), display);
  int code = 0;
  std::vector<std::string> lines;
  {
    pc::Machine machine(config, host);
    for (const ScriptedKey& key : options.keys)
      for (uint8_t byte : key.bytes) machine.keyboard.Post(pc::Time(key.ms) * 1'000'000'000, byte);
    try {
      demo::Demo d(machine);
      demo::MainSequence(d);
    } catch (const pc::Exit& e) {
      code = e.code;
    } catch (const pc::Fault& e) {
      std::fprintf(stderr, "drift: the virtual PC stopped: %s\n", e.what());
      code = 70;
    } catch (const std::exception& e) {
      std::fprintf(stderr, "drift: %s\n", e.what());
      code = 70;
    }
    // The screen as the program left it reaches the monitor at the next retrace: the
    // closing lines, a refusal or an error report are the last frame shown and recorded.
    try {
      machine.RunUntil(machine.vga.NextRetraceStart());
    } catch (const pc::Exit&) {
    } catch (const std::exception&) {
    }
    machine.Note("exit", std::to_string(code));
    for (const std::string& line : machine.bios.ScreenLines())
      if (!line.empty()) lines.push_back(line);
  }
  if (recorder) {
    const std::string failed = recorder->Finish();
    if (!failed.empty()) {
      std::fprintf(stderr, "drift: %s\n", failed.c_str());
      if (code == 0) code = 73;  // the output is incomplete
    }
  }
  for (const std::string& line : lines) std::printf("%s\n", Cp437ToUtf8(line).c_str());
  std::fflush(stdout);
  if (display) display->HoldFinalScreen();
  return code;
}

}  // namespace host
