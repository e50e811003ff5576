// SPDX-License-Identifier: MIT
#include "host/Options.h"

#include <sys/stat.h>

#include <cstdio>
#include <string_view>

#include "host/Digits.h"
#include "host/Quote.h"
#include "host/capture/VideoOutput.h"

namespace host {
namespace {

// Reads one hex digit of either case as 0 to 15: 'a' and 'A' both give 10. Anything else gives -1,
// so callers must test for a negative result before they combine digits into a byte.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// N or SCENE+N, comma-separated: a scan-out of the run, or one counted from a scene's first.
bool ParseFrames(std::string_view list, Options& o) {
  // Counts both containers together, because an item may land in either. An empty list adds to
  // neither, and the comparison at the end then refuses it.
  const size_t before = o.pngFrames.size() + o.pngScenes.size();
  while (!list.empty()) {
    // When there is no comma, find gives npos and substr takes the whole rest, so the last item
    // needs no case of its own. In "3,,5" the middle item is empty, and ParseUnsigned refuses it.
    const size_t comma = list.find(',');
    std::string_view item = list.substr(0, comma);
    const size_t plus = item.find('+');
    StartAt scene;
    // Before the plus only a scene's name will do. ParseStartAt also reads moments such as
    // 0:30.00, so the kind is tested as well: "spotlight+60" passes, "0:30.00+60" does not.
    if (plus != std::string_view::npos &&
        (!ParseStartAt(item.substr(0, plus), scene) || scene.kind != StartAt::Kind::Scene))
      return false;
    uint64_t n;
    // The limit of 999999 keeps a frame number within the six digits of the picture's file name,
    // and within the uint32_t it is cast to below.
    if (!ParseUnsigned(plus == std::string_view::npos ? item : item.substr(plus + 1), 999999, n))
      return false;
    if (plus == std::string_view::npos) o.pngFrames.insert(uint32_t(n));
    else o.pngScenes.insert({scene.scene, uint32_t(n)});
    if (comma == std::string_view::npos) break;
    list = list.substr(comma + 1);
    // Refuses a trailing comma. Without this test "5," would leave an empty list, end the loop and
    // pass as plain "5".
    if (list.empty()) return false;
  }
  return o.pngFrames.size() + o.pngScenes.size() > before;
}

// X.YY as a BCD version word (3.00 -> 0300h).
bool ParseXmsVersion(std::string_view v, uint16_t& out) {
  const size_t dot = v.find('.');
  // Asks for one or two characters before the first point and exactly two after it, so that "3.0"
  // and "3.000" are refused.
  if (dot == std::string_view::npos || dot == 0 || dot > 2 || v.size() - dot - 1 != 2) return false;
  uint16_t bcd = 0;
  for (char c : v) {
    if (c == '.') continue;
    if (c < '0' || c > '9') return false;
    // Each digit takes four bits, pushing the earlier ones up: "3.00" goes 3h, 30h, 300h, and
    // "12.34" ends as 1234h. The length test above leaves at most four digits, which just fill the
    // 16 bits.
    bcd = uint16_t(bcd << 4 | (c - '0'));
  }
  out = bcd;
  return true;
}

// --video-size: even sizes, for the half-resolution colour planes of the video.
bool ParseVideoSize(std::string_view s, int& width, int& height) {
  const size_t x = s.find('x');
  uint64_t w, h;
  // ParseUnsigned gives only the upper bound, so the least size and evenness are tested here. A
  // missing number is refused as an empty one ("x480"), and so is a second x ("640x480x2"), since
  // it is no digit. Width and height are written only after every test, and a refused size leaves
  // them as they were.
  if (x == std::string_view::npos || !ParseUnsigned(s.substr(0, x), 7680, w) ||
      !ParseUnsigned(s.substr(x + 1), 4320, h) || w < 16 || h < 16 || w % 2 || h % 2)
    return false;
  width = int(w);
  height = int(h);
  return true;
}

// Reads one or two hex digits without a prefix: "A" gives 10, "3F" gives 3 * 16 + 15 = 63. The
// result is 0 to 255, which leaves -1 free to mean that no function fails (see ReplayXmsFail).
bool ParseXmsFail(std::string_view s, int& out) {
  if (s.empty() || s.size() > 2 || HexDigit(s[0]) < 0 || (s.size() == 2 && HexDigit(s[1]) < 0)) return false;
  out = s.size() == 1 ? HexDigit(s[0]) : HexDigit(s[0]) * 16 + HexDigit(s[1]);
  return true;
}

// Matches the three names exactly, and leaves out untouched for any other.
bool ParseCpu(std::string_view v, pc::CpuType& out) {
  if (v == "8086") out = pc::CpuType::i8086;
  else if (v == "286") out = pc::CpuType::i286;
  else if (v == "386") out = pc::CpuType::i386;
  else return false;
  return true;
}

// Where --help lists an option: on a line of its own, among the machine's options, or not.
enum class Listed { Alone, Machine, No };

// Every option once: its name, the value it takes, how the value is read into the options,
// and how --help lists it. An option that sets up the run itself (time, sound, keys, machine)
// also has the reader of its "name value" line in a replay, which carries every such option
// and refuses to be mixed with them on the command line.
struct OptionInfo {
  std::string_view name;                             // "--time"
  std::string_view value;                            // as --help shows it; empty: a switch, which takes none
  std::string_view accepts;                          // what a bad value's message says it takes
  std::string_view replayAccepts;                    // the same in a replay, when it is other
  bool (*read)(std::string_view value, Options& o);  // false: a bad value; a switch gets ""
  bool (*replay)(std::string_view value, Options& o);  // null: not a setting of the run
  Listed listed;
  std::string_view help;  // its --help text; each further line after a '\n'
};

// The command line's reader knows no word for the menu. ReplaySound adds "menu" and passes
// everything else on to this function, so a word added here is also accepted in a replay.
bool ReadSound(std::string_view v, Options& o) {
  if (v == "none") o.machine.sound = pc::SoundChoice::None;
  else if (v == "default") o.machine.sound = pc::SoundChoice::Default;
  else return false;
  return true;
}
// Parses into a local first, so that a bad value does not set the time.
bool ReadTime(std::string_view v, Options& o) {
  pc::TimeOfDay t;
  if (!ParseTime(v, t)) return false;
  o.time = t;
  return true;
}
// ParseKeys appends, so a second --keys adds its keys to those of the first instead of replacing
// them.
bool ReadKeys(std::string_view v, Options& o) { return ParseKeys(v, o.keys); }
bool ReadSpeed(std::string_view v, Options& o) { return ParseDecimal(v, 1, 100000, o.machine.machineSpeed); }
bool ReadCpu(std::string_view v, Options& o) { return ParseCpu(v, o.machine.cpu); }
// A switch takes no value, so this reader ignores its argument. The replay line has yes or no to
// read and needs ReplayMemoryManager instead.
bool ReadMemoryManager(std::string_view, Options& o) {
  o.machine.memoryManager = true;
  return true;
}
// The value sets two fields. "none" clears only present and leaves the version alone; a version
// also sets present again, so that the later of two --xms options wins whichever form it has.
bool ReadXms(std::string_view v, Options& o) {
  if (v == "none") {
    o.machine.xms.present = false;
    return true;
  }
  if (!ParseXmsVersion(v, o.machine.xms.version)) return false;
  o.machine.xms.present = true;
  return true;
}
bool ReadXmsFree(std::string_view v, Options& o) {
  uint64_t n;
  if (!ParseUnsigned(v, 65535, n)) return false;
  o.machine.xms.freeKB = uint32_t(n);
  return true;
}
bool ReadXmsFail(std::string_view v, Options& o) { return ParseXmsFail(v, o.machine.xms.failFunction); }
// The limit is repeated in the option's accepts text in the table ("KB, 0 to 576"); change both
// together, or the message for a bad value will name the wrong range.
bool ReadHeap(std::string_view v, Options& o) {
  uint64_t n;
  if (!ParseUnsigned(v, 576, n)) return false;
  o.machine.heapKB = uint32_t(n);
  return true;
}

// A replay writes three of the run's settings in words of its own: the menu answered by the
// keys, the memory manager as yes or no, and no injected XMS failure as none.
bool ReplaySound(std::string_view v, Options& o) {
  if (v != "menu") return ReadSound(v, o);
  o.machine.sound = pc::SoundChoice::Menu;
  return true;
}
bool ReplayMemoryManager(std::string_view v, Options& o) {
  if (v != "yes" && v != "no") return false;
  o.machine.memoryManager = v == "yes";
  return true;
}
// Tests for "none" first because it is no hex number. The -1 stored for it lies outside the 0 to
// 255 that ReadXmsFail can store, so it cannot be taken for function 0.
bool ReplayXmsFail(std::string_view v, Options& o) {
  if (v != "none") return ReadXmsFail(v, o);
  o.machine.xms.failFunction = -1;
  return true;
}

// A non-empty path or name.
template <std::string Options::*field>
bool ReadPath(std::string_view v, Options& o) {
  // Empty fields stand for options that were not given (ParseOptions and the main program test
  // them with empty()), so an empty value must not pass as a given one.
  if (v.empty()) return false;
  o.*field = std::string(v);
  return true;
}
// The field is a template argument, not a run-time one, so that each use is an ordinary function
// whose address fits the table's read pointer.
template <bool Options::*field>
bool ReadSwitch(std::string_view, Options& o) {
  o.*field = true;
  return true;
}

// The single list behind parsing, replay settings and --help. Lookup is by exact name, so order
// matters only for the help text, which follows it. The lambdas must capture nothing, or they
// would not convert to the table's plain function pointers. A new setting of the run needs a
// replay reader here, otherwise FindReplaySetting will not find it.
constexpr OptionInfo kOptions[] = {
    {"--headless", "", "", "", ReadSwitch<&Options::headless>, nullptr, Listed::Alone,
     "no window and no audio device; run as fast as possible"},
    {"--sound", "none|default", "none or default", "menu, none or default", ReadSound, ReplaySound,
     Listed::Alone, "answer the sound setup menu without showing it"},
    {"--time", "HH:MM:SS.CC", "HH:MM:SS.CC, 00:00:00.00 to 23:59:59.99", "", ReadTime, ReadTime,
     Listed::Alone, "virtual time of day at start (seeds the landscape)"},
    {"--keys", "MS:HEX,...", "MS[.FRACTION]:HEX,... such as 5000:01,5080:81", "", ReadKeys, ReadKeys,
     Listed::Alone, "scripted set-1 key bytes at virtual milliseconds\n(up to nine decimals: 4500.25:E04B)"},
    {"--record", "DIR", "a folder's name", "", ReadPath<&Options::recordDir>, nullptr, Listed::Alone,
     "write frames.tsv, events.tsv and audio.wav into DIR"},
    {"--png", "N,...|all",
     "frame numbers 0 to 999999 or SCENE+N counted from a scene's first, such as 0,500,spotlight+60, or all",
     "",
     [](std::string_view v, Options& o) {
       // Any value but "all" goes to ParseFrames. "all" sets a flag of its own and leaves the
       // lists of chosen frames alone, so the two can be given together.
       if (v != "all") return ParseFrames(v, o);
       o.pngAll = true;
       return true;
     },
     nullptr, Listed::Alone,
     "with --record, also frame-NNNNNN.png of those frames: N of\nthe run, or SCENE+N counted from a scene's "
     "first\n(frame-SCENE+NNNNNN.png)"},
    {"--video", "FILE.mp4|.mkv", "FILE.mp4 or FILE.mkv", "",
     [](std::string_view v, Options& o) {
       // Set even when the path turns out to be bad, which does no harm because ParseOptions then
       // stops with an error.
       o.headless = true;  // a video is made headless
       return ReadPath<&Options::videoFile>(v, o);
     },
     nullptr, Listed::Alone, "headless, the run as a video: H.264 with AAC or FLAC"},
    {"--video-rate", "60|native", "1 to 240 frames per second, or native", "",
     [](std::string_view v, Options& o) {
       uint64_t n;
       // ParseUnsigned has no lower bound, so 0 is refused separately: a rate of no frames per
       // second has no meaning. "native" is tested first, as it would fail as a number.
       if (v == "native") o.videoRate = kNativeRate;
       else if (!ParseUnsigned(v, 240, n) || n == 0) return false;
       else o.videoRate = int(n);
       return true;
     },
     nullptr, Listed::Alone, "frames per second (default 60), or one per scan-out"},
    {"--video-size", "WxH", "WxH, even numbers, 16x16 to 7680x4320", "",
     [](std::string_view v, Options& o) { return ParseVideoSize(v, o.videoWidth, o.videoHeight); }, nullptr,
     Listed::Alone, "even width and height (default 1440x1080)"},
    {"--video-lossless", "", "", "", ReadSwitch<&Options::videoLossless>, nullptr, Listed::Alone,
     ".mkv only: FFV1 in RGB with FLAC, every pixel and sample kept"},
    {"--video-inside", "", "", "", ReadSwitch<&Options::videoInside>, nullptr, Listed::Alone,
     "with --video: a 16:9 frame (default 1920x1080), the picture\nas without it and the inside view beside "
     "it"},
    {"--save-replay", "FILE", "a file's name", "", ReadPath<&Options::saveReplay>, nullptr, Listed::Alone,
     "write what it takes to play this run again"},
    {"--replay", "FILE", "a file's name", "", ReadPath<&Options::replay>, nullptr, Listed::Alone,
     "play a saved run again (window, headless, video)"},
    {"--start-at", "WHEN", "M:SS.CC or a scene name", "",
     [](std::string_view v, Options& o) { return ParseStartAt(v, o.startAt); }, nullptr, Listed::Alone,
     "show, record or film from a moment on: M:SS.CC of virtual\ntime, or a scene (letter title landscape "
     "picture spotlight\ncredits melt1 melt2 melt3); the run before it goes unseen"},
    {"--stop-at", "WHEN", "M:SS.CC or a scene name", "",
     [](std::string_view v, Options& o) { return ParseStartAt(v, o.stopAt); }, nullptr, Listed::Alone,
     "end the run there: M:SS.CC, or where a scene begins (unseen)"},
    {"--loop", "", "", "", ReadSwitch<&Options::loop>, nullptr, Listed::Alone,
     "in the window (and on the page: loop=1), play from --start-at\nto --stop-at (or through the scene "
     "--start-at names) again\nand again"},
    {"--machine-speed", "FPS", "1 to 100000 frames per second, in decimal digits", "", ReadSpeed, ReadSpeed,
     Listed::Alone, "modelled speed of the unpaced loops (default 35)"},
    {"--look", "sharp|crt|crt-grille", "sharp, crt or crt-grille", "",
     [](std::string_view v, Options& o) {
       // The accepted names come from kLooks, while the value and accepts texts above spell them
       // out by hand. A look added to kLooks is accepted at once but needs both texts, and the
       // help, brought up to date.
       for (const LookName& l : kLooks)
         if (v == l.name) {
           o.look = l.look;
           return true;
         }
       return false;
     },
     nullptr, Listed::Alone,
     "the picture in the window, the video and the page: sharp\npixels (default), or as a VGA monitor "
     "showed it behind a\nshadow mask (crt) or an aperture grille (crt-grille)"},
    {"--integer-scaling", "", "", "", ReadSwitch<&Options::integerScaling>, nullptr, Listed::Alone,
     "in a window, scale by whole multiples only"},
    {"--fullscreen", "", "", "", ReadSwitch<&Options::fullscreen>, nullptr, Listed::Alone,
     "in a window, start in full screen (Alt+Enter toggles)"},
    {"--inside", "", "", "", ReadSwitch<&Options::inside>, nullptr, Listed::Alone,
     "in the window (and on the page: inside=1), start with the inside\nview beside the picture (I shows and "
     "hides it)"},
    {"--version", "", "", "", ReadSwitch<&Options::version>, nullptr, Listed::Alone,
     "the program's version and build"},
    {"--help", "", "", "", ReadSwitch<&Options::help>, nullptr, Listed::No, ""},
    {"-h", "", "", "", ReadSwitch<&Options::help>, nullptr, Listed::No, ""},
    {"--cpu", "8086|286|386", "8086, 286 or 386", "", ReadCpu, ReadCpu, Listed::Machine, ""},
    {"--memory-manager", "", "", "yes or no", ReadMemoryManager, ReplayMemoryManager, Listed::Machine, ""},
    {"--xms", "none|X.YY", "none or X.YY such as 3.00", "", ReadXms, ReadXms, Listed::Machine, ""},
    {"--xms-free", "KB", "KB, 0 to 65535", "", ReadXmsFree, ReadXmsFree, Listed::Machine, ""},
    {"--xms-fail", "FN (hex)", "the function's number in hex, 0 to FF",
     "none, or the function's number in hex, 0 to FF", ReadXmsFail, ReplayXmsFail, Listed::Machine, ""},
    {"--heap", "KB", "KB, 0 to 576", "", ReadHeap, ReadHeap, Listed::Machine, ""},
};

// Compares whole names, so neither a shortened option nor "--time=12:00:00.00" is found. The
// pointer leads into the constant table and stays valid for the whole run.
const OptionInfo* FindOption(std::string_view name) {
  for (const OptionInfo& option : kOptions)
    if (option.name == name) return &option;
  return nullptr;
}

// The message for a bad value: the value escaped and cut short, and what the option takes.
std::string BadValue(std::string_view value, const OptionInfo& option) {
  return "bad value " + Quoted(value) + " for option " + std::string(option.name) + " (" +
         std::string(option.accepts) + ")";
}

// A replay line names its setting without the dashes: "xms-fail" finds "--xms-fail". The replay
// pointer is tested first, so options that are no settings of the run, such as "--record", count
// as unknown here.
const OptionInfo* FindReplaySetting(std::string_view name) {
  for (const OptionInfo& candidate : kOptions)
    if (candidate.replay && candidate.name.substr(2) == name) return &candidate;
  return nullptr;
}

// What is wrong with the span of --start-at, --stop-at and --loop ("" when nothing is): a
// stop that does not come after the start, or a loop with no end or nobody to watch it.
std::string SpanRefusal(const Options& o) {
  const StartAt& start = o.startAt;
  const StartAt& stop = o.stopAt;
  // Compares only what can be compared without running the demo: two times, two scenes by their
  // order, or a stop at time 0 with no start given. Equal ends count as not after, so 0:30.00 to
  // 0:30.00 is refused. A time against a scene passes, since where a scene falls in time is not
  // known here. A stop of kind Beginning means that none was given and also passes.
  const bool stopFirst =
      stop.kind == StartAt::Kind::Time
          ? (start.kind == StartAt::Kind::Time ? stop.time <= start.time
                                               : start.kind == StartAt::Kind::Beginning && stop.time == 0)
          : stop.kind == StartAt::Kind::Scene && start.kind == StartAt::Kind::Scene &&
                SceneIndex(stop.scene) <= SceneIndex(start.scene);
  if (stopFirst)
    return "option --stop-at " + Quoted(stop.text) + " is not after " +
           (start.kind == StartAt::Kind::Beginning ? "the run's beginning"
                                                   : "--start-at " + Quoted(start.text));
  if (!o.loop) return "";
  if (o.headless) return "option --loop plays in the window or on the page, not headless or into a video";
  // A scene as the start needs no stop, because the loop then runs through that scene. A start by
  // time, or none, gives the loop no end of its own.
  if (stop.kind == StartAt::Kind::Beginning && start.kind != StartAt::Kind::Scene)
    return "option --loop needs --stop-at, or a scene for --start-at";
  return "";
}

}  // namespace

// The length and the three marks are checked first, which makes the fixed positions below valid
// and asks for two digits in every field: "9:05:00.00" is refused, "09:05:00.00" is read. The
// upper bounds keep every field within a uint8_t.
bool ParseTime(std::string_view t, pc::TimeOfDay& out) {
  if (t.size() != 11 || t[2] != ':' || t[5] != ':' || t[8] != '.') return false;
  uint64_t h, m, s, c;
  if (!ParseUnsigned(t.substr(0, 2), 23, h) || !ParseUnsigned(t.substr(3, 2), 59, m) ||
      !ParseUnsigned(t.substr(6, 2), 59, s) || !ParseUnsigned(t.substr(9, 2), 99, c))
    return false;
  out = {uint8_t(h), uint8_t(m), uint8_t(s), uint8_t(c)};
  return true;
}

// The inverse of ParseTime: the leading zeros give the 11 characters it insists on.
std::string FormatTime(const pc::TimeOfDay& t) {
  char text[16];
  std::snprintf(text, sizeof text, "%02d:%02d:%02d.%02d", t.hours, t.minutes, t.seconds, t.hundredths);
  return text;
}

// Turns each item into a time in picoseconds and a run of key bytes, and appends it to out. Items
// before a bad one stay in out when this returns false, so the caller must give up the list as a
// whole. Items are kept in the order written, not sorted by time.
bool ParseKeys(std::string_view list, std::vector<ScriptedKey>& out) {
  constexpr pc::Time kPicosPerMs = 1'000'000'000;
  const size_t before = out.size();
  while (!list.empty()) {
    const size_t comma = list.find(',');
    const std::string_view item = list.substr(0, comma);
    list = comma == std::string_view::npos ? std::string_view{} : list.substr(comma + 1);
    const size_t colon = item.find(':');
    if (colon == std::string_view::npos) return false;
    std::string_view ms = item.substr(0, colon), fraction;
    // A point must be followed by one to nine digits. Nine decimals of a millisecond are whole
    // picoseconds, so nothing is ever rounded; a tenth digit would be lost, and is refused.
    if (const size_t dot = ms.find('.'); dot != std::string_view::npos) {
      fraction = ms.substr(dot + 1);
      ms = ms.substr(0, dot);
      if (fraction.empty() || fraction.size() > 9) return false;
    }
    uint64_t whole, part = 0;
    // The bound also guards the product below: 4294967295 ms times 1'000'000'000 is about 4.29e18,
    // under the 9.22e18 of a signed 64-bit number.
    if (!ParseUnsigned(ms, 0xFFFFFFFFu, whole)) return false;
    if (!fraction.empty() && !ParseUnsigned(fraction, 999'999'999, part)) return false;
    // Scales the fraction to nine digits. For "4500.25" part is 25, and seven steps make it
    // 250'000'000, so the time becomes 4'500'250'000'000 ps. Without a fraction part is 0 and
    // stays 0.
    for (size_t i = fraction.size(); i < 9; ++i) part *= 10;
    ScriptedKey key;
    key.t = pc::Time(whole) * kPicosPerMs + pc::Time(part);
    const std::string_view hex = item.substr(colon + 1);
    // Bytes are written as two digits each, so an odd count is refused rather than guessed at.
    // "E04B" gives the two bytes E0h and 4Bh, which share the item's one time.
    if (hex.empty() || hex.size() % 2) return false;
    for (size_t i = 0; i < hex.size(); i += 2) {
      const int hi = HexDigit(hex[i]), lo = HexDigit(hex[i + 1]);
      if (hi < 0 || lo < 0) return false;
      key.bytes.push_back(uint8_t(hi * 16 + lo));
    }
    out.push_back(std::move(key));
    if (comma != std::string_view::npos && list.empty()) return false;  // trailing comma
  }
  return out.size() > before;  // an empty list is none, wherever it comes
}

// Writes a key in the form ParseKeys reads, with all nine decimals so that the time survives
// exactly: 4'500'250'000'000 ps with bytes E0h and 4Bh becomes "4500.250000000:E04B". Commas
// between keys are left to the caller.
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
  // Built once from the table: each option on a line of its own, its text from column 25
  // (further lines under it), then the machine's options together, then the keys and codes.
  static const std::string text = [] {
    constexpr size_t kTextColumn = 25, kMachineWidth = 72;
    // Must equal the length of "  machine: ", so that continued lines stand under the first
    // machine option.
    constexpr size_t kMachineIndent = 11;  // under the first machine option
    std::string out = "usage: drift [options]\n", machine, line = "  machine: ";
    bool lineEmpty = true;
    for (const OptionInfo& option : kOptions) {
      std::string usage(option.name);
      if (!option.value.empty()) usage.append(" ").append(option.value);
      if (option.listed == Listed::Machine) {
        // The 2 is the gap before the next option. Testing lineEmpty keeps an option wider than
        // the limit from wrapping again and leaving a blank line: it is placed on a line by
        // itself.
        if (!lineEmpty && line.size() + 2 + usage.size() > kMachineWidth) {
          machine += line + "\n";
          line = std::string(kMachineIndent, ' ');
          lineEmpty = true;
        }
        line += (lineEmpty ? "" : "  ") + usage;
        lineEmpty = false;
      } else if (option.listed == Listed::Alone) {
        std::string text = "  " + usage;
        // Pads to the text column, or by one space when the usage already reaches it: "
        // --headless" has 12 characters and gets 13 spaces, while the 29 of "  --look
        // sharp|crt|crt-grille" get just one.
        text.append(text.size() < kTextColumn ? kTextColumn - text.size() : 1, ' ');
        for (char c : option.help)
          text += c == '\n' ? "\n" + std::string(kTextColumn, ' ') : std::string(1, c);
        out += text + "\n";
      }
    }
    // The loop moves a line into machine only when the next option does not fit, so the last one
    // is still waiting here.
    machine += line + "\n";
    return out + machine +
           "in the window: Esc ends a scene, arrows steer, F12 saves drift-NNNN.png; Pause\n"
           "  or P pauses, . steps one scan-out while paused, Tab shows the status line,\n"
           "  Home plays the run again, Page Down jumps to the next scene, I shows the inside\n"
           "  view beside the picture (the palette and the scene's workings), C switches the\n"
           "  look between sharp and crt\n"
           "exit codes: 0 done, 1 machine refused, 2/100/203 the demo's run-time errors,\n"
           "  64 bad command line or replay (or two outputs on one file), 65 the sound kit\n"
           "  refused the music file, 69 no display, 70 virtual PC fault, 71 out of memory\n"
           "  (or none for the video's encoder), 73 cannot create an output, 74 writing an\n"
           "  output failed, 76 the window's display went away, 78 no video export (an\n"
           "  encoder or the writer missing), 129/130/143 ended by SIGHUP/Ctrl+C/SIGTERM\n";
  }();
  // The string is static, so the pointer stays valid after the return and callers must not free
  // it.
  return text.c_str();
}

std::string VersionText() { return std::string("drift ") + DRIFT_VERSION + " (build " + DRIFT_BUILD + ")\n"; }

// Works in two passes: the loop reads every argument through the table, then the checks below look
// at combinations, so that the order on the command line does not matter to them. The first
// problem found sets error and ends the parse, with o possibly half filled; the caller must not
// run with it.
bool ParseOptions(int argc, char** argv, Options& o, std::string& error) {
  // Keeps only the last of the two names, which is enough for the message at the end. Whether a
  // size was given needs its own flag, because a later --video-rate would replace the name.
  std::string_view videoShape;  // --video-rate or --video-size, given
  bool sizeGiven = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    const OptionInfo* option = FindOption(arg);
    if (!option) {
      error = "unknown option " + Quoted(arg);
      return false;
    }
    if (arg == "--video-rate" || arg == "--video-size") videoShape = arg;
    sizeGiven |= arg == "--video-size";
    // Notes which settings of the run were given explicitly. The default sound of a video depends
    // on it further down: the sound field alone cannot tell an explicit choice from its initial
    // value.
    if (option->replay) o.runOptions.insert(std::string(arg));
    std::string_view value;
    if (!option->value.empty()) {
      if (i + 1 >= argc) {
        error = "option " + std::string(arg) + " needs a value";
        return false;
      }
      // The increment makes the loop skip the value. The argument is taken as it stands, even when
      // it begins with a dash.
      value = argv[++i];
    }
    // A control character is no part of any value (and would reach the terminal raw).
    if (HasControl(value) || !option->read(value, o)) {
      error = BadValue(value, *option);
      return false;
    }
  }
  if (const std::string span = SpanRefusal(o); !span.empty()) {
    error = span;
    return false;
  }
  if ((!o.pngFrames.empty() || !o.pngScenes.empty() || o.pngAll) && o.recordDir.empty()) {
    error = "option --png needs --record";
    return false;
  }
  if (!o.videoFile.empty() && VideoContainer(o.videoFile).empty()) {
    const size_t dot = o.videoFile.rfind('.');
    const size_t slash = o.videoFile.rfind('/');
    struct stat st {};
    // Reached only when the name has no ending that drift writes. A folder given by mistake gets a
    // message of its own, as a remark about its extension would mislead.
    if (stat(o.videoFile.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
      error = "option --video: " + Quoted(o.videoFile, kPathMost) +
              " is a folder; the video is a file ending in .mp4 or .mkv";
      return false;
    }
    // A point before the last slash belongs to a folder's name: in "out.d/clip" the point is at 3
    // and the slash at 5, so the file has no extension. For "clip.avi" the message quotes ".avi".
    const std::string ext = dot == std::string::npos || (slash != std::string::npos && dot < slash)
                                ? "no extension"
                                : Quoted(o.videoFile.substr(dot));
    error = "option --video: " + ext + " is not a video container drift writes (.mp4 or .mkv)";
    return false;
  }
  // Comes before the test of the container, which an empty file name would also fail, with a
  // message about .mp4 that does not fit.
  if (o.videoLossless && o.videoFile.empty()) {
    error = "option --video-lossless needs --video";
    return false;
  }
  // No common player reads lossless RGB in MP4.
  if (o.videoLossless && VideoContainer(o.videoFile) != "matroska") {
    error = "option --video-lossless writes .mkv only, not .mp4";
    return false;
  }
  if (o.videoInside && o.videoFile.empty()) {
    error = "option --video-inside needs --video";
    return false;
  }
  // The picture as a video of the frame's height shows it, and the view beside it.
  if (o.videoInside && !sizeGiven) o.videoWidth = 1920, o.videoHeight = 1080;
  // Compares the cross products instead of dividing, so nothing is rounded: 1280x720 gives 11520
  // on both sides, while 1366x768 gives 12294 against 12288 and is refused. The default size must
  // be set before this test.
  if (o.videoInside && o.videoWidth * 9 != o.videoHeight * 16) {
    error = "option --video-inside: --video-size " + std::to_string(o.videoWidth) + "x" +
            std::to_string(o.videoHeight) + " is not a 16:9 frame (1920x1080, 1280x720, 3840x2160...)";
    return false;
  }
  // Nobody is there to answer the sound menu of a video: its own soundtrack, unless asked.
  if (!o.videoFile.empty() && !o.runOptions.count("--sound")) o.machine.sound = pc::SoundChoice::Default;
  if (o.videoFile.empty() && !videoShape.empty()) {
    error = "option " + std::string(videoShape) + " needs --video";
    return false;
  }
  return true;
}

// Reads one setting of a replay through the same table as the command line, and tells an unknown
// name from a bad value so that the caller can word its refusal. ReplayValueForm supplies what the
// setting takes.
ReplaySetting ReadReplaySetting(std::string_view name, std::string_view value, Options& o) {
  const OptionInfo* option = FindReplaySetting(name);
  if (!option) return ReplaySetting::Unknown;
  if (HasControl(value)) return ReplaySetting::BadValue;  // a NUL or an ESC is in no value
  return option->replay(value, o) ? ReplaySetting::Read : ReplaySetting::BadValue;
}

std::string ReplayValueForm(std::string_view name) {
  const OptionInfo* option = FindReplaySetting(name);
  if (!option) return "";
  // The replay's own wording wins where there is one: "memory-manager" gives "yes or no", though
  // as a switch it has no accepts text, while "heap" falls back to "KB, 0 to 576".
  return std::string(option->replayAccepts.empty() ? option->accepts : option->replayAccepts);
}

}  // namespace host
