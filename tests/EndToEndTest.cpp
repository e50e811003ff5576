// SPDX-License-Identifier: MIT
// Whole runs of the real binary, headless, read back from their recordings: the start-up
// paths, the failure exits, the warning screen, and reproducibility.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <regex>

#include "control/MainSequence.h"
#include "host/Run.h"
#include "host/SongPlaces.h"
#include "tests/Support.h"

namespace {

using namespace testing_support;

const std::string kHeadless = "--headless --sound none --time 12:00:00.00 ";

TEST(EndToEnd, CommandLineErrorsExitWith64BeforeAnythingRuns) {
  const std::string dir = TempDir("bad-option");
  for (const char* args : {"--frobnicate", "--cpu 486", "--keys 12", "--png 1,x"}) {
    EXPECT_EQ(RunDrift(kHeadless + args + " --record " + dir + "/r 2>/dev/null"), 64) << args;
    EXPECT_FALSE(std::filesystem::exists(dir + "/r")) << args;
  }
  // Without a display the window cannot open: one line says so and points to the recorder.
  std::string message;
  EXPECT_EQ(RunDrift("--sound none 2>&1", &message, ""), 69);
  EXPECT_NE(message.find("--headless --record"), std::string::npos) << message;
  EXPECT_EQ(std::count(message.begin(), message.end(), '\n'), 1) << message;
  std::string help;
  EXPECT_EQ(RunDrift("--help", &help), 0);
  EXPECT_NE(help.find("--headless"), std::string::npos);
}

// Headless nobody answers the sound menu: one line names the options that do, and the
// menu's screen is not printed as if it were the run's result.
TEST(EndToEnd, AHeadlessRunWithoutASoundAnswerNamesTheOptionThatGivesOne) {
  std::string out;
  const std::string dir = TempDir("no-sound-answer");
  EXPECT_EQ(RunDrift("--headless --time 12:00:00.00 2>" + dir + "/err", &out), 70);
  const std::string err = ReadFile(dir + "/err");
  EXPECT_NE(err.find("--sound none|default"), std::string::npos) << err;
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  EXPECT_EQ(out, "");
}

// A frame asked for with --png that the recording never holds is named, not passed over.
TEST(EndToEnd, APngFrameTheRecordingNeverReachesIsNamed) {
  const std::string dir = TempDir("png-missed");
  std::string err;
  EXPECT_EQ(RunDrift(kHeadless + "--keys 3000:01,3100:81 --record " + dir + " --png 5,999999 2>&1 >/dev/null",
                     &err),
            0);
  EXPECT_NE(err.find("--png: the recording holds frames 0 to "), std::string::npos) << err;
  EXPECT_NE(err.find("; no image of 999999"), std::string::npos) << err;
  EXPECT_TRUE(std::filesystem::exists(dir + "/frame-000005.png"));
}

TEST(EndToEnd, HelpAndVersionAreWholeLines) {
  std::string help, version;
  EXPECT_EQ(RunDrift("--help", &help), 0);
  ASSERT_FALSE(help.empty());
  EXPECT_EQ(help.back(), '\n');
  EXPECT_NE(help.find("--version"), std::string::npos);
  EXPECT_EQ(RunDrift("--version", &version), 0);
  EXPECT_TRUE(
      std::regex_match(version, std::regex("drift [0-9]+\\.[0-9]+\\.[0-9]+ \\(build [0-9a-z-]+\\)\n")))
      << version;
  // The version is the project's VERSION file.
  const std::string file = ReadFile(std::string(DRIFT_SOURCE_DIR) + "/VERSION");
  EXPECT_EQ(version.substr(0, version.find(" (")), "drift " + file.substr(0, file.find('\n'))) << version;
}

TEST(EndToEnd, MachinesThatFailTheCheckGetTheRefusalScreen) {
  const struct {
    const char* options;
    const char* reason;
  } cases[] = {
      {"--cpu 286", " .You don' even have a lousy 386.. Suicide is the only solution !!"},
      {"--cpu 8086", " .You don' even have a lousy 386.. Suicide is the only solution !!"},
      {"--memory-manager", " .AAAAAHHHHHHHH!!!!!!! EMS has infected your PC.. use the sledgehammer !!"},
      {"--xms none", " .I Can't find my only friend XMS... I Have to kill myself... :("},
      {"--xms-free 4095", " .I'm horney... I need some 4meg of mem for my porno pics !!"},
  };
  for (const auto& c : cases) {
    const std::string dir = TempDir("refusal");
    std::string out;
    EXPECT_EQ(RunDrift(kHeadless + c.options + " --record " + dir, &out), 1) << c.options;
    EXPECT_EQ(out.substr(0, out.find('\n')), c.reason) << c.options;
    const auto frames = ReadTsv(dir + "/frames.tsv");
    for (size_t i = 1; i < frames.size(); ++i) EXPECT_EQ(frames[i][2], "text") << c.options;
    const auto events = ReadTsv(dir + "/events.tsv");
    ASSERT_GE(events.size(), 2u);
    EXPECT_EQ(events.back()[2], "exit");
    EXPECT_EQ(events.back()[3], "1");
  }
}

TEST(EndToEnd, MusicFileAndHeapFailuresEndWithTheirRunTimeErrors) {
  const std::string empty = TempDir("no-song");
  const std::string shortDir = TempDir("short-song");
  {
    std::ofstream f(shortDir + "/song_3.mm", std::ios::binary);
    f << std::string(demo::kModuleBytes - 1, '\0');
  }
  const std::string lone = LoneProgram("lone-program");
  if (std::filesystem::exists(host::SongPlaces("", "").back() + "/song_3.mm"))
    GTEST_SKIP() << "the song is installed on this machine";
  const struct {
    std::string options, dir, binary;
    int code;
  } cases[] = {
      {"--xms-free 4096", empty, lone, 2},  // passes the check, then finds no music file
      {"", shortDir, DRIFT_BINARY, 100},
      {"--heap 100", "", DRIFT_BINARY, 203},
  };
  for (const auto& c : cases) {
    const std::string rec = TempDir("failure");
    std::string out;
    EXPECT_EQ(RunDrift(kHeadless + c.options + " --record " + rec + " 2>/dev/null", &out, c.dir, c.binary),
              c.code)
        << c.options;
    EXPECT_NE(out.find("Runtime error " + std::to_string(c.code) + " at"), std::string::npos) << out;
    const auto frames = ReadTsv(rec + "/frames.tsv");
    ASSERT_GT(frames.size(), 160u) << "the warning and the fade were shown";
    for (size_t i = 1; i < frames.size(); ++i) ASSERT_EQ(frames[i][2], "text") << "no graphics frame";
    // With too small a heap the music has started when buffer 10 fails; it ends with the
    // program, and its 2 ms glide is over before the last 3 ms of the recording.
    const std::string wav = ReadFile(rec + "/audio.wav");
    const size_t tail = 4 * 132;
    ASSERT_GT(wav.size(), 44 + tail);
    EXPECT_EQ(wav.substr(wav.size() - tail), std::string(tail, '\0')) << c.options;
  }
}

// A music file the sound kit refuses ends on the kit's own screen, as the program does (it
// gives DOS 0 there), and with the host's own code for it, in its exit event too.
TEST(EndToEnd, AMusicFileTheSoundKitRefusesEndsOnItsScreenWith65) {
  const std::string song = ReadFile(std::string(DRIFT_BUILD_DIR) + "/song_3.mm");
  ASSERT_EQ(song.size(), demo::kModuleBytes);
  auto word = [&](size_t at) { return size_t(uint8_t(song[at]) | uint8_t(song[at + 1]) << 8); };
  std::string noise = song;
  std::mt19937 random(33);
  for (char& c : noise) c = char(random() >> 24);
  std::string noChannels = song;
  noChannels[48] = noChannels[49] = '\0';  // ChannelCount
  std::string badRow = song;               // the first pattern's first flag byte, with its reserved bit 7
  badRow[105 + word(42) + 64 * word(44) + 2] = char(0xA0);
  const struct {
    const char* what;
    std::string file;
    const char* line;
  } cases[] = {
      {"random bytes", noise, "MIDAS Error: Invalid module file"},
      {"no channels", noChannels, "MIDAS Error: Invalid module file"},
      {"a flag byte with bit 7", badRow, "MIDAS Error: Invalid pattern data in module"},
  };
  for (const auto& c : cases) {
    const std::string dir = TempDir("refused-song");
    std::ofstream(dir + "/song_3.mm", std::ios::binary) << c.file;
    std::string out;
    EXPECT_EQ(RunDrift(kHeadless + "--record rec", &out, dir), 65) << c.what;
    EXPECT_EQ(out, std::string(c.line) + "\n") << c.what;
    const auto frames = ReadTsv(dir + "/rec/frames.tsv");
    ASSERT_GT(frames.size(), 160u) << c.what << ": the warning and the fade were shown";
    for (size_t i = 1; i < frames.size(); ++i) ASSERT_EQ(frames[i][2], "text") << c.what;
    const auto events = ReadTsv(dir + "/rec/events.tsv");
    ASSERT_GE(events.size(), 2u) << c.what;
    EXPECT_EQ(events.back()[2], "exit") << c.what;
    EXPECT_EQ(events.back()[3], "65") << c.what;
  }
}

// Started from anywhere, the program finds the song beside itself; a copy with no song
// anywhere near it ends with DOS's run-time error 2, and one host line says where it looked.
TEST(EndToEnd, TheSongIsFoundFromAnyDirectoryAndAMissingOneIsReported) {
  const std::string elsewhere = TempDir("elsewhere");
  EXPECT_EQ(RunDrift(kHeadless + "--keys 3000:01 2>" + elsewhere + "/err", nullptr, elsewhere), 0);
  EXPECT_EQ(ReadFile(elsewhere + "/err"), "");

  const std::string lone = LoneProgram("lone-song");
  if (std::filesystem::exists(host::SongPlaces("", "").back() + "/song_3.mm"))
    GTEST_SKIP() << "the song is installed on this machine";
  std::string out;
  EXPECT_EQ(RunDrift(kHeadless + "2>" + elsewhere + "/err", &out, elsewhere, lone), 2);
  EXPECT_NE(out.find("Runtime error 2 at"), std::string::npos) << out;
  const std::string err = ReadFile(elsewhere + "/err");
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  for (const std::string& place : {elsewhere, lone.substr(0, lone.rfind('/'))})
    EXPECT_NE(err.find(place), std::string::npos) << err;
}

// The warning row, white on red, for 151 retraces; then the fade of the text screen.
TEST(EndToEnd, TheWarningLineStandsFor151RetracesThenFades) {
  const std::string empty = TempDir("warning");
  Rig rig([&] {
    pc::Config c;
    c.directory = empty;  // no music file: the run ends right after the fade
    c.sound = pc::SoundChoice::None;
    return c;
  }());
  rig.host.keepFrames = true;
  int code = -1;
  try {
    demo::MainSequence(*rig.d);
  } catch (const pc::Exit& e) { code = e.code; }
  EXPECT_EQ(code, 2);
  const auto& frames = rig.host.frames;
  ASSERT_GE(frames.size(), 167u);
  // A pixel of the 'W' (column 23) and of the red background beside the text.
  auto pixel = [](const pc::ScanOut& f, int x, int y) { return &f.rgb[(size_t(y) * f.width + x) * 3]; };
  int inkX = -1;
  for (int x = 23 * 9; x < 24 * 9 && inkX < 0; ++x)
    if (pixel(frames[0], x, 4)[1] == 255) inkX = x;
  ASSERT_GE(inkX, 0) << "the W is drawn in white";
  for (int col = 0; col < 80; ++col) EXPECT_EQ(pixel(frames[0], col * 9, 0)[0], 0xAA) << col;
  EXPECT_EQ(pixel(frames[0], 0, 0)[1], 0);
  // 151 retrace waits, then FadeToBlack's first retrace and its first (unchanged) write:
  // frames 0..152 at full strength, then red 63 - 4k on the white text, down to 7.
  int full = 0;
  while (pixel(frames[full], inkX, 4)[1] == 255) ++full;
  EXPECT_EQ(full, 151 + 2);
  for (int k = 1; k <= 14; ++k) {
    const int v = 63 - 4 * k;
    EXPECT_EQ(pixel(frames[152 + k], inkX, 4)[0], (v << 2) | (v >> 4)) << k;
  }
  EXPECT_EQ(rig.d->StepCounter, 15);
}

TEST(EndToEnd, AWholeRunEndsWithTheClosingLinesAndIsReproducible) {
  const std::string a = TempDir("run-a"), b = TempDir("run-b");
  std::string out;
  ASSERT_EQ(RunDrift(kHeadless + "--record " + a, &out), 0);
  ASSERT_EQ(RunDrift(kHeadless + "--record " + b), 0);
  EXPECT_EQ(out,
            "   The money we WILL win... shall be donated to the fond for cancer and AIDS\n"
            "                       May Uncle Fosk be with you\n");
  for (const char* file : {"/frames.tsv", "/events.tsv", "/audio.wav"})
    EXPECT_EQ(ReadFile(a + file), ReadFile(b + file)) << file;
  const auto frames = ReadTsv(a + "/frames.tsv");
  ASSERT_GT(frames.size(), 1u);
  EXPECT_EQ(frames[0], (std::vector<std::string>{"frame", "time_us", "mode", "width", "height", "crc32"}));
  EXPECT_EQ(frames[1][2], "text");
  EXPECT_EQ(frames.back()[2], "text") << "the run ends in text mode";
  const auto events = ReadTsv(a + "/events.tsv");
  EXPECT_EQ(events[0], (std::vector<std::string>{"time_us", "frame", "event", "detail"}));
  EXPECT_EQ(events.back()[2], "exit");
  EXPECT_EQ(events.back()[3], "0");
  // The length the video's progress line reckons with is this run's, to within a scan-out.
  const double endSeconds = std::stod(events.back()[0]) / 1e6;
  EXPECT_NEAR(endSeconds, double(host::kWholeRunLength) / pc::kPicosPerSecond, 1 / 70.0);
  // Every scene that runs is bracketed, in the order of the scene table.
  const std::vector<std::string> order = {"letter",  "title", "landscape", "picture", "spotlight",
                                          "credits", "melt1", "melt2",     "melt3"};
  size_t next = 0;
  std::string open;
  for (const auto& e : events) {
    if (e[2] == "scene-begin") {
      EXPECT_TRUE(open.empty());
      while (next < order.size() && order[next] != e[3]) ++next;
      ASSERT_LT(next, order.size()) << e[3] << " out of order";
      open = e[3];
    } else if (e[2] == "scene-end") {
      EXPECT_EQ(e[3].substr(0, open.size() + 8), open + " frames=");
      open.clear();
    }
  }
  // The WAV covers the whole run: 44,100 stereo frames per second of virtual time.
  const std::string wav = ReadFile(a + "/audio.wav");
  ASSERT_GT(wav.size(), 44u);
  const double seconds = double(wav.size() - 44) / 4 / 44100;
  const double runSeconds = std::stod(events.back()[0]) / 1e6;
  EXPECT_NEAR(seconds, runSeconds, 0.001);
}

}  // namespace
