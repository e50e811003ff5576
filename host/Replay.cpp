// SPDX-License-Identifier: MIT
#include "host/Replay.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <utility>

#include "host/Quote.h"

namespace host {
namespace {

// Turns a run's machine settings and key bytes into replay text, and reads such text back into the
// host's options. Writing is split in two, so that the settings can go out before the run and the
// keys after it; the header belongs to the settings, which must therefore come first. Reading goes
// line by line into a scratch set of options, with each value parsed by the shared setting reader.
// The caller's options change only after the last line has passed, so a refused replay leaves them
// as they were.
constexpr char kHeader[] = "drift-replay 1";

// Far above any real run (150,000 keys lines are 3 MB): a file past it is not a replay,
// whatever it is (/dev/zero, a video), and is not read further.
constexpr size_t kMostBytes = 16 << 20;

// Keeps the low byte only, so the result is two digits: 5 gives "05", 0x100 gives "00".
std::string Hex(int v) {
  char text[16];
  std::snprintf(text, sizeof text, "%02X", unsigned(v) & 0xFF);
  return text;
}

void Put(std::string& out, const char* format, ...) __attribute__((format(printf, 2, 3)));
// vsnprintf returns the length it wanted, not what fitted. The clamp keeps the append inside the
// buffer: a longer text is cut at 255 characters, and a negative result (an error) appends
// nothing.
void Put(std::string& out, const char* format, ...) {
  char text[256];
  va_list args;
  va_start(args, format);
  const int n = std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  out.append(text, size_t(std::clamp(n, 0, int(sizeof text) - 1)));
}

// The lines of a file, each without its end (LF or CRLF), the whole file bounded.
class Lines {
 public:
  enum Result { kLine, kEnd, kTooLarge, kFailed };
  explicit Lines(std::FILE* in) : in_(in) {}
  // A last line without an LF still comes back as kLine, and the call after it gives kEnd. A CR is
  // dropped only right before an LF. The byte count runs across calls, so the bound holds for many
  // short lines as well as for one endless line.
  Result Next(std::string& line) {
    line.clear();
    bool any = false;
    for (int c; (c = getc_unlocked(in_)) != EOF;) {
      if (++bytes_ > kMostBytes) return kTooLarge;
      if (c == '\n') {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        return kLine;
      }
      line += char(c);
      any = true;
    }
    if (std::ferror(in_)) return kFailed;
    return any ? kLine : kEnd;
  }

 private:
  // Borrowed: whoever opened the stream closes it.
  std::FILE* in_;
  size_t bytes_ = 0;
};

}  // namespace

std::string FormatReplay(const pc::Config& config, const std::vector<std::pair<pc::Time, uint8_t>>& keys) {
  return FormatReplaySettings(config) + FormatReplayKeys(keys);
}

std::string FormatReplaySettings(const pc::Config& c) {
  std::string out = std::string(kHeader) + "\n";
  out += "time " + FormatTime(c.startTime) + "\n";
  out += std::string("sound ") +
         (c.sound == pc::SoundChoice::None      ? "none"
          : c.sound == pc::SoundChoice::Default ? "default"
                                                : "menu") +
         "\n";
  for (const std::string& name : c.audioOutputs) out += "output " + name + "\n";
  // Seventeen significant digits bring a double back exactly; fewer could replay at a slightly
  // different speed.
  Put(out, "machine-speed %.17g\n", c.machineSpeed);
  out += std::string("cpu ") +
         (c.cpu == pc::CpuType::i8086  ? "8086"
          : c.cpu == pc::CpuType::i286 ? "286"
                                       : "386") +
         "\n";
  out += std::string("memory-manager ") + (c.memoryManager ? "yes" : "no") + "\n";
  if (c.xms.present)
    Put(out, "xms %d.%s\n", (c.xms.version >> 8 & 0xF) + 10 * (c.xms.version >> 12),
        Hex(c.xms.version & 0xFF).c_str());
  else out += "xms none\n";
  Put(out, "xms-free %u\n", unsigned(c.xms.freeKB));
  out += "xms-fail " + (c.xms.failFunction < 0 ? std::string("none") : Hex(c.xms.failFunction)) + "\n";
  Put(out, "heap %u\n", unsigned(c.heapKB));
  return out;
}

std::string FormatReplayKeys(const std::vector<std::pair<pc::Time, uint8_t>>& keys) {
  std::string out;
  // Bytes sent at one instant (a grey key's E0 prefix and its code) share a line.
  for (size_t i = 0; i < keys.size();) {
    ScriptedKey key{keys[i].first, {}};
    // Starts at the key just taken, so every group has at least one byte and the outer loop moves
    // on. Only neighbours are grouped, which relies on the keys being in time order.
    for (; i < keys.size() && keys[i].first == key.t; ++i) key.bytes.push_back(keys[i].second);
    out += "keys " + FormatKey(key) + "\n";
  }
  return out;
}

bool ReadReplay(std::FILE* in, const std::string& path, Options& options, std::string& error) {
  const std::string name = Shown(path, kPathMost);
  Options r;
  r.machine.sound = pc::SoundChoice::Menu;
  std::vector<std::string> outputs;
  bool header = false;
  // The line each setting was given on: each is given once (a second time or heap line
  // would otherwise win over the first unseen); keys and output lines are lists.
  std::map<std::string, int> givenOn;
  Lines lines(in);
  std::string line;
  int number = 0;
  auto fail = [&](const std::string& what) {
    error = name + ":" + std::to_string(number) + ": " + what;
    return false;
  };
  for (;;) {
    ++number;
    const Lines::Result got = lines.Next(line);
    if (got == Lines::kTooLarge) {
      error =
          name + ": larger than 16 MB, which no replay is (150,000 keys lines are 3 MB); not read further";
      return false;
    }
    if (got == Lines::kFailed) {
      error = name + ": cannot read the replay: " + std::strerror(errno ? errno : EIO);
      return false;
    }
    if (got == Lines::kEnd) break;
    if (!header) {
      // An editor's byte-order mark is no part of the text; UTF-16 is another text.
      if (line.starts_with("\xEF\xBB\xBF")) line.erase(0, 3);
      if (line.starts_with("\xFF\xFE") || line.starts_with("\xFE\xFF") ||
          (line.size() >= 2 && line[0] == 'd' && line[1] == '\0') ||
          (line.size() >= 2 && line[0] == '\0' && line[1] == 'd'))
        return fail("not a drift replay: the file is UTF-16 text; a replay is UTF-8 (save it as UTF-8)");
      if (line != kHeader)
        return fail(std::string("not a drift replay (the first line is not '") + kHeader + "')");
      header = true;
      continue;
    }
    if (line.empty() || line[0] == '#') continue;
    const size_t space = line.find(' ');
    const std::string setting = line.substr(0, space);
    const std::string value = space == std::string::npos ? "" : line.substr(space + 1);
    if (setting == "output") {
      if (value.empty()) return fail("output needs a name");
      if (HasControl(value))
        return fail("bad value " + Quoted(value) + " for output (a name without control characters)");
      outputs.push_back(value);
      continue;
    }
    const size_t keysBefore = r.keys.size();
    switch (ReadReplaySetting(setting, value, r)) {
      case ReplaySetting::Unknown: return fail("unknown setting " + Quoted(setting));
      case ReplaySetting::BadValue:
        return fail("bad value " + Quoted(value) + " for " + setting + " (" + ReplayValueForm(setting) + ")");
      case ReplaySetting::Read: break;
    }
    if (setting != "keys") {
      const auto [first, fresh] = givenOn.emplace(setting, number);
      if (!fresh)
        return fail(setting + " given a second time (first on line " + std::to_string(first->second) +
                    "); each setting is given once");
    }
    for (size_t i = std::max<size_t>(keysBefore, 1); i < r.keys.size(); ++i)
      if (r.keys[i].t < r.keys[i - 1].t) return fail("keys out of time order");
    if (options.runOptions.count("--" + setting))
      return fail(setting + " is set by the replay and by --" + setting + " on the command line");
  }
  if (!header) {
    error = name + ":1: not a drift replay (the file is empty)";
    return false;
  }
  if (!givenOn.count("time")) {
    error = name + ": no time line: the start time is needed to play the run again";
    return false;
  }
  // The replay sets the whole run, whatever of it is on the command line conflicts.
  if (!options.runOptions.empty()) {
    error = name + ": " + *options.runOptions.begin() + " on the command line conflicts with the replay";
    return false;
  }
  options.time = r.time;
  options.keys = r.keys;
  const std::string directory = options.machine.directory;
  options.machine = r.machine;
  options.machine.directory = directory;
  options.machine.audioOutputs = outputs;
  options.replayOutputs = true;
  return true;
}

bool LoadReplay(const std::string& path, Options& options, std::string& error) {
  const std::string name = Shown(path, kPathMost);
  int fd = -1;
  auto failed = [&] {
    error = name + ": cannot read the replay: " + std::strerror(errno);
    if (fd >= 0) close(fd);
    return false;
  };
  // Opened without waiting, so that a pipe no one writes to yet can be told (a blocking
  // open would wait without a word).
  fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  struct stat st {};
  if (fd < 0 || fstat(fd, &st) != 0) return failed();
  if (S_ISDIR(st.st_mode)) {
    close(fd);
    error = name + ": a folder, not a replay";
    return false;
  }
  // A pipe's first byte, read without waiting: there is one; or a writer who has not
  // written yet (EAGAIN); or no writer at all (the end at once), for whom an open that
  // blocks waits.
  int first = EOF;
  if (S_ISFIFO(st.st_mode)) {
    char byte;
    ssize_t n;
    while ((n = read(fd, &byte, 1)) < 0 && errno == EINTR) {}
    if (n < 0 && errno != EAGAIN) return failed();
    if (n == 1) first = static_cast<unsigned char>(byte);
    if (n == 0) {
      std::fprintf(stderr, "drift: waiting for a writer of %s\n", name.c_str());
      int writer;
      while ((writer = open(path.c_str(), O_RDONLY | O_CLOEXEC)) < 0 && errno == EINTR) {}
      if (writer < 0) return failed();
      close(std::exchange(fd, writer));
    }
  }
  const int flags = fcntl(fd, F_GETFL);
  if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) return failed();
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> in(fdopen(fd, "rb"), std::fclose);
  if (!in) return failed();
  if (first != EOF) std::ungetc(first, in.get());
  return ReadReplay(in.get(), path, options, error);
}

}  // namespace host
