// SPDX-License-Identifier: MIT
// The watching keys the window and the page share: they find the same keys, step only while
// paused, play again with the keys given, and resume on the real clock, dropping the sound
// held at the pause only after steps.
#include <gtest/gtest.h>

#include "control/MainSequence.h"
#include "host/StartAt.h"
#include "host/kit/WatchControls.h"

namespace {

// pc::Time counts picoseconds, so 10^9 of them make a millisecond and 6000 * kMs is six seconds.
constexpr pc::Time kMs = 1'000'000'000;

TEST(WatchControls, TheWindowAndThePageFindTheSameKeys) {
  const struct {
    // The USB HID usage of the key, as the window looks it up; the name below is the browser's
    // code for the same physical key.
    int usage;
    const char* name;
    // What both lookups must return; None marks a key that neither takes as a watching key.
    host::WatchKey key;
  } cases[] = {
      {0x48, "Pause", host::WatchKey::Pause},  {0x13, "KeyP", host::WatchKey::Pause},
      {0x37, "Period", host::WatchKey::Step},  {0x2B, "Tab", host::WatchKey::Status},
      {0x4A, "Home", host::WatchKey::Restart}, {0x4E, "PageDown", host::WatchKey::NextScene},
      {0x06, "KeyC", host::WatchKey::Look},    {0x29, "Escape", host::WatchKey::None},
      {0x4B, "PageUp", host::WatchKey::None},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(host::WatchKeyByUsage(c.usage), c.key) << c.name;
    EXPECT_EQ(host::WatchKeyByName(c.name), c.key) << c.name;
  }
}

TEST(WatchControls, StepsOnlyWhilePausedAndPlaysAgainWithTheKeysGiven) {
  host::WatchControls w;
  EXPECT_FALSE(w.Step()) << "no step while running";
  // The refused step must not stay pending, or it would run at the next pause.
  EXPECT_FALSE(w.StepAsked());
  w.SetPaused(true);
  EXPECT_TRUE(w.Holding());
  EXPECT_TRUE(w.Step());
  // An asked step lifts the hold until StepDone() reports it finished.
  EXPECT_FALSE(w.Holding());
  w.StepDone();
  EXPECT_TRUE(w.Holding()) << "one scan-out per step";

  // The menu's answer, then a key in the letter.
  w.AwaitingUser();
  w.Synced();
  // A release is the press code plus 0x80: 0x1C gives 0x9C, and 0x01 below gives 0x81.
  w.KeyPosted(100 * kMs, 0x1C);
  w.Synced();
  w.KeyPosted(150 * kMs, 0x9C);
  w.KeyPosted(5000 * kMs, 0x01);
  w.KeyPosted(5080 * kMs, 0x81);
  w.Event(167, "scene-begin", "letter");
  EXPECT_EQ(w.Scene(), "letter");
  EXPECT_EQ(w.SceneFirst(), 167u);
  const auto next = w.NextScene(6000 * kMs);
  // ASSERT, because the result is dereferenced next.
  ASSERT_TRUE(next);
  EXPECT_EQ(next->at.kind, host::StartAt::Kind::SceneAfter);
  EXPECT_EQ(next->at.time, 6000 * kMs);
  EXPECT_EQ(next->keys.size(), 4u) << "every key, so that the run takes the same course";

  const host::RunAgain again = w.Restart();
  EXPECT_EQ(again.at.kind, host::StartAt::Kind::Beginning);
  ASSERT_EQ(again.keys.size(), 2u) << "the answer and its release only";
  EXPECT_EQ(again.keys[1].byte, 0x9C);
  // Starting the run clears the scene and cuts the keys to those Restart() gave, but leaves the
  // pause alone.
  w.RunStarts();
  EXPECT_EQ(w.Scene(), "");
  EXPECT_TRUE(w.Paused()) << "a run played again stays paused";
  w.KeyPosted(200 * kMs, 0x01);
  // Two kept keys plus the one just posted make 3; with the old run's later pair it would be 5.
  EXPECT_EQ(w.NextScene(300 * kMs)->keys.size(), 3u) << "the old run's later keys are gone";

  w.Event(3133, "scene-begin", demo::SceneNames().back());
  EXPECT_FALSE(w.NextScene(7000 * kMs)) << "no scene after the last";
}

TEST(WatchControls, ResumingRestartsTheClockAndDropsTheHeldSoundOnlyAfterSteps) {
  host::WatchControls w;
  host::RealClock clock;
  EXPECT_DOUBLE_EQ(clock.Due(0, 1, 10.0), 10.0);
  // This refused step must not count either, or the first resume below would ask for the sound to
  // be dropped.
  EXPECT_FALSE(w.Step()) << "a step while running is none";
  EXPECT_FALSE(host::SetPaused(w, clock, true));
  EXPECT_FALSE(host::SetPaused(w, clock, false)) << "no step: the held sound still fits";
  // A clock still anchored at virtual 0 and real 10.0 would put one virtual second at 11.0.
  EXPECT_DOUBLE_EQ(clock.Due(pc::kPicosPerSecond, 2, 10.5), 10.5) << "virtual time goes on from the resume";

  host::SetPaused(w, clock, true);
  EXPECT_TRUE(w.Step());
  w.StepDone();
  w.RunStarts();  // a run played again while paused keeps the steps
  EXPECT_TRUE(host::SetPaused(w, clock, false)) << "stepped: the held sound is behind";
  // A second pause without a step: the resume before it has already used up the earlier one.
  host::SetPaused(w, clock, true);
  EXPECT_FALSE(host::SetPaused(w, clock, false)) << "once per pause";
}

}  // namespace
