// SPDX-License-Identifier: MIT
// The window's sound on a machine without a sound card: with --sound none the audio never
// starts, so nothing is printed; where the outputs are looked for, the audio library's own
// messages are never printed and the program says at most one line of its own.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/Support.h"

namespace {

using namespace testing_support;
namespace fs = std::filesystem;

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST(WindowSound, NoneStartsNoAudioAndAMachineWithoutSoundSaysOneLineAtMost) {
  if (!kBuiltWithWindow) GTEST_SKIP() << "built without the window (DRIFT_WINDOW)";
  if (!Installed("Xvfb")) GTEST_SKIP() << "needs Xvfb";
  VirtualDisplay x;
  ASSERT_FALSE(x.Name().empty()) << "Xvfb did not start";
  struct Case {
    const char* what;
    std::vector<std::string> sound;
    size_t mostLines;  // on standard error
  };
  const Case cases[] = {
      {"--sound none", {"--sound", "none"}, 0},
      {"the menu, answered at 1 s", {"--keys", "1000:1C9C"}, 1},
  };
  for (const Case& c : cases) {
    const std::string dir = TempDir(std::string("window-sound-") + c.sound[0].substr(2));
    fs::create_symlink(std::string(DRIFT_BUILD_DIR) + "/song_3.mm", dir + "/song_3.mm");
    // A machine without a card, whatever this one has: ALSA with a configuration that
    // defines no device, which is what its library prints its errors about.
    std::ofstream(dir + "/asound.conf").flush();
    std::vector<std::string> args = {
        "sh",
        "-c",
        "SDL_AUDIODRIVER=alsa ALSA_CONFIG_PATH=asound.conf exec \"$0\" \"$@\" 2>stderr",
        DRIFT_BINARY,
        "--start-at",
        "melt3",
        "--time",
        "12:00:00.00"};
    args.insert(args.end(), c.sound.begin(), c.sound.end());
    Child drift = SpawnWindow(x, dir, args, dir + "/stdout");
    // The demo's last screen is printed when the run ends; the window then holds it.
    for (int i = 0; i < 3000 && ReadFile(dir + "/stdout").empty(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_FALSE(ReadFile(dir + "/stdout").empty()) << c.what << ": the run did not end";
    ASSERT_EQ(kill(drift.Pid(), SIGTERM), 0);
    drift.Wait(std::chrono::seconds(30));
    const std::vector<std::string> lines = Lines(ReadFile(dir + "/stderr"));
    EXPECT_LE(lines.size(), c.mostLines) << c.what << ":\n" << ReadFile(dir + "/stderr");
    for (const std::string& line : lines) EXPECT_EQ(line.rfind("drift: ", 0), 0u) << c.what << ": " << line;
  }
}

}  // namespace
