// SPDX-License-Identifier: MIT
// One run of the demo on a fresh virtual PC, shown by a front end and optionally recorded.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "host/Options.h"
#include "host/StartAt.h"
#include "pc/Host.h"

namespace host {

// What a front end adds to the run: a window shows frames, plays sound, keeps virtual time
// to the real clock and brings in keys. The headless front end has none of that. Before the
// run's start moment the display sees only the event log, and the screens on which the
// program waits for the user.
class Display {
 public:
  virtual ~Display() = default;
  // A run begins (again): from `at` on it is shown.
  virtual void RunStarts(const StartAt& at) { (void)at; }
  virtual void Frame(const pc::ScanOut& frame) = 0;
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
  // After the program has ended: keep its last screen up until the user is done with it
  // (or throw RunAgain to see it all again).
  virtual void HoldFinalScreen() = 0;
};

// The machine configuration the options describe, with the host's clock as the start time
// unless --time gave one.
pc::Config MachineConfig(const Options& options);

// Runs the demo to its end and returns the exit code. Writes the recording when asked,
// prints the final text screen's lines to standard output and host diagnostics to stderr.
// With a start moment the run before it goes unseen and unrecorded; a run that ends before
// it records nothing and ends with kExitUsage.
int RunDemo(const Options& options, Display* display);

}  // namespace host
