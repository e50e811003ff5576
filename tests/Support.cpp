// SPDX-License-Identifier: MIT
#include "tests/Support.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include "control/MainSequence.h"
#include "control/SystemCheck.h"
#include "xmem/Flat.h"

namespace testing_support {

void TestHost::Frame(const pc::ScanOut& f) {
  if (!keepFrames) frames.clear();
  frames.push_back(f);
}

void TestHost::Audio(const int16_t* stereo, size_t n) {
  // n counts stereo frames of two samples: 512 frames append 1024 values, while audioFrames grows
  // by 512 whether or not the samples are kept.
  if (keepAudio) audio.insert(audio.end(), stereo, stereo + 2 * n);
  audioFrames += n;
}

void TestHost::Event(pc::Time t, uint32_t frame, std::string_view event, std::string_view detail) {
  events.push_back({t, frame, std::string(event), std::string(detail)});
}

Rig::Rig(pc::Config config) {
  if (config.directory == ".") config.directory = DRIFT_BUILD_DIR;
  // The rig declares host, then machine, then d. Destruction runs in reverse, so neither the demo
  // nor the machine outlives what it was built on.
  machine = std::make_unique<pc::Machine>(config, host);
  d = std::make_unique<demo::Demo>(*machine);
}

void Rig::Prepare() {
  demo::BufferTable& b = d->Buffers;
  // EXPECT_EQ records a failure but does not stop, so the steps below run even when the check
  // returns nonzero.
  EXPECT_EQ(demo::SystemCheck(*d, demo::kMinimumXmsKB), 0);
  demo::ObtainBuffer(*d, b.RowOffset, 402);
  demo::ObtainBuffer(*d, b.YBuffer, 321);
  demo::ObtainBuffer(*d, b.PlasmaSine, 256);
  demo::ObtainBuffer(*d, b.ShadeCurve, 1536);
  demo::ObtainBuffer(*d, b.JitterTable, 512);
  demo::ObtainBuffer(*d, b.LightMap, 65536);
  demo::ObtainBuffer(*d, b.ProjX, 1602);
  demo::ObtainBuffer(*d, b.ProjY, 1602);
  demo::ObtainBuffer(*d, b.ModuleImage, demo::kModuleBytes);
  machine->cpu.LoadSegment(demo::kFlatSeg, 0);
  d->GreyRampActive = true;
  demo::ObtainBuffer(*d, b.ObjectTexture, 16384);
  demo::ObtainBuffer(*d, b.BackBuffer, 65536);
  machine->bios.SetMode(0x13);
  std::fill(std::begin(d->WorkPalette), std::end(d->WorkPalette), 0);
  // Entry 15 starts at byte 3 * 15 = 45, so bytes 45 to 47 become 63, the brightest 6-bit level:
  // white in the working palette, while the DAC itself is set to black below.
  d->WorkPalette[3 * 15] = d->WorkPalette[3 * 15 + 1] = d->WorkPalette[3 * 15 + 2] = 63;
  // One index write is enough, because the DAC moves on by itself after each red, green and blue:
  // 256 * 3 = 768 data writes.
  machine->Out8(0x3C8, 0);
  for (int i = 0; i < 768; ++i) machine->Out8(0x3C9, 0);
}

void Rig::Key(double ms, std::vector<uint8_t> bytes) {
  // Time counts picoseconds: 2.5 ms becomes 2,500,000,000. All bytes of one call share that time
  // and are posted in order.
  for (uint8_t b : bytes) machine->keyboard.Post(pc::Time(ms * 1e9), b);
}

int RunCommand(const std::string& command, std::string* out) {
  std::FILE* p = popen(command.c_str(), "r");
  if (!p) return -1;
  std::string text;
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) text.append(buffer, n);
  // The output is read to its end before pclose, so a command with much output cannot block on a
  // full pipe. A command ended by a signal gives -1.
  const int status = pclose(p);
  if (out) *out = text;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int RunDrift(const std::string& args, std::string* out, const std::string& dir, const std::string& binary) {
  // The cd comes first, so a relative binary path is resolved in dir. args stays unquoted for the
  // shell to split, and the run does not inherit the caller's display or video driver.
  return RunCommand("cd '" + (dir.empty() ? std::string(DRIFT_BUILD_DIR) : dir) +
                        "' && env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER '" + binary + "' " + args,
                    out);
}

std::string TempDir(const std::string& name) {
  const std::string dir = std::string(DRIFT_BUILD_DIR) + "/test-out/" + name;
  // A second call with the same name deletes what the first one left, so directories needed
  // together need different names.
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir;
}

uintmax_t RecordedBytes(const std::string& dir, const std::string& name) {
  std::error_code ec;
  const std::filesystem::path folder = std::filesystem::path(dir).lexically_normal();
  // For /b/rec this looks in /b for names starting with ".drift-staging.rec."; the final dot keeps
  // a recording called rec2 from matching.
  const std::string staging = ".drift-staging." + folder.filename().string() + ".";
  for (const auto& e : std::filesystem::directory_iterator(folder.parent_path(), ec))
    if (e.path().filename().string().starts_with(staging))
      if (const uintmax_t size = std::filesystem::file_size(e.path() / "recording" / name, ec); !ec)
        return size;
  const uintmax_t size = std::filesystem::file_size(dir + "/" + name, ec);
  // A missing file counts as 0 bytes, so a caller can poll before the recording exists.
  return ec ? 0 : size;
}

std::string LoneProgram(const std::string& name) {
  const std::string path = TempDir(name) + "/drift";
  std::filesystem::copy_file(DRIFT_BINARY, path);
  return path;
}

std::vector<std::vector<std::string>> ReadTsv(const std::string& path) {
  std::vector<std::vector<std::string>> rows;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    std::vector<std::string> row;
    std::stringstream s(line);
    std::string cell;
    while (std::getline(s, cell, '\t')) row.push_back(cell);
    rows.push_back(row);
  }
  return rows;
}

uint32_t Be32(const std::string& s, size_t at) {
  // Each char goes through uint8_t first, or a signed 0x89 would spread ones over the higher
  // bytes. 00 00 01 02 gives 258. The caller ensures that at + 3 is inside the string.
  return uint32_t(uint8_t(s[at])) << 24 | uint32_t(uint8_t(s[at + 1])) << 16 |
         uint32_t(uint8_t(s[at + 2])) << 8 | uint8_t(s[at + 3]);
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

bool Installed(const char* program) {
  return std::system(("command -v " + std::string(program) + " >/dev/null 2>&1").c_str()) == 0;
}

Child::~Child() {
  // The test matters because kill with -1 would signal every process it may reach. Moved-from and
  // already reaped children hold -1.
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
}

int Child::Wait(std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  for (;;) {
    int status = 0;
    if (pid_ > 0 && waitpid(pid_, &status, WNOHANG) == pid_) {
      // Forgetting the reaped id keeps the destructor from killing a later process that reuses it.
      // It also tells the two -1 results apart: after a timeout Pid() still holds the id.
      pid_ = -1;
      return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    if (std::chrono::steady_clock::now() >= end) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

Child Spawn(const std::string& dir, const std::vector<std::string>& args, const std::vector<std::string>& env,
            const std::string& log) {
  const pid_t pid = fork();
  if (pid == 0) {
    if (::chdir(dir.c_str()) != 0) _exit(127);
    // putenv keeps the pointer itself, so each string needs a copy that is not freed.
    for (const std::string& e : env) putenv(strdup(e.c_str()));
    const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(out, 1);
    dup2(out, 2);
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(strdup(a.c_str()));
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    // Reached only when execvp fails. _exit skips the exit handlers and buffered output copied
    // from the test process.
    _exit(127);
  }
  return Child(pid);
}

// Xvfb picks the display number itself and writes it to the pipe: two tests that start
// one at the same moment never meet on one number.
VirtualDisplay::VirtualDisplay(int width, int height) {
  if (!Installed("Xvfb")) return;
  const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
  int fds[2];
  if (pipe(fds) != 0) return;
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    const int quiet = open("/dev/null", O_WRONLY);
    dup2(quiet, 1);
    dup2(quiet, 2);
    const std::string fd = std::to_string(fds[1]);
    execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(), "-nolisten", "tcp",
           static_cast<char*>(nullptr));
    _exit(127);
  }
  // With the parent's write end closed, the read below sees the end of the pipe at once if the
  // server dies.
  close(fds[1]);
  xvfb_ = Child(pid);
  std::string number;
  pollfd wait{fds[0], POLLIN, 0};
  char c = 0;
  while (poll(&wait, 1, 5000) == 1 && read(fds[0], &c, 1) == 1 && c != '\n') number += c;
  close(fds[0]);
  // A number counts only once its newline has come: "99\n" gives ":99", while a cut-off "9" leaves
  // the name empty.
  if (!number.empty() && c == '\n') name_ = ":" + number;
}

void VirtualDisplay::End(int signal) {
  if (xvfb_.Pid() > 0) kill(xvfb_.Pid(), signal);
  xvfb_.Wait(std::chrono::seconds(10));
}

Child SpawnWindow(const VirtualDisplay& x, const std::string& dir, const std::vector<std::string>& args,
                  const std::string& log, const std::vector<std::string>& env) {
  const std::string leaks = log + ".supp";
  std::ofstream(leaks) << "leak:libdbus-1.so\n";
  std::vector<std::string> all = {"DISPLAY=" + x.Name(), "SDL_AUDIODRIVER=dummy",
                                  "LSAN_OPTIONS=print_suppressions=0:suppressions=" + leaks};
  // The caller's settings come last, and a later putenv replaces an earlier one, so they can
  // override these defaults.
  all.insert(all.end(), env.begin(), env.end());
  return Spawn(dir, args, all, log);
}

std::string With(const VirtualDisplay& x, const std::string& command) {
  // A command to the display that gets no answer (an import or xdotool whose window went
  // away, a display under load) fails in a minute instead of holding the test.
  const bool bounded = command.rfind("timeout ", 0) == 0;
  return "DISPLAY=" + x.Name() + (bounded ? " " : " timeout 60 ") + command;
}

std::string DriftWindow(const VirtualDisplay& x) {
  std::string window;
  RunCommand(With(x, "timeout 10 xdotool search --sync --name '^Drift'"), &window);
  // Of several matching windows the first listed is taken.
  return window.substr(0, window.find('\n'));
}

long PausedFrame(const VirtualDisplay& x, const std::string& window, long other) {
  const std::regex paused("paused at frame ([0-9]+)");
  for (int wait = 0; wait < 200; ++wait) {
    std::string title;
    RunCommand(With(x, "timeout 10 xdotool getwindowname " + window), &title);
    std::smatch m;
    // The pattern matches digits only, so the default other of -2 accepts any frame. Passing 120
    // after a pause there waits until the title shows a different number.
    if (std::regex_search(title, m, paused) && std::stol(m[1]) != other) return std::stol(m[1]);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return -1;
}

}  // namespace testing_support
