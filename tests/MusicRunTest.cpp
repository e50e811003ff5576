// SPDX-License-Identifier: MIT
// The music in a whole headless run: silence until the music starts with the first
// scene, the song from there on, silence once it has stopped, and the same sound every time.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "tests/Support.h"

namespace {

using namespace testing_support;

std::vector<int16_t> Samples(const std::string& wav) {
  std::vector<int16_t> s((wav.size() - 44) / 2);
  for (size_t i = 0; i < s.size(); ++i)
    s[i] = int16_t(uint8_t(wav[44 + 2 * i]) | uint8_t(wav[45 + 2 * i]) << 8);
  return s;
}

TEST(MusicRun, TheRecordingHasTheSongFromItsStartToItsStopAndIsTheSameEachTime) {
  const std::string a = TempDir("music-a"), b = TempDir("music-b");
  const std::string options = "--headless --sound none --time 12:00:00.00 --record ";
  ASSERT_EQ(RunDrift(options + a), 0);
  ASSERT_EQ(RunDrift(options + b), 0);
  const std::string wav = ReadFile(a + "/audio.wav");
  EXPECT_EQ(wav, ReadFile(b + "/audio.wav"));

  // The music starts right before the first scene and stops right after the last one.
  double start = -1, stop = -1;
  for (const auto& row : ReadTsv(a + "/events.tsv")) {
    if (row.size() < 4) continue;
    if (row[2] == "scene-begin" && start < 0) start = std::stod(row[0]) / 1e6;
    if (row[2] == "scene-end") stop = std::stod(row[0]) / 1e6;
  }
  ASSERT_GT(start, 0);
  const std::vector<int16_t> s = Samples(wav);
  const size_t first = size_t(start * 44100), last = size_t(stop * 44100);
  ASSERT_GT(s.size(), 2 * last);
  size_t sounding = 0;
  while (sounding < s.size() && s[sounding] == 0) ++sounding;
  EXPECT_EQ(sounding / 2, first) << "silent until the music starts, sounding from then on";
  double energy = 0;
  for (size_t i = 2 * first; i < 2 * last; ++i) energy += double(s[i]) * s[i];
  const double rms = std::sqrt(energy / double(2 * (last - first)));
  EXPECT_GT(rms, 2000) << "music all along";
  for (size_t i = 2 * (last + 1 + 88); i < s.size(); ++i)
    ASSERT_EQ(s[i], 0) << "after the music stopped and its 2 ms glide to silence";
}

}  // namespace
