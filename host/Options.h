// SPDX-License-Identifier: MIT
// The command line: what the host is asked to do and how the virtual machine is built.
#pragma once
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/StartAt.h"
#include "pc/Machine.h"

namespace host {

struct ScriptedKey {
  pc::Time t;                  // virtual time from the start
  std::vector<uint8_t> bytes;  // set-1 bytes, sent together
};

// How the picture is shown to a person: the even-pixel picture, or as a VGA monitor drew it
// (host/kit/CrtLook.h) behind a shadow mask, as most had, or an aperture grille, as the
// premium tubes had. It is how one watches, not part of the run: a replay does not carry it,
// and the recording is the same either way.
enum class Look { Sharp, Crt, CrtGrille };
inline bool IsCrt(Look look) { return look != Look::Sharp; }

// The looks by the names --look and the page's look= give them.
struct LookName {
  const char* name;
  Look look;
};
constexpr LookName kLooks[] = {{"sharp", Look::Sharp}, {"crt", Look::Crt}, {"crt-grille", Look::CrtGrille}};

struct Options {
  bool headless = false;
  bool help = false;
  bool version = false;
  bool integerScaling = false;
  bool fullscreen = false;
  std::optional<pc::TimeOfDay> time;  // unset: the host clock at start
  std::vector<ScriptedKey> keys;
  std::string recordDir;  // empty: no recording
  std::set<uint32_t> pngFrames;
  // --png SCENE+N: the Nth scan-out from the scene's first, as frame-SCENE+NNNNNN.png
  std::set<std::pair<std::string, uint32_t>> pngScenes;
  bool pngAll = false;    // --png all: every frame
  std::string videoFile;  // empty: no video
  int videoRate = 60;     // or kNativeRate
  int videoWidth = 1440, videoHeight = 1080;
  bool videoLossless = false;  // every pixel and sample kept (.mkv)
  bool videoInside = false;    // a 16:9 frame: the picture and the inside view beside it
  bool inside = false;         // the window or the page starts with the inside view shown
  Look look = Look::Sharp;
  std::string saveReplay, replay;  // empty: none
  StartAt startAt;                 // where the run starts to be seen and recorded
  StartAt stopAt;                  // where it ends (Beginning: at its own end)
  bool loop = false;               // the span from startAt to stopAt again and again
  pc::Config machine;
  // The options that set up the run (time, sound, keys, machine), as given: a replay
  // brings its own and refuses to be mixed with them.
  std::set<std::string> runOptions;
  bool replayOutputs = false;  // the audio outputs come from a replay
};

// MS[.FRACTION]:HEX[,...]: the scripted keys, at virtual milliseconds with up to nine
// decimals (picoseconds).
bool ParseKeys(std::string_view list, std::vector<ScriptedKey>& out);
// The same syntax for one key: the time as milliseconds with nine decimals.
std::string FormatKey(const ScriptedKey& key);
// HH:MM:SS.CC
bool ParseTime(std::string_view text, pc::TimeOfDay& out);
std::string FormatTime(const pc::TimeOfDay& t);

// Parses argv; on a bad option or value returns false with a one-line message naming it.
// The options that set up the run itself are recorded in options.runOptions.
bool ParseOptions(int argc, char** argv, Options& options, std::string& error);

// One setting of the run as a replay writes it, "name value" ("time 12:00:00.00"), read
// into the options by the same reader as its command-line option.
enum class ReplaySetting { Read, Unknown, BadValue };
// A value with a control character in it is a bad value.
ReplaySetting ReadReplaySetting(std::string_view name, std::string_view value, Options& options);
// What a setting of a replay takes, for the message about a bad value ("KB, 0 to 576").
std::string ReplayValueForm(std::string_view name);

// The --help text.
const char* UsageText();

// The --version text: the program's name, its version and the build it came from.
std::string VersionText();

}  // namespace host
