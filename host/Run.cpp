#include "host/Run.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <stdexcept>

#include "control/Demo.h"
#include "control/MainSequence.h"
#include "host/Cp437.h"
#include "host/Interrupt.h"
#include "host/Recorder.h"
#include "host/Replay.h"
#include "host/SongPlaces.h"
#include "host/VideoOutput.h"
#include "pc/Machine.h"

namespace host {
namespace {

class RunHost : public pc::Host {
 public:
  RunHost(Recorder* recorder, VideoOutput* video, Display* display)
      : recorder_(recorder), video_(video), display_(display) {}
  void Frame(const pc::ScanOut& frame) override {
    if (recorder_) recorder_->Frame(frame);
    if (video_) video_->Frame(frame);
    if (display_) display_->Frame(frame);
  }
  void Audio(const int16_t* stereo, size_t frames) override {
    if (recorder_) recorder_->Audio(stereo, frames);
    if (video_) video_->Audio(stereo, frames);
    if (display_) display_->Audio(stereo, frames);
  }
  void Event(pc::Time t, uint32_t frame, std::string_view event, std::string_view detail) override {
    if (recorder_) recorder_->Event(t, frame, event, detail);
  }
  void Sync(pc::Machine& machine) override {
    if (Interrupted()) throw pc::Exit{kInterruptedExit};
    if (display_) display_->Sync(machine);
  }
  bool Interactive() const override { return display_ && display_->Interactive(); }
  bool ShowsPictures() const override { return recorder_ || video_ || display_; }
  bool OpenAudioOutput(const std::string& name) override {
    if (video_) video_->OpenAudioOutput();
    return display_ ? display_->OpenAudioOutput(name) : true;
  }
  void CloseAudioOutput() override {
    if (display_) display_->CloseAudioOutput();
  }

 private:
  Recorder* recorder_;
  VideoOutput* video_;
  Display* display_;
};

}  // namespace

pc::Config MachineConfig(const Options& options) {
  pc::Config config = options.machine;
  // A video has an audio output of its own for the sound kit to choose.
  if (!options.videoFile.empty() && !options.replayOutputs) config.audioOutputs = {kVideoAudioOutput};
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
  // The replay is written when the run has ended, however it ends; its file is made now.
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> replay(nullptr, std::fclose);
  if (!options.saveReplay.empty()) {
    replay.reset(std::fopen(options.saveReplay.c_str(), "wb"));
    if (!replay) {
      std::fprintf(stderr, "drift: cannot write %s: %s\n", options.saveReplay.c_str(), std::strerror(errno));
      return 73;
    }
  }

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

  std::unique_ptr<VideoOutput> video;
  if (!options.videoFile.empty()) {
    try {
      video = OpenVideoOutput(options.videoFile, options.videoRate, options.videoWidth,
                              options.videoHeight, isatty(STDERR_FILENO));
    } catch (const VideoError& e) {
      std::fprintf(stderr, "drift: %s\n", e.what());
      return e.code;
    }
  }
  RunHost host(recorder.get(), video.get(), display);
  int code = 0;
  std::vector<std::string> lines;
  {
    pc::Machine machine(config, host);
    for (const ScriptedKey& key : options.keys)
      for (uint8_t byte : key.bytes) machine.keyboard.Post(key.t, byte);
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
    if (replay) {
      const std::string text = FormatReplay(config, machine.keyboard.Posted());
      if (std::fwrite(text.data(), 1, text.size(), replay.get()) != text.size() || std::fclose(replay.release()) != 0) {
        std::fprintf(stderr, "drift: cannot write %s: %s\n", options.saveReplay.c_str(), std::strerror(errno));
        if (code == 0) code = 74;
      }
    }
  }
  if (recorder) {
    const std::string failed = recorder->Finish();
    if (!failed.empty()) {
      std::fprintf(stderr, "drift: %s\n", failed.c_str());
      if (code == 0) code = 73;  // the output is incomplete
    }
  }
  if (video) {
    try {
      video->Finish();
    } catch (const VideoError& e) {
      std::fprintf(stderr, "drift: %s\n", e.what());
      if (code == 0) code = e.code;
    }
  }
  for (const std::string& line : lines) std::printf("%s\n", Cp437ToUtf8(line).c_str());
  std::fflush(stdout);
  if (display && !Interrupted()) display->HoldFinalScreen();
  return code;
}

}  // namespace host
