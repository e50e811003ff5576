// The command line: what the host is asked to do and how the virtual machine is built.
#pragma once
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "pc/Machine.h"

namespace host {

struct ScriptedKey {
  uint32_t ms;                 // virtual milliseconds from the start
  std::vector<uint8_t> bytes;  // set-1 bytes, sent together
};

struct Options {
  bool headless = false;
  bool help = false;
  bool version = false;
  bool integerScaling = false;
  bool fullscreen = false;
  std::optional<pc::TimeOfDay> time;  // unset: the host clock at start
  std::vector<ScriptedKey> keys;
  std::string recordDir;              // empty: no recording
  std::set<uint32_t> pngFrames;
  bool pngAll = false;                // --png all: every frame, for making a video
  pc::Config machine;
};

// Parses argv; on a bad option or value returns false with a one-line message naming it.
bool ParseOptions(int argc, char** argv, Options& options, std::string& error);

// The --help text.
const char* UsageText();

// The --version text: the program's name, its version and the build it came from.
std::string VersionText();

}  // namespace host
