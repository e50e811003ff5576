// SPDX-License-Identifier: MIT
// The video's progress line on a terminal, written over in place: how far the run is
// against the length its caller expects, the video frames per second, the time left; and
// how it ended: done, or interrupted at a moment (said on any standard error).
#pragma once
#include <chrono>
#include <cstdint>

#include "pc/Types.h"

namespace host {

class VideoProgress {
 public:
  // expected: the run's length as far as it is known beforehand.
  VideoProgress(bool shown, pc::Time expected) : shown_(shown), expected_(expected) {}
  // The run has reached `now` (its own virtual time) with this many video frames written;
  // shown at most five times a second.
  void Update(pc::Time now, int64_t framesOut);
  // The video is complete: the last line at 100%.
  void Done(int64_t framesOut);
  // Ended by Ctrl+C or a signal at `now`; the video holds the run from `from`.
  void Interrupted(pc::Time now, pc::Time from);
  // Another message follows: the line written over so far is ended first.
  void Break();

 private:
  void Line(double fraction, int64_t framesOut, double left, bool last);
  bool shown_;
  pc::Time expected_;
  bool begun_ = false;
  bool ended_ = false;  // the last line has its end
  pc::Time first_ = 0;  // the run's time when the video began
  std::chrono::steady_clock::time_point start_, last_;
};

}  // namespace host
