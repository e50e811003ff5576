// SPDX-License-Identifier: MIT
// Faults lose nothing: a run ended by SIGTERM or SIGHUP completes its video, recording and
// replay as Ctrl+C does, headless and in the window; a disk that fills up leaves the file a
// video or a replay was to replace as it was, no half file beside it, and an exit code for
// the kind of failure (73 an output that cannot be made, 74 a write that fails in the run).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <thread>

#include "host/capture/PendingOutputs.h"
#include "tests/Support.h"

namespace {

using namespace testing_support;
namespace fs = std::filesystem;

void Write(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// Waits (up to a minute) until the recording's frame log has a few hundred rows (it reaches
// the disk in buffer-sized pieces).
void AwaitFrames(const std::string& rec) {
  for (int i = 0; i < 3000 && RecordedBytes(rec, "frames.tsv") < 8192; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

// The length ffprobe finds in a video, in seconds; -1 when it cannot read one.
double PlayingSeconds(const std::string& path) {
  std::string out;
  if (RunCommand("ffprobe -v error -show_entries format=duration -of csv=p=0 '" + path + "'", &out) != 0)
    return -1;
  return out.empty() ? -1 : std::stod(out);
}

// The time (seconds) of the last scan-out the recording holds.
double LastFrameSeconds(const std::string& dir) {
  const auto rows = ReadTsv(dir + "/frames.tsv");
  return rows.size() < 2 ? -1 : std::stod(rows.back()[1]) / 1e6;
}

// The files in a folder, by name.
std::set<std::string> Files(const std::string& dir) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
  return names;
}

TEST(Signals, TermAndHangUpEndAVideoThatPlaysToWhereItStopped) {
  if (!kBuiltWithVideo) GTEST_SKIP() << "built without the video export (DRIFT_VIDEO)";
  if (!Installed("ffprobe")) GTEST_SKIP() << "needs ffprobe";
  const struct {
    int signal;
    const char* ext;
    int code;
  } cases[] = {{SIGTERM, "mp4", 143}, {SIGHUP, "mkv", 129}, {SIGTERM, "mkv", 143}, {SIGHUP, "mp4", 129}};
  for (const auto& c : cases) {
    const std::string dir = TempDir(std::string("signal-video-") + strsignal(c.signal) + c.ext);
    const std::string video = dir + "/run." + c.ext;
    Child drift =
        Spawn(DRIFT_BUILD_DIR,
              {DRIFT_BINARY, "--sound", "default", "--time", "12:00:00.00", "--video", video, "--video-size",
               "320x240", "--save-replay", dir + "/r.txt", "--record", dir + "/rec"},
              {}, dir + "/log");
    AwaitFrames(dir + "/rec");
    ASSERT_EQ(kill(drift.Pid(), c.signal), 0);
    ASSERT_EQ(drift.Wait(std::chrono::seconds(60)), c.code) << c.ext << ": " << ReadFile(dir + "/log");
    const double stopped = LastFrameSeconds(dir + "/rec");
    ASSERT_GT(stopped, 1.0);
    EXPECT_LT(stopped, 40.0) << "ended by the signal, not at the end of the run";
    EXPECT_NEAR(PlayingSeconds(video), stopped, 0.1) << c.ext << ": plays to where it stopped";
    const auto events = ReadTsv(dir + "/rec/events.tsv");
    EXPECT_EQ(events.back()[2], "exit");
    EXPECT_EQ(events.back()[3], std::to_string(c.code));
    EXPECT_NE(ReadFile(dir + "/r.txt").find("time 12:00:00.00"), std::string::npos)
        << "the replay is written";
    EXPECT_NE(ReadFile(dir + "/log").find("interrupted at "), std::string::npos) << ReadFile(dir + "/log");
    EXPECT_EQ(Files(dir), (std::set<std::string>{"log", "r.txt", "rec", std::string("run.") + c.ext}))
        << "no temporary file is left";
  }
}

TEST(Signals, TermAndHangUpEndTheWindowAsCtrlCDoes) {
  if (!kBuiltWithWindow) GTEST_SKIP() << "built without the window (DRIFT_WINDOW)";
  if (!Installed("Xvfb") || !Installed("xdotool")) GTEST_SKIP() << "needs Xvfb and xdotool";
  VirtualDisplay x;
  ASSERT_FALSE(x.Name().empty()) << "Xvfb did not start";
  for (const auto& [signal, code] : {std::pair{SIGTERM, 143}, std::pair{SIGHUP, 129}}) {
    const std::string dir = TempDir(std::string("signal-window-") + strsignal(signal));
    fs::create_symlink(std::string(DRIFT_BUILD_DIR) + "/song_3.mm", dir + "/song_3.mm");
    Child drift = SpawnWindow(x, dir,
                              {DRIFT_BINARY, "--sound", "none", "--time", "12:00:00.00", "--save-replay",
                               "r.txt", "--record", "rec"},
                              dir + "/log");
    // The window keeps virtual time to the real clock: 3 s of the run come in 3 s.
    AwaitFrames(dir + "/rec");
    ASSERT_EQ(kill(drift.Pid(), signal), 0);
    ASSERT_EQ(drift.Wait(std::chrono::seconds(30)), code) << ReadFile(dir + "/log");
    const auto events = ReadTsv(dir + "/rec/events.tsv");
    EXPECT_EQ(events.back()[2], "exit");
    EXPECT_EQ(events.back()[3], std::to_string(code));
    EXPECT_LT(LastFrameSeconds(dir + "/rec"), 30.0);
    EXPECT_NE(ReadFile(dir + "/r.txt").find("sound none"), std::string::npos) << "the replay is written";
  }
}

// The X server goes away under the window, crashing or shut down: the run ends as at a
// hangup, with a code of its own, its recording and its replay completed and nothing left.
TEST(Signals, ALostDisplayEndsTheWindowAsAHangUpDoes) {
  if (!kBuiltWithWindow) GTEST_SKIP() << "built without the window (DRIFT_WINDOW)";
  if (!Installed("Xvfb")) GTEST_SKIP() << "needs Xvfb";
  for (const int signal : {SIGKILL, SIGTERM}) {
    VirtualDisplay x;
    ASSERT_FALSE(x.Name().empty()) << "Xvfb did not start";
    const std::string dir = TempDir(std::string("lost-display-") + strsignal(signal));
    fs::create_symlink(std::string(DRIFT_BUILD_DIR) + "/song_3.mm", dir + "/song_3.mm");
    Child drift = SpawnWindow(x, dir,
                              {DRIFT_BINARY, "--sound", "none", "--time", "12:00:00.00", "--save-replay",
                               "r.txt", "--record", "rec"},
                              dir + "/log");
    AwaitFrames(dir + "/rec");
    x.End(signal);
    ASSERT_EQ(drift.Wait(std::chrono::seconds(30)), 76) << ReadFile(dir + "/log");
    const std::string log = ReadFile(dir + "/log");
    EXPECT_NE(log.find("drift: the display went away"), std::string::npos) << log;
    EXPECT_EQ(log.find("drift: ", log.find("drift: ") + 1), std::string::npos) << "one line: " << log;
    EXPECT_EQ(log.find("X connection"), std::string::npos) << "not Xlib's own: " << log;
    const auto events = ReadTsv(dir + "/rec/events.tsv");
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back()[2], "exit");
    EXPECT_EQ(events.back()[3], "76");
    EXPECT_LT(LastFrameSeconds(dir + "/rec"), 30.0) << "it ends when the display goes";
    EXPECT_NE(ReadFile(dir + "/r.txt").find("sound none"), std::string::npos) << "the replay is written";
    EXPECT_EQ(Files(dir), (std::set<std::string>{"log", "log.supp", "r.txt", "rec", "song_3.mm"}))
        << "no temporary file is left";
  }
}

// On a terminal the progress line, written over in place, ends saying where the run was
// interrupted, not "100%".
TEST(Signals, TheProgressLineSaysWhereAnInterruptedVideoStopped) {
  if (!kBuiltWithVideo) GTEST_SKIP() << "built without the video export (DRIFT_VIDEO)";
  if (!Installed("script")) GTEST_SKIP() << "needs script(1)";
  const std::string dir = TempDir("signal-progress");
  // script(1) gives the program a terminal of its own and copies what it writes there.
  const std::string run = std::string("'") + DRIFT_BINARY + "' --sound none --time 12:00:00.00 --video " +
                          dir + "/p.mkv --record " + dir +
                          "/rec >/dev/null & p=\\$!; while [ \\$(stat -c %s " + dir +
                          "/.drift-staging.rec.*/recording/frames.tsv 2>/dev/null || echo 0) -lt 8192 ]; do "
                          "sleep 0.05; done; kill -TERM \\$p; "
                          "wait \\$p; echo exit \\$?";
  std::string shown;
  ASSERT_EQ(RunCommand(std::string("cd '") + DRIFT_BUILD_DIR + "' && script -qfec \"" + run + "\" /dev/null",
                       &shown),
            0);
  EXPECT_NE(shown.find("\rdrift: video "), std::string::npos) << shown;
  EXPECT_EQ(shown.find("100%"), std::string::npos) << shown;
  const std::regex last(
      "\rdrift: interrupted at 0:[0-9]{2}\\.[0-9]{2} of 0:48\\.44, the video holds that much\r?\n");
  EXPECT_TRUE(std::regex_search(shown, last)) << shown;
  EXPECT_NE(shown.find("exit 143"), std::string::npos) << shown;
}

// Written in a staging folder of its own and renamed into place: complete or not there, and
// nothing beside it either way; a link to a file is refused and stays as it was; a device is
// written in place.
TEST(PendingOutputs, AFileTakesItsNameOnlyWhenCompleteAndALinkIsNeitherFollowedNorReplaced) {
  const std::string dir = TempDir("pending-outputs");
  auto stage = [](host::PendingOutputs& outputs, const std::string& path, const std::string& text) {
    outputs.AddFile("--save-replay", path);
    std::string error;
    int code = 0;
    if (!outputs.Prepare(error, code)) return error;
    const int fd = outputs.Create(0);
    const bool ok = fd >= 0 && ::write(fd, text.data(), text.size()) == ssize_t(text.size());
    if (fd >= 0) ::close(fd);
    return ok ? std::string() : std::string("short write");
  };
  {  // complete: the new text under the name, nothing beside it, the usual permissions
    host::PendingOutputs outputs;
    ASSERT_EQ(stage(outputs, dir + "/new.txt", "new"), "");
    EXPECT_FALSE(fs::exists(dir + "/new.txt")) << "not under its name before it is complete";
    std::string error;
    ASSERT_TRUE(outputs.Commit(error)) << error;
    EXPECT_EQ(ReadFile(dir + "/new.txt"), "new");
    const mode_t mask = umask(0);
    umask(mask);
    EXPECT_EQ(fs::status(dir + "/new.txt").permissions(), fs::perms(0666 & ~mask));
  }
  {  // given up: the old file as it was
    Write(dir + "/old.txt", "old");
    host::PendingOutputs outputs;
    ASSERT_EQ(stage(outputs, dir + "/old.txt", "half"), "");
    outputs.Abandon();
    EXPECT_EQ(ReadFile(dir + "/old.txt"), "old");
  }
  {  // a link to a file, or one that names nothing: refused, the link and its file as they were
    Write(dir + "/target.txt", "old");
    fs::create_symlink("target.txt", dir + "/link.txt");
    fs::create_symlink("nowhere.txt", dir + "/dangling.txt");
    for (const char* link : {"/link.txt", "/dangling.txt"}) {
      host::PendingOutputs outputs;
      EXPECT_NE(stage(outputs, dir + link, "through the link").find("a symbolic link"), std::string::npos)
          << link;
      EXPECT_TRUE(fs::is_symlink(dir + link)) << link;
    }
    EXPECT_EQ(ReadFile(dir + "/target.txt"), "old");
    EXPECT_FALSE(fs::exists(dir + "/nowhere.txt"));
  }
  {  // a device: in place
    host::PendingOutputs outputs;
    ASSERT_EQ(stage(outputs, "/dev/null", "gone"), "");
    EXPECT_GE(outputs.Stream(0), 0);
    std::string error;
    EXPECT_TRUE(outputs.Commit(error)) << error;
  }
  {  // no folder: the reason
    host::PendingOutputs outputs;
    const std::string error = stage(outputs, dir + "/missing/x.txt", "x");
    EXPECT_NE(error.find("cannot write " + dir + "/missing/x.txt: No such file or directory"),
              std::string::npos)
        << error;
  }
  {  // the longest name the folder allows: its staging folder's name is cut short, not refused
    const std::string longest = std::string(255 - 4, 'n') + ".txt";
    host::PendingOutputs outputs;
    ASSERT_EQ(stage(outputs, dir + "/" + longest, "long"), "");
    std::string error;
    ASSERT_TRUE(outputs.Commit(error)) << error;
    EXPECT_EQ(ReadFile(dir + "/" + longest), "long");
    fs::remove(dir + "/" + longest);
  }
  EXPECT_EQ(Files(dir),
            (std::set<std::string>{"new.txt", "old.txt", "target.txt", "link.txt", "dangling.txt"}))
      << "no temporary file is left";
}

// A staging folder that a killed run left is removed by the next run with the same output;
// one that a live run holds is not, nor any folder it cannot prove to be one of ours, and of
// a killed run's folder only what a run puts there goes.
TEST(PendingOutputs, TheNextRunRemovesWhatAKilledRunLeftButNothingItCannotProveIsOurs) {
  const std::string dir = TempDir("pending-stale");
  const std::string prefix = dir + "/" + host::StagingPrefix("r.txt", 255);
  auto folder = [&](const std::string& suffix, const std::string& marker) {
    fs::create_directory(prefix + suffix);
    fs::permissions(prefix + suffix, fs::perms::owner_all);
    if (!marker.empty()) Write(prefix + suffix + "/" + host::kStagingMarker, marker);
    return prefix + suffix;
  };
  const std::string ours = host::StagingMarkerText();
  Write(folder("Stale1", ours) + "/output", "left by a killed run");
  const std::string rec = folder("Stale2", ours) + "/recording";
  fs::create_directory(rec);
  Write(rec + "/frames.tsv", "an old recording's");
  Write(rec + "/frame-000001.png", "an old recording's");
  Write(rec + "/notes.txt", "the user's, left in an old recording");  // it stays, and so does the folder
  const int live = ::open(folder("Live22", ours).c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(live, 0);
  ASSERT_EQ(flock(live, LOCK_EX), 0);
  Write(folder("Users3", "") + "/notes", "mine, private, plain files, unlocked: no marker");
  Write(folder("Forge4", "drift: the staging folder of a run of user 4242\n") + "/output", "another's");
  Write(folder("Forge5", ours + "and more") + "/output", "not what we write");
  fs::create_directory(prefix + "Users6");  // the user's own, with the usual permissions
  Write(prefix + "Users6/" + host::kStagingMarker, ours);
  {
    host::PendingOutputs outputs;
    outputs.AddFile("--save-replay", dir + "/r.txt");
    std::string error;
    int code = 0;
    ASSERT_TRUE(outputs.Prepare(error, code)) << error;
  }
  ::close(live);
  const std::string start = host::StagingPrefix("r.txt", 255);
  EXPECT_EQ(Files(dir), (std::set<std::string>{start + "Stale2", start + "Live22", start + "Users3",
                                               start + "Forge4", start + "Forge5", start + "Users6"}));
  EXPECT_EQ(Files(rec), (std::set<std::string>{"notes.txt"}));
  for (const char* kept : {"Users3/notes", "Forge4/output", "Forge5/output"})
    EXPECT_TRUE(fs::exists(prefix + kept)) << kept;
}

// A tmpfs of its own, unmounted when it goes; Error() says why there is none.
class SmallDisk {
 public:
  SmallDisk(const std::string& dir, const char* size) : dir_(dir) {
    const std::string options = std::string("size=") + size;
    if (mount("tmpfs", dir.c_str(), "tmpfs", 0, options.c_str()) != 0) error_ = std::strerror(errno);
  }
  ~SmallDisk() {
    if (error_.empty()) umount(dir_.c_str());
  }
  const std::string& Error() const { return error_; }
  // Takes all the room but `leave` bytes.
  void Fill(uintmax_t leave) {
    const fs::space_info space = fs::space(dir_);
    Write(dir_ + "/filler", std::string(space.available > leave ? space.available - leave : 0, 'f'));
  }

 private:
  std::string dir_, error_;
};

TEST(FullDisk, AVideoOrReplayThatFailsLeavesTheOldFileAndNoOtherWithTheExitCodeOfItsKind) {
  const std::string old = "the old file, which must survive\n";
  const struct {
    const char* what;
    std::string args;  // FILE is the old file
    uintmax_t leave;   // room left on the disk at the start
    int code;
    const char* says;
  } cases[] = {
      // 1440x1080 outgrows 2 MB within seconds of the run.
      {"video filled mid-run", "--video FILE --keys 3000:01,3100:81", 1'000'000, 74,
       "No space left on device"},
      {"video on a full disk", "--video FILE", 0, 73, "No space left on device"},
      {"replay without room", "--save-replay FILE --keys 3000:01,3100:81", 0, 73, "No space left on device"},
  };
  for (const auto& c : cases) {
    if (!kBuiltWithVideo && c.args.find("--video") == 0) continue;  // built without the video export
    const std::string dir = TempDir("full-disk-" + std::to_string(&c - cases));
    SmallDisk disk(dir, "2m");
    if (!disk.Error().empty()) GTEST_SKIP() << "cannot mount a small tmpfs here: " << disk.Error();
    const std::string file = dir + (c.args.find("--video") == 0 ? "/run.mp4" : "/r.txt");
    Write(file, old);
    disk.Fill(c.leave);
    std::string args = c.args;
    args.replace(args.find("FILE"), 4, file);
    std::string err;
    EXPECT_EQ(RunDrift("--headless --sound none --time 12:00:00.00 " + args + " 2>&1 >/dev/null", &err),
              c.code)
        << c.what;
    EXPECT_NE(err.find(c.says), std::string::npos) << c.what << ": " << err;
    EXPECT_EQ(ReadFile(file), old) << c.what << ": the old file is untouched";
    EXPECT_EQ(Files(dir), (std::set<std::string>{"filler", fs::path(file).filename().string()}))
        << c.what << ": no other file is left";
  }
}

TEST(FullDisk, ARecordingThatCannotBeWrittenSaysWhyWithExit74) {
  const std::string dir = TempDir("full-disk-recording");
  SmallDisk disk(dir, "1m");
  if (!disk.Error().empty()) GTEST_SKIP() << "cannot mount a small tmpfs here: " << disk.Error();
  disk.Fill(64 * 1024);  // the sound alone takes 176 KB a second
  std::string err;
  EXPECT_EQ(RunDrift("--headless --sound none --time 12:00:00.00 --keys 3000:01,3100:81 --record " + dir +
                         "/rec 2>&1 >/dev/null",
                     &err),
            74);
  EXPECT_NE(err.find("cannot write " + dir + "/rec/"), std::string::npos) << err;
  EXPECT_NE(err.find(": No space left on device"), std::string::npos) << err;
}

}  // namespace
