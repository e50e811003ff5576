// SPDX-License-Identifier: MIT
// Replays: the file says everything that makes a run what it was, reads back to the same
// options, refuses a bad file by its line, and plays a run again to the same frames and
// events, a run played by hand in the window included.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include "host/Replay.h"
#include "tests/Support.h"

namespace {

using namespace testing_support;

// Binary mode keeps NUL, CR and high bytes as the caller gave them. The stream is a temporary that
// closes when the statement ends, so the file is complete before the next line reads it, and a
// second call with the same path replaces the content.
void Write(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

TEST(Replay, WhatIsWrittenReadsBackToTheSameRun) {
  pc::Config a;
  a.startTime = {23, 59, 58, 7};
  a.sound = pc::SoundChoice::Menu;
  a.audioOutputs = {"Speakers", "HDMI out 2"};
  pc::Config b;
  b.startTime = {0, 0, 0, 0};
  b.sound = pc::SoundChoice::None;
  b.cpu = pc::CpuType::i286;
  b.memoryManager = true;
  b.xms.present = false;
  b.heapKB = 300;
  b.machineSpeed = 20.125;
  pc::Config c;
  c.sound = pc::SoundChoice::Default;
  c.xms.version = 0x0200;
  c.xms.freeKB = 4095;
  c.xms.failFunction = 0x0C;
  c.cpu = pc::CpuType::i8086;
  // Times are in picoseconds, so 797'835'583'512 is 797.835583512 ms. E0 and 4B share one time,
  // and the last two bytes lie a single picosecond apart, so any rounding on the way through the
  // file would show.
  const std::vector<std::pair<pc::Time, uint8_t>> keys = {
      {797'835'583'512, 0x1C},   {812'103'643'296, 0x9C},   {6'362'379'595'671, 0xE0},
      {6'362'379'595'671, 0x4B}, {9'000'000'000'000, 0x01}, {9'000'000'000'001, 0x81}};
  const std::string dir = TempDir("replay-format");
  for (const pc::Config* config : {&a, &b, &c}) {
    Write(dir + "/r.txt", host::FormatReplay(*config, keys));
    host::Options o;
    std::string error;
    ASSERT_TRUE(host::LoadReplay(dir + "/r.txt", o, error)) << error;
    ASSERT_TRUE(o.time);
    EXPECT_EQ(o.time->hours, config->startTime.hours);
    EXPECT_EQ(o.time->hundredths, config->startTime.hundredths);
    const pc::Config& m = o.machine;
    EXPECT_EQ(m.sound, config->sound);
    EXPECT_EQ(m.audioOutputs, config->audioOutputs);
    EXPECT_TRUE(o.replayOutputs);
    EXPECT_EQ(m.cpu, config->cpu);
    EXPECT_EQ(m.memoryManager, config->memoryManager);
    EXPECT_EQ(m.xms.present, config->xms.present);
    // Config b has no XMS, so its version is not compared. The free size and the failing function
    // are compared for all three configs.
    if (config->xms.present) { EXPECT_EQ(m.xms.version, config->xms.version); }
    EXPECT_EQ(m.xms.freeKB, config->xms.freeKB);
    EXPECT_EQ(m.xms.failFunction, config->xms.failFunction);
    EXPECT_EQ(m.heapKB, config->heapKB);
    EXPECT_EQ(m.machineSpeed, config->machineSpeed);
    // The loader may hand back several bytes under one time, so the entries are flattened to one
    // pair per byte. E0 4B comes out as two pairs with equal times, however it was grouped.
    std::vector<std::pair<pc::Time, uint8_t>> back;
    for (const host::ScriptedKey& k : o.keys)
      for (uint8_t byte : k.bytes) back.emplace_back(k.t, byte);
    EXPECT_EQ(back, keys) << "every byte at its exact time";
  }
}

TEST(Replay, ABadReplayIsRefusedByFileAndLineBeforeAnythingRuns) {
  const std::string dir = TempDir("replay-bad");
  const std::string good = "drift-replay 1\ntime 12:00:00.00\nsound none\nkeys 5000.5:01\n";
  // `says` need only occur somewhere in the message. Blank and comment lines count towards the
  // line number, ten decimals are one too many for a time in ms, and 4999.999999999 after 5000 is
  // out of order by one picosecond. The --heap conflict names no line because the replay it meets
  // has no heap setting.
  const struct {
    const char* name;
    std::string text;
    std::string extra;  // on the command line
    std::string says;
  } cases[] = {
      {"missing.txt", "", "", "missing.txt: cannot read"},
      {"header.txt", "time 12:00:00.00\n", "", "header.txt:1:"},
      {"empty.txt", "", "", "empty.txt:1:"},
      {"unknown.txt", "drift-replay 1\ntime 12:00:00.00\ncolour blue\n", "",
       "unknown.txt:3: unknown setting"},
      {"time.txt", "drift-replay 1\ntime 25:00:00.00\n", "", "time.txt:2:"},
      {"keys.txt", "drift-replay 1\ntime 12:00:00.00\n\nkeys 5000:0\n", "", "keys.txt:4:"},
      {"fraction.txt", "drift-replay 1\ntime 12:00:00.00\nkeys 5000.1234567891:01\n", "", "fraction.txt:3:"},
      {"order.txt", "drift-replay 1\ntime 12:00:00.00\nkeys 5000:01\nkeys 4999.999999999:81\n", "",
       "order.txt:4: keys out of time order"},
      {"notime.txt", "drift-replay 1\nsound none\n", "", "notime.txt: no time"},
      {"conflict.txt", good, "--time 11:00:00.00", "conflict.txt:2: time"},
      {"keys-conflict.txt", good, "--keys 100:01", "keys-conflict.txt:4: keys"},
      {"heap-conflict.txt", good, "--heap 300", "heap-conflict.txt: --heap"},
      {"two-times.txt", "drift-replay 1\ntime 12:00:00.00\nsound none\ntime 13:00:00.00\n", "",
       "two-times.txt:4: time given a second time (first on line 2)"},
      {"two-heaps.txt", "drift-replay 1\ntime 12:00:00.00\nheap 512\n# less\nheap 100\n", "",
       "two-heaps.txt:5: heap given a second time (first on line 3)"},
      {"two-answers.txt", good + "sound menu\n", "", "two-answers.txt:5: sound given a second time"},
      {"two-speeds.txt", good + "machine-speed 35\nmachine-speed 35\n", "",
       "two-speeds.txt:6: machine-speed given a second time (first on line 5)"},
      {"two-switches.txt", good + "memory-manager no\nmemory-manager yes\n", "",
       "two-switches.txt:6: memory-manager given a second time"},
      {"two-xms.txt", good + "xms none\nxms-free 100\nxms-fail none\nxms 3.00\n", "",
       "two-xms.txt:8: xms given a second time (first on line 5)"},
  };
  for (const auto& c : cases) {
    if (std::string(c.name) != "missing.txt") Write(dir + "/" + c.name, c.text);
    std::string err;
    // The order of the redirections matters: standard error first goes where standard output
    // pointed, then standard output is dropped. `err` so receives the error text alone.
    const int code = RunDrift("--headless " + c.extra + " --replay " + dir + "/" + c.name + " --record " +
                                  dir + "/rec 2>&1 >/dev/null",
                              &err);
    EXPECT_EQ(code, 64) << c.name;
    EXPECT_NE(err.find(c.says), std::string::npos) << c.name << ": " << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    // All cases share this record directory, so it must still be absent after each one. A single
    // run that started would leave it behind for the later cases too.
    EXPECT_FALSE(std::filesystem::exists(dir + "/rec")) << c.name << ": nothing is run";
  }
}

// A replay is a stranger's file: whatever its bytes, a refusal is one line of readable
// length with every control character escaped, and nothing runs.
TEST(Replay, ABadReplayOfAnyBytesGetsOneEscapedBoundedLine) {
  using namespace std::string_literals;
  const std::string dir = TempDir("replay-hostile");
  const std::string head = "drift-replay 1\ntime 12:00:00.00\n";
  // Builds little-endian UTF-16: the mark FF FE, then each character followed by a zero byte, so
  // 't' becomes 74 00. This holds for ASCII text only, which is all that `head` contains.
  auto utf16 = [](const std::string& text) {
    std::string out = "\xFF\xFE";
    for (char c : text) out += c, out += '\0';
    return out;
  };
  const struct {
    const char* name;
    std::string text;  // empty with a path: that path itself
    std::string path;
    std::string says;
  } cases[] = {
      {"nul", head + "heap 5\0 12\n"s, "", ":3: bad value '5\\x00 12' for heap (KB, 0 to 576)"},
      {"nul-time", "drift-replay 1\ntime 12:00:00.00\0junk\n"s, "", ":2: bad value '12:00:00.00\\x00junk'"},
      {"nul-keys", head + "keys 4000:01\0zz\n"s, "", ":3: bad value '4000:01\\x00zz'"},
      {"esc", head + "heap \x1B]0;owned\x07\x1B[2J\x1B[31m\n", "",
       ":3: bad value '\\x1B]0;owned\\x07\\x1B[2J"},
      {"cr", head + "sound none\rfake line\n", "", ":3: bad value 'none\\rfake line' for sound"},
      {"bidi",
       head + "cpu 3\xE2\x80\xAE"
              "68\n",
       "", ":3: bad value '3\\u202E68' for cpu (8086, 286 or 386)"},
      {"output", head + "output Speakers\x1B[8m\n", "", ":3: bad value 'Speakers\\x1B[8m' for output"},
      {"setting", head + "\x1B[2Jcolour blue\n", "", ":3: unknown setting '\\x1B[2Jcolour'"},
      {"megabyte", head + "keys " + std::string(1 << 20, '7') + "\n", "", ":3: bad value '7777777"},
      {"utf16", utf16(head), "", ":1: not a drift replay: the file is UTF-16 text"},
      {"empty-keys-first", head + "keys \n", "", ":3: bad value '' for keys"},
      {"empty-keys-after", head + "keys 100:01\nkeys \n", "", ":4: bad value '' for keys"},
      {"zero", "", "/dev/zero", "/dev/zero: larger than 16 MB"},
      {"folder", "", dir, ": a folder, not a replay"},
  };
  for (const auto& c : cases) {
    const std::string path = c.path.empty() ? dir + "/" + c.name + ".txt" : c.path;
    // A case that brings its own path, the device or the folder, is used as it stands and must not
    // be written to.
    if (c.path.empty()) Write(path, c.text);
    std::string err;
    const int code =
        RunDrift("--headless --replay " + path + " --record " + dir + "/rec 2>&1 >/dev/null", &err);
    EXPECT_EQ(code, 64) << c.name;
    EXPECT_NE(err.find(c.says), std::string::npos) << c.name << ": " << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << c.name << ": " << err.substr(0, 300);
    // The limit covers the whole message, path included. The megabyte case puts 1,048,576 digits
    // into one value, so it passes only if the value is cut before it is shown.
    EXPECT_LT(err.size(), 400u) << c.name;
    // The closing newline is left out, being the one control character allowed. The loop variable
    // is unsigned because bytes of 80h and above, such as those of the "…" that marks a cut, would
    // be negative in a signed char and fail the comparison.
    for (unsigned char ch : err.substr(0, err.size() - 1))
      ASSERT_GE(ch, 0x20) << c.name << ": a raw control byte";
    EXPECT_FALSE(std::filesystem::exists(dir + "/rec")) << c.name << ": nothing is run";
  }
}

// A byte-order mark (as editors on Windows write) and CRLF line ends read as the replay.
TEST(Replay, AByteOrderMarkAndCrlfReadAsTheSameReplay) {
  const std::string dir = TempDir("replay-bom");
  const std::string text = "drift-replay 1\ntime 12:00:00.00\nsound none\nkeys 5000:01,5100:81\n";
  std::string crlf;
  // Both branches are made std::string so that the conditional has one type. Each "\n" becomes
  // "\r\n" and every other character stays single.
  for (char c : text) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  Write(dir + "/plain.txt", text);
  Write(dir + "/bom.txt", "\xEF\xBB\xBF" + crlf);
  host::Options plain, bom;
  std::string error;
  ASSERT_TRUE(host::LoadReplay(dir + "/plain.txt", plain, error)) << error;
  ASSERT_TRUE(host::LoadReplay(dir + "/bom.txt", bom, error)) << error;
  ASSERT_TRUE(bom.time);
  EXPECT_EQ(host::FormatTime(*bom.time), "12:00:00.00");
  EXPECT_EQ(bom.machine.sound, pc::SoundChoice::None);
  // Has to stop the test on a mismatch, because the loop below indexes both lists by the length of
  // one.
  ASSERT_EQ(bom.keys.size(), plain.keys.size());
  for (size_t i = 0; i < bom.keys.size(); ++i) {
    EXPECT_EQ(bom.keys[i].t, plain.keys[i].t);
    EXPECT_EQ(bom.keys[i].bytes, plain.keys[i].bytes);
  }
}

// A replay read from a pipe: with no writer yet the program says that it waits, and for
// which file, then plays what the writer sends; with a writer there it says nothing. The
// replay is of a machine refused at the start, which ends the run at once with 1.
TEST(Replay, APipeWithNoWriterIsSaidToBeWaitedForThenRead) {
  using namespace std::chrono_literals;
  // The 286 is what gets the machine refused, so exit code 1 and the 386 message below prove that
  // the replay's content was read and not just its name.
  const std::string replay = "drift-replay 1\ntime 12:00:00.00\nsound none\ncpu 286\n";
  for (const bool writerFirst : {false, true}) {
    // Each round gets a directory of its own, since mkfifo fails on a path that already exists.
    const std::string dir = TempDir(writerFirst ? "replay-pipe-writer" : "replay-pipe");
    const std::string pipe = dir + "/run.txt";
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0) << std::strerror(errno);
    const std::string log = dir + "/log";
    // A writer first: the replay waits in the pipe, held open by its writer (and reader).
    int early = -1;
    if (writerFirst) {
      // Opening a FIFO for writing only would block until a reader comes, and the program is not
      // started yet. With O_RDWR, Linux opens it at once. O_CLOEXEC keeps the descriptor out of
      // the started program, which would otherwise hold a write end itself and never see the end
      // of the file.
      early = open(pipe.c_str(), O_RDWR | O_CLOEXEC);
      ASSERT_GE(early, 0);
      ASSERT_EQ(write(early, replay.data(), replay.size()), ssize_t(replay.size()));
    }
    Child drift = Spawn(dir, {DRIFT_BINARY, "--headless", "--replay", pipe}, {}, log);
    if (writerFirst) {
      // Closed once the program has taken the replay out of the pipe.
      int unread = 1;
      // FIONREAD gives the bytes still in the pipe. Closing the last descriptor before the program
      // has opened the pipe would lose them, while closing after they are read gives the program
      // its end of file. The wait is at most 500 times 20 ms, about 10 seconds.
      for (int wait = 0; wait < 500 && unread > 0; ++wait) {
        ASSERT_EQ(ioctl(early, FIONREAD, &unread), 0);
        if (unread > 0) std::this_thread::sleep_for(20ms);
      }
      close(early);
    } else {
      const std::string waiting = "drift: waiting for a writer of " + pipe + "\n";
      for (int wait = 0; wait < 500 && ReadFile(log) != waiting; ++wait) std::this_thread::sleep_for(20ms);
      ASSERT_EQ(ReadFile(log), waiting) << "said on standard error before it waits";
      // A wait of zero only polls, and -1 means that the child has not ended.
      EXPECT_EQ(drift.Wait(0ms), -1) << "still waiting";
      // This open blocks until the pipe has a reader, so it comes after the checks that the
      // program is running and waiting. The close that follows ends the replay.
      const int writer = open(pipe.c_str(), O_WRONLY | O_CLOEXEC);
      ASSERT_GE(writer, 0);
      ASSERT_EQ(write(writer, replay.data(), replay.size()), ssize_t(replay.size()));
      close(writer);
    }
    EXPECT_EQ(drift.Wait(60s), 1) << ReadFile(log);
    const std::string out = ReadFile(log);
    EXPECT_NE(out.find("You don' even have a lousy 386"), std::string::npos) << out;
    // Without a writer the notice must be the very start of the log, position 0. With one it must
    // not occur at all.
    EXPECT_EQ(out.find("drift: waiting"), writerFirst ? std::string::npos : 0u) << out;
  }
}

// Same frames and events from a replay as from the run that wrote it.
void ExpectSameRun(const std::string& a, const std::string& b) {
  for (const char* file : {"/frames.tsv", "/events.tsv"}) {
    const std::string x = ReadFile(a + file), y = ReadFile(b + file);
    // Two missing or empty files would compare equal, so each must first hold something. The
    // comparison below is a plain truth test, which keeps whole recordings out of a failure
    // message.
    EXPECT_GT(x.size(), 100u) << file;
    EXPECT_TRUE(x == y) << file << " differs";
  }
}

TEST(Replay, AHeadlessRunPlaysAgainToTheSameFramesAndEvents) {
  const std::string dir = TempDir("replay-headless");
  // Steering in the landscape at times between the milliseconds; Esc in the letter.
  const std::string keys = "--keys 3000:01,3100:81,4500.25:E04B,4900.000001:E0CB,5100.75:E04D,5600:E0CD ";
  ASSERT_EQ(RunDrift("--headless --sound none --time 09:30:00.00 --machine-speed 30 " + keys +
                     "--save-replay " + dir + "/r.txt --record " + dir + "/a >/dev/null"),
            0);
  // Sound, time, speed and keys are not repeated here, so the second run can get them only from
  // the saved replay.
  ASSERT_EQ(RunDrift("--headless --replay " + dir + "/r.txt --save-replay " + dir + "/again.txt --record " +
                     dir + "/b >/dev/null"),
            0);
  ExpectSameRun(dir + "/a", dir + "/b");
  EXPECT_EQ(ReadFile(dir + "/r.txt"), ReadFile(dir + "/again.txt"))
      << "a replay of a replay is the same replay";
  // Times are saved with nine decimals of a millisecond, that is to the picosecond: 4900.000001 is
  // written as 4900.000001000.
  EXPECT_NE(ReadFile(dir + "/r.txt").find("keys 4900.000001000:E0CB"), std::string::npos);
}

TEST(Replay, ARunSteeredByHandInTheWindowPlaysAgainHeadless) {
  if (!kBuiltWithWindow) GTEST_SKIP() << "built without the window (DRIFT_WINDOW)";
  if (!Installed("Xvfb") || !Installed("xdotool")) GTEST_SKIP() << "needs Xvfb and xdotool";
  const std::string dir = TempDir("replay-window");
  // The program is started in this directory, so the song is linked into it. The relative names
  // given below for the replay and the recording end up here as well.
  std::filesystem::create_symlink(std::string(DRIFT_BUILD_DIR) + "/song_3.mm", dir + "/song_3.mm");
  VirtualDisplay x;
  ASSERT_FALSE(x.Name().empty()) << "Xvfb did not start";
  const std::string display = x.Name();

  Child drift = SpawnWindow(
      x, dir, {DRIFT_BINARY, "--time", "12:00:00.00", "--save-replay", "window.txt", "--record", "window"},
      dir + "/window.log");
  const std::string xdotool = "DISPLAY=" + display + " timeout 20 xdotool ";
  auto send = [&](const std::string& what) {
    return std::system((xdotool + what + " >/dev/null 2>&1").c_str());
  };
  // With --sync the search waits for the window to appear, and `timeout` ends it after 20 seconds.
  // The focus matters because the later key commands name no window and go to whichever has it.
  ASSERT_EQ(send("search --sync --name '^Drift$' windowfocus --sync"), 0) << "the window did not appear";
  // The clock starts here, once the window has the focus. Times are absolute, so the time an
  // xdotool call takes does not add up over the run, and a moment already past returns at once.
  auto at = [start = std::chrono::steady_clock::now()](double seconds) {
    std::this_thread::sleep_until(start + std::chrono::milliseconds(int(seconds * 1000)));
  };
  at(0.5);
  send("key Return");  // the sound menu: the first output
  at(7.5);
  send("key Escape");  // out of the letter
  at(8.5);
  send("key F12");
  // Steer on and off from the title to the end, however fast the run goes, so that the
  // landscape gets its share; after the end a key closes the final screen.
  int code = -1;
  // Ends as soon as the program exits, or after about 157 rounds of 0.9 seconds. A send that fails
  // because the window has just closed is ignored.
  for (double t = 9.0; t < 150 && code < 0; t += 0.9) {
    at(t);
    send("keydown Left sleep 0.25 keyup Left keydown Right sleep 0.2 keyup Right");
    code = drift.Wait(std::chrono::milliseconds(0));
  }
  if (code < 0) code = drift.Wait(std::chrono::seconds(5));
  ASSERT_EQ(code, 0) << ReadFile(dir + "/window.log");

  const std::string replay = ReadFile(dir + "/window.txt");
  EXPECT_NE(replay.find("sound menu"), std::string::npos);
  // A key entry is written as time, colon, bytes, so ":58" would be an entry that starts with the
  // scan code of F12.
  EXPECT_EQ(replay.find(":58"), std::string::npos) << "F12 never reaches the demo";
  EXPECT_TRUE(std::filesystem::exists(dir + "/drift-0001.png"));
  // Some steering fell in the landscape.
  pc::Time begin = -1, end = -1;
  for (const auto& e : ReadTsv(dir + "/window/events.tsv")) {
    if (e.size() < 4) continue;
    if (e[2] == "scene-begin" && e[3] == "landscape") begin = std::stoll(e[0]);
    if (e[2] == "scene-end" && e[3].rfind("landscape", 0) == 0) end = std::stoll(e[0]);
  }
  ASSERT_GE(begin, 0);
  host::Options o;
  std::string error;
  ASSERT_TRUE(host::LoadReplay(dir + "/window.txt", o, error)) << error;
  bool steered = false;
  for (const host::ScriptedKey& k : o.keys) {
    // Key times are in picoseconds and the event times in microseconds, so the key time is brought
    // down to the events' unit before comparing.
    const pc::Time us = k.t / pc::kPicosPerMicro;
    // Masking with 7Fh drops the release bit, so the press E0 4B and the release E0 CB both count:
    // CBh & 7Fh = 4Bh.
    if (us > begin && us < end && k.bytes.size() >= 2 && k.bytes[0] == 0xE0 && (k.bytes[1] & 0x7F) == 0x4B)
      steered = true;
  }
  EXPECT_TRUE(steered) << "no steering in the landscape";

  ASSERT_EQ(RunDrift("--headless --replay " + dir + "/window.txt --record " + dir + "/replayed >/dev/null"),
            0);
  ExpectSameRun(dir + "/window", dir + "/replayed");
}

}  // namespace
