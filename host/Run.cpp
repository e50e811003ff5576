#include "host/Run.h"

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>

#include "control/Demo.h"
#include "control/MainSequence.h"
#include "host/Cp437.h"
#include "host/Recorder.h"
#include "host/SongPlaces.h"
#include "pc/Machine.h"

namespace host {
namespace {

// The recording could not be opened when the run reached its start.
struct RecordingFailed : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Passes what the machine produces to the recorder and the display from the start moment
// on; before it, the display sees only the event log and the screens that wait for the user.
class RunHost : public pc::Host {
 public:
  RunHost(const Options& options, const StartAt& at, Display* display)
      : options_(options), gate_(at), display_(display) {}

  // Opens the recording once the gate is open; throws RecordingFailed if it can't.
  void OpenRecording() {
    if (recorder_ || options_.recordDir.empty() || !gate_.Open() || !recordError_.empty()) return;
    try {
      recorder_ = std::make_unique<Recorder>(options_.recordDir, options_.pngFrames, options_.pngAll);
    } catch (const std::exception& e) {
      recordError_ = e.what();
      throw RecordingFailed(e.what());
    }
  }
  const std::string& RecordError() const { return recordError_; }
  bool Started() const { return gate_.Open(); }
  Recorder* recorder() { return recorder_.get(); }

  void Frame(const pc::ScanOut& frame) override {
    gate_.Frame(frame.time);
    OpenRecording();
    if (!gate_.Open()) {
      if (awaiting_ && display_) display_->Frame(frame);
      return;
    }
    if (recorder_) recorder_->Frame(frame);
    if (display_) display_->Frame(frame);
  }
  void Audio(const int16_t* stereo, size_t frames) override {
    const size_t skip = gate_.AudioSkip(position_, frames);
    position_ += frames;
    if (skip == frames) return;
    OpenRecording();
    if (recorder_) recorder_->Audio(stereo + 2 * skip, frames - skip);
    if (display_) display_->Audio(stereo + 2 * skip, frames - skip);
  }
  void Event(pc::Time t, uint32_t frame, std::string_view event, std::string_view detail) override {
    gate_.Event(t, event, detail);
    OpenRecording();
    if (recorder_) recorder_->Event(t, frame, event, detail);
    if (display_) display_->Event(t, frame, event, detail);
  }
  void Sync(pc::Machine& machine) override {
    const bool seen = gate_.Open() || awaiting_;
    awaiting_ = false;
    if (display_ && seen) display_->Sync(machine);
  }
  void AwaitingUser() override {
    awaiting_ = true;
    if (display_) display_->AwaitingUser();
  }
  bool Interactive() const override { return display_ != nullptr; }
  bool ShowsPictures() const override {
    return gate_.Open() ? !options_.recordDir.empty() || display_ : awaiting_ && display_;
  }
  bool OpenAudioOutput(const std::string& name) override {
    return display_ ? display_->OpenAudioOutput(name) : true;
  }
  void CloseAudioOutput() override {
    if (display_) display_->CloseAudioOutput();
  }

 private:
  const Options& options_;
  StartGate gate_;
  Display* display_;
  std::unique_ptr<Recorder> recorder_;
  std::string recordError_;
  uint64_t position_ = 0;  // sample frames of the run so far
  bool awaiting_ = false;  // the program waits for the user's key
};

// How one run ended.
struct Outcome {
  int code = 0;
  std::vector<std::string> lines;  // the final text screen's non-blank lines
  std::optional<RunAgain> again;
  bool started = false;            // it reached its start moment
  pc::Time end = 0;
};

Outcome RunOnce(const Options& options, const pc::Config& config, const StartAt& at,
                const std::vector<UserKey>& userKeys, Display* display) {
  Outcome out;
  RunHost host(options, at, display);
  try {
    host.OpenRecording();
  } catch (const RecordingFailed& e) {
    std::fprintf(stderr, "drift: %s\n", e.what());
    out.code = 73;  // cannot create the output
    out.started = true;
    return out;
  }
  {
    pc::Machine machine(config, host);
    for (const ScriptedKey& key : options.keys)
      for (uint8_t byte : key.bytes) machine.keyboard.Post(pc::Time(key.ms) * 1'000'000'000, byte);
    for (const UserKey& key : userKeys) machine.keyboard.Post(key.t, key.byte);
    try {
      demo::Demo d(machine);
      demo::MainSequence(d);
    } catch (const pc::Exit& e) {
      out.code = e.code;
    } catch (const RunAgain& again) {
      out.again = again;
    } catch (const RecordingFailed&) {
    } catch (const pc::Fault& e) {
      std::fprintf(stderr, "drift: the virtual PC stopped: %s\n", e.what());
      out.code = 70;
    } catch (const std::exception& e) {
      std::fprintf(stderr, "drift: %s\n", e.what());
      out.code = 70;
    }
    if (out.again) return out;
    // The screen as the program left it reaches the monitor at the next retrace: the
    // closing lines, a refusal or an error report are the last frame shown and recorded.
    try {
      machine.RunUntil(machine.vga.NextRetraceStart());
    } catch (const pc::Exit&) {
    } catch (const std::exception&) {
    }
    machine.Note("exit", std::to_string(out.code));
    for (const std::string& line : machine.bios.ScreenLines())
      if (!line.empty()) out.lines.push_back(line);
    out.end = machine.Now();
  }
  out.started = host.Started();
  if (!host.RecordError().empty()) {
    std::fprintf(stderr, "drift: %s\n", host.RecordError().c_str());
    out.code = 73;
  } else if (host.recorder()) {
    const std::string failed = host.recorder()->Finish();
    if (!failed.empty()) {
      std::fprintf(stderr, "drift: %s\n", failed.c_str());
      if (out.code == 0) out.code = 73;  // the output is incomplete
    }
  }
  return out;
}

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
  // The time of day is taken once: a run played again starts from the same one.
  pc::Config config = MachineConfig(options);
  // DOS starts in the first place that holds the song; without one the program's own
  // run-time error says it is missing, and this line says where it was looked for.
  if (config.directory == ".") {  // not set by the caller
    const SongSearch song = FindSong(HostSongPlaces(), demo::kSongFile);
    if (song.directory) config.directory = *song.directory;
    else std::fprintf(stderr, "drift: %s\n", song.missing.c_str());
  }

  StartAt at = options.startAt;
  std::vector<UserKey> userKeys;
  for (;;) {
    if (display) display->RunStarts(at);
    Outcome out = RunOnce(options, config, at, userKeys, display);
    if (out.again) {
      at = out.again->at;
      userKeys = out.again->keys;
      continue;
    }
    if (!out.started) {
      if (at.kind == StartAt::Kind::Scene)
        std::fprintf(stderr, "drift: the run ends at %s and the scene %s of --start-at never begins; nothing recorded\n",
                     ClockText(out.end).c_str(), at.scene.c_str());
      else
        std::fprintf(stderr, "drift: the run ends at %s, before --start-at %s; nothing recorded\n",
                     ClockText(out.end).c_str(), at.text.c_str());
      return 64;
    }
    for (const std::string& line : out.lines) std::printf("%s\n", Cp437ToUtf8(line).c_str());
    std::fflush(stdout);
    try {
      if (display) display->HoldFinalScreen();
    } catch (const RunAgain& again) {  // the final screen's Home
      at = again.at;
      userKeys = again.keys;
      continue;
    }
    return out.code;
  }
}

}  // namespace host
