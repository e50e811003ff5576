// SPDX-License-Identifier: MIT
// What a real-time front end adds to a run: the window and the page show its frames, play
// its sound, hold virtual time to the real clock and bring in the user's keys; a headless
// run has none of that. Before the run's start moment the front end sees only the event log
// and the screens on which the program waits for the user.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "host/StartAt.h"
#include "host/kit/Inside.h"
#include "pc/Host.h"

namespace host {

class FrontEnd {
 public:
  virtual ~FrontEnd() = default;
  // A run begins (again): from `at` on it is shown.
  virtual void RunStarts(const StartAt& at) { (void)at; }
  virtual void Frame(const pc::ScanOut& frame) = 0;
  // The inside view: while the front end shows it, it is handed what the view reads after
  // each scan-out, just before the scan-out itself.
  virtual bool WantsInside() const { return false; }
  virtual void Inside(const InsideFrame& f) { (void)f; }
  virtual void Audio(const int16_t* stereo, size_t frames) = 0;
  virtual void Event(pc::Time t, uint32_t frame, std::string_view event, std::string_view detail) {
    (void)t, (void)frame, (void)event, (void)detail;
  }
  virtual void AwaitingUser() {}
  // The real output the sound kit chose (one of the names given to the machine).
  virtual bool OpenAudioOutput(const std::string& name) = 0;
  virtual void CloseAudioOutput() = 0;
  virtual void Sync(pc::Machine& machine) = 0;  // may throw pc::Exit (window closed) or RunAgain
  // False when the user's keys cannot reach the machine (a front end that only watches).
  virtual bool Interactive() const { return true; }
  // False when the next scan-out's pixels would go unseen (a front end that shows only some).
  virtual bool WantsPicture() const { return true; }
  // The run has reached the end of its loop's span (--loop): the run to play from `at` again,
  // with the keys that answered the sound menu, as Home plays it; none where nobody watches.
  virtual std::optional<RunAgain> LoopAgain(const StartAt& at) {
    (void)at;
    return std::nullopt;
  }
  // After the program has ended: keep its last screen up until the user is done with it
  // (or throw RunAgain to see it all again).
  virtual void HoldFinalScreen() = 0;
};

}  // namespace host
