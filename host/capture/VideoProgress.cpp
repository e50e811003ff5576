// SPDX-License-Identifier: MIT
#include "host/capture/VideoProgress.h"

#include <algorithm>
#include <cstdio>

#include "host/StartAt.h"

namespace host {

// Redraws one terminal line from the run's virtual time and the steady clock. The first Update
// records both starting points, and later ones pass fraction, frame count and time left to Line.
// Done, Break and Interrupted set ended_, after which Update draws nothing.
void VideoProgress::Update(pc::Time now, int64_t framesOut) {
  if (!shown_ || ended_) return;
  const auto wall = std::chrono::steady_clock::now();
  if (!begun_) {
    begun_ = true;
    first_ = now;
    start_ = last_ = wall;
  }
  // The first call also returns here, with no time elapsed to take a speed from.
  if (wall - last_ < std::chrono::milliseconds(200)) return;
  last_ = wall;
  const double seconds = std::chrono::duration<double>(wall - start_).count();
  const double done = double(now - first_) / double(pc::kPicosPerSecond);
  const double rest = double(std::max<pc::Time>(0, expected_ - now)) / double(pc::kPicosPerSecond);
  // With first_ at 0, reaching 4 s of an expected 10 s in 2 s gives speed 2, so 3 s left.
  const double speed = seconds > 0 ? done / seconds : 0;  // virtual seconds per second
  // Measured from the run's zero, not first_; past the expected length it stays at 99%.
  const double fraction = expected_ > 0 ? std::min(0.99, double(now) / double(expected_)) : 0.99;
  Line(fraction, framesOut, speed > 0 ? rest / speed : 0, false);
}

void VideoProgress::Done(int64_t framesOut) {
  if (shown_) Line(1.0, framesOut, 0, true);
  ended_ = true;
}

void VideoProgress::Break() {
  if (!shown_ || !begun_ || ended_) return;
  std::fputc('\n', stderr);
  ended_ = true;
}

void VideoProgress::Line(double fraction, int64_t framesOut, double left, bool last) {
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  // Before any Update start_ is unset, so the rate prints as 0.
  std::fprintf(stderr, "\rdrift: video %3d%%, %5.0f frames/s, %3.0f s left%s", int(fraction * 100),
               begun_ && seconds > 0 ? double(framesOut) / seconds : 0.0, left, last ? "\n" : "");
  std::fflush(stderr);
}

void VideoProgress::Interrupted(pc::Time now, pc::Time from) {
  const std::string holds =
      from > 0 ? "the video holds it from " + ClockText(from) : "the video holds that much";
  // On a terminal the progress line is written over; the words are longer than it is.
  std::fprintf(stderr, "%sdrift: interrupted at %s of %s, %s\n", shown_ && !ended_ ? "\r" : "",
               ClockText(now).c_str(), ClockText(expected_).c_str(), holds.c_str());
  ended_ = true;
  std::fflush(stderr);
}

}  // namespace host
