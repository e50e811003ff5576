// SPDX-License-Identifier: MIT
// Watching from a chosen moment: where a run starts to be seen (a virtual time or the
// beginning of a scene), the gate that opens there, and a run played again with the keys
// it needs. A run always goes from the very beginning; before the gate opens nobody sees it
// and nothing is recorded, so what follows is exactly what an uninterrupted run shows.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "pc/Types.h"

namespace host {

struct StartAt {
  enum class Kind { Beginning, Time, Scene, SceneAfter };
  Kind kind = Kind::Beginning;
  pc::Time time = 0;  // Time: the moment; SceneAfter: the next scene begins after it
  std::string scene;  // Scene: its name, as in events.tsv
  std::string text;   // as the user gave it, for messages
};

// M:SS.CC (minutes of any length) or a scene name; false when it is neither.
bool ParseStartAt(std::string_view text, StartAt& out);

// A scene's place in the run's order, counted from 0 (the count of scenes for no scene).
size_t SceneIndex(std::string_view scene);

// A virtual time as M:SS.CC, hundredths rounded down.
std::string ClockText(pc::Time t);

// The sound's first sample frame at a moment: the samples before t are those the machine
// has mixed when its clock reaches t.
uint64_t SampleAt(pc::Time t);

// Opens once the run reaches its start: at the time, or at the scene's scene-begin event.
// What comes after the opening callback is seen; the sound from StartSample() on.
class StartGate {
 public:
  explicit StartGate(StartAt at);
  bool Open() const { return open_; }
  void Event(pc::Time t, std::string_view event, std::string_view detail);
  void Frame(pc::Time t);
  // A block of n sample frames at position (sample frames from the start of the run):
  // how many of its first frames lie before the start. Opens the gate by time.
  size_t AudioSkip(uint64_t position, size_t n);
  pc::Time StartTime() const { return startTime_; }  // once open

 private:
  void OpenAt(pc::Time t);
  StartAt at_;
  bool open_ = false;
  uint64_t startSample_ = UINT64_MAX;  // unknown until the scene begins
  pc::Time startTime_ = 0;
};

// Where a run ends early (--stop-at): at a virtual time, or where a scene begins, which goes
// unseen; a loop over the scene --start-at names ends where that scene ends. From there on
// nothing of the run is seen but its exit.
class StopGate {
 public:
  StopGate() = default;  // never: the run goes to its own end
  explicit StopGate(StartAt at, bool sceneEnd = false);
  bool Reached() const { return reached_; }
  // An event at t; true when the run stops at it (it goes unseen).
  bool Event(pc::Time t, std::string_view event, std::string_view detail);
  // A scan-out at t; true when the run stops before it.
  bool Frame(pc::Time t);
  // A block of n sample frames at position: how many of its first frames come before the stop.
  size_t AudioKept(uint64_t position, size_t n) const;

 private:
  void ReachAt(pc::Time t);
  StartAt at_;
  bool sceneEnd_ = false;
  bool reached_ = false;
  uint64_t stopSample_ = UINT64_MAX;  // unknown until the scene is reached
};

// A key byte the user gave in the window, at its virtual time.
struct UserKey {
  pc::Time t;
  uint8_t byte;
  bool answer;  // given while the program waited for the user (the sound menu)
};

// The keys a run from the beginning needs to take the same course up to its first scene:
// those that answered the sound menu, and then the releases of the keys still held down
// after the last of them (so that port 60h reads as it did).
std::vector<UserKey> AnswerKeys(const std::vector<UserKey>& keys);

// Thrown out of FrontEnd::Sync: the run is played again from its very beginning with the
// same settings, unseen up to `at`, with these keys of the user (their times in the run).
struct RunAgain {
  StartAt at;
  std::vector<UserKey> keys;
};

}  // namespace host
