// SPDX-License-Identifier: MIT
#include "host/kit/WatchControls.h"

#include "control/MainSequence.h"
#include "pc/Machine.h"

namespace host {
namespace {

struct WatchKeyName {
  int usage;              // USB HID keyboard usage
  std::string_view name;  // the browser's KeyboardEvent.code
  WatchKey key;
};

// Both lookups take the first row that matches, so usage 0x13 and the name "KeyP" each give Pause
// through the same row.
constexpr WatchKeyName kWatchKeys[] = {
    {0x48, "Pause", WatchKey::Pause},  {0x13, "KeyP", WatchKey::Pause},
    {0x37, "Period", WatchKey::Step},  {0x2B, "Tab", WatchKey::Status},
    {0x4A, "Home", WatchKey::Restart}, {0x4E, "PageDown", WatchKey::NextScene},
    {0x0C, "KeyI", WatchKey::Inside},  {0x06, "KeyC", WatchKey::Look},
};

}  // namespace

WatchKey WatchKeyByUsage(int usage) {
  for (const WatchKeyName& k : kWatchKeys)
    if (k.usage == usage) return k.key;
  return WatchKey::None;
}

WatchKey WatchKeyByName(std::string_view name) {
  for (const WatchKeyName& k : kWatchKeys)
    if (k.name == name) return k.key;
  return WatchKey::None;
}

void WatchControls::PostKey(pc::Machine& machine, uint8_t byte) {
  machine.keyboard.Post(machine.Now(), byte);
  KeyPosted(machine.Now(), byte);
}

// keys_ stays as it is, so keys given before this run are still there for a later replay.
void WatchControls::RunStarts() {
  scene_.clear();
  sceneFirst_ = 0;
  step_ = false;
}

void WatchControls::Event(uint32_t frame, std::string_view event, std::string_view detail) {
  if (event != "scene-begin") return;
  scene_ = std::string(detail);
  sceneFirst_ = frame;
}

RunAgain WatchControls::Again(const StartAt& at) {
  // The record itself is narrowed, so a later NextScene hands on only these keys and those given
  // since.
  keys_ = AnswerKeys(keys_);
  return RunAgain{at, keys_};
}

std::optional<RunAgain> WatchControls::NextScene(pc::Time now) const {
  // Before the first scene begins scene_ is empty, which does not match the last name, so the
  // request goes through.
  if (scene_ == demo::SceneNames().back()) return std::nullopt;  // no scene comes after the last
  StartAt next;
  next.kind = StartAt::Kind::SceneAfter;
  next.time = now;
  next.text = "the next scene";
  return RunAgain{next, keys_};
}

bool SetPaused(WatchControls& watch, RealClock& clock, bool paused) {
  const bool stale = watch.SetPaused(paused);
  // After a 0.2 s pause the old base would put due times 0.2 s in the past, under Due's 0.25 s
  // limit, and frames would rush to catch up.
  if (!paused) clock.Restart();
  return stale;
}

}  // namespace host
