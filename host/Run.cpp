// SPDX-License-Identifier: MIT
#include "host/Run.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <stdexcept>
#include <utility>

#include "control/MainSequence.h"
#include "host/Cp437.h"
#include "host/ExitCodes.h"
#include "host/Interrupt.h"
#include "host/Quote.h"
#include "host/Replay.h"
#include "host/SongPlaces.h"
#include "host/capture/PendingOutputs.h"
#include "host/capture/Recorder.h"
#include "host/capture/VideoOutput.h"
#include "host/capture/VideoProgress.h"
#include "host/kit/Inside.h"
#include "host/kit/InsideView.h"
#include "pc/Machine.h"
#include "pc/sound/Errors.h"
#include "state/Demo.h"

namespace host {
namespace {

// An output (the recording, the video) could not be opened when the run reached its start,
// or writing it failed during the run.
struct OutputFailed : std::runtime_error {
  OutputFailed(int exitCode, const std::string& message) : std::runtime_error(message), code(exitCode) {}
  int code;
};

// Where the recording and the video are written until the run has ended: files made in
// their staging folders, or the pipe or device the video streams to.
struct Destinations {
  Recorder::Create recording;  // makes a file of the recording
  std::function<int()> video;  // makes the video's file, or opens its pipe or device again
  bool videoStreams = false;
};

// The machine's host for one run: gates what the machine produces at the start moment and
// fans it out from there to the recorder, the video and the front end; before it, the
// front end sees only the event log and the screens that wait for the user. The outputs are opened at that
// moment, so a run that never reaches it leaves no file behind.
class GatedFanOut : public pc::Host {
 public:
  GatedFanOut(const Options& options, const Destinations& where, const StartAt& at, StopGate stop,
              FrontEnd* frontEnd)
      : options_(options),
        where_(where),
        gate_(at),
        stop_(std::move(stop)),
        frontEnd_(frontEnd),
        progress_(isatty(STDERR_FILENO), kWholeRunLength) {}
  ~GatedFanOut() {
    video_.reset();
    if (videoFd_ >= 0) close(videoFd_);
  }
  GatedFanOut(const GatedFanOut&) = delete;
  GatedFanOut& operator=(const GatedFanOut&) = delete;

  // Opens the outputs once the gate is open; throws OutputFailed (once) if one can't be.
  void OpenOutputs() {
    if (!gate_.Open() || opened_) return;
    opened_ = true;
    try {
      if (!options_.recordDir.empty())
        recorder_ = std::make_unique<Recorder>(where_.recording, options_.recordDir, options_.pngFrames,
                                               options_.pngAll, options_.pngScenes);
      if (!options_.videoFile.empty()) {
        videoFd_ = where_.video();
        if (videoFd_ < 0)
          throw std::runtime_error("cannot write " + Shown(options_.videoFile, kPathMost) + ": " +
                                   std::strerror(errno));
        // The libraries open the file made for them through its descriptor, never by a name
        // someone else could change (the .mp4's index is moved to its front by reading it again).
        const std::string file = where_.videoStreams ? "" : "/proc/self/fd/" + std::to_string(videoFd_);
        video_ = OpenVideoOutput(VideoTarget(options_.videoFile, file, where_.videoStreams ? videoFd_ : -1),
                                 options_.videoRate, options_.videoWidth, options_.videoHeight,
                                 options_.videoLossless ? VideoCoding::Lossless : VideoCoding::H264,
                                 options_.look);
        if (videoAudible_) video_->OpenAudioOutput();
      }
    } catch (const VideoError& e) {
      failure_ = std::make_unique<OutputFailed>(e.code, e.what());
    } catch (const std::bad_alloc&) {
      throw;  // no memory: the run ends at once
    } catch (const std::exception& e) {
      failure_ = std::make_unique<OutputFailed>(kExitCantCreate, e.what());
    }
    if (failure_) throw *failure_;
  }
  const OutputFailed* Failure() const { return failure_.get(); }
  bool Started() const { return gate_.Open(); }
  bool Stopped() const { return stop_.Reached(); }  // at --stop-at, or a loop's end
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
    if (recorder_)
      for (const std::string& name : recorder_->ScenePngsMissed()) {
        if (++listed <= 8) missed += (missed.empty() ? "" : ", ") + name;
        else if (listed == 9) missed += ", …";
      }
    if (missed.empty()) return "";
    const std::string holds =
        recorded_ ? "holds frames " + std::to_string(firstRecorded_) + " to " + std::to_string(lastRecorded_)
                  : "holds no frame";
    return "--png: the recording " + holds + "; no image of " + missed;
  }
  pc::Time StartTime() const { return gate_.StartTime(); }
  // What the inside view reads: the machine, and the demo's state while it runs (null
  // before and after).
  void Watch(const pc::Machine* machine) { machine_ = machine; }
  void SeeDemo(const demo::Demo* d) { demo_ = d; }

  void Frame(const pc::ScanOut& frame) override {
    if (stop_.Reached() || stop_.Frame(frame.time)) Stop(StopTime(frame.time), frame.frame);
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
      const bool filmed = video_ && options_.videoInside, shown = frontEnd_ && frontEnd_->WantsInside();
      if ((filmed || shown) && machine_) {
        const InsideFrame inside = inside_.Read(*machine_, demo_, frame);
        if (filmed) {
          const int width = InsideWidthBeside(options_.videoWidth, options_.videoHeight);
          std::vector<uint8_t> view(size_t(width) * options_.videoHeight * 3);
          DrawInside(inside, view.data(), width, options_.videoHeight);
          video_->Beside(std::move(view), width);
        }
        if (shown) frontEnd_->Inside(inside);
      }
      if (video_) {  // the video's clock starts at its first moment
        pc::ScanOut shifted = frame;
        shifted.time -= gate_.StartTime();
        video_->Frame(shifted);
        progress_.Update(frame.time, video_->FramesOut());
      }
    } catch (const VideoError& e) { Fail(e.code, e.what()); } catch (const std::bad_alloc&) {
      throw;                             // no memory: the run ends at once
    } catch (const std::exception& e) {  // the recorder's image
      Fail(kExitIoError, e.what());
    }
    if (frontEnd_) frontEnd_->Frame(frame);
  }
  void Audio(const int16_t* stereo, size_t frames) override {
    const size_t kept = stop_.AudioKept(position_, frames);
    const size_t skip = gate_.AudioSkip(position_, frames);
    position_ += frames;
    if (skip >= kept) return;
    OpenOutputs();
    stereo += 2 * skip;
    frames = kept - skip;
    if (recorder_) recorder_->Audio(stereo, frames);
    if (video_) video_->Audio(stereo, frames);
    if (frontEnd_) frontEnd_->Audio(stereo, frames);
  }
  void Event(pc::Time t, uint32_t frame, std::string_view event, std::string_view detail) override {
    // From the stop on, only the run's exit is seen, at the stop's moment and first frame unseen.
    if (event != "exit" && (stop_.Reached() || stop_.Event(t, event, detail))) Stop(StopTime(t), frame);
    if (stopped_) t = stopTime_, frame = stopFrame_;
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
  // The run ends at its stop: at the time asked for, or where the scene's event came.
  pc::Time StopTime(pc::Time t) const {
    return options_.stopAt.kind == StartAt::Kind::Time ? options_.stopAt.time : t;
  }
  // The first stop is kept: later calls come only while the run unwinds.
  [[noreturn]] void Stop(pc::Time t, uint32_t frame) {
    if (!stopped_) stopped_ = true, stopTime_ = t, stopFrame_ = frame;
    throw pc::Exit{kExitOk};
  }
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
  const Destinations& where_;
  StartGate gate_;
  StopGate stop_;
  bool stopped_ = false;  // and where: its moment, and the first frame not seen
  pc::Time stopTime_ = 0;
  uint32_t stopFrame_ = 0;
  FrontEnd* frontEnd_;
  bool opened_ = false;
  std::unique_ptr<Recorder> recorder_;
  int videoFd_ = -1;  // the video's file or stream, held until the video is done
  std::unique_ptr<VideoOutput> video_;
  std::unique_ptr<OutputFailed> failure_;
  VideoProgress progress_;
  bool recorded_ = false;  // a frame reached the recorder
  uint32_t firstRecorded_ = 0, lastRecorded_ = 0;
  bool videoAudible_ = false;  // the sound kit opened an output (the video's, headless)
  uint64_t position_ = 0;      // sample frames of the run so far
  bool awaiting_ = false;      // the program waits for the user's key
  const pc::Machine* machine_ = nullptr;
  const demo::Demo* demo_ = nullptr;
  InsideReader inside_;
};

// How one run ended.
struct Outcome {
  int code = 0;
  std::vector<std::string> lines;  // the final text screen's non-blank lines
  std::optional<RunAgain> again;
  bool started = false;       // it reached its start moment
  bool stopped = false;       // it was ended at its stop moment
  bool outputFailed = false;  // an output could not be opened or written: none is kept
  pc::Time end = 0;
  std::string replayKeys;  // the replay's keys lines, when asked for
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
Ending PlayDemo(pc::Machine& machine, bool menuWithNobody, GatedFanOut& fanOut) {
  VideoProgress& progress = fanOut.progress();
  Ending end;
  try {
    demo::Demo d(machine);
    // The inside view sees the demo's state for as long as it is there.
    struct Seen {
      GatedFanOut& fanOut;
      ~Seen() { fanOut.SeeDemo(nullptr); }
    } seen{fanOut};
    fanOut.SeeDemo(&d);
    demo::MainSequence(d);
  } catch (const pc::Exit& e) {
    end.code = e.code;
    // The kit ends the program with DOS's 0 whatever failed, as the program it stands in
    // for did; a module it refused to play is no run to its end, and the host says so.
    if (end.code == kExitOk && pc::sound::IsModuleError(machine.sound.FailedWith()))
      end.code = kExitDataError;
  } catch (const RunAgain& again) { end.again = again; } catch (const OutputFailed&) {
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
  } catch (const std::bad_alloc&) {
    throw;  // the run ends at once (Main), its outputs given up
  } catch (const std::exception& e) {
    progress.Break();
    std::fprintf(stderr, "drift: %s\n", e.what());
    end.code = kExitSoftware;
  }
  return end;
}

// The screen as the program left it reaches the monitor at the next retrace: the closing
// lines, a refusal or an error report are the last frame shown and recorded (a run ended at
// its stop shows nothing more). Then the run's last event, its exit code.
void ShowLastScreen(pc::Machine& machine, int code, bool stopped) {
  try {
    if (!stopped) machine.RunUntil(machine.vga.NextRetraceStart());
  } catch (const pc::Exit&) {
  } catch (const std::bad_alloc&) {
    throw;  // no memory: the run ends at once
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
    out.outputFailed = true;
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
      out.outputFailed = true;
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
      out.outputFailed = true;
    }
  }
}

// Where every run of these options ends early: at --stop-at, or a loop over the scene
// --start-at names at that scene's end.
StopGate RunStop(const Options& options) {
  if (options.stopAt.kind != StartAt::Kind::Beginning) return StopGate(options.stopAt);
  if (options.loop && options.startAt.kind == StartAt::Kind::Scene) return StopGate(options.startAt, true);
  return StopGate();
}

// One run on a fresh machine: the outputs opened at its start moment, the scripted keys and
// those the user gave before (a run played again) posted, the demo to its end, its last
// screen, and the outputs closed.
Outcome RunOnce(const Options& options, const Destinations& where, const pc::Config& config,
                const StartAt& at, const std::vector<UserKey>& userKeys, FrontEnd* frontEnd) {
  Outcome out;
  GatedFanOut fanOut(options, where, at, RunStop(options), frontEnd);
  try {
    fanOut.OpenOutputs();
  } catch (const OutputFailed& e) {
    std::fprintf(stderr, "drift: %s\n", e.what());
    out.code = e.code;
    out.started = true;
    out.outputFailed = true;
    return out;
  }
  {
    pc::Machine machine(config, fanOut);
    fanOut.Watch(&machine);
    for (const ScriptedKey& key : options.keys)
      for (uint8_t byte : key.bytes) machine.keyboard.Post(key.t, byte);
    for (const UserKey& key : userKeys) machine.keyboard.Post(key.t, key.byte);
    const bool menuWithNobody = config.sound == pc::SoundChoice::Menu && !frontEnd;
    Ending ending = PlayDemo(machine, menuWithNobody, fanOut);
    out.code = ending.code;
    if (ending.again) {
      out.again = std::move(ending.again);
      return out;
    }
    out.stopped = fanOut.Stopped();
    ShowLastScreen(machine, out.code, out.stopped);
    // The menu that was never answered is no result to print.
    if (!ending.menuUnanswered)
      for (const std::string& line : machine.bios.ScreenLines())
        if (!line.empty()) out.lines.push_back(line);
    out.end = machine.Now();
    if (!options.saveReplay.empty()) out.replayKeys = FormatReplayKeys(machine.keyboard.Posted());
    fanOut.Watch(nullptr);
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

// The replay's file: its settings written at the start with room for the keys reserved,
// so that a disk or a device without room (/dev/full) is found before the run; the keys
// written when the run has ended, however it ends.
class ReplayFile {
 public:
  // path: as the user named it; fd: the file made for it or the pipe or device it goes to
  // (-1 with errno when none could be made). False with the reason.
  bool Create(const std::string& path, int fd, const std::string& settings, size_t room, std::string& error) {
    path_ = path;
    fd_ = fd;
    if (fd_ < 0 || !WriteAll(settings)) return Failed(error);
    written_ = settings.size();
    // A device or a pipe has no room to reserve, and some file systems cannot: they are
    // written as they are.
    if (Regular()) {
      const int e = posix_fallocate(fd_, 0, off_t(std::max(room, written_)));
      if (e != 0 && e != EOPNOTSUPP && e != EINVAL && e != ENODEV) {
        errno = e;
        return Failed(error);
      }
    }
    return true;
  }
  // Writes the keys lines and gives back the room they did not need.
  bool Write(const std::string& keys, std::string& error) {
    if (!WriteAll(keys) || (Regular() && ftruncate(fd_, off_t(written_ + keys.size())) != 0))
      return Failed(error);
    if (close(std::exchange(fd_, -1)) != 0) return Failed(error);
    return true;
  }
  ~ReplayFile() {
    if (fd_ >= 0) close(fd_);
  }

 private:
  bool Regular() const {
    struct stat st {};
    return fstat(fd_, &st) == 0 && S_ISREG(st.st_mode);
  }
  bool WriteAll(const std::string& text) {
    for (size_t at = 0; at < text.size();) {
      const ssize_t n = write(fd_, text.data() + at, text.size() - at);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      at += size_t(n);
    }
    return true;
  }
  bool Failed(std::string& error) {
    error = "cannot write " + Shown(path_, kPathMost) + ": " + std::strerror(errno ? errno : EIO);
    return false;
  }
  int fd_ = -1;  // the file, or a pipe's or a device's own descriptor for it
  size_t written_ = 0;
  std::string path_;
};

// The keys the replay will hold at least: those scripted, in the keyboard's form.
std::vector<std::pair<pc::Time, uint8_t>> ScriptedBytes(const Options& options) {
  std::vector<std::pair<pc::Time, uint8_t>> bytes;
  for (const ScriptedKey& key : options.keys)
    for (uint8_t byte : key.bytes) bytes.emplace_back(key.t, byte);
  return bytes;
}

// The outputs of one run that plays to its end: checked and made ready before it, kept
// only if all of them were completed; made ready again for a run played again from the
// final screen, since those of the run before have their names by then.
class RunOutputs {
 public:
  RunOutputs(const Options& options, bool window) : options_(options), window_(window) {
    if (saving()) replayOut_ = pending_.AddFile("--save-replay", options.saveReplay);
    if (!options.videoFile.empty())
      videoOut_ = pending_.AddFile(
          "--video", options.videoFile,
          VideoContainer(options.videoFile) == "mp4"
              ? "an .mp4 video is written to a file it can seek in (a pipe or a device takes .mkv)"
              : nullptr);
    if (!options.recordDir.empty()) {
      std::vector<std::string> names = {"frames.tsv", "events.tsv", "audio.wav"};
      for (uint32_t n : options.pngFrames) {
        char name[32];
        std::snprintf(name, sizeof name, "frame-%06u.png", n);
        names.emplace_back(name);
      }
      for (const auto& [scene, n] : options.pngScenes) names.push_back(Recorder::ScenePngName(scene, n));
      recordOut_ = pending_.AddFolder("--record", options.recordDir, names, options.pngAll);
    }
  }
  // The files and folders, before the time of day is taken (a pipe may wait for its
  // reader); false with the exit code once it has said why.
  bool Prepare(int& code) {
    std::string error;
    if (!pending_.Prepare(error, code)) {
      if (!error.empty()) std::fprintf(stderr, "drift: %s\n", error.c_str());
      return false;
    }
    where_ = {};
    if (!options_.recordDir.empty())
      where_.recording = [this](const std::string& name) { return pending_.Create(recordOut_, name); };
    if (!options_.videoFile.empty()) {
      where_.video = [this] { return pending_.Create(videoOut_); };
      where_.videoStreams = pending_.Stream(videoOut_) >= 0;
    }
    return true;
  }
  // The replay's settings, with room for what it needs: the scripted keys, and in a window
  // some hundreds of the user's own (a longer one grows at the end).
  bool StartReplay(const pc::Config& config, int& code) {
    if (!saving()) return true;
    const std::string settings = FormatReplaySettings(config);
    const size_t room =
        settings.size() + FormatReplayKeys(ScriptedBytes(options_)).size() + (window_ ? 4096 : 0);
    std::string error;
    if (replay_.Create(options_.saveReplay, pending_.Create(replayOut_), settings, room, error)) return true;
    std::fprintf(stderr, "drift: %s\n", error.c_str());
    pending_.Abandon();
    code = kExitCantCreate;
    return false;
  }
  const Destinations& Where() const { return where_; }
  // A run played again from its start makes the recording and the video anew (the replay is
  // that of the last run when it ends).
  void Again() {
    if (!options_.recordDir.empty()) pending_.Empty(recordOut_);
    if (!options_.videoFile.empty()) pending_.Empty(videoOut_);
  }
  // Once the run has ended: the replay's keys, then every file under its name, or none
  // when one of them failed.
  void Finish(Outcome& out) {
    std::string error;
    bool failed = out.outputFailed;
    if (saving() && !replay_.Write(out.replayKeys, error)) {
      std::fprintf(stderr, "drift: %s\n", error.c_str());
      if (out.code == 0) out.code = kExitIoError;
      failed = true;
    }
    if (failed) {
      pending_.Abandon();
    } else if (!pending_.Commit(error)) {
      std::fprintf(stderr, "drift: %s\n", error.c_str());
      if (out.code == 0) out.code = kExitIoError;
    }
  }

 private:
  bool saving() const { return !options_.saveReplay.empty(); }
  const Options& options_;
  bool window_;
  PendingOutputs pending_;
  size_t replayOut_ = 0, videoOut_ = 0, recordOut_ = 0;
  ReplayFile replay_;
  Destinations where_;
};

int RunDemo(const Options& options, FrontEnd* frontEnd) {
  if (!options.videoFile.empty()) {  // refused before anything is made
    const VideoCoding coding = options.videoLossless ? VideoCoding::Lossless : VideoCoding::H264;
    if (const std::string refusal =
            VideoMemoryRefusal(options.videoWidth, options.videoHeight, coding, options.look);
        !refusal.empty()) {
      std::fprintf(stderr, "drift: %s\n", refusal.c_str());
      return kExitOsError;
    }
  }
  RunOutputs outputs(options, frontEnd != nullptr);
  int code = 0;
  if (!outputs.Prepare(code)) return code;
  // The time of day is taken once: a run played again starts from the same one.
  pc::Config config = MachineConfig(options);
  if (!outputs.StartReplay(config, code)) return code;
  // DOS starts in the first place that holds the song; without one the program's own
  // run-time error says it is missing, and this line says where it was looked for.
  if (config.directory == ".") {  // not set by the caller
    const SongSearch song = FindSong(HostSongPlaces(), demo::kSongFile);
    if (song.directory) config.directory = *song.directory;
    else std::fprintf(stderr, "drift: %s\n", song.missing.c_str());
  }

  StartAt at = options.startAt;
  std::vector<UserKey> userKeys;
  bool seenOnce = false;  // a run of these reached its start (a loop plays only what was seen)
  for (;;) {
    if (frontEnd) frontEnd->RunStarts(at);
    Outcome out = RunOnce(options, outputs.Where(), config, at, userKeys, frontEnd);
    if (out.again) {
      outputs.Again();
      at = out.again->at;
      userKeys = out.again->keys;
      continue;
    }
    seenOnce |= out.started;
    // The end of a loop's span (in the window or on the page): its start again, with the
    // sound menu's answer, as Home plays the run again.
    if (options.loop && out.stopped && seenOnce && frontEnd && !Interrupted()) {
      if (std::optional<RunAgain> again = frontEnd->LoopAgain(options.startAt)) {
        outputs.Finish(out);  // each pass's files, complete
        at = again->at;
        userKeys = again->keys;
        if (!outputs.Prepare(code) || !outputs.StartReplay(config, code)) return code;
        continue;
      }
    }
    const bool neverStarted = !out.started && out.code == kExitOk;
    if (neverStarted) {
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
      errno = 0;
      for (const std::string& line : out.lines) std::printf("%s\n", Cp437ToUtf8(line).c_str());
      // The screen's lines are no file of the run: when they cannot be written (the reader
      // of the pipe has gone), the run says so and its files are kept.
      if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::fprintf(stderr, "drift: cannot write the standard output: %s\n",
                     std::strerror(errno ? errno : EIO));
        if (out.code == 0) out.code = kExitIoError;
      }
    }
    // The files are complete before the final screen waits, and the replay is that of the
    // last run.
    outputs.Finish(out);
    if (!neverStarted && frontEnd && out.started && !Interrupted()) {
      try {
        frontEnd->HoldFinalScreen();
      } catch (const RunAgain& again) {  // the final screen's Home
        at = again.at;
        userKeys = again.keys;
        if (!outputs.Prepare(code) || !outputs.StartReplay(config, code)) return code;
        continue;
      }
    }
    // A signal at the final screen (or as the run ended) ends it as one in the run does.
    if (Interrupted() && out.code == kExitOk) out.code = InterruptedExit();
    return out.code;
  }
}

}  // namespace host
