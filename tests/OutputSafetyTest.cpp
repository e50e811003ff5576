// SPDX-License-Identifier: MIT
// A run never harms a file it did not make: whatever its surroundings (closed standard
// descriptors, a reader that has gone, a limit on file sizes, links planted in a shared
// folder, pipes, long names, what killed runs left), the files it was to replace are either
// replaced by complete ones or left byte for byte as they were, nothing is left beside them,
// and the exit code and one line say what happened.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <thread>

#include "host/Options.h"
#include "host/Replay.h"
#include "host/capture/PendingOutputs.h"
#include "tests/Support.h"

namespace {

using namespace testing_support;
namespace fs = std::filesystem;

void Write(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// How a standard descriptor of the program is set up.
enum class Std { Kept, Closed, ReaderGone };

struct Outcome {
  int code = -1;
  std::string err;
};

// Runs the program from the build folder (where the song lies) with standard output and
// error into files of dir, or closed, or into a pipe whose reader has gone; with a limit on
// the size of the files it writes when given. When waitFor is given, SIGTERM goes to it once
// its standard error says that.
Outcome RunProgram(const std::string& dir, const std::vector<std::string>& args, Std out, Std err,
                   rlim_t fileBytes, const std::string& waitFor = "") {
  int gone[2] = {-1, -1};
  if (pipe(gone) != 0) return {};
  const std::string errLog = dir + "/.." + "/err-" + fs::path(dir).filename().string();
  const pid_t pid = fork();
  if (pid == 0) {
    if (chdir(DRIFT_BUILD_DIR) != 0) _exit(127);
    const int quiet = open("/dev/null", O_RDONLY);
    dup2(quiet, 0);
    const int log = open(errLog.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int outLog = open("/dev/null", O_WRONLY);
    auto place = [&](int fd, Std how, int file) {
      if (how == Std::Kept) dup2(file, fd);
      if (how == Std::ReaderGone) dup2(gone[1], fd);
      if (how == Std::Closed) close(fd);
    };
    place(1, out, outLog);
    place(2, err, log);
    for (int fd : {quiet, log, outLog, gone[0], gone[1]})
      if (fd > 2) close(fd);
    if (fileBytes != RLIM_INFINITY) {
      const rlimit limit{fileBytes, fileBytes};
      setrlimit(RLIMIT_FSIZE, &limit);
    }
    std::vector<char*> argv{const_cast<char*>(DRIFT_BINARY)};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(DRIFT_BINARY, argv.data());
    _exit(127);
  }
  close(gone[0]);  // no reader is left once the child has closed its copy
  close(gone[1]);
  if (!waitFor.empty()) {
    for (int i = 0; i < 3000 && ReadFile(errLog).find(waitFor) == std::string::npos; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    kill(pid, SIGTERM);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  Outcome result;
  result.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  result.err = ReadFile(errLog);
  fs::remove(errLog);
  return result;
}

// The names in a folder that start with a dot: what a run left beside its files.
std::vector<std::string> Hidden(const std::string& dir) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec))
    if (e.path().filename().string()[0] == '.') names.push_back(e.path().filename().string());
  return names;
}

// Every plain file under dir with its bytes (links as what they name, not followed).
std::map<std::string, std::string> Contents(const std::string& dir) {
  std::map<std::string, std::string> files;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    if (e.is_symlink()) files[e.path().string()] = "-> " + fs::read_symlink(e.path()).string();
    else if (e.is_regular_file()) files[e.path().string()] = ReadFile(e.path().string());
  }
  return files;
}

bool LoadsAsReplay(const std::string& path) {
  host::Options options;
  std::string error;
  return host::LoadReplay(path, options, error);
}

// Reads a pipe until the run has ended, beside it.
class PipeReader {
 public:
  explicit PipeReader(const std::string& path)
      : fd_(open(path.c_str(), O_RDONLY | O_NONBLOCK)), thread_([this] { Read(); }) {}
  ~PipeReader() { Stop(); }
  // Once the run has ended: all that came.
  const std::string& Stop() {
    ended_ = true;
    if (thread_.joinable()) thread_.join();
    if (fd_ >= 0) close(fd_), fd_ = -1;
    return got_;
  }

 private:
  void Read() {
    char buffer[65536];
    for (;;) {
      const bool last = ended_;
      const ssize_t n = read(fd_, buffer, sizeof buffer);
      if (n > 0) got_.append(buffer, size_t(n));
      else if (last) return;
      else std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  int fd_;
  std::atomic<bool> ended_{false};
  std::string got_;
  std::thread thread_;
};

constexpr char kOldReplay[] = "the old replay, to be kept\n";
const std::string kLongName = std::string(251, 'n') + ".txt";  // 255 bytes, the longest a name can be

struct Case {
  const char* what;
  std::string args;  // D is the case's folder; it holds r.txt, v.mkv and rec/ with old files
  int code;
  bool kept;         // every old file as it was (else the replay is new and plays)
  const char* says;  // in the one line on standard error ("" when nothing is said)
  std::function<void(const std::string&)> plant = nullptr;
  Std out = Std::Kept, err = Std::Kept;
  rlim_t fileBytes = RLIM_INFINITY;
  const char* waitFor = "";                                 // SIGTERM once standard error says this
  bool video = false;                                       // needs the video export
  std::vector<std::string> hidden = {};                     // dot names that are to stay (another live run's)
  std::string replay = "r.txt";                             // the replay that is new when not kept
  std::function<void(const std::string&)> after = nullptr;  // what else holds once it has run
};

TEST(OutputSafety, AFailedRunLeavesEveryOldFileAsItWasAndNothingBesideItWithOneLineAndItsExitCode) {
  const std::string base = "--headless --sound none --time 12:00:00.00 --keys 300:01,400:81 ";
  const std::string replayAndRecording = "--save-replay D/r.txt --record D/rec";
  const Case cases[] = {
      {"another output fails at the start", replayAndRecording + " --video D/nodir/v.mkv", 73, true,
       "nodir/v.mkv: No such file or directory"},
      {"a file of the recording is a folder", replayAndRecording, 73, true, "rec/events.tsv: Is a directory",
       [](const std::string& d) {
         fs::remove(d + "/rec/events.tsv");
         fs::create_directory(d + "/rec/events.tsv");
       }},
      {"the video and the replay share a path", "--save-replay D/v.mkv --video D/v.mkv", 64, true,
       "--save-replay and --video name the same file"},
      {"the replay is a file of the recording", "--record D/rec --save-replay D/rec/frames.tsv", 64, true,
       "--save-replay and --record's frames.tsv name the same file"},
      {"the same file by another way to it", "--save-replay D/v.mkv --video D/rec/../v.mkv", 64, true,
       "name the same file"},
      {"the same file by a hard link", "--save-replay D/hard.mkv --video D/v.mkv", 64, true,
       "name the same file",
       [](const std::string& d) { fs::create_hard_link(d + "/v.mkv", d + "/hard.mkv"); }},
      {"a picture of a recording that keeps them all",
       "--record D/rec --png all --save-replay D/rec/frame-000001.png", 64, true, "name the same file"},
      {"standard output closed", "--save-replay D/r.txt", 0, false, "", nullptr, Std::Closed},
      {"standard error closed", "--save-replay D/r.txt", 0, false, "", nullptr, Std::Kept, Std::Closed},
      {"standard error closed and a run that fails", replayAndRecording + " --video D/nodir/v.mkv", 73, true,
       "", nullptr, Std::Kept, Std::Closed},
      {"the reader of the output has gone", "--save-replay D/r.txt", 74, false,
       "cannot write the standard output: Broken pipe", nullptr, Std::ReaderGone},
      {"a limit on file sizes", replayAndRecording, 74, true, "File too large", nullptr, Std::Kept, Std::Kept,
       32 * 1024},
      {"a link planted in a sticky folder", "--save-replay D/sticky/r.txt", 73, true, "a symbolic link",
       [](const std::string& d) {
         fs::create_directory(d + "/sticky");
         fs::permissions(d + "/sticky", fs::perms(01777));
         fs::create_symlink("../r.txt", d + "/sticky/r.txt");
       }},
      {"a dangling link", "--save-replay D/gone.txt", 73, true, "a symbolic link",
       [](const std::string& d) { fs::create_symlink("nowhere.txt", d + "/gone.txt"); }},
      {"a pipe nobody reads, then SIGTERM", "--save-replay D/r.txt --video D/pipe.mkv", 143, true,
       "waiting for a reader of", [](const std::string& d) { mkfifo((d + "/pipe.mkv").c_str(), 0644); },
       Std::Kept, Std::Kept, RLIM_INFINITY, "waiting for a reader", true},
      {"a pipe for an .mp4", "--save-replay D/r.txt --video D/pipe.mp4", 73, true,
       "an .mp4 video is written to a file it can seek in",
       [](const std::string& d) { mkfifo((d + "/pipe.mp4").c_str(), 0644); }},
      {"a device that takes nothing", "--record D/rec --save-replay /dev/full", 73, true,
       "/dev/full: No space left on device"},
      {"a file of the recording that leads to /dev/null",
       replayAndRecording,
       0,
       false,
       "",
       [](const std::string& d) {
         fs::remove(d + "/rec/audio.wav");
         fs::create_symlink("/dev/null", d + "/rec/audio.wav");
       },
       Std::Kept,
       Std::Kept,
       RLIM_INFINITY,
       "",
       false,
       {},
       "r.txt",
       [](const std::string& d) { EXPECT_EQ(fs::read_symlink(d + "/rec/audio.wav"), "/dev/null"); }},
      {"a name of 255 bytes",
       "--save-replay D/" + kLongName,
       0,
       false,
       "",
       [](const std::string& d) { Write(d + "/" + kLongName, kOldReplay); },
       Std::Kept,
       Std::Kept,
       RLIM_INFINITY,
       "",
       false,
       {},
       kLongName},
      {"what a killed run left, and another run's",
       replayAndRecording,
       0,
       false,
       "",
       [](const std::string& d) {
         // A run killed with SIGKILL in the middle of its recording.
         Child killed = Spawn(DRIFT_BUILD_DIR,
                              {DRIFT_BINARY, "--headless", "--sound", "none", "--time", "12:00:00.00",
                               "--save-replay", d + "/r.txt", "--record", d + "/rec"},
                              {});
         for (int i = 0; i < 3000 && RecordedBytes(d + "/rec", "frames.tsv") == 0; ++i)
           std::this_thread::sleep_for(std::chrono::milliseconds(10));
         kill(killed.Pid(), SIGKILL);
         killed.Wait(std::chrono::seconds(30));
         // One that a live run holds, locked (here by the test itself, to its end).
         const std::string live = d + "/" + host::StagingPrefix("r.txt", 255) + "Live22";
         fs::create_directory(live);
         fs::permissions(live, fs::perms::owner_all);
         static int held = -1;
         if (held >= 0) close(held);
         held = open(live.c_str(), O_RDONLY | O_DIRECTORY);
         flock(held, LOCK_EX);
       },
       Std::Kept,
       Std::Kept,
       RLIM_INFINITY,
       "",
       false,
       {".drift-staging.r.txt.Live22"}},
  };
  for (const Case& c : cases) {
    if (c.video && !kBuiltWithVideo) continue;
    const std::string d = TempDir("output-safety-" + std::to_string(&c - cases));
    Write(d + "/r.txt", kOldReplay);
    Write(d + "/v.mkv", "the old video\n");
    fs::create_directory(d + "/rec");
    for (const char* name : {"frames.tsv", "events.tsv", "audio.wav"}) Write(d + "/rec/" + name, name);
    if (c.plant) c.plant(d);
    const auto before = Contents(d);
    std::string args = base + c.args;
    for (size_t at; (at = args.find("D/")) != std::string::npos;) args.replace(at, 1, d);
    std::vector<std::string> argv;
    for (size_t at = 0; at < args.size();) {
      const size_t space = std::min(args.find(' ', at), args.size());
      argv.push_back(args.substr(at, space - at));
      at = space + 1;
    }
    const Outcome run = RunProgram(d, argv, c.out, c.err, c.fileBytes, c.waitFor);
    SCOPED_TRACE(c.what);
    EXPECT_EQ(run.code, c.code) << run.err;
    if (c.kept) {
      EXPECT_EQ(Contents(d), before) << "every old file as it was";
    } else {
      EXPECT_NE(ReadFile(d + "/" + c.replay), kOldReplay);
      EXPECT_TRUE(LoadsAsReplay(d + "/" + c.replay)) << ReadFile(d + "/" + c.replay);
      EXPECT_EQ(ReadFile(d + "/rec/frames.tsv") == "frames.tsv",
                c.args.find("--record") == std::string::npos);
    }
    if (c.after) c.after(d);
    for (const std::string& folder : {d, d + "/rec", d + "/sticky"})
      for (const std::string& name : Hidden(folder))
        EXPECT_NE(std::find(c.hidden.begin(), c.hidden.end(), name), c.hidden.end())
            << "left beside the files: " << folder << "/" << name;
    if (c.err == Std::Closed) continue;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), *c.says ? 1 : 0) << run.err;
    EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
  }
}

// A pipe given as the video is opened once and written from its start: its reader gets the
// whole video, and nothing else is made.
TEST(OutputSafety, AVideoToAPipeReachesItsReaderWhole) {
  if (!kBuiltWithVideo) GTEST_SKIP() << "built without the video export (DRIFT_VIDEO)";
  const std::string d = TempDir("output-safety-pipe");
  ASSERT_EQ(mkfifo((d + "/v.mkv").c_str(), 0644), 0);
  PipeReader reader(d + "/v.mkv");
  const Outcome run = RunProgram(d,
                                 {"--headless", "--sound", "none", "--time", "12:00:00.00", "--keys",
                                  "300:01,400:81", "--video-size", "160x120", "--video", d + "/v.mkv"},
                                 Std::Kept, Std::Kept, RLIM_INFINITY);
  const std::string& got = reader.Stop();
  EXPECT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(run.err, "");
  ASSERT_GT(got.size(), 1000u);
  EXPECT_EQ(got.substr(0, 4), "\x1A\x45\xDF\xA3") << "a Matroska file from its first byte";
  EXPECT_TRUE(Hidden(d).empty());
  EXPECT_TRUE(fs::is_fifo(d + "/v.mkv"));
}

// The window's final screen waits for a key; SIGTERM ends it as it ends the run, with 143,
// and the replay is kept.
TEST(OutputSafety, TheWindowsFinalScreenAnswersSigtermAsTheRunDoes) {
  if (!kBuiltWithWindow) GTEST_SKIP() << "built without the window (DRIFT_WINDOW)";
  if (!Installed("Xvfb")) GTEST_SKIP() << "needs Xvfb";
  VirtualDisplay x;
  ASSERT_FALSE(x.Name().empty()) << "Xvfb did not start";
  const std::string d = TempDir("output-safety-final-screen");
  fs::create_symlink(std::string(DRIFT_BUILD_DIR) + "/song_3.mm", d + "/song_3.mm");
  Child drift = SpawnWindow(x, d,
                            {DRIFT_BINARY, "--sound", "none", "--time", "12:00:00.00", "--start-at",
                             "0:47.50", "--save-replay", "r.txt"},
                            d + "/log");
  // The screen's lines reach standard output just before the final screen is held.
  auto screenShown = [&] {
    std::istringstream log(ReadFile(d + "/log"));
    for (std::string line; std::getline(log, line);)
      if (!line.empty() && !line.starts_with("drift:")) return true;
    return false;
  };
  for (int i = 0; i < 1500 && !screenShown(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_TRUE(screenShown()) << ReadFile(d + "/log");
  ASSERT_EQ(kill(drift.Pid(), SIGTERM), 0);
  EXPECT_EQ(drift.Wait(std::chrono::seconds(30)), 143) << ReadFile(d + "/log");
  EXPECT_TRUE(LoadsAsReplay(d + "/r.txt"));
  EXPECT_TRUE(Hidden(d).empty());
}

}  // namespace
