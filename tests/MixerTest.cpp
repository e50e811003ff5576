// SPDX-License-Identifier: MIT
// The mixer: sums saturate, bytes are joined by straight lines, loops are seamless, and
// volume changes glide instead of jumping.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "pc/sound/Mixer.h"

namespace {

using pc::sound::Mixer;
using pc::sound::Sample;

constexpr int kRate = 44100;

Sample Looped(std::vector<uint8_t>& bytes, uint32_t loopStart = 0) {
  Sample s;
  s.data = bytes.data();
  s.length = uint32_t(bytes.size());
  s.loop = true;
  s.loopStart = loopStart;
  s.loopEnd = s.length;
  return s;
}

// Channel c plays `s`, `bytesPerFrame` = numerator / (denominator * rate), hard left.
void Start(Mixer& m, int c, const Sample& s, uint32_t numerator, uint32_t denominator) {
  m.SetVolume(c, 64);
  m.SetPanning(c, -64);
  m.SetFrequency(c, numerator, denominator);
  m.Play(c, &s);
}

std::vector<int16_t> Left(Mixer& m, size_t frames) {
  std::vector<int16_t> stereo(frames * 2), left(frames);
  m.Mix(stereo.data(), frames);
  for (size_t i = 0; i < frames; ++i) left[i] = stereo[2 * i];
  return left;
}

TEST(Mixer, TheSumSaturatesInsteadOfWrappingAround) {
  for (const uint8_t level : {uint8_t(255), uint8_t(1)}) {
    std::vector<uint8_t> bytes(64, level);
    const Sample s = Looped(bytes);
    Mixer m;
    m.Open(kRate, 3);
    for (int c = 0; c < 3; ++c) Start(m, c, s, 3546895, 428);  // each alone: +-16,256
    const std::vector<int16_t> out = Left(m, 2000);
    EXPECT_EQ(out[1500], level == 255 ? 32767 : -32768);
  }
}

TEST(Mixer, BytesAreJoinedByStraightLines) {
  // Bytes -128 and +127 alternate; at 1/64 byte a frame each rise takes 64 frames in
  // even steps of 255 * 256 / 64 (halved by the hard-left panning).
  std::vector<uint8_t> bytes = {0, 255};
  const Sample s = Looped(bytes);
  Mixer m;
  m.Open(kRate, 1);
  Start(m, 0, s, kRate, 64);
  const std::vector<int16_t> out = Left(m, 1024);
  int rising = 0;
  for (size_t i = 513; i < 577; ++i) {  // frames 512..575 climb from the low byte
    const int step = out[i] - out[i - 1];
    if (step > 0) {
      ++rising;
      EXPECT_NEAR(step, 255 * 256 / 64 / 2, 8) << i;
    }
  }
  EXPECT_GE(rising, 62);
  EXPECT_EQ(out[512], -128 * 256 / 2);
}

TEST(Mixer, LoopPointsAreSeamless) {
  // One cosine cycle in 50 bytes after 20 bytes of silence, looped from byte 20: the
  // biggest step between frames is the cosine's own steepest slope, at the loop point too.
  std::vector<uint8_t> bytes(20, 128);
  for (int n = 0; n < 50; ++n) bytes.push_back(uint8_t(128 + std::lround(127 * std::cos(2 * M_PI * n / 50))));
  const Sample s = Looped(bytes, 20);
  Mixer m;
  m.Open(kRate, 1);
  Start(m, 0, s, 37 * kRate / 100, 1);  // 0.37 bytes a frame
  const std::vector<int16_t> out = Left(m, 20000);
  const double slope = 127 * 2 * M_PI / 50 * 0.37 * 256 / 2;  // per frame, at the steepest
  int worst = 0;
  for (size_t i = 400; i < out.size(); ++i) worst = std::max(worst, std::abs(out[i] - out[i - 1]));
  EXPECT_LE(worst, slope * 1.05);
  EXPECT_GE(worst, slope * 0.8);
}

TEST(Mixer, VolumeChangesGlide) {
  std::vector<uint8_t> bytes(64, 255);
  const Sample s = Looped(bytes);
  Mixer m;
  m.Open(kRate, 1);
  Start(m, 0, s, 3546895, 428);
  std::vector<int16_t> out = Left(m, 1000);
  EXPECT_EQ(out[999], 16256);
  m.SetVolume(0, 0);
  const std::vector<int16_t> after = Left(m, 1000);
  out.insert(out.end(), after.begin(), after.end());
  int worst = 0;
  for (size_t i = 1; i < out.size(); ++i) worst = std::max(worst, std::abs(out[i] - out[i - 1]));
  EXPECT_LE(worst, 16256 / 80);
  EXPECT_EQ(out.back(), 0);
}

}  // namespace

namespace {

// Each channel's meter is what that channel alone puts into the output, summed over both
// sides: zero for a channel that is silent, plays at volume 0, plays a sample at its zero
// level, or has ended; and nothing is kept while the mixer does not meter.
TEST(Mixer, MetersSumWhatEachChannelAloneAddsToTheOutput) {
  std::vector<uint8_t> wave(200), level(64, 128), once(300);
  for (size_t i = 0; i < wave.size(); ++i) wave[i] = uint8_t(128 + 90 * std::sin(i * 0.13));
  for (size_t i = 0; i < once.size(); ++i) once[i] = uint8_t(i * 7);
  const Sample looped = Looped(wave), zero = Looped(level);
  Sample ending;
  ending.data = once.data();
  ending.length = uint32_t(once.size());
  struct Setup {
    const char* what;
    const Sample* sample;
    int volume, panning;
    bool silent;
  };
  const Setup setups[] = {{"a loop at half volume, right", &looped, 32, 40, false},
                          {"a loop at volume 0", &looped, 0, 0, true},
                          {"the zero level", &zero, 64, 0, true},
                          {"nothing", nullptr, 64, 0, true},
                          {"a sample that ends", &ending, 64, -20, false}};
  constexpr int kChannels = int(std::size(setups));
  auto prepare = [&](Mixer& m, int only) {
    m.Open(kRate, kChannels);
    m.SetMetering(true);
    for (int c = 0; c < kChannels; ++c) {
      if (only >= 0 && c != only) continue;
      m.SetVolume(c, setups[c].volume);
      m.SetPanning(c, setups[c].panning);
      m.SetFrequency(c, 3546895, 428);
      if (setups[c].sample) m.Play(c, setups[c].sample);
    }
  };
  constexpr size_t kFrames = 4000;
  Mixer all;
  prepare(all, -1);
  std::vector<int16_t> out(kFrames * 2);
  for (size_t at = 0; at < kFrames; at += 500) all.Mix(out.data(), 500);
  EXPECT_EQ(all.FramesMixed(), kFrames);
  for (int c = 0; c < kChannels; ++c) {
    Mixer alone;
    prepare(alone, c);
    alone.Mix(out.data(), kFrames);
    uint64_t sum = 0;
    for (int16_t v : out) sum += uint64_t(std::abs(int(v)));
    EXPECT_EQ(all.Mixed(c), sum) << setups[c].what;
    EXPECT_EQ(all.Mixed(c) == 0, setups[c].silent) << setups[c].what;
  }
  // The sample that ends adds nothing more once it has.
  const uint64_t ended = all.Mixed(4);
  all.Mix(out.data(), 500);
  EXPECT_EQ(all.Mixed(4), ended);
  EXPECT_GT(all.Mixed(0), 0u);

  Mixer unmetered;
  prepare(unmetered, -1);
  unmetered.SetMetering(false);
  unmetered.Mix(out.data(), kFrames);
  std::vector<int16_t> metered(kFrames * 2);
  Mixer again;
  prepare(again, -1);
  again.Mix(metered.data(), kFrames);
  EXPECT_EQ(out, metered) << "metering changes nothing of the output";
  for (int c = 0; c < kChannels; ++c) EXPECT_EQ(unmetered.Mixed(c), 0u);
}

}  // namespace
