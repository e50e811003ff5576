// SPDX-License-Identifier: MIT
// A run never harms a file it did not make: whatever its surroundings (closed standard
// descriptors, a reader that has gone, a limit on file sizes, links planted in a shared
// folder, another user swapping names in a folder the run writes, pipes, long names, what
// killed runs left, the user's own look-alike folders, memory that runs out, a kill during
// the commit), the files it was to replace are either replaced by complete ones or left byte
// for byte as they were, nothing is left beside them, and the exit code and one line say
// what happened.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <set>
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
                   rlim_t fileBytes, const std::string& waitFor = "", rlim_t memoryBytes = RLIM_INFINITY) {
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
    if (memoryBytes != RLIM_INFINITY) {
      const rlimit limit{memoryBytes, memoryBytes};
      setrlimit(RLIMIT_AS, &limit);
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
  // A run that has not ended in 100 s hangs: it is killed and the case fails on its code.
  int status = 0;
  bool hung = true;
  for (int i = 0; i < 5000; ++i, std::this_thread::sleep_for(std::chrono::milliseconds(20)))
    if (waitpid(pid, &status, WNOHANG) == pid) {
      hung = false;
      break;
    }
  if (hung) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  }
  Outcome result;
  result.code = hung ? -1 : WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  result.err = ReadFile(errLog) + (hung ? "(the run did not end in 100 s)" : "");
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

// Every name in a folder (none when it is not there).
std::set<std::string> Files(const std::string& dir) {
  std::set<std::string> names;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec)) names.insert(e.path().filename().string());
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
      {"a folder of the user's named like the replay's staging folder once was",
       "--save-replay D/notes.txt",
       0,
       false,
       "",
       [](const std::string& d) {
         Write(d + "/notes.txt", kOldReplay);
         fs::create_directory(d + "/.notes.txt.backup");
         fs::permissions(d + "/.notes.txt.backup", fs::perms::owner_all);
         Write(d + "/.notes.txt.backup/notes-2023.txt", "x\n");
         fs::create_directory(d + "/.demo.mkv.take02");  // a recording of the user's
         fs::permissions(d + "/.demo.mkv.take02", fs::perms::owner_all);
         Write(d + "/.demo.mkv.take02/frames.tsv", "the user's take\n");
         // And one with the staging folders' own prefix, private, unlocked, but not marked.
         const std::string unmarked = d + "/" + host::StagingPrefix("notes.txt", 255) + "Mine42";
         fs::create_directory(unmarked);
         fs::permissions(unmarked, fs::perms::owner_all);
         Write(unmarked + "/output", "the user's\n");
       },
       Std::Kept,
       Std::Kept,
       RLIM_INFINITY,
       "",
       false,
       {".notes.txt.backup", ".demo.mkv.take02", ".drift-staging.notes.txt.Mine42"},
       "notes.txt",
       [](const std::string& d) {
         EXPECT_EQ(ReadFile(d + "/.notes.txt.backup/notes-2023.txt"), "x\n");
         EXPECT_EQ(ReadFile(d + "/.demo.mkv.take02/frames.tsv"), "the user's take\n");
         EXPECT_EQ(ReadFile(d + "/.drift-staging.notes.txt.Mine42/output"), "the user's\n");
       }},
      {"a recording over an earlier one with other frames and a file of the user's",
       "--record D/rec --png 5 --save-replay D/r.txt",
       0,
       false,
       "",
       [](const std::string& d) {
         Write(d + "/rec/frame-000999.png", "an earlier run's frame");
         Write(d + "/rec/notes.txt", "the user's");
       },
       Std::Kept,
       Std::Kept,
       RLIM_INFINITY,
       "",
       false,
       {},
       "r.txt",
       [](const std::string& d) {
         EXPECT_FALSE(fs::exists(d + "/rec/frame-000999.png")) << "no frame of an earlier run stays";
         EXPECT_TRUE(fs::exists(d + "/rec/frame-000005.png"));
         EXPECT_EQ(ReadFile(d + "/rec/notes.txt"), "the user's");
       }},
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
         // Runs killed as they made their staging folders: before the marker, and as it was
         // being written; and one such beginning beside a file of the user's, which stays.
         const std::string early = d + "/" + host::StagingPrefix("r.txt", 255) + "Early";
         for (const char* which : {"1", "2", "3"}) {
           fs::create_directory(early + which);
           fs::permissions(early + which, fs::perms::owner_all);
         }
         Write(early + "2/.drift-staging", host::StagingMarkerText().substr(0, 10));
         Write(early + "3/.drift-staging", host::StagingMarkerText().substr(0, 10));
         Write(early + "3/output", "the user's\n");
       },
       Std::Kept,
       Std::Kept,
       RLIM_INFINITY,
       "",
       false,
       {".drift-staging.r.txt.Live22", ".drift-staging.r.txt.Early3"},
       "r.txt",
       [](const std::string& d) {
         EXPECT_EQ(ReadFile(d + "/.drift-staging.r.txt.Early3/output"), "the user's\n");
       }},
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

// A second real user of the machine, made when the test runs as root (as CI does); why there
// is none otherwise.
struct OtherUser {
  uid_t uid = 0;
  gid_t gid = 0;
  std::string missing;  // why there is none
};

OtherUser SecondUser() {
  OtherUser user;
  if (geteuid() != 0) {
    user.missing = "needs root, to make a second user and run as both";
    return user;
  }
  constexpr char kName[] = "drift-other";
  if (!getpwnam(kName) &&
      std::system(
          "useradd --system --no-create-home --shell /usr/sbin/nologin drift-other >/dev/null 2>&1") != 0) {
    user.missing = "useradd could not make a second user";
    return user;
  }
  const passwd* pw = getpwnam(kName);
  if (!pw) {
    user.missing = "no second user";
    return user;
  }
  user.uid = pw->pw_uid;
  user.gid = pw->pw_gid;
  return user;
}

// The attacker: drift_attacker (copied to program) as the other user, watching a folder;
// stopped when it goes.
class Attacker {
 public:
  Attacker(const OtherUser& user, const std::string& program, const std::string& folder,
           const std::string& victim) {
    int ready[2];
    if (pipe(ready) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(ready[1], 1);
      close(ready[0]);
      close(ready[1]);
      if (setgroups(0, nullptr) != 0 || setgid(user.gid) != 0 || setuid(user.uid) != 0) _exit(126);
      execl(program.c_str(), program.c_str(), folder.c_str(), victim.c_str(), nullptr);
      _exit(127);
    }
    close(ready[1]);
    char said[6] = {};
    ready_ = read(ready[0], said, 5) == 5 && std::string(said) == "ready";
    close(ready[0]);
    int status = 0;
    if (!ready_ && waitpid(pid_, &status, 0) == pid_) {
      cannotRun_ = WIFEXITED(status) && WEXITSTATUS(status) >= 126;
      pid_ = -1;
    }
  }
  ~Attacker() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  bool Ready() const { return ready_; }
  bool CannotRun() const { return cannotRun_; }  // the other user may not run it here

 private:
  pid_t pid_ = -1;
  bool ready_ = false, cannotRun_ = false;
};

// Everything under dir, followed by nothing: each entry's kind, owner and bytes.
std::map<std::string, std::string> Exact(const std::string& dir) {
  std::map<std::string, std::string> entries;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    struct stat st {};
    lstat(e.path().c_str(), &st);
    std::string what = std::to_string(st.st_mode) + " " + std::to_string(st.st_uid) + " ";
    if (S_ISLNK(st.st_mode)) what += "-> " + fs::read_symlink(e.path()).string();
    else if (S_ISREG(st.st_mode)) what += ReadFile(e.path().string());
    entries[e.path().string()] = what;
  }
  return entries;
}

// Another user who can write a folder the run writes in (their own, made with mode 777 in a
// sticky shared folder), and who swaps every name that appears there for a link to the
// victim's private folder at once, reaches none of the victim's files: the canaries stay byte
// for byte in place, and the run completes or fails with its code. So do the other user's
// links planted in the shared folder on the way to an output, or as the recording's folder.
TEST(OutputSafety, AnotherUserWhoSwapsEveryNewNameForALinkReachesNoneOfTheVictimsFiles) {
  const OtherUser other = SecondUser();
  if (!other.missing.empty()) GTEST_SKIP() << other.missing;
  char pattern[] = "/tmp/drift-attack-XXXXXX";  // a place the other user can reach
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string base = pattern, attackerProgram = base + "/drift_attacker";
  chmod(base.c_str(), 0755);
  fs::copy_file(DRIFT_ATTACKER, attackerProgram);  // where the other user can run it
  chmod(attackerProgram.c_str(), 0755);
  const struct {
    const char* what;
    std::string args;        // A: the other user's folder, S: the shared sticky folder, V: the victim's
    std::vector<int> codes;  // how the run may end
    std::function<void(const std::string& s, const OtherUser&)> plant = nullptr;
    rlim_t fileBytes = RLIM_INFINITY;
  } cases[] = {
      // Where the other user renames the staging folder away before it is open, it is made
      // again, a few times, and then the run fails.
      {"the replay into the other user's folder", "--save-replay A/run.txt", {0, 73}},
      {"a new recording there", "--record A/rec --png 3300,3301", {0, 73}},
      {"a recording over one there",
       "--record A/rec --save-replay A/run.txt",
       {0, 73},
       [](const std::string& s, const OtherUser& u) {
         fs::create_directory(s + "/att/rec");
         Write(s + "/att/rec/frames.tsv", "the other user's");
         ASSERT_EQ(chown((s + "/att/rec").c_str(), u.uid, u.gid), 0);
       }},
      {"the other user's folder as the recording", "--record A", {0}},
      {"given up at a limit on file sizes",
       "--save-replay A/run.txt --record A/rec",
       {73, 74},
       nullptr,
       32 * 1024},
      {"the recording's folder is the other user's link",
       "--record S/rec",
       {73},
       [](const std::string& s, const OtherUser& u) {
         fs::create_symlink(s + "/../victim", s + "/rec");
         ASSERT_EQ(lchown((s + "/rec").c_str(), u.uid, u.gid), 0);
       }},
      {"the way to the replay is the other user's link",
       "--save-replay S/link/a.txt",
       {73},
       [](const std::string& s, const OtherUser& u) {
         fs::create_symlink(s + "/../victim", s + "/link");
         ASSERT_EQ(lchown((s + "/link").c_str(), u.uid, u.gid), 0);
       }},
      {"the replay is the other user's link to a file",
       "--save-replay S/r.txt",
       {73},
       [](const std::string& s, const OtherUser& u) {
         fs::create_symlink(s + "/../victim/a.txt", s + "/r.txt");
         ASSERT_EQ(lchown((s + "/r.txt").c_str(), u.uid, u.gid), 0);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string d = base + "/" + std::to_string(&c - cases), shared = d + "/shared",
                      att = shared + "/att", victim = d + "/victim";
    fs::create_directories(victim + "/sub");
    chmod(victim.c_str(), 0700);
    Write(victim + "/a.txt", "the victim's first secret\n");
    Write(victim + "/b.txt", "the victim's second secret\n");
    Write(victim + "/sub/c.txt", "the victim's third secret\n");
    fs::create_directory(shared);
    chmod(d.c_str(), 0755);
    chmod(shared.c_str(), 01777);
    fs::create_directory(att);
    chmod(att.c_str(), 0777);
    ASSERT_EQ(chown(att.c_str(), other.uid, other.gid), 0);
    if (c.plant) c.plant(shared, other);
    const auto canaries = Exact(victim);
    // Each word of the case's arguments, with A and S standing for the folders they name (word
    // by word, so that a folder's own name can never be read as one of them again).
    const std::string args = "--headless --sound none --time 12:00:00.00 --start-at 0:47.00 " + c.args;
    std::vector<std::string> argv;
    for (size_t at = 0; at < args.size();) {
      const size_t space = std::min(args.find(' ', at), args.size());
      std::string word = args.substr(at, space - at);
      if (word == "A") word = att;
      else if (word.starts_with("A/")) word = att + word.substr(1);
      else if (word.starts_with("S/")) word = shared + word.substr(1);
      argv.push_back(word);
      at = space + 1;
    }
    Outcome run;
    {
      Attacker attacker(other, attackerProgram, att, victim);
      if (attacker.CannotRun()) {
        fs::remove_all(base);
        GTEST_SKIP() << "the second user cannot run a program from /tmp here";
      }
      ASSERT_TRUE(attacker.Ready());
      run = RunProgram(d, argv, Std::Kept, Std::Kept, c.fileBytes);
    }
    EXPECT_NE(std::find(c.codes.begin(), c.codes.end(), run.code), c.codes.end())
        << run.code << ": " << run.err;
    EXPECT_EQ(Exact(victim), canaries) << "the victim's files, in place and byte for byte";
  }
  fs::remove_all(base);
}

// A run killed with SIGKILL at any moment, many of them during its commit (just after its
// first rename into the folder), leaves each output old or new, never a mix of the two runs:
// the recording the old one whole (its frames, its files) or the new one whole, the replay
// old or complete, and a new replay only beside a new recording, which is put in place
// first. The user's file in the recording's folder is never lost, and the next run leaves
// nothing of the killed one.
TEST(OutputSafety, ARunKilledDuringItsCommitLeavesEachOutputOldOrNewNeverMixed) {
  const std::string d = TempDir("output-safety-killed-commit");
  const std::vector<std::string> args = {DRIFT_BINARY,  "--headless", "--sound",       "none",      "--time",
                                         "12:00:00.00", "--start-at", "0:46.00",       "--png",     "all",
                                         "--record",    d + "/rec",   "--save-replay", d + "/r.txt"};
  const std::set<std::string> oldFiles = {"frames.tsv",       "events.tsv",       "audio.wav",
                                          "frame-000000.png", "frame-000001.png", "frame-000002.png",
                                          "notes.txt"};
  auto reset = [&] {
    for (const auto& e : fs::directory_iterator(d)) fs::remove_all(e.path());
    fs::create_directory(d + "/rec");
    for (const std::string& name : oldFiles) Write(d + "/rec/" + name, "old " + name);
    Write(d + "/rec/notes.txt", "the user's");
    Write(d + "/r.txt", kOldReplay);
  };
  // Where the user's file is: in the recording, or kept in a staging folder the run left.
  auto notesKept = [&] {
    if (ReadFile(d + "/rec/notes.txt") == "the user's") return true;
    for (const std::string& name : Hidden(d))
      if (ReadFile(d + "/" + name + "/recording/notes.txt") == "the user's") return true;
    return false;
  };
  std::mt19937 random(20250105);
  int oldRecordings = 0, newRecordings = 0, inCommit = 0;
  for (int run = 0; run < 50; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    reset();
    const int watch = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    for (const std::string& folder : {d, d + "/rec"})  // a rename into either is the commit's
      ASSERT_GE(inotify_add_watch(watch, folder.c_str(), IN_MOVED_TO | IN_MOVED_FROM), 0);
    Child drift = Spawn(DRIFT_BUILD_DIR, args, {});
    if (run % 5 == 0) {  // anywhere in the run
      std::this_thread::sleep_for(std::chrono::microseconds(random() % 120'000));
    } else {  // within a few milliseconds of the commit's first rename
      pollfd p{watch, POLLIN, 0};
      if (poll(&p, 1, 10'000) == 1) ++inCommit;
      const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(random() % 3000);
      while (std::chrono::steady_clock::now() < until) {}
    }
    kill(drift.Pid(), SIGKILL);
    drift.Wait(std::chrono::seconds(30));
    close(watch);
    const std::set<std::string> files = Files(d + "/rec");
    const bool oldRecording = files == oldFiles && ReadFile(d + "/rec/frames.tsv") == "old frames.tsv" &&
                              ReadFile(d + "/rec/frame-000002.png") == "old frame-000002.png";
    bool newRecording = ReadFile(d + "/rec/frames.tsv").starts_with("frame\t") && files.size() > 10;
    for (const std::string& name : files)
      if (ReadFile(d + "/rec/" + name).starts_with("old ") ||
          (name.starts_with("frame-00000") && name < "frame-000003"))
        newRecording = false;
    EXPECT_TRUE(oldRecording || newRecording) << "a mixed recording: " << files.size() << " files";
    const bool oldReplay = ReadFile(d + "/r.txt") == kOldReplay;
    EXPECT_TRUE(oldReplay || LoadsAsReplay(d + "/r.txt")) << ReadFile(d + "/r.txt");
    if (!oldReplay) { EXPECT_TRUE(newRecording) << "a new replay beside an old recording"; }
    EXPECT_TRUE(notesKept()) << "the user's file in the recording's folder";
    oldRecordings += oldRecording;
    newRecordings += newRecording;
    // The next run removes what the killed one left and gives the user's file back.
    if (run % 10 == 9) {
      EXPECT_EQ(RunProgram(d, {args.begin() + 1, args.end()}, Std::Kept, Std::Kept, RLIM_INFINITY).code, 0);
      std::string left;
      for (const std::string& name : Hidden(d)) {
        left += " " + name + " (";
        if (fs::is_directory(d + "/" + name))
          for (const auto& e : fs::recursive_directory_iterator(d + "/" + name))
            left += " " + e.path().lexically_relative(d + "/" + name).string();
        left += " )";
      }
      EXPECT_EQ(left, "") << "left by the killed run";
      EXPECT_EQ(ReadFile(d + "/rec/notes.txt"), "the user's");
    }
  }
  std::printf("killed: %d left the old recording, %d the new one; %d within the commit\n", oldRecordings,
              newRecordings, inCommit);
}

// When one output cannot be put in place after another was (the replay's name is a mount
// point, which no rename replaces), the one put in place first is given its old files back:
// every output stays old, and the one line says why.
TEST(OutputSafety, AnOutputThatCannotBePutInPlaceTakesBackThoseAlreadyPut) {
  const std::string d = TempDir("output-safety-take-back");
  Write(d + "/r.txt", kOldReplay);
  Write(d + "/over.txt", "mounted over the replay's name\n");
  fs::create_directory(d + "/rec");
  for (const char* name : {"frames.tsv", "events.tsv", "audio.wav"}) Write(d + "/rec/" + name, name);
  if (mount((d + "/over.txt").c_str(), (d + "/r.txt").c_str(), nullptr, MS_BIND, nullptr) != 0)
    GTEST_SKIP() << "cannot bind-mount here: " << std::strerror(errno);
  const auto before = Contents(d);
  const Outcome run = RunProgram(d,
                                 {"--headless", "--sound", "none", "--time", "12:00:00.00", "--start-at",
                                  "0:48.00", "--record", d + "/rec", "--save-replay", d + "/r.txt"},
                                 Std::Kept, Std::Kept, RLIM_INFINITY);
  const auto after = Contents(d);
  umount((d + "/r.txt").c_str());
  EXPECT_EQ(run.code, 74);
  EXPECT_EQ(run.err, "drift: cannot write " + d + "/r.txt: Device or resource busy\n");
  EXPECT_EQ(after, before) << "the recording put back as it was";
  EXPECT_TRUE(Hidden(d).empty() && Hidden(d + "/rec").empty());
}

// Memory that runs out wherever it does (a limit on the address space at several sizes)
// ends the run with 71 and one line, its outputs given up: the old files as they were and no
// staging folder left.
TEST(OutputSafety, MemoryRunningOutAnywhereEndsTheRunWith71AndLeavesNothing) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer reserves more address space than any limit leaves";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
  GTEST_SKIP() << "the address sanitizer reserves more address space than any limit leaves";
#endif
#endif
  const std::string d = TempDir("output-safety-memory");
  // Up from a limit too small to load the program, 1 MB at a time, until the run completes:
  // each run before fails where the memory ran out (at the start, in the machine, in the
  // recording) and the last completes.
  int outOfMemory = 0;
  bool completed = false;
  for (rlim_t kilobytes = 16'000; kilobytes < 400'000 && !completed; kilobytes += 1'000) {
    SCOPED_TRACE(std::to_string(kilobytes) + " KB");
    for (const auto& e : fs::directory_iterator(d)) fs::remove_all(e.path());
    Write(d + "/r.txt", kOldReplay);
    fs::create_directory(d + "/rec");
    Write(d + "/rec/frames.tsv", "old");
    const auto before = Contents(d);
    const Outcome run =
        RunProgram(d,
                   {"--headless", "--sound", "none", "--time", "12:00:00.00", "--start-at", "0:47.00",
                    "--png", "all", "--record", d + "/rec", "--save-replay", d + "/r.txt"},
                   Std::Kept, Std::Kept, RLIM_INFINITY, "", kilobytes * 1024);
    EXPECT_TRUE(Hidden(d).empty() && Hidden(d + "/rec").empty()) << "a staging folder left";
    if (run.code == 127 && run.err.find("error while loading shared libraries") != std::string::npos) {
      EXPECT_EQ(outOfMemory, 0) << "the program loaded at a smaller size";
      EXPECT_EQ(Contents(d), before);
    } else if (run.code == 71) {
      ++outOfMemory;
      EXPECT_EQ(run.err, "drift: out of memory\n");
      EXPECT_EQ(Contents(d), before);
    } else {
      EXPECT_EQ(run.code, 0) << run.err;
      EXPECT_TRUE(LoadsAsReplay(d + "/r.txt"));
      completed = true;
    }
  }
  EXPECT_TRUE(completed);
  EXPECT_GE(outOfMemory, 3) << "the memory ran out at three sizes at least";
}

// Any path the folders allow is written, however long: a replay of 3,873 bytes (18 folders of
// 200 characters and a name of 255), whose staging folder's name would pass PATH_MAX, and a
// recording deeper still; every step goes through the folder above it, held open.
TEST(OutputSafety, ATargetPastPathMaxIsWrittenThroughTheFolderItGoesIn) {
  const std::string d = TempDir("output-safety-long-path");
  std::string way;
  int folder = open(d.c_str(), O_RDONLY | O_DIRECTORY);
  for (int i = 0; i < 18; ++i) {
    const std::string name = std::string(199, 'f') + char('a' + i);
    ASSERT_EQ(mkdirat(folder, name.c_str(), 0755), 0);
    const int next = openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY);
    close(folder);
    folder = next;
    way += name + "/";
  }
  const std::string name = std::string(251, 'n') + ".txt", target = way + name;
  ASSERT_EQ(target.size(), 3873u);
  // The recording three folders deeper, made by the run: its whole name passes PATH_MAX.
  const std::string deeper =
      std::string(200, 'g') + "/" + std::string(200, 'h') + "/" + std::string(200, 'i');
  const std::string rec = d + "/" + way + deeper + "/rec";
  ASSERT_GT(rec.size(), size_t(PATH_MAX));
  const Outcome run = RunProgram(d,
                                 {"--headless", "--sound", "none", "--time", "12:00:00.00", "--start-at",
                                  "0:48.00", "--save-replay", d + "/" + target, "--record", rec},
                                 Std::Kept, Std::Kept, RLIM_INFINITY);
  EXPECT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(run.err, "");
  const std::string there = "/proc/self/fd/" + std::to_string(folder);
  EXPECT_TRUE(LoadsAsReplay(there + "/" + name));
  EXPECT_TRUE(ReadFile(there + "/" + deeper + "/rec/frames.tsv").starts_with("frame\t"));
  EXPECT_EQ(Files(there), (std::set<std::string>{name, std::string(200, 'g')}));
  close(folder);
  fs::remove_all(d);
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
