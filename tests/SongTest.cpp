// SPDX-License-Identifier: MIT
// The demo's song as the build makes it: a whole module of 22,012 bytes and four channels
// that the loader takes, looped samples that join without a step, and a round of more
// than a minute that never reaches the 16-bit limits.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "pc/sound/ModuleLayout.h"
#include "tests/MusicSupport.h"

namespace {

using namespace music_test;

std::vector<uint8_t> Song() {
  const std::string bytes = testing_support::ReadFile(std::string(DRIFT_BUILD_DIR) + "/song_3.mm");
  return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

uint16_t Word(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

TEST(Song, IsAWholeFourChannelModule) {
  const std::vector<uint8_t> song = Song();
  ASSERT_EQ(song.size(), 22012u);
  EXPECT_EQ(Word(&song[pc::sound::kChannelCountAt]), 4);
  EXPECT_EQ(demo::CheckModule(song.data(), uint32_t(song.size())), 0);
}

TEST(Song, LoopedSamplesJoinWithoutAStep) {
  MusicRig r;
  r.Load(Song());
  r.Prepare();
  const uint8_t* m = r.Image();
  const int instruments = Word(m + pc::sound::kInstrumentCountAt);
  const uint32_t records = pc::sound::kHeaderBytes + Word(m + pc::sound::kOrderCountAt);
  int looped = 0;
  for (int i = 0; i < instruments; ++i) {
    const uint8_t* rec = m + records + 64 * i;
    if (!rec[pc::sound::kRepeatOnAt]) continue;
    ++looped;
    const uint8_t* s = m + Word(rec + pc::sound::kSampleDataAt);
    const int start = Word(rec + pc::sound::kRepeatStartAt), end = Word(rec + pc::sound::kRepeatEndAt);
    int steepest = 0;
    for (int k = start + 1; k < end; ++k) steepest = std::max(steepest, std::abs(s[k] - s[k - 1]));
    EXPECT_LE(std::abs(s[start] - s[end - 1]), steepest) << "instrument " << i + 1;
  }
  EXPECT_GE(looped, 4);
}

TEST(Song, ARoundLastsOverAMinuteAndStaysInsideTheLimits) {
  MusicRig r;
  r.Load(Song());
  r.Play();
  pc::sound::SoundCard& card = *r.kit().Card();
  std::vector<int16_t> second(2 * 44100);
  int seconds = 0, peak = 0, last = 0;
  double energy = 0;
  for (; seconds < 300; ++seconds) {
    card.Render(second.data(), 44100);
    for (int16_t v : second) {
      peak = std::max(peak, std::abs(int(v)));
      energy += double(v) * v;
    }
    const int position = r.Player().Position();
    if (position < last) break;  // back at the start
    last = position;
  }
  EXPECT_GE(seconds, 60);
  EXPECT_LT(seconds, 240);
  EXPECT_LT(peak, 32767) << "never at the limits";
  EXPECT_GT(peak, 16384) << "and not timid either";
  const double rms = std::sqrt(energy / (double(seconds) * 2 * 44100)) / 32768;
  EXPECT_GT(20 * std::log10(rms), -22.0);
}

}  // namespace
