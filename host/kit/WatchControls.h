// SPDX-License-Identifier: MIT
// The watching keys that the window and the page share: pause and resume, one scan-out
// forward while paused, the status line, the run again from the beginning or from the next
// scene, the look (sharp pixels or a VGA monitor's). They are the front end's own and never reach the demo.
// This keeps what they need to know: whether the run is paused or a step is asked for, the scene under way,
// and the keys the user gave, which a run played again posts again so that it takes the same course.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/StartAt.h"
#include "host/kit/RealClock.h"

namespace pc {
class Machine;
}

namespace host {

enum class WatchKey { None, Pause, Step, Status, Restart, NextScene, Inside, Look };

// By the key's USB usage (the window) or the browser's name for it (the page).
WatchKey WatchKeyByUsage(int usage);
WatchKey WatchKeyByName(std::string_view name);

class WatchControls {
 public:
  // A run begins (again): no scene is under way yet. The pause carries over.
  void RunStarts();
  void Event(uint32_t frame, std::string_view event, std::string_view detail);
  // The program waits for the user: the keys given at the next Sync answer it.
  void AwaitingUser() { awaiting_ = true; }
  // At each Sync, before the keys it brings in are posted.
  void Synced() {
    answering_ = awaiting_;
    awaiting_ = false;
  }
  // A byte of the user's keys, posted to the machine at t.
  void KeyPosted(pc::Time t, uint8_t byte) { keys_.push_back({t, byte, answering_}); }
  // A byte of the user's keys: posted to the machine now, and kept as KeyPosted keeps it.
  void PostKey(pc::Machine& machine, uint8_t byte);

  bool Paused() const { return paused_; }
  // Pause on or off. Resuming returns true when scan-outs were stepped through while
  // paused: the sound held at the pause came before them and is to be dropped.
  bool SetPaused(bool paused) {
    paused_ = paused;
    step_ = false;
    const bool stale = !paused && stepped_;
    if (!paused) stepped_ = false;
    return stale;
  }
  // Paused, one scan-out more: true when it was asked for (only while paused).
  bool Step() {
    if (paused_) step_ = stepped_ = true;
    return paused_;
  }
  bool StepAsked() const { return step_; }
  // The scan-out stepped to has come: the next Sync holds again.
  void StepDone() { step_ = false; }
  // Paused and no step asked for: nothing runs.
  bool Holding() const { return paused_ && !step_; }

  // The run again from its very beginning: of the keys given so far, only those that
  // answered the sound menu are kept.
  RunAgain Restart() { return Again(StartAt{}); }
  // The same from a start moment (a loop's span played again).
  RunAgain Again(const StartAt& at);
  // From the next scene on, with every key the user gave so far; none after the last scene.
  std::optional<RunAgain> NextScene(pc::Time now) const;

  const std::string& Scene() const { return scene_; }  // empty before the first
  uint32_t SceneFirst() const { return sceneFirst_; }  // its first scan-out

 private:
  bool paused_ = false;
  bool step_ = false;
  bool stepped_ = false;    // scan-outs were stepped through since the pause began
  bool awaiting_ = false;   // the program waits for the user's key
  bool answering_ = false;  // it did at this Sync: the keys now answer it
  std::vector<UserKey> keys_;
  std::string scene_;
  uint32_t sceneFirst_ = 0;
};

// Pause on or off as the real-time front ends do it: resumed, virtual time goes on from
// where it stands by the real clock. Returns what WatchControls::SetPaused returns.
bool SetPaused(WatchControls& watch, RealClock& clock, bool paused);

}  // namespace host
