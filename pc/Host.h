// SPDX-License-Identifier: MIT
// What the virtual PC needs from a front end: a place for its frames, its sound and its
// event log, and a chance at every frame to hold virtual time to the real clock and to
// bring in the user's keys.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "pc/Types.h"
#include "pc/Vga.h"

namespace pc {

class Machine;

class Host {
 public:
  virtual ~Host() = default;
  // Every scan-out, at the start of its vertical retrace.
  virtual void Frame(const ScanOut& frame) = 0;
  // Mixed sound, 44,100 stereo sample frames per virtual second, in order, gap-free.
  virtual void Audio(const int16_t* stereo, size_t frames) = 0;
  // One line of the event log.
  virtual void Event(Time t, uint32_t frame, std::string_view event, std::string_view detail) = 0;
  // Called after every scan-out. A window waits here for the real clock and posts the
  // user's keys to the machine; it may end the run by throwing Exit.
  virtual void Sync(Machine& machine) = 0;
  // False when no key can arrive beyond those already posted (a scripted run).
  virtual bool Interactive() const = 0;
  // The program waits for a key that only the user can give (none is on its way): a front
  // end that runs unseen shows the screen meanwhile.
  virtual void AwaitingUser() {}
  // False when nobody looks at the pixels: the scan-outs then come without them.
  virtual bool ShowsPictures() const { return true; }
  // The sound kit plays through one of the host's real outputs (by the name the host gave
  // in Config::audioOutputs) from its initialisation to its close; false when that output
  // cannot be opened. The mixed sound reaches Audio() whatever the output.
  virtual bool OpenAudioOutput(const std::string& name) {
    (void)name;
    return true;
  }
  virtual void CloseAudioOutput() {}
};

}  // namespace pc
