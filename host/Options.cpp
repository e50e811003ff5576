// SPDX-License-Identifier: MIT
#include "host/Options.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace host {
namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool ParseFrames(std::string_view list, std::set<uint32_t>& out) {
  while (!list.empty()) {
    const size_t comma = list.find(',');
    uint64_t n;
    if (!ParseUnsigned(list.substr(0, comma), 999999, n)) return false;
    out.insert(uint32_t(n));
    if (comma == std::string_view::npos) break;
    list = list.substr(comma + 1);
    if (list.empty()) return false;
  }
  return !out.empty();
}

// X.YY as a BCD version word (3.00 -> 0300h).
bool ParseXmsVersion(std::string_view v, uint16_t& out) {
  const size_t dot = v.find('.');
  if (dot == std::string_view::npos || dot == 0 || dot > 2 || v.size() - dot - 1 != 2) return false;
  uint16_t bcd = 0;
  for (char c : v) {
    if (c == '.') continue;
    if (c < '0' || c > '9') return false;
    bcd = uint16_t(bcd << 4 | (c - '0'));
  }
  out = bcd;
  return true;
}

bool ParseSpeed(const char* text, double& out) {
  char* end = nullptr;
  errno = 0;
  const double v = std::strtod(text, &end);
  if (errno || end == text || *end || !(v >= 1.0 && v <= 100000.0)) return false;
  out = v;
  return true;
}

// Options that set up the run itself; a replay brings its own.
constexpr const char* kRunOptions[] = {
    "--time",           "--sound", "--keys",     "--machine-speed", "--cpu",
    "--memory-manager", "--xms",   "--xms-free", "--xms-fail",      "--heap"};

}  // namespace

bool ParseUnsigned(std::string_view text, uint64_t max, uint64_t& out) {
  if (text.empty() || text.size() > 12) return false;
  uint64_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + uint64_t(c - '0');
  }
  if (v > max) return false;
  out = v;
  return true;
}

bool ParseTime(std::string_view t, pc::TimeOfDay& out) {
  if (t.size() != 11 || t[2] != ':' || t[5] != ':' || t[8] != '.') return false;
  uint64_t h, m, s, c;
  if (!ParseUnsigned(t.substr(0, 2), 23, h) || !ParseUnsigned(t.substr(3, 2), 59, m) ||
      !ParseUnsigned(t.substr(6, 2), 59, s) || !ParseUnsigned(t.substr(9, 2), 99, c))
    return false;
  out = {uint8_t(h), uint8_t(m), uint8_t(s), uint8_t(c)};
  return true;
}

std::string FormatTime(const pc::TimeOfDay& t) {
  char text[16];
  std::snprintf(text, sizeof text, "%02d:%02d:%02d.%02d", t.hours, t.minutes, t.seconds, t.hundredths);
  return text;
}

bool ParseKeys(std::string_view list, std::vector<ScriptedKey>& out) {
  constexpr pc::Time kPicosPerMs = 1'000'000'000;
  while (!list.empty()) {
    const size_t comma = list.find(',');
    const std::string_view item = list.substr(0, comma);
    list = comma == std::string_view::npos ? std::string_view{} : list.substr(comma + 1);
    const size_t colon = item.find(':');
    if (colon == std::string_view::npos) return false;
    std::string_view ms = item.substr(0, colon), fraction;
    if (const size_t dot = ms.find('.'); dot != std::string_view::npos) {
      fraction = ms.substr(dot + 1);
      ms = ms.substr(0, dot);
      if (fraction.empty() || fraction.size() > 9) return false;
    }
    uint64_t whole, part = 0;
    if (!ParseUnsigned(ms, 0xFFFFFFFFu, whole)) return false;
    if (!fraction.empty() && !ParseUnsigned(fraction, 999'999'999, part)) return false;
    for (size_t i = fraction.size(); i < 9; ++i) part *= 10;
    ScriptedKey key;
    key.t = pc::Time(whole) * kPicosPerMs + pc::Time(part);
    const std::string_view hex = item.substr(colon + 1);
    if (hex.empty() || hex.size() % 2) return false;
    for (size_t i = 0; i < hex.size(); i += 2) {
      const int hi = HexDigit(hex[i]), lo = HexDigit(hex[i + 1]);
      if (hi < 0 || lo < 0) return false;
      key.bytes.push_back(uint8_t(hi * 16 + lo));
    }
    out.push_back(std::move(key));
    if (comma != std::string_view::npos && list.empty()) return false;  // trailing comma
  }
  return !out.empty();
}

std::string FormatKey(const ScriptedKey& key) {
  constexpr pc::Time kPicosPerMs = 1'000'000'000;
  char text[48];
  std::snprintf(text, sizeof text, "%lld.%09lld:", (long long)(key.t / kPicosPerMs),
                (long long)(key.t % kPicosPerMs));
  std::string s = text;
  for (uint8_t b : key.bytes) {
    std::snprintf(text, sizeof text, "%02X", b);
    s += text;
  }
  return s;
}

const char* UsageText() {
  return "usage: drift [options]\n"
         "  --headless             no window and no audio device; run as fast as possible\n"
         "  --sound none|default   answer the sound setup menu without showing it\n"
         "  --time HH:MM:SS.CC     virtual time of day at start (seeds the landscape)\n"
         "  --keys MS:HEX,...      scripted set-1 key bytes at virtual milliseconds\n"
         "                         (up to nine decimals: 4500.25:E04B)\n"
         "  --record DIR           write frames.tsv, events.tsv and audio.wav into DIR\n"
         "  --png N,N,...|all      with --record, also frame-NNNNNN.png of those frames\n"
         "  --video FILE.mp4|.mkv  headless, the run as a video: H.264 with AAC or FLAC\n"
         "  --video-rate 60|native frames per second (default 60), or one per scan-out\n"
         "  --video-size WxH       even width and height (default 1440x1080)\n"
         "  --save-replay FILE     write what it takes to play this run again\n"
         "  --replay FILE          play a saved run again (window, headless, video)\n"
         "  --start-at WHEN        show, record or film from a moment on: M:SS.CC of virtual\n"
         "                         time, or a scene (letter title landscape picture spotlight\n"
         "                         credits melt1 melt2 melt3); the run before it goes unseen\n"
         "  --machine-speed FPS    modelled speed of the unpaced loops (default 35)\n"
         "  --integer-scaling      in a window, scale by whole multiples only\n"
         "  --fullscreen           in a window, start in full screen (Alt+Enter toggles)\n"
         "  --version              the program's version and build\n"
         "  machine: --cpu 8086|286|386  --memory-manager  --xms none|X.YY\n"
         "           --xms-free KB  --xms-fail FN (hex)  --heap KB\n"
         "in the window: Esc ends a scene, arrows steer, F12 saves drift-NNNN.png; Pause\n"
         "  or P pauses, . steps one scan-out while paused, Tab shows the status line,\n"
         "  Home plays the run again, Page Down jumps to the next scene\n"
         "exit codes: 0 done, 1 machine refused, 2/100/203 the demo's run-time errors,\n"
         "  64 bad command line or replay, 69 no display, 70 virtual PC fault, 73 cannot\n"
         "  create a file, 74 writing the video failed, 78 an encoder missing, 130 Ctrl+C\n";
}

std::string VersionText() { return std::string("drift ") + DRIFT_VERSION + " (build " + DRIFT_BUILD + ")\n"; }

bool ParseOptions(int argc, char** argv, Options& o, std::string& error) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    auto value = [&](const char*& v) {
      if (i + 1 >= argc) {
        error = "option " + std::string(arg) + " needs a value";
        return false;
      }
      v = argv[++i];
      return true;
    };
    auto bad = [&](const char* v) {
      error = "bad value '" + std::string(v) + "' for option " + std::string(arg);
      return false;
    };
    const char* v = nullptr;
    uint64_t n = 0;
    for (const char* name : kRunOptions)
      if (arg == name) o.runOptions.insert(name);
    if (arg == "--help" || arg == "-h") {
      o.help = true;
    } else if (arg == "--version") {
      o.version = true;
    } else if (arg == "--headless") {
      o.headless = true;
    } else if (arg == "--integer-scaling") {
      o.integerScaling = true;
    } else if (arg == "--fullscreen") {
      o.fullscreen = true;
    } else if (arg == "--memory-manager") {
      o.machine.memoryManager = true;
    } else if (arg == "--sound") {
      if (!value(v)) return false;
      if (std::strcmp(v, "none") == 0) o.machine.sound = pc::SoundChoice::None;
      else if (std::strcmp(v, "default") == 0) o.machine.sound = pc::SoundChoice::Default;
      else return bad(v);
    } else if (arg == "--time") {
      pc::TimeOfDay t;
      if (!value(v)) return false;
      if (!ParseTime(v, t)) return bad(v);
      o.time = t;
    } else if (arg == "--keys") {
      if (!value(v)) return false;
      if (!ParseKeys(v, o.keys)) return bad(v);
    } else if (arg == "--record") {
      if (!value(v)) return false;
      if (!*v) return bad(v);
      o.recordDir = v;
    } else if (arg == "--png") {
      if (!value(v)) return false;
      if (std::strcmp(v, "all") == 0) o.pngAll = true;
      else if (!ParseFrames(v, o.pngFrames)) return bad(v);
    } else if (arg == "--start-at") {
      if (!value(v)) return false;
      if (!ParseStartAt(v, o.startAt)) {
        error = "bad value '" + std::string(v) + "' for option --start-at (M:SS.CC or a scene name)";
        return false;
      }
    } else if (arg == "--machine-speed") {
      if (!value(v)) return false;
      if (!ParseSpeed(v, o.machine.machineSpeed)) return bad(v);
    } else if (arg == "--cpu") {
      if (!value(v)) return false;
      if (std::strcmp(v, "8086") == 0) o.machine.cpu = pc::CpuType::i8086;
      else if (std::strcmp(v, "286") == 0) o.machine.cpu = pc::CpuType::i286;
      else if (std::strcmp(v, "386") == 0) o.machine.cpu = pc::CpuType::i386;
      else return bad(v);
    } else if (arg == "--xms") {
      if (!value(v)) return false;
      if (std::strcmp(v, "none") == 0) o.machine.xms.present = false;
      else if (!ParseXmsVersion(v, o.machine.xms.version)) return bad(v);
      else o.machine.xms.present = true;
    } else if (arg == "--xms-free") {
      if (!value(v)) return false;
      if (!ParseUnsigned(v, 65535, n)) return bad(v);
      o.machine.xms.freeKB = uint32_t(n);
    } else if (arg == "--xms-fail") {
      if (!value(v)) return false;
      const std::string_view s = v;
      if (s.empty() || s.size() > 2 || HexDigit(s[0]) < 0 || (s.size() == 2 && HexDigit(s[1]) < 0))
        return bad(v);
      o.machine.xms.failFunction = s.size() == 1 ? HexDigit(s[0]) : HexDigit(s[0]) * 16 + HexDigit(s[1]);
    } else if (arg == "--heap") {
      if (!value(v)) return false;
      if (!ParseUnsigned(v, 576, n)) return bad(v);
      o.machine.heapKB = uint32_t(n);
    } else if (arg == "--video") {
      if (!value(v)) return false;
      if (!*v) return bad(v);
      o.videoFile = v;
      o.headless = true;
    } else if (arg == "--video-rate") {
      if (!value(v)) return false;
      if (std::strcmp(v, "native") == 0) o.videoRate = kNativeRate;
      else if (!ParseUnsigned(v, 240, n) || n == 0) return bad(v);
      else o.videoRate = int(n);
    } else if (arg == "--video-size") {
      if (!value(v)) return false;
      const std::string_view s = v;
      const size_t x = s.find('x');
      uint64_t w, h;
      // Even sizes, for the half-resolution colour planes of the video.
      if (x == std::string_view::npos || !ParseUnsigned(s.substr(0, x), 7680, w) ||
          !ParseUnsigned(s.substr(x + 1), 4320, h) || w < 16 || h < 16 || w % 2 || h % 2)
        return bad(v);
      o.videoWidth = int(w);
      o.videoHeight = int(h);
    } else if (arg == "--save-replay" || arg == "--replay") {
      if (!value(v)) return false;
      if (!*v) return bad(v);
      (arg == "--replay" ? o.replay : o.saveReplay) = v;
    } else {
      error = "unknown option '" + std::string(arg) + "'";
      return false;
    }
  }
  if ((!o.pngFrames.empty() || o.pngAll) && o.recordDir.empty()) {
    error = "option --png needs --record";
    return false;
  }
  if (!o.videoFile.empty() && VideoContainer(o.videoFile).empty()) {
    const size_t dot = o.videoFile.rfind('.');
    const size_t slash = o.videoFile.rfind('/');
    const std::string ext = dot == std::string::npos || (slash != std::string::npos && dot < slash)
                                ? "no extension"
                                : "'" + o.videoFile.substr(dot) + "'";
    error = "option --video: " + ext + " is not a video container drift writes (.mp4 or .mkv)";
    return false;
  }
  // Nobody is there to answer the sound menu of a video: its own soundtrack, unless asked.
  if (!o.videoFile.empty() && !o.runOptions.count("--sound")) o.machine.sound = pc::SoundChoice::Default;
  if (o.videoFile.empty() && (o.videoRate != 60 || o.videoWidth != 1440 || o.videoHeight != 1080)) {
    error = "options --video-rate and --video-size need --video";
    return false;
  }
  return true;
}

}  // namespace host
