// SPDX-License-Identifier: MIT
// A replay: what it takes to play a run again, as a small text file. One setting a line,
// "name value", first the line "drift-replay 1":
//
//   time 12:00:00.00            the time of day at start
//   sound menu|none|default     how the sound menu was answered (menu: by the keys below)
//   output NAME                 each audio output the sound menu listed, in order
//   machine-speed 35            cpu 386    memory-manager yes|no    heap 512
//   xms 3.00|none               xms-free 16384    xms-fail none|HEX
//   keys MS.FRACTION:HEX,...    key bytes in the --keys syntax, in time order
//
// Each setting is given once; keys and output lines, as many as there are. Blank lines and
// lines starting with '#' are ignored; lines end in LF or CRLF, and a leading UTF-8
// byte-order mark (as some editors write) is skipped.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "host/Options.h"
#include "pc/Types.h"

namespace host {

// The replay of a run on this machine configuration with these key bytes (as the
// keyboard received them, in time order).
std::string FormatReplay(const pc::Config& config, const std::vector<std::pair<pc::Time, uint8_t>>& keys);
// Its two parts: the settings (known at the start of the run) and the keys lines after them.
std::string FormatReplaySettings(const pc::Config& config);
std::string FormatReplayKeys(const std::vector<std::pair<pc::Time, uint8_t>>& keys);

// Reads the replay into options: start time, sound answer, outputs, machine and keys. On a
// fault returns false with one line naming the file and the line, the input in it escaped
// and cut short (host/Quote.h). A file past 16 MB is refused without being read further.
bool LoadReplay(const std::string& path, Options& options, std::string& error);
// The same from an open file, named path in the messages.
bool ReadReplay(std::FILE* in, const std::string& path, Options& options, std::string& error);

}  // namespace host
