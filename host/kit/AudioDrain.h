// SPDX-License-Identifier: MIT
// The sound after the sound kit has closed its output, for the front ends that play it in
// real time: the machine's output still glides from its last level to silence over the next
// few frames, which the output takes before it is closed, so the sound never ends in a click.
#pragma once
#include <algorithm>
#include <cstddef>

#include "pc/Machine.h"

namespace host {

class AudioDrain {
 public:
  // The sound kit closed the output: the glide is still to come.
  void Start() {
    draining_ = true;
    leftFrames_ = pc::Machine::kAudioRampFrames;
  }
  // The output is closed (or opened again): nothing more to drain.
  void Stop() { draining_ = false; }
  bool Draining() const { return draining_; }
  // Of `frames` mixed now, how many are still the glide's, for the output to take.
  size_t Take(size_t frames) {
    const size_t taken = std::min(frames, leftFrames_);
    leftFrames_ -= taken;
    return taken;
  }
  // The output has been given the whole glide.
  bool Given() const { return draining_ && leftFrames_ == 0; }

 private:
  bool draining_ = false;
  size_t leftFrames_ = 0;  // of the glide, still to be given to the output
};

}  // namespace host
