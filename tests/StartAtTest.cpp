// SPDX-License-Identifier: MIT
// Watching from a chosen moment: --start-at by time and by scene records exactly what the
// whole run holds from there; bad starts are refused; in the window (under Xvfb) pause,
// step, next scene and restart show the frames an uninterrupted run shows (the watching
// keys themselves: WatchControlsTest.cpp).
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include "control/MainSequence.h"
#include "host/StartAt.h"
#include "host/capture/Png.h"
#include "tests/Support.h"

namespace {

using namespace testing_support;

constexpr pc::Time kMs = 1'000'000'000;

TEST(StartAt, TimesAndSceneNamesAreUnderstoodAndAllElseRefused) {
  const struct {
    const char* text;
    bool ok;
    host::StartAt::Kind kind;
    pc::Time time;
  } cases[] = {
      {"0:15.37", true, host::StartAt::Kind::Time, 15'370 * kMs},
      {"12:00.00", true, host::StartAt::Kind::Time, 720'000 * kMs},
      {"00:00.01", true, host::StartAt::Kind::Time, 10 * kMs},
      {"landscape", true, host::StartAt::Kind::Scene, 0},
      {"melt3", true, host::StartAt::Kind::Scene, 0},
      {"Landscape", false, {}, 0},
      {"melt4", false, {}, 0},
      {"1:2.00", false, {}, 0},
      {"0:60.00", false, {}, 0},
      {"0:15.3", false, {}, 0},
      {"0:15.370", false, {}, 0},
      {":15.37", false, {}, 0},
      {"-1:00.00", false, {}, 0},
      {"15.37", false, {}, 0},
      {"", false, {}, 0},
  };
  for (const auto& c : cases) {
    host::StartAt at;
    ASSERT_EQ(host::ParseStartAt(c.text, at), c.ok) << c.text;
    if (!c.ok) continue;
    EXPECT_EQ(at.kind, c.kind) << c.text;
    if (c.kind == host::StartAt::Kind::Time) EXPECT_EQ(at.time, c.time) << c.text;
    else EXPECT_EQ(at.scene, c.text);
  }
  EXPECT_EQ(host::ClockText(48'440'362 * pc::kPicosPerMicro), "0:48.44");
  EXPECT_EQ(host::ClockText(725'009 * kMs), "12:05.00");
}

// The sound menu's answer is kept for a run from the beginning, and with it the releases of
// the keys still held when it was given; whatever came after is dropped.
TEST(StartAt, ARestartKeepsTheMenusAnswerAndTheReleasesThatFollowIt) {
  using K = host::UserKey;
  const struct {
    const char* what;
    std::vector<K> keys;
    std::vector<uint8_t> kept;
  } cases[] = {
      {"no answer", {{10, 0x01, false}, {20, 0x81, false}}, {}},
      {"Enter released after the answer",
       {{5, 0xE0, true},
        {5, 0x50, true},
        {6, 0xE0, true},
        {6, 0xD0, true},
        {10, 0x1C, true},
        {30, 0x01, false},
        {40, 0x9C, false},
        {50, 0x81, false}},
       {0xE0, 0x50, 0xE0, 0xD0, 0x1C, 0x9C}},
      {"a grey key held through the answer",
       {{5, 0xE0, true},
        {5, 0x48, true},
        {10, 0x1C, true},
        {11, 0x9C, false},
        {20, 0x48, false},
        {30, 0xE0, false},
        {30, 0xC8, false}},
       {0xE0, 0x48, 0x1C, 0x9C, 0xE0, 0xC8}},
      {"the plain key of a grey one's code is not its release",
       {{10, 0xE0, true}, {10, 0x1C, true}, {20, 0x9C, false}, {30, 0xE0, false}, {30, 0x9C, false}},
       {0xE0, 0x1C, 0xE0, 0x9C}},
  };
  for (const auto& c : cases) {
    std::vector<uint8_t> kept;
    for (const K& k : host::AnswerKeys(c.keys)) kept.push_back(k.byte);
    EXPECT_EQ(kept, c.kept) << c.what;
  }
}

const std::string kRun =
    "--headless --sound none --time 23:59:59.99 --keys 17000:E04B,17900:E0CB,30000:01,30050:81 ";

std::vector<std::vector<std::string>> Rows(const std::vector<std::vector<std::string>>& all, size_t from) {
  return {all.begin() + std::min(from, all.size()), all.end()};
}

TEST(StartAt, ARecordingFromAMomentHoldsWhatTheWholeRunHoldsFromThere) {
  const std::string whole = TempDir("start-at-whole");
  ASSERT_EQ(RunDrift(kRun + "--record " + whole), 0);
  const auto frames = ReadTsv(whole + "/frames.tsv");
  const auto events = ReadTsv(whole + "/events.tsv");
  const std::string wav = ReadFile(whole + "/audio.wav");
  const struct {
    const char* at;
    bool scene;
  } cases[] = {
      {"landscape", true}, {"0:17.50", false}, {"picture", true}, {"0:30.03", false}, {"melt3", true}};
  for (const auto& c : cases) {
    // The moment in the whole run: the scene's scene-begin event, or the time.
    long long us = 0;
    size_t event = 0;
    if (c.scene) {
      while (event < events.size() && !(events[event][2] == "scene-begin" && events[event][3] == c.at))
        ++event;
      ASSERT_LT(event, events.size()) << c.at;
      us = std::stoll(events[event][0]);
    } else {
      host::StartAt at;
      ASSERT_TRUE(host::ParseStartAt(c.at, at));
      us = at.time / pc::kPicosPerMicro;
      event = 1;
      while (event < events.size() && std::stoll(events[event][0]) < us) ++event;
    }
    size_t frame = 1;
    if (c.scene)
      while (frame < frames.size() && std::stoul(frames[frame][0]) < std::stoul(events[event][1])) ++frame;
    else
      while (frame < frames.size() && std::stoll(frames[frame][1]) < us) ++frame;

    const std::string late = TempDir("start-at-late");
    std::string out;
    ASSERT_EQ(
        RunDrift(kRun + "--start-at " + c.at + " --record " + late + " --png " + frames[frame][0], &out), 0)
        << c.at;
    EXPECT_EQ(out,
              "   The money we WILL win... shall be donated to the fond for cancer and AIDS\n"
              "                       May Uncle Fosk be with you\n")
        << c.at;
    const auto lateFrames = ReadTsv(late + "/frames.tsv");
    ASSERT_GT(lateFrames.size(), 1u) << c.at;
    EXPECT_EQ(lateFrames[0], frames[0]);
    EXPECT_TRUE(Rows(lateFrames, 1) == Rows(frames, frame)) << c.at << ": first " << lateFrames[1][0];
    const auto lateEvents = ReadTsv(late + "/events.tsv");
    EXPECT_TRUE(Rows(lateEvents, 1) == Rows(events, event)) << c.at;
    EXPECT_TRUE(std::filesystem::exists(late + "/frame-" + std::string(6 - frames[frame][0].size(), '0') +
                                        frames[frame][0] + ".png"))
        << c.at;
    // The sound from the sample of that instant to the end, byte for byte.
    const std::string lateWav = ReadFile(late + "/audio.wav");
    ASSERT_GT(lateWav.size(), 44u) << c.at;
    const size_t start = wav.size() - (lateWav.size() - 44);
    if (c.scene) EXPECT_NEAR(double(start - 44) / 4, double(us) * 44100 / 1e6, 1.0) << c.at;
    else EXPECT_EQ(start - 44, 4 * host::SampleAt(pc::Time(us) * pc::kPicosPerMicro)) << c.at;
    EXPECT_TRUE(lateWav.compare(44, std::string::npos, wav, start, std::string::npos) == 0) << c.at;
    EXPECT_EQ(lateWav.substr(0, 40), wav.substr(0, 4) + lateWav.substr(4, 4) + wav.substr(8, 32)) << c.at;
  }
}

// The stop: at a time (the scan-out at or after it and the sound from its sample on go
// unseen), where a scene begins, or (a loop over one scene) where that scene ends; never
// without one.
TEST(StopAt, TheGateStopsAtItsTimeAtTheScenesBeginningOrAtItsEnd) {
  constexpr pc::Time kSecond = pc::kPicosPerSecond;
  host::StartAt at;
  ASSERT_TRUE(host::ParseStartAt("0:02.00", at));
  host::StopGate time(at);
  EXPECT_FALSE(time.Frame(kSecond * 19 / 10));
  EXPECT_FALSE(time.Event(kSecond * 195 / 100, "time-of-day", "12:00:00.00"));
  EXPECT_EQ(time.AudioKept(88'000, 100), 100u);
  EXPECT_EQ(time.AudioKept(88'150, 100), 50u) << "the block crossing the stop's sample";
  EXPECT_TRUE(time.Frame(2 * kSecond));
  EXPECT_TRUE(time.Reached());

  ASSERT_TRUE(host::ParseStartAt("title", at));
  host::StopGate begin(at), end(at, true);
  const struct {
    const char* event;
    const char* detail;
    bool begin, end;  // reached by then
  } events[] = {
      {"scene-begin", "letter", false, false},       {"scene-end", "letter frames=263", false, false},
      {"scene-begin", "title", true, false},         {"time-of-day", "12:00:01.00", true, false},
      {"scene-end", "titles frames=1", true, false},  // another name that starts the same
      {"scene-end", "title frames=300", true, true},
  };
  pc::Time t = kSecond;
  for (const auto& e : events) {
    if (begin.Reached()) {
      EXPECT_TRUE(begin.Event(t, e.event, e.detail));
    } else {
      EXPECT_EQ(begin.Event(t, e.event, e.detail), e.begin) << e.event << " " << e.detail;
      if (e.begin) {
        EXPECT_EQ(begin.AudioKept(host::SampleAt(t) - 10, 100), 10u) << "the sound up to the scene's moment";
      }
    }
    EXPECT_EQ(end.Event(t, e.event, e.detail), e.end) << e.event << " " << e.detail;
    t += kSecond;
  }
  host::StopGate never;
  EXPECT_FALSE(never.Event(t, "scene-begin", "melt3") || never.Frame(t) || never.Reached());
  EXPECT_EQ(never.AudioKept(1'000'000'000, 100), 100u);
}

// --stop-at ends the run where a scene begins (that scene unseen) or at a time: the recording
// holds exactly what the whole run holds from the start up to there (frames, events, sound)
// and ends with the exit at the stop's moment, numbered with the first frame not recorded.
// A frame counted from a scene's first (--png title+5) is that frame of the run.
TEST(StopAt, ARecordingStoppedAtAMomentHoldsWhatTheWholeRunHoldsUpToIt) {
  const std::string whole = TempDir("stop-at-whole");
  ASSERT_EQ(RunDrift(kRun + "--record " + whole), 0);
  const auto frames = ReadTsv(whole + "/frames.tsv");
  const auto events = ReadTsv(whole + "/events.tsv");
  const std::string wav = ReadFile(whole + "/audio.wav");
  // The first event row and frame row at a moment (the header is row 0): a scene's
  // scene-begin and its frame, or the first at or after a time.
  struct Moment {
    size_t event = 1, frame = 1;
    long long us = 0;
    bool scene = false;
  };
  auto momentOf = [&](const std::string& at) {
    Moment m;
    if (at.empty()) return m;
    host::StartAt parsed;
    EXPECT_TRUE(host::ParseStartAt(at, parsed)) << at;
    m.scene = parsed.kind == host::StartAt::Kind::Scene;
    if (m.scene) {
      while (m.event < events.size() && !(events[m.event][2] == "scene-begin" && events[m.event][3] == at))
        ++m.event;
      if (m.event == events.size()) return m;
      m.us = std::stoll(events[m.event][0]);
      while (m.frame < frames.size() && std::stoul(frames[m.frame][0]) < std::stoul(events[m.event][1]))
        ++m.frame;
    } else {
      m.us = parsed.time / pc::kPicosPerMicro;
      while (m.event < events.size() && std::stoll(events[m.event][0]) < m.us) ++m.event;
      while (m.frame < frames.size() && std::stoll(frames[m.frame][1]) < m.us) ++m.frame;
    }
    return m;
  };
  const struct {
    const char* start;
    const char* stop;
  } cases[] = {{"title", "landscape"},
               {"", "title"},
               {"0:10.00", "0:12.00"},
               {"landscape", "0:20.00"},
               {"0:30.03", "melt2"}};
  for (const auto& c : cases) {
    const Moment from = momentOf(c.start), to = momentOf(c.stop);
    ASSERT_LT(to.frame, frames.size()) << c.stop;
    ASSERT_LT(from.frame, to.frame) << c.start;
    const std::string dir = TempDir("stop-at-part");
    // The fifth frame of the start's scene (or of the letter), by its scene and by its number.
    const std::string scene = from.scene ? c.start : "letter";
    const std::string fifth = std::to_string(std::stoul(events[momentOf(scene).event][1]) + 5);
    const bool inside = momentOf(scene).frame + 5 >= from.frame && momentOf(scene).frame + 5 < to.frame;
    std::string out;
    ASSERT_EQ(RunDrift(kRun + (*c.start ? std::string("--start-at ") + c.start + " " : "") + "--stop-at " +
                           c.stop + " --record " + dir + " --png " + scene + "+5," + fifth,
                       &out),
              0)
        << c.stop;
    EXPECT_EQ(out, "") << "no text screen is left at the stop";
    const auto partFrames = ReadTsv(dir + "/frames.tsv");
    const auto partEvents = ReadTsv(dir + "/events.tsv");
    EXPECT_TRUE(Rows(partFrames, 1) ==
                std::vector<std::vector<std::string>>(frames.begin() + from.frame, frames.begin() + to.frame))
        << c.start << " to " << c.stop << ": " << partFrames.size() - 1 << " frames, last "
        << partFrames.back()[0];
    ASSERT_FALSE(partEvents.empty());
    const std::vector<std::string> exit = {std::to_string(to.us), frames[to.frame][0], "exit", "0"};
    EXPECT_EQ(partEvents.back(), exit) << c.stop;
    EXPECT_TRUE(std::vector<std::vector<std::string>>(partEvents.begin() + 1, partEvents.end() - 1) ==
                std::vector<std::vector<std::string>>(events.begin() + from.event, events.begin() + to.event))
        << c.start << " to " << c.stop;
    // The sound: the whole run's from the start's sample to the stop's (a scene's moment is
    // known here to the microsecond, its sample to within one).
    const std::string partWav = ReadFile(dir + "/audio.wav");
    ASSERT_GT(partWav.size(), 44u);
    const uint64_t length = (partWav.size() - 44) / 4, near = uint64_t(double(from.us) * 44100 / 1e6);
    uint64_t start = UINT64_MAX;
    for (uint64_t at : from.scene
                           ? std::vector<uint64_t>{near - 1, near, near + 1}
                           : std::vector<uint64_t>{host::SampleAt(pc::Time(from.us) * pc::kPicosPerMicro)})
      if (start == UINT64_MAX && partWav.compare(44, std::string::npos, wav, 44 + 4 * at, 4 * length) == 0)
        start = at;
    ASSERT_NE(start, UINT64_MAX) << c.start << " to " << c.stop << ": not the whole run's sound";
    if (to.scene) EXPECT_NEAR(double(start + length), double(to.us) * 44100 / 1e6, 1.0) << c.stop;
    else EXPECT_EQ(start + length, host::SampleAt(pc::Time(to.us) * pc::kPicosPerMicro)) << c.stop;
    const std::string named = dir + "/frame-" + scene + "+000005.png";
    const std::string numbered = dir + "/frame-" + std::string(6 - fifth.size(), '0') + fifth + ".png";
    EXPECT_EQ(std::filesystem::exists(named), inside) << named;
    if (inside) { EXPECT_EQ(ReadFile(named), ReadFile(numbered)) << named; }
  }
}

// One line on standard error, exit 64, and no recording: a malformed time or an unknown
// scene before anything runs; a moment the run never reaches once it has ended.
TEST(StartAt, BadStartsGetOneLineAndExit64WithNothingRecorded) {
  const struct {
    const char* options;
    const char* says;
  } cases[] = {
      {"--start-at plasma", "--start-at"},
      {"--start-at 0:7.50", "--start-at"},
      {"--start-at 0:07.5x", "--start-at"},
      {"--start-at", "--start-at"},
      {"--start-at 9:00.00", "the run ends at 0:38.93, before --start-at 9:00.00"},
      {"--stop-at plasma", "--stop-at"},
      {"--start-at picture --stop-at title", "--stop-at 'title' is not after --start-at 'picture'"},
      {"--stop-at title --loop", "--loop plays in the window or on the page"},
      {"--png spotlight+x", "--png"},
  };
  for (const auto& c : cases) {
    const std::string dir = TempDir("start-at-bad");
    std::string err;
    EXPECT_EQ(RunDrift(kRun + "--record " + dir + "/r " + c.options + " 2>&1 >/dev/null", &err), 64)
        << c.options;
    EXPECT_NE(err.find(c.says), std::string::npos) << c.options << ": " << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_FALSE(std::filesystem::exists(dir + "/r")) << c.options;
  }
}

// A run that fails before its start moment ends as it would without one: a refused machine
// with its screen and exit code, a run-time error with its number; nothing is recorded.
TEST(StartAt, ARunThatFailsBeforeTheMomentKeepsItsScreenAndExitCode) {
  const struct {
    const char* options;
    int code;
    const char* shows;
  } cases[] = {
      {"--cpu 286 --start-at landscape", 1, "You don' even have a lousy 386"},
      {"--cpu 8086 --start-at 0:03.00", 1, "You don' even have a lousy 386"},
      {"--xms-free 489 --start-at picture", 1, "4meg of mem"},
      {"--heap 0 --start-at picture", 203, "Runtime error 203"},
  };
  for (const auto& c : cases) {
    const std::string dir = TempDir("start-at-failed");
    std::string out;
    EXPECT_EQ(RunDrift(kRun + "--record " + dir + "/r " + c.options + " 2>" + dir + "/err", &out), c.code)
        << c.options;
    EXPECT_NE(out.find(c.shows), std::string::npos) << c.options << ": " << out;
    EXPECT_EQ(ReadFile(dir + "/err").find("--start-at"), std::string::npos) << ReadFile(dir + "/err");
    EXPECT_FALSE(std::filesystem::exists(dir + "/r")) << c.options;
  }
}

// The CRC of the 320 x 200 picture shown in the window (960 x 720): one pixel from the
// middle of each 3 x 3.6 block, as the recorder's frames.tsv has it.
std::string ShownCrc(const VirtualDisplay& x, const std::string& window, const std::string& file) {
  if (RunCommand(With(x, "import -window " + window + " -depth 8 " + file)) != 0) return "no screenshot";
  const std::string ppm = ReadFile(file);
  const std::string header = "P6\n960 720\n255\n";
  if (ppm.compare(0, header.size(), header) != 0 || ppm.size() != header.size() + 960 * 720 * 3)
    return "not 960 x 720";
  std::vector<uint8_t> rgb;
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 320; ++x) {
      const size_t at = header.size() + (size_t((y * 720 + 360) / 200) * 960 + x * 3 + 1) * 3;
      rgb.insert(rgb.end(), ppm.begin() + at, ppm.begin() + at + 3);
    }
  char crc[9];
  std::snprintf(crc, sizeof crc, "%08x", host::Crc32(rgb.data(), rgb.size()));
  return crc;
}

// In the window, from a moment in the picture scene on: pause, three steps, each a scan-out of the
// recorder's sequence; the status line drawn over the picture and gone again; Page Down to
// the next scene's first frame and Home to frame 0, paused still; none of these keys reaches
// the demo, and the window's recording is that of an uninterrupted run.
TEST(WindowWatching, PauseStepNextSceneAndRestartShowTheRecordersFrames) {
  if (!kBuiltWithWindow) GTEST_SKIP() << "built without the window (DRIFT_WINDOW)";
  if (!Installed("Xvfb") || !Installed("xdotool") || !Installed("import"))
    GTEST_SKIP() << "needs Xvfb, xdotool and ImageMagick";
  VirtualDisplay x;
  ASSERT_FALSE(x.Name().empty()) << "Xvfb did not start";
  const std::string options = "--sound none --time 23:59:59.99 --start-at 0:25.00";
  const std::string ref = TempDir("window-reference"), rec = TempDir("window-recording");
  ASSERT_EQ(RunDrift(options + " --headless --record " + ref), 0);
  const auto frames = ReadTsv(ref + "/frames.tsv");
  const auto events = ReadTsv(ref + "/events.tsv");
  auto crcOf = [&](long frame) {
    for (const auto& row : frames)
      if (row[0] == std::to_string(frame)) return row[5];
    return std::string("no frame ") + std::to_string(frame);
  };
  const std::string out = TempDir("window-run") + "/window";
  std::vector<std::string> args = {DRIFT_BINARY, "--record", rec, "--save-replay", out + ".replay"};
  std::istringstream words(options);
  for (std::string word; words >> word;) args.push_back(word);
  Child drift = SpawnWindow(x, DRIFT_BUILD_DIR, args, out + ".log");
  std::string window = DriftWindow(x);
  ASSERT_FALSE(window.empty()) << "no window";
  auto key = [&](const char* name) {
    RunCommand(With(x, std::string("xdotool windowfocus --sync ") + window + " key " + name));
  };
  std::this_thread::sleep_for(std::chrono::milliseconds(800));

  key("p");
  const long paused = PausedFrame(x, window);
  ASSERT_GT(paused, 0);
  const std::string first = ShownCrc(x, window, out + "-paused.ppm");
  EXPECT_EQ(first, crcOf(paused));
  long at = paused;
  for (int step = 1; step <= 3; ++step) {
    key("period");
    at = PausedFrame(x, window, at);
    EXPECT_EQ(at, paused + step);
  }
  EXPECT_EQ(ShownCrc(x, window, out + "-stepped.ppm"), crcOf(paused + 3));
  EXPECT_NE(crcOf(paused), crcOf(paused + 3));
  key("Tab");
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_NE(ShownCrc(x, window, out + "-status.ppm"), crcOf(paused + 3)) << "the status line is drawn";
  key("Tab");
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(ShownCrc(x, window, out + "-stepped.ppm"), crcOf(paused + 3)) << "and gone";

  long next = -1;
  for (const auto& e : events)
    if (e[2] == "scene-begin" && e[3] == "spotlight") next = std::stol(e[1]);
  key("Next");
  EXPECT_EQ(PausedFrame(x, window, at), next) << "Page Down: the spotlight's first frame";
  key("Home");
  EXPECT_EQ(PausedFrame(x, window, next), 0) << "Home: the run's first frame";
  // The window's own keys in this run: none of them reaches the demo, so its replay has no keys.
  key("Tab");
  key("Tab");
  key("period");
  EXPECT_EQ(PausedFrame(x, window, 0), 1);
  key("p");
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  key("Pause");
  EXPECT_GT(PausedFrame(x, window, 1), 1);
  kill(drift.Pid(), SIGINT);  // Ctrl+C, paused still: the recording and the replay are completed
  EXPECT_EQ(drift.Wait(std::chrono::seconds(5)), 130) << ReadFile(out + ".log");
  const std::string replay = ReadFile(out + ".replay");
  EXPECT_NE(replay.find("time 23:59:59.99"), std::string::npos) << replay;
  EXPECT_EQ(replay.find("keys"), std::string::npos) << replay;
  // After Home the window recorded the run from its beginning, as headless without a start.
  const std::string whole = TempDir("window-whole");
  ASSERT_EQ(RunDrift("--sound none --time 23:59:59.99 --headless --record " + whole), 0);
  const auto windowFrames = ReadTsv(rec + "/frames.tsv");
  const auto wholeFrames = ReadTsv(whole + "/frames.tsv");
  ASSERT_GE(windowFrames.size(), 2u);
  for (size_t i = 0; i < windowFrames.size(); ++i) EXPECT_EQ(windowFrames[i], wholeFrames[i]) << i;
}

// --loop in the window: at --stop-at (or, without one, where the scene --start-at names ends)
// the span plays again from --start-at, and again. Each pass's recording is completed under
// its name as the pass ends; the second holds exactly the frames of the first, which are
// those of a headless run over the same span.
TEST(WindowWatching, ALoopPlaysItsSpanAgainFrameForFrame) {
  if (!kBuiltWithWindow) GTEST_SKIP() << "built without the window (DRIFT_WINDOW)";
  if (!Installed("Xvfb") || !Installed("xdotool")) GTEST_SKIP() << "needs Xvfb and xdotool";
  VirtualDisplay x;
  ASSERT_FALSE(x.Name().empty()) << "Xvfb did not start";
  const struct {
    const char* loop;
    const char* span;  // the same span headless
  } cases[] = {
      {"--start-at 0:25.00 --stop-at 0:26.20", "--start-at 0:25.00 --stop-at 0:26.20"},
      {"--start-at melt2", "--start-at melt2 --stop-at melt3"},
  };
  for (const auto& c : cases) {
    const std::string options = std::string("--sound none --time 23:59:59.99 ") + c.loop;
    const std::string ref = TempDir("loop-reference"), rec = TempDir("loop-recording") + "/rec";
    ASSERT_EQ(
        RunDrift(std::string("--sound none --time 23:59:59.99 ") + c.span + " --headless --record " + ref),
        0);
    const std::string frames = ReadFile(ref + "/frames.tsv");
    ASSERT_GT(std::count(frames.begin(), frames.end(), '\n'), 60);

    const std::string out = TempDir("loop-run") + "/window";
    std::vector<std::string> args = {DRIFT_BINARY, "--loop", "--record", rec};
    std::istringstream words(options);
    for (std::string word; words >> word;) args.push_back(word);
    Child drift = SpawnWindow(x, DRIFT_BUILD_DIR, args, out + ".log");
    // A pass's recording takes the folder's name when the pass ends: wait for the next one.
    auto nextPass = [&](std::filesystem::file_time_type after) {
      for (int wait = 0; wait < 300; ++wait) {
        std::error_code e;
        const auto when = std::filesystem::last_write_time(rec + "/frames.tsv", e);
        if (!e && when != after) return when;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      }
      return after;
    };
    const auto first = nextPass({});
    ASSERT_NE(first, std::filesystem::file_time_type{})
        << c.loop << ": no pass ended: " << ReadFile(out + ".log");
    EXPECT_EQ(ReadFile(rec + "/frames.tsv"), frames) << c.loop << ": the first pass";
    const auto second = nextPass(first);
    ASSERT_NE(second, first) << c.loop << ": no second pass: " << ReadFile(out + ".log");
    EXPECT_EQ(ReadFile(rec + "/frames.tsv"), frames) << c.loop << ": the second pass";
    kill(drift.Pid(), SIGINT);
    EXPECT_EQ(drift.Wait(std::chrono::seconds(5)), 130) << ReadFile(out + ".log");
  }
}

}  // namespace

// The window at 960 x 720, no whole multiple of the closing text screen's 720 x 400: every
// pixel of the picture covers the same area (a whole enlargement, then a smooth reduction),
// so each window pixel is the area average of the picture's pixels under it, within the
// rounding of a blended column. Nearest-neighbour alone makes every third column twice as
// wide and misses by the full contrast there.
TEST(WindowPicture, EveryPixelCoversTheSameAreaAtASizeThatIsNoWholeMultiple) {
  if (!kBuiltWithWindow) GTEST_SKIP() << "built without the window (DRIFT_WINDOW)";
  if (!Installed("Xvfb") || !Installed("xdotool") || !Installed("import") || !Installed("convert"))
    GTEST_SKIP() << "needs Xvfb, xdotool and ImageMagick";
  VirtualDisplay x;
  ASSERT_FALSE(x.Name().empty()) << "Xvfb did not start";
  const std::string options = "--sound none --time 12:00:00.00 --start-at melt3";
  const std::string ref = TempDir("even-reference");
  ASSERT_EQ(RunDrift(options + " --headless --record " + ref), 0);
  const std::string last = ReadTsv(ref + "/frames.tsv").back()[0];
  ASSERT_EQ(RunDrift(options + " --headless --record " + ref + " --png " + last), 0);
  char png[32];
  std::snprintf(png, sizeof png, "/frame-%06ld.png", std::stol(last));
  ASSERT_EQ(RunCommand("convert " + ref + png + " -depth 8 " + ref + "/last.ppm"), 0);

  const std::string out = TempDir("even-window") + "/window";
  std::vector<std::string> args = {DRIFT_BINARY};
  std::istringstream words(options);
  for (std::string word; words >> word;) args.push_back(word);
  Child drift = SpawnWindow(x, DRIFT_BUILD_DIR, args, out + ".log");
  std::string window = DriftWindow(x);
  ASSERT_FALSE(window.empty()) << "no window";
  // The closing screen stays once the program's last lines are out.
  for (int wait = 0; wait < 600 && ReadFile(out + ".log").find("Uncle") == std::string::npos; ++wait)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  ASSERT_EQ(RunCommand(With(x, "import -window " + window + " -depth 8 " + out + ".ppm")), 0);
  RunCommand(With(x, "xdotool windowfocus --sync " + window + " key Escape"));
  drift.Wait(std::chrono::seconds(10));

  auto pixels = [](const std::string& file, int width, int height) {
    const std::string ppm = ReadFile(file);
    const std::string header = "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
    EXPECT_EQ(ppm.compare(0, header.size(), header), 0) << file;
    EXPECT_EQ(ppm.size(), header.size() + size_t(width) * height * 3) << file;
    return ppm.size() < header.size() ? std::string() : ppm.substr(header.size());
  };
  const std::string picture = pixels(ref + "/last.ppm", 720, 400), shown = pixels(out + ".ppm", 960, 720);
  ASSERT_EQ(shown.size(), size_t(960) * 720 * 3);
  ASSERT_EQ(picture.size(), size_t(720) * 400 * 3);
  const double sx = 720.0 / 960, sy = 400.0 / 720;
  double worst = 0, total = 0;
  int count = 0;
  for (int row = 0; row < 720; row += 7)
    for (int column = 0; column < 960; ++column) {
      double covered = 0, area = 0;
      for (int y = int(row * sy); y < std::min(400, int(std::ceil((row + 1) * sy))); ++y)
        for (int x = int(column * sx); x < std::min(720, int(std::ceil((column + 1) * sx))); ++x) {
          const double a = (std::min((row + 1) * sy, y + 1.0) - std::max(row * sy, double(y))) *
                           (std::min((column + 1) * sx, x + 1.0) - std::max(column * sx, double(x)));
          covered += uint8_t(picture[(size_t(y) * 720 + x) * 3 + 1]) * a;
          area += a;
        }
      const double miss = std::abs(uint8_t(shown[(size_t(row) * 960 + column) * 3 + 1]) - covered / area);
      worst = std::max(worst, miss);
      total += miss;
      ++count;
    }
  EXPECT_LT(worst, 48) << "a window pixel misses the area its picture pixels cover";
  EXPECT_LT(total / count, 2) << "on average";
}
