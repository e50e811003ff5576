// SPDX-License-Identifier: MIT
#include "host/StartAt.h"

#include <algorithm>
#include <cstdio>
#include <set>

#include "control/MainSequence.h"
#include "host/Digits.h"
#include "pc/Machine.h"

namespace host {

// Turns a scene name or a clock time into a point in virtual time, and gates a run's events,
// frames and audio on it. Both gates latch: the first event, frame or, for a start, audio block to
// reach the point fixes it, and later ones change nothing. A clock time fixes its audio sample at
// construction, while a scene's sample is known only once its event arrives.
bool ParseStartAt(std::string_view text, StartAt& out) {
  StartAt at;
  at.text = std::string(text);
  for (const char* name : demo::SceneNames()) {
    if (text == name) {
      at.kind = StartAt::Kind::Scene;
      at.scene = name;
      out = at;
      return true;
    }
  }
  const size_t colon = text.find(':');
  uint64_t m, s, c;
  // The length is tested before text[colon + 3] is read, so short input cannot index past the end.
  if (colon == std::string_view::npos || text.size() != colon + 6 || text[colon + 3] != '.' ||
      !ParseUnsigned(text.substr(0, colon), 999, m) || !ParseUnsigned(text.substr(colon + 1, 2), 59, s) ||
      !ParseUnsigned(text.substr(colon + 4, 2), 99, c))
    return false;
  at.kind = StartAt::Kind::Time;
  // "1:02.50" gives (1 * 60 + 2) * 100 + 50 = 6250 hundredths.
  at.time = pc::Time((m * 60 + s) * 100 + c) * (pc::kPicosPerSecond / 100);
  out = at;
  return true;
}

size_t SceneIndex(std::string_view scene) {
  const std::vector<const char*> names = demo::SceneNames();
  size_t i = 0;
  while (i < names.size() && scene != names[i]) ++i;
  return i;
}

std::string ClockText(pc::Time t) {
  const long long hundredths = t / (pc::kPicosPerSecond / 100);
  char text[32];
  std::snprintf(text, sizeof text, "%lld:%02lld.%02lld", hundredths / 6000, hundredths / 100 % 60,
                hundredths % 100);
  return text;
}

uint64_t SampleAt(pc::Time t) {
  // The product is formed in 128 bits before dividing, so long times keep their precision without
  // overflowing; the result rounds down.
  return uint64_t(__int128(t) * pc::Machine::kAudioRate / pc::kPicosPerSecond);
}

StartGate::StartGate(StartAt at) : at_(std::move(at)) {
  if (at_.kind == StartAt::Kind::Beginning) OpenAt(0);
  else if (at_.kind == StartAt::Kind::Time) startSample_ = SampleAt(at_.time);
}

void StartGate::OpenAt(pc::Time t) {
  if (open_) return;
  open_ = true;
  startTime_ = t;
  startSample_ = SampleAt(t);
}

void StartGate::Event(pc::Time t, std::string_view event, std::string_view detail) {
  const bool begins = event == "scene-begin";
  if ((at_.kind == StartAt::Kind::Time && t >= at_.time) ||
      (at_.kind == StartAt::Kind::Scene && begins && detail == at_.scene) ||
      (at_.kind == StartAt::Kind::SceneAfter && begins && t > at_.time))
    OpenAt(at_.kind == StartAt::Kind::Time ? at_.time : t);
}

void StartGate::Frame(pc::Time t) {
  if (at_.kind == StartAt::Kind::Time && t >= at_.time) OpenAt(at_.time);
}

// Returns how many leading samples of the block to drop: with the start at sample 1000, a block of
// 256 at 900 loses 100. Audio may get there before an event or frame does, so it can open the gate
// too.
size_t StartGate::AudioSkip(uint64_t position, size_t n) {
  if (position + n > startSample_ && at_.kind == StartAt::Kind::Time) OpenAt(at_.time);
  if (position >= startSample_) return 0;
  return size_t(std::min<uint64_t>(n, startSample_ - position));
}

StopGate::StopGate(StartAt at, bool sceneEnd) : at_(std::move(at)), sceneEnd_(sceneEnd) {
  if (at_.kind == StartAt::Kind::Time) stopSample_ = SampleAt(at_.time);
}

void StopGate::ReachAt(pc::Time t) {
  if (reached_) return;
  reached_ = true;
  // A clock time keeps its exact sample, though t may be somewhat past it.
  if (at_.kind != StartAt::Kind::Time) stopSample_ = SampleAt(t);
}

bool StopGate::Event(pc::Time t, std::string_view event, std::string_view detail) {
  if (at_.kind == StartAt::Kind::Time && t >= at_.time) ReachAt(t);
  if (at_.kind == StartAt::Kind::Scene && event == (sceneEnd_ ? "scene-end" : "scene-begin")) {
    // A scene's end names it with its count of frames after a space.
    const std::string_view name = detail.substr(0, detail.find(' '));
    if (name == at_.scene) ReachAt(t);
  }
  return reached_;
}

bool StopGate::Frame(pc::Time t) {
  if (at_.kind == StartAt::Kind::Time && t >= at_.time) ReachAt(t);
  return reached_;
}

size_t StopGate::AudioKept(uint64_t position, size_t n) const {
  if (position >= stopSample_) return 0;
  return size_t(std::min<uint64_t>(n, stopSample_ - position));
}

// Keeps the keys up to the last answer, then only the releases of keys still held there, so none
// stays down. With no answer the result is empty.
std::vector<UserKey> AnswerKeys(const std::vector<UserKey>& keys) {
  size_t last = 0;
  for (size_t i = 0; i < keys.size(); ++i)
    if (keys[i].answer) last = i + 1;
  std::vector<UserKey> kept(keys.begin(), keys.begin() + last);
  // The keys down after the answer, by make code (0x100 for those after an E0 prefix).
  std::set<int> down;
  bool e0 = false;
  for (const UserKey& k : kept) {
    if (k.byte == 0xE0) {
      e0 = true;
      continue;
    }
    // Make 0x1E and release 0x9E share code 0x1E; after E0 both become 0x11E.
    const int code = (e0 ? 0x100 : 0) | (k.byte & 0x7F);
    if (k.byte & 0x80) down.erase(code);
    else down.insert(code);
    e0 = false;
  }
  for (size_t i = last; i < keys.size() && !down.empty(); ++i) {
    const bool prefixed = keys[i].byte == 0xE0 && i + 1 < keys.size();
    const UserKey& k = prefixed ? keys[i + 1] : keys[i];
    const int code = (prefixed ? 0x100 : 0) | (k.byte & 0x7F);
    // A release whose press was not kept erases nothing and is dropped, along with its prefix.
    if ((k.byte & 0x80) && down.erase(code)) {
      if (prefixed) kept.push_back(keys[i]);
      kept.push_back(k);
    }
    if (prefixed) ++i;
  }
  return kept;
}

}  // namespace host
