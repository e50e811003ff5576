// SPDX-License-Identifier: MIT
// The real audio outputs offered to the sound kit. Like the kit, which lists only the cards
// it detects, the host offers only the outputs that can be opened now: on a machine without
// a working output the menu holds No Sound alone and the demo runs silently.
#pragma once
#include <string>
#include <vector>

namespace host {

// An audio driver's outputs, as the probe sees them.
class AudioDriver {
 public:
  virtual ~AudioDriver() = default;
  virtual std::vector<std::string> Names() = 0;     // the outputs the driver lists
  virtual bool Opens(const std::string& name) = 0;  // opened, and closed again
};

// The name of the driver's default output, for a driver that lists none by name.
inline constexpr char kDefaultOutput[] = "Default audio output";

// The outputs that open, in the driver's order; when the driver lists none, its default
// output, if that opens.
std::vector<std::string> UsableOutputs(AudioDriver& driver);

}  // namespace host
