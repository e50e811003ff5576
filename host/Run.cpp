// SPDX-License-Identifier: MIT
#include "host/Run.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <optional>
#include <stdexcept>

#include "control/MainSequence.h"
#include "host/Cp437.h"
#include "host/ExitCodes.h"
#include "host/Interrupt.h"
#include "host/Quote.h"
#include "host/Replay.h"
#include "host/SongPlaces.h"
#include "host/capture/Recorder.h"
#include "host/capture/VideoOutput.h"
#include "host/capture/VideoProgress.h"
#include "host/capture/WholeFile.h"
#include "pc/Machine.h"
#include "state/Demo.h"

namespace host {
namespace {

// An output (the recording, the video) could not be opened when the run reached its start,
// or writing it failed during the run.
struct OutputFailed : std::runtime_error {
  OutputFailed(int exitCode, const std::string& message) : std::runtime_error(message), code(exitCode) {}
  int code;
};

// The machine's host for one run: gates what the machine produces at the start moment and
// fans it out from there to the recorder, the video and the front end; before it, the
// front end sees only the event log and the screens that wait for the user. The outputs are opened at that
// moment, so a run that never reaches it leaves no file behind.
class GatedFanOut : public pc::Host {
 public:
  GatedFanOut(const Options& options, const StartAt& at, FrontEnd* frontEnd)
      : options_(options),
        gate_(at),
        frontEnd_(frontEnd),
        progress_(isatty(STDERR_FILENO), kWholeRunLength) {}

  // Opens the outputs once the gate is open; throws OutputFailed (once) if one can't be.
  void OpenOutputs() {
    if (!gate_.Open() || opened_) return;
    opened_ = true;
    try {
      if (!options_.recordDir.empty())
        recorder_ = std::make_unique<Recorder>(options_.recordDir, options_.pngFrames, options_.pngAll);
      if (!options_.videoFile.empty()) {
        video_ = OpenVideoOutput(
            options_.videoFile, options_.videoRate, options_.videoWidth, options_.videoHeight,
            options_.videoLossless ? VideoCoding::Lossless : VideoCoding::H264, options_.look);
        if (videoAudible_) video_->OpenAudioOutput();
      }
    } catch (const VideoError& e) {
      failure_ = std::make_unique<OutputFailed>(e.code, e.what());
    } catch (const std::exception& e) {
      failure_ = std::make_unique<OutputFailed>(kExitCantCreate, e.what());
    }
    if (failure_) throw *failure_;
  }
  const OutputFailed* Failure() const { return failure_.get(); }
  bool Started() const { return gate_.Open(); }
  Recorder* recorder() { return recorder_.get(); }
  VideoOutput* video() { return video_.get(); }
  VideoProgress& progress() { return progress_; }
  // The --png frames the recording never reached, as a note ("" when there are none).
  std::string PngsMissed() const {
    std::string missed;
    int listed = 0;
    for (uint32_t n : options_.pngFrames) {
      if (recorded_ && n >= firstRecorded_ && n <= lastRecorded_) continue;
      if (++listed <= 8) missed += (missed.empty() ? "" : ", ") + std::to_string(n);
      else if (listed == 9) missed += ", …";
    }
    if (missed.empty()) return "";
    const std::string holds =
        recorded_ ? "holds frames " + std::to_string(firstRecorded_) + " to " + std::to_string(lastRecorded_)
                  : "holds no frame";
    return "--png: the recording " + holds + "; no image of " + missed;
  }
  pc::Time StartTime() const { return gate_.StartTime(); }

  void Frame(const pc::ScanOut& frame) override {
    gate_.Frame(frame.time);
    OpenOutputs();
    if (!gate_.Open()) {
      if (awaiting_ && frontEnd_) frontEnd_->Frame(frame);
      return;
    }
    if (recorder_ && !recorded_) firstRecorded_ = frame.frame;
    if (recorder_) recorded_ = true, lastRecorded_ = frame.frame;
    try {
      if (recorder_) recorder_->Frame(frame);
      if (video_) {  // the video's clock starts at its first moment
        pc::ScanOut shifted = frame;
        shifted.time -= gate_.StartTime();
        video_->Frame(shifted);
        progress_.Update(frame.time, video_->FramesOut());
      }
    } catch (const VideoError& e) {
      Fail(e.code, e.what());
    } catch (const std::exception& e) {  // the recorder's image
      Fail(kExitIoError, e.what());
    }
    if (frontEnd_) frontEnd_->Frame(frame);
  }
  void Audio(const int16_t* stereo, size_t frames) override {
    const size_t skip = gate_.AudioSkip(position_, frames);
    position_ += frames;
    if (skip == frames) return;
    OpenOutputs();
    stereo += 2 * skip;
    frames -= skip;
    if (recorder_) recorder_->Audio(stereo, frames);
    if (video_) video_->Audio(stereo, frames);
    if (frontEnd_) frontEnd_->Audio(stereo, frames);
  }
  void Event(pc::Time t, uint32_t frame, std::string_view event, std::string_view detail) override {
    gate_.Event(t, event, detail);
    OpenOutputs();
    if (recorder_) recorder_->Event(t, frame, event, detail);
    if (frontEnd_) frontEnd_->Event(t, frame, event, detail);
  }
  void Sync(pc::Machine& machine) override {
    if (Interrupted()) throw pc::Exit{InterruptedExit()};
    const bool seen = gate_.Open() || awaiting_;
    awaiting_ = false;
    if (frontEnd_ && seen) frontEnd_->Sync(machine);
  }
  void AwaitingUser() override {
    awaiting_ = true;
    if (frontEnd_) frontEnd_->AwaitingUser();
  }
  bool Interactive() const override { return frontEnd_ && frontEnd_->Interactive(); }
  // Writing an output failed during the run: the first failure ends it.
  void Fail(int code, const std::string& message) {
    if (!failure_) failure_ = std::make_unique<OutputFailed>(code, message);
    throw *failure_;
  }
  bool ShowsPictures() const override {
    if (!gate_.Open()) return awaiting_ && frontEnd_;
    return !options_.recordDir.empty() || !options_.videoFile.empty() ||
           (frontEnd_ && frontEnd_->WantsPicture());
  }
  bool OpenAudioOutput(const std::string& name) override {
    videoAudible_ = true;
    if (video_) video_->OpenAudioOutput();
    return frontEnd_ ? frontEnd_->OpenAudioOutput(name) : true;
  }
  void CloseAudioOutput() override {
    if (frontEnd_) frontEnd_->CloseAudioOutput();
  }

 private:
  const Options& options_;
  StartGate gate_;
  FrontEnd* frontEnd_;
  bool opened_ = false;
  std::unique_ptr<Recorder> recorder_;
  std::unique_ptr<VideoOutput> video_;
  std::unique_ptr<OutputFailed> failure_;
  VideoProgress progress_;
  bool recorded_ = false;  // a frame reached the recorder
  uint32_t firstRecorded_ = 0, lastRecorded_ = 0;
  bool videoAudible_ = false;  // the sound kit opened an output (the video's, headless)
  uint64_t position_ = 0;      // sample frames of the run so far
  bool awaiting_ = false;      // the program waits for the user's key
};

// How one run ended.
struct Outcome {
  int code = 0;
  std::vector<std::string> lines;  // the final text screen's non-blank lines
  std::optional<RunAgain> again;
  bool started = false;  // it reached its start moment
  pc::Time end = 0;
  std::string replay;  // the replay's text, when asked for
};

// How the demo's main sequence ended.
struct Ending {
  int code = 0;
  std::optional<RunAgain> again;
  bool menuUnanswered = false;  // headless, the sound menu waited for a key that never came
};

// Runs the demo's main sequence on the machine to its end, however it ends: the program's
// exit, a run to play again, an output that failed (reported once the outputs are closed),
// or a fault of the virtual PC (reported here).
Ending PlayDemo(pc::Machine& machine, bool menuWithNobody, VideoProgress& progress) {
  Ending end;
  try {
    demo::Demo d(machine);
    demo::MainSequence(d);
  } catch (const pc::Exit& e) { end.code = e.code; } catch (const RunAgain& again) {
    end.again = again;
  } catch (const OutputFailed&) {
  } catch (const pc::NoKeyComing& e) {
    progress.Break();
    // Headless, the sound menu is the one screen that waits for a key.
    if (menuWithNobody)
      std::fprintf(stderr,
                   "drift: the sound setup menu waits for an answer and none will come: give --sound "
                   "none|default (or its keys with --keys)\n");
    else std::fprintf(stderr, "drift: the virtual PC stopped: %s\n", e.what());
    end.code = kExitSoftware;
    end.menuUnanswered = menuWithNobody;
  } catch (const pc::Fault& e) {
    progress.Break();
    std::fprintf(stderr, "drift: the virtual PC stopped: %s\n", e.what());
    end.code = kExitSoftware;
  } catch (const std::exception& e) {
    progress.Break();
    std::fprintf(stderr, "drift: %s\n", e.what());
    end.code = kExitSoftware;
  }
  return end;
}

// The screen as the program left it reaches the monitor at the next retrace: the closing
// lines, a refusal or an error report are the last frame shown and recorded. Then the run's
// last event, its exit code.
void ShowLastScreen(pc::Machine& machine, int code) {
  try {
    machine.RunUntil(machine.vga.NextRetraceStart());
  } catch (const pc::Exit&) {
  } catch (const std::exception&) {}
  try {
    machine.Note("exit", std::to_string(code));
  } catch (const OutputFailed&) {}
}

// Closes the outputs once the run has ended, says what failed, and gives the run the exit
// code of the first failure when it had none of its own.
void FinishOutputs(GatedFanOut& fanOut, Outcome& out) {
  VideoProgress& progress = fanOut.progress();
  if (const OutputFailed* failure = fanOut.Failure()) {
    progress.Break();
    std::fprintf(stderr, "drift: %s\n", failure->what());
    out.code = failure->code;
  }
  if (fanOut.recorder()) {
    if (const std::string missed = fanOut.PngsMissed(); !missed.empty()) {
      progress.Break();
      std::fprintf(stderr, "drift: %s\n", missed.c_str());
    }
    const std::string failed = fanOut.recorder()->Finish();
    if (!failed.empty()) {
      progress.Break();
      std::fprintf(stderr, "drift: %s\n", failed.c_str());
      if (out.code == 0) out.code = kExitIoError;  // the recording is incomplete
    }
  }
  if (fanOut.video()) {
    try {
      fanOut.video()->Finish();
      if (Interrupted()) progress.Interrupted(out.end, fanOut.StartTime());
      else progress.Done(fanOut.video()->FramesOut());
    } catch (const VideoError& e) {
      progress.Break();
      const OutputFailed* failure = fanOut.Failure();
      if (!failure || e.what() != std::string(failure->what())) std::fprintf(stderr, "drift: %s\n", e.what());
      if (out.code == 0) out.code = e.code;
    }
  }
}

// One run on a fresh machine: the outputs opened at its start moment, the scripted keys and
// those the user gave before (a run played again) posted, the demo to its end, its last
// screen, and the outputs closed.
Outcome RunOnce(const Options& options, const pc::Config& config, const StartAt& at,
                const std::vector<UserKey>& userKeys, FrontEnd* frontEnd) {
  Outcome out;
  GatedFanOut fanOut(options, at, frontEnd);
  try {
    fanOut.OpenOutputs();
  } catch (const OutputFailed& e) {
    std::fprintf(stderr, "drift: %s\n", e.what());
    out.code = e.code;
    out.started = true;
    return out;
  }
  {
    pc::Machine machine(config, fanOut);
    for (const ScriptedKey& key : options.keys)
      for (uint8_t byte : key.bytes) machine.keyboard.Post(key.t, byte);
    for (const UserKey& key : userKeys) machine.keyboard.Post(key.t, key.byte);
    const bool menuWithNobody = config.sound == pc::SoundChoice::Menu && !frontEnd;
    Ending ending = PlayDemo(machine, menuWithNobody, fanOut.progress());
    out.code = ending.code;
    if (ending.again) {
      out.again = std::move(ending.again);
      return out;
    }
    ShowLastScreen(machine, out.code);
    // The menu that was never answered is no result to print.
    if (!ending.menuUnanswered)
      for (const std::string& line : machine.bios.ScreenLines())
        if (!line.empty()) out.lines.push_back(line);
    out.end = machine.Now();
    if (!options.saveReplay.empty()) out.replay = FormatReplay(config, machine.keyboard.Posted());
  }
  out.started = fanOut.Started();
  FinishOutputs(fanOut, out);
  return out;
}

}  // namespace

pc::Config MachineConfig(const Options& options) {
  pc::Config config = options.machine;
  // A video has an audio output of its own for the sound kit to choose. A replay brings the
  // outputs its menu listed; one answered "default" where there were none (headless) is
  // filmed with the sound, as --sound default is.
  const bool defaultWithout = config.sound == pc::SoundChoice::Default && config.audioOutputs.empty();
  if (!options.videoFile.empty() && (!options.replayOutputs || defaultWithout))
    config.audioOutputs = {kVideoAudioOutput};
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

// The replay's file: made at the start under a temporary name with room for a long run
// reserved, written when the run has ended (however it ends) and only then given its name.
class ReplayFile {
 public:
  // False with the reason when the file cannot be made or the room is not there.
  bool Create(const std::string& path, std::string& error) {
    path_ = path;
    const int fd = file_.Create(path, error);
    if (fd < 0) return false;
    out_ = fdopen(fd, "wb");
    if (!out_) {
      close(fd);
      return Failed(error);
    }
    // A full disk is found out now, not after the run (a device or a pipe has no room to
    // reserve, and some file systems cannot: they are written as they are).
    if (Regular(fd)) {
      const int e = posix_fallocate(fd, 0, kRoom);
      if (e != 0 && e != EOPNOTSUPP && e != EINVAL && e != ENODEV) {
        errno = e;
        return Failed(error);
      }
    }
    return true;
  }
  // Writes the text, gives back the room it did not need, and renames the file into place.
  bool Write(const std::string& text, std::string& error) {
    const int fd = fileno(out_);
    const bool written = std::fwrite(text.data(), 1, text.size(), out_) == text.size() &&
                         std::fflush(out_) == 0 && (!Regular(fd) || ftruncate(fd, off_t(text.size())) == 0);
    const int e = errno;
    const bool closed = std::fclose(out_) == 0;
    out_ = nullptr;
    if (!written || !closed) {
      if (!written) errno = e;
      return Failed(error);
    }
    return file_.Commit(error);
  }
  ~ReplayFile() {
    if (out_) std::fclose(out_);
  }

 private:
  static constexpr off_t kRoom = 64 * 1024;  // some 2,500 keys lines
  static bool Regular(int fd) {
    struct stat st {};
    return fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  }
  bool Failed(std::string& error) {
    error = "cannot write " + Shown(path_, kPathMost) + ": " + std::strerror(errno);
    file_.Discard();
    return false;
  }
  WholeFile file_;
  std::FILE* out_ = nullptr;
  std::string path_;
};

int RunDemo(const Options& options, FrontEnd* frontEnd) {
  ReplayFile replay;
  const bool saving = !options.saveReplay.empty();
  std::string error;
  if (saving && !replay.Create(options.saveReplay, error)) {
    std::fprintf(stderr, "drift: %s\n", error.c_str());
    return kExitCantCreate;
  }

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
    if (frontEnd) frontEnd->RunStarts(at);
    Outcome out = RunOnce(options, config, at, userKeys, frontEnd);
    if (out.again) {
      at = out.again->at;
      userKeys = out.again->keys;
      continue;
    }
    if (!out.started && out.code == kExitOk) {
      if (at.kind == StartAt::Kind::Scene)
        std::fprintf(
            stderr,
            "drift: the run ends at %s and the scene %s of --start-at never begins; nothing recorded\n",
            ClockText(out.end).c_str(), at.scene.c_str());
      else
        std::fprintf(stderr, "drift: the run ends at %s, before --start-at %s; nothing recorded\n",
                     ClockText(out.end).c_str(), at.text.c_str());
      out.code = kExitUsage;
    } else {
      // A run that failed before the start moment ends as it would without one: its screen
      // (a refusal, a run-time error's report) and its exit code.
      for (const std::string& line : out.lines) std::printf("%s\n", Cp437ToUtf8(line).c_str());
      std::fflush(stdout);
      try {
        if (frontEnd && out.started && !Interrupted()) frontEnd->HoldFinalScreen();
      } catch (const RunAgain& again) {  // the final screen's Home
        at = again.at;
        userKeys = again.keys;
        continue;
      }
    }
    // The replay is that of the last run.
    if (saving && !replay.Write(out.replay, error)) {
      std::fprintf(stderr, "drift: %s\n", error.c_str());
      if (out.code == 0) out.code = kExitIoError;
    }
    return out.code;
  }
}

}  // namespace host
