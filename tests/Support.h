// SPDX-License-Identifier: MIT
// Shared test rigs: a host that keeps what the machine produced, a fresh virtual PC with
// the demo's state prepared as the main sequence leaves it before the scenes, and runs of
// the real binary with their recordings read back.
#pragma once
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "pc/Machine.h"
#include "state/Demo.h"

namespace testing_support {

struct EventLine {
  pc::Time t;
  uint32_t frame;
  std::string event, detail;
};

// Keeps the event log and the last scan-out (or every one, when asked).
class TestHost : public pc::Host {
 public:
  void Frame(const pc::ScanOut& f) override;
  void Audio(const int16_t* stereo, size_t frames) override;
  void Event(pc::Time t, uint32_t frame, std::string_view event, std::string_view detail) override;
  void Sync(pc::Machine&) override {}
  bool Interactive() const override { return interactive; }

  bool interactive = false;  // a window's host, whose user may still press keys
  bool keepFrames = false;
  std::vector<pc::ScanOut> frames;  // every scan-out when keepFrames, else only the last
  std::vector<EventLine> events;
  uint64_t audioFrames = 0;
  std::vector<int16_t> audio;  // kept when keepAudio
  bool keepAudio = false;
};

// A fresh machine and demo state. Prepare() does what the main sequence does before the
// scenes: the start-up check (flat real mode, XMS entry), buffers 1 to 11 in their order,
// mode 13h with a black DAC, the flat register's base at 0 again.
struct Rig {
  explicit Rig(pc::Config config = {});
  void Prepare();
  // Posts set-1 bytes at a virtual time in milliseconds.
  void Key(double ms, std::vector<uint8_t> bytes);
  TestHost host;
  std::unique_ptr<pc::Machine> machine;
  std::unique_ptr<demo::Demo> d;
};

// Runs a shell command and returns its exit code; its standard output goes to *out when given.
int RunCommand(const std::string& command, std::string* out = nullptr);

// Whether this build has the window (DRIFT_WINDOW) and the video export (DRIFT_VIDEO); the
// tests that need one skip without it.
#ifdef DRIFT_HAVE_WINDOW
constexpr bool kBuiltWithWindow = true;
#else
constexpr bool kBuiltWithWindow = false;
#endif
#ifdef DRIFT_HAVE_VIDEO
constexpr bool kBuiltWithVideo = true;
#else
constexpr bool kBuiltWithVideo = false;
#endif

// Runs build/drift with arguments and returns its exit code; standard output goes to *out
// when given. It runs in the build directory (where song_3.mm lies) unless dir is given,
// and runs another copy of the program when binary is given.
int RunDrift(const std::string& args, std::string* out = nullptr, const std::string& dir = "",
             const std::string& binary = DRIFT_BINARY);

// A copy of the program alone in a fresh directory, away from the song beside the original.
std::string LoneProgram(const std::string& name);

// A fresh, empty directory under the build directory for one test's recording.
std::string TempDir(const std::string& name);

// The bytes a file of the recording in dir holds so far: until the run ends it is written
// in the recording's staging folder beside dir (.drift-staging.NAME.XXXXXX/recording), then
// under its name.
uintmax_t RecordedBytes(const std::string& dir, const std::string& name);

// Rows of a tab-separated file, header first.
std::vector<std::vector<std::string>> ReadTsv(const std::string& path);

// The big-endian 32-bit number at a byte offset (as in a PNG's chunks).
uint32_t Be32(const std::string& s, size_t at);

// Every file's bytes.
std::string ReadFile(const std::string& path);

// Whether a program is on the search path.
bool Installed(const char* program);

// A process of our own, ended by its id when it goes.
class Child {
 public:
  Child() = default;
  explicit Child(pid_t pid) : pid_(pid) {}
  Child(Child&& other) noexcept : pid_(other.pid_) { other.pid_ = -1; }
  Child& operator=(Child&& other) noexcept {  // the other goes with what this held
    std::swap(pid_, other.pid_);
    return *this;
  }
  ~Child();
  pid_t Pid() const { return pid_; }
  // The exit code (-1 after a signal), or -1 if it has not ended within the time.
  int Wait(std::chrono::milliseconds limit);

 private:
  pid_t pid_ = -1;
};

// Runs a program in dir with these extra environment settings, its output into the log.
Child Spawn(const std::string& dir, const std::vector<std::string>& args, const std::vector<std::string>& env,
            const std::string& log = "/dev/null");

// An X display of our own for the window's tests: Xvfb, 1024 x 768 (or the size given) in 24
// bits, on a free display number. Name() is empty when it could not be started.
class VirtualDisplay {
 public:
  explicit VirtualDisplay(int width = 1024, int height = 768);
  const std::string& Name() const { return name_; }
  // Ends the server with that signal (SIGKILL: a crash; SIGTERM: a shutdown) and waits for it.
  void End(int signal);

 private:
  Child xvfb_;
  std::string name_;
};

// The program in a window on that display with its sound to nowhere, run in dir with its
// output into the log. Under the leak checker: the desktop bus library SDL opens keeps a
// buffer to the end, which is not ours (and is not listed at the end: standard error holds
// the program's own lines only).
Child SpawnWindow(const VirtualDisplay& x, const std::string& dir, const std::vector<std::string>& args,
                  const std::string& log, const std::vector<std::string>& env = {});

// A command with the display, given a minute unless it says its own timeout.
std::string With(const VirtualDisplay& x, const std::string& command);

// The id of the program's window on the display once it is there (in 10 s at most); empty
// when none comes.
std::string DriftWindow(const VirtualDisplay& x);

// The window's title says the frame it is paused at; -1 until it does (in 10 s at most),
// or until it says another than `other`.
long PausedFrame(const VirtualDisplay& x, const std::string& window, long other = -2);

}  // namespace testing_support
