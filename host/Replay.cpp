// SPDX-License-Identifier: MIT
#include "host/Replay.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace host {
namespace {

constexpr char kHeader[] = "drift-replay 1";

std::string Hex(int v) {
  char text[16];
  std::snprintf(text, sizeof text, "%02X", unsigned(v) & 0xFF);
  return text;
}

}  // namespace

std::string FormatReplay(const pc::Config& c, const std::vector<std::pair<pc::Time, uint8_t>>& keys) {
  std::ostringstream out;
  out << kHeader << "\n";
  out << "time " << FormatTime(c.startTime) << "\n";
  out << "sound "
      << (c.sound == pc::SoundChoice::None      ? "none"
          : c.sound == pc::SoundChoice::Default ? "default"
                                                : "menu")
      << "\n";
  for (const std::string& name : c.audioOutputs) out << "output " << name << "\n";
  char speed[32];
  std::snprintf(speed, sizeof speed, "%.17g", c.machineSpeed);
  out << "machine-speed " << speed << "\n";
  out << "cpu "
      << (c.cpu == pc::CpuType::i8086  ? "8086"
          : c.cpu == pc::CpuType::i286 ? "286"
                                       : "386")
      << "\n";
  out << "memory-manager " << (c.memoryManager ? "yes" : "no") << "\n";
  if (c.xms.present)
    out << "xms " << (c.xms.version >> 8 & 0xF) + 10 * (c.xms.version >> 12) << "."
        << Hex(c.xms.version & 0xFF) << "\n";
  else out << "xms none\n";
  out << "xms-free " << c.xms.freeKB << "\n";
  out << "xms-fail " << (c.xms.failFunction < 0 ? "none" : Hex(c.xms.failFunction)) << "\n";
  out << "heap " << c.heapKB << "\n";
  // Bytes sent at one instant (a grey key's E0 prefix and its code) share a line.
  for (size_t i = 0; i < keys.size();) {
    ScriptedKey key{keys[i].first, {}};
    for (; i < keys.size() && keys[i].first == key.t; ++i) key.bytes.push_back(keys[i].second);
    out << "keys " << FormatKey(key) << "\n";
  }
  return out.str();
}

bool LoadReplay(const std::string& path, Options& options, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = path + ": cannot read the replay";
    return false;
  }
  // Each setting is read by its command-line option's own reader.
  Options r;
  r.machine.sound = pc::SoundChoice::Menu;
  std::vector<std::string> outputs;
  bool header = false, haveTime = false;
  std::string line;
  for (int number = 1; std::getline(in, line); ++number) {
    auto fail = [&](const std::string& what) {
      error = path + ":" + std::to_string(number) + ": " + what;
      return false;
    };
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!header) {
      if (line != kHeader)
        return fail(std::string("not a drift replay (the first line is not '") + kHeader + "')");
      header = true;
      continue;
    }
    if (line.empty() || line[0] == '#') continue;
    const size_t space = line.find(' ');
    const std::string name = line.substr(0, space);
    const std::string value = space == std::string::npos ? "" : line.substr(space + 1);
    if (name == "output") {
      if (value.empty()) return fail("output needs a name");
      outputs.push_back(value);
      continue;
    }
    const size_t keysBefore = r.keys.size();
    switch (ReadReplaySetting(name, value, r)) {
      case ReplaySetting::Unknown: return fail("unknown setting '" + name + "'");
      case ReplaySetting::BadValue: return fail("bad value '" + value + "' for " + name);
      case ReplaySetting::Read: break;
    }
    if (name == "time") haveTime = true;
    for (size_t i = std::max<size_t>(keysBefore, 1); i < r.keys.size(); ++i)
      if (r.keys[i].t < r.keys[i - 1].t) return fail("keys out of time order");
    if (options.runOptions.count("--" + name))
      return fail(name + " is set by the replay and by --" + name + " on the command line");
  }
  if (!header) {
    error = path + ":1: not a drift replay (empty)";
    return false;
  }
  if (!haveTime) {
    error = path + ": no time line: the start time is needed to play the run again";
    return false;
  }
  // The replay sets the whole run, whatever of it is on the command line conflicts.
  if (!options.runOptions.empty()) {
    error = path + ": " + *options.runOptions.begin() + " on the command line conflicts with the replay";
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

}  // namespace host
