// SPDX-License-Identifier: MIT
// The command line: every option of the contract is accepted, every bad one is refused
// with a message naming it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/Options.h"
#include "host/Replay.h"
#include "host/capture/VideoOutput.h"

namespace {

// Runs the parser as a main function would: a program name first, then one argument per string.
// The arguments are taken by value because the parser gets writable pointers into them. Those
// pointers end with this call, so whatever the tests read from the options afterwards has to be
// held by the options themselves.
bool Parse(std::vector<std::string> args, host::Options& o, std::string& error) {
  std::vector<char*> argv;
  // An argument vector holds char*, which a string literal does not convert to, so the name is a
  // writable array; static keeps it alive after the call too.
  static char name[] = "drift";
  argv.push_back(name);
  for (std::string& a : args) argv.push_back(a.data());
  // The count includes the program name: {"--heap", "300"} is passed as 3. No null pointer follows
  // the last argument, so the count alone marks the end.
  return host::ParseOptions(int(argv.size()), argv.data(), o, error);
}

// One long command line checks that the options work together; combinations the parser refuses,
// such as --loop with --headless, get options objects of their own further down.
TEST(Options, EveryContractOptionIsUnderstood) {
  host::Options o;
  std::string error;
  ASSERT_TRUE(Parse({"--headless",
                     "--sound",
                     "none",
                     "--time",
                     "12:34:56.78",
                     "--keys",
                     "5000:01,5080:81,9000:E04B",
                     "--record",
                     "out",
                     "--png",
                     "0,151,spotlight+60,7,melt3+0",
                     "--start-at",
                     "title",
                     "--stop-at",
                     "0:30.00",
                     "--machine-speed",
                     "20",
                     "--cpu",
                     "286",
                     "--memory-manager",
                     "--xms",
                     "2.00",
                     "--xms-free",
                     "4095",
                     "--xms-fail",
                     "0C",
                     "--heap",
                     "300"},
                    o, error))
      << error;
  EXPECT_TRUE(o.headless);
  EXPECT_EQ(o.machine.sound, pc::SoundChoice::None);
  ASSERT_TRUE(o.time);
  EXPECT_EQ(o.time->hours, 12);
  EXPECT_EQ(o.time->hundredths, 78);
  ASSERT_EQ(o.keys.size(), 3u);
  // Key times are written in milliseconds and kept in picoseconds, hence the factor of 10^9: 9000
  // becomes 9 * 10^12.
  EXPECT_EQ(o.keys[2].t, pc::Time(9000) * 1'000'000'000);
  // Hex digits after the colon are read in pairs, so one key event can carry several bytes: E04B
  // is E0 and then 4B.
  EXPECT_EQ(o.keys[2].bytes, (std::vector<uint8_t>{0xE0, 0x4B}));
  EXPECT_EQ(o.recordDir, "out");
  // The single --png list is split in two: bare numbers are frames of the run, and name+number is
  // a frame counted within a scene. Both are sets, so the order on the command line does not
  // matter.
  EXPECT_EQ(o.pngFrames, (std::set<uint32_t>{0, 7, 151}));
  EXPECT_EQ(o.pngScenes, (std::set<std::pair<std::string, uint32_t>>{{"melt3", 0}, {"spotlight", 60}}));
  EXPECT_EQ(o.stopAt.kind, host::StartAt::Kind::Time);
  // The value is minutes:seconds.hundredths, so 0:30.00 is 30 seconds. The kind is checked first
  // because --stop-at also takes a scene name.
  EXPECT_EQ(o.stopAt.time, 30 * pc::kPicosPerSecond);
  EXPECT_FALSE(o.loop);
  // A fresh object is needed because the first command line is headless, which --loop refuses.
  // Here a scene for --start-at is enough, with no --stop-at.
  host::Options loop;
  ASSERT_TRUE(Parse({"--loop", "--start-at", "spotlight"}, loop, error)) << error;
  EXPECT_TRUE(loop.loop);
  EXPECT_EQ(o.machine.machineSpeed, 20.0);
  EXPECT_EQ(o.machine.cpu, pc::CpuType::i286);
  EXPECT_TRUE(o.machine.memoryManager);
  // The version is packed with the major number in the high byte, so 2.00 is 0x0200.
  EXPECT_EQ(o.machine.xms.version, 0x0200);
  EXPECT_EQ(o.machine.xms.freeKB, 4095u);
  // The function number is read as hexadecimal without a prefix: 0C is 12.
  EXPECT_EQ(o.machine.xms.failFunction, 0x0C);
  EXPECT_EQ(o.machine.heapKB, 300u);
  EXPECT_FALSE(o.pngAll);
  // The word "all" sets a flag in place of listing frames; --record is there because --png is
  // refused without it.
  host::Options all;
  ASSERT_TRUE(Parse({"--record", "out", "--png", "all"}, all, error)) << error;
  EXPECT_TRUE(all.pngAll);
  // The parser notes the options that set up the run by the name typed, dashes included. Those
  // that choose outputs or the stretch to play, here --headless, --record, --png, --start-at and
  // --stop-at, must stay out of this set.
  EXPECT_EQ(o.runOptions,
            (std::set<std::string>{"--sound", "--time", "--keys", "--machine-speed", "--cpu",
                                   "--memory-manager", "--xms", "--xms-free", "--xms-fail", "--heap"}));

  host::Options v;
  // Key times may have a fraction of up to nine digits, the last being one picosecond. The second
  // key is earlier than the first on purpose: the checks below expect the list in the order given,
  // not sorted by time.
  ASSERT_TRUE(
      Parse({"--video", "out.mkv", "--video-rate", "native", "--video-size", "640x480", "--save-replay",
             "r.txt", "--replay", "q.txt", "--keys", "4500.25:E04B,4500.000000001:E0CB"},
            v, error))
      << error;
  EXPECT_EQ(v.videoFile, "out.mkv");
  // The command line has no --headless; --video alone must turn it on.
  EXPECT_TRUE(v.headless) << "a video is made headless";
  EXPECT_EQ(v.videoRate, host::kNativeRate);
  EXPECT_EQ(v.videoWidth, 640);
  EXPECT_EQ(v.videoHeight, 480);
  EXPECT_EQ(v.saveReplay, "r.txt");
  EXPECT_EQ(v.replay, "q.txt");
  ASSERT_EQ(v.keys.size(), 2u);
  // 4500.25 ms times 10^9 is 4,500,250,000,000 ps. The next key's last digit adds exactly 1 ps,
  // which would be lost if the time were rounded to a coarser unit.
  EXPECT_EQ(v.keys[0].t, pc::Time(4'500'250'000'000));
  EXPECT_EQ(v.keys[1].t, pc::Time(4'500'000'000'001));
  // Formatting writes all nine fraction digits, so 4500.25 comes back as 4500.250000000, a form
  // the parser accepts again.
  EXPECT_EQ(host::FormatKey(v.keys[0]), "4500.250000000:E04B");
  host::Options mp4;
  ASSERT_TRUE(Parse({"--video", "a.b/out.mp4", "--video-rate", "30"}, mp4, error)) << error;
  EXPECT_EQ(mp4.videoRate, 30);
  // The folder name has a dot as well, so the container must come from the file name's extension,
  // not from the first dot in the path.
  EXPECT_EQ(host::VideoContainer(mp4.videoFile), "mp4");
  // The inside view's 16:9 frame: 1920 x 1080 unless --video-size names another.
  host::Options inside, small;
  ASSERT_TRUE(Parse({"--video", "v.mp4", "--video-inside", "--inside"}, inside, error)) << error;
  EXPECT_TRUE(inside.videoInside);
  EXPECT_TRUE(inside.inside);
  EXPECT_EQ(inside.videoWidth, 1920);
  EXPECT_EQ(inside.videoHeight, 1080);
  // The size comes before --video-inside here, so the 1920 x 1080 default must not overwrite a
  // size already given. It has to be chosen with the whole command line in view.
  ASSERT_TRUE(Parse({"--video-size", "1280x720", "--video-inside", "--video", "v.mkv"}, small, error))
      << error;
  EXPECT_EQ(small.videoWidth, 1280);
  EXPECT_EQ(small.videoHeight, 720);
}

TEST(Options, BadOptionsAreRefusedWithTheirName) {
  const struct {
    std::vector<std::string> args;
    // Text the message must contain. Most cases need just the option's name; a longer text pins
    // the rule that refused, such as "needs --video" for a --video-size that is valid in itself.
    const char* named;
  } cases[] = {
      {{"--bogus"}, "--bogus"},
      {{"--sound", "loud"}, "--sound"},
      {{"--sound"}, "--sound"},
      {{"--time", "25:00:00.00"}, "--time"},
      {{"--time", "12:00:00"}, "--time"},
      {{"--keys", "5000"}, "--keys"},
      {{"--keys", "5000:0"}, "--keys"},
      {{"--keys", "5000:01,"}, "--keys"},
      {{"--keys", "x:01"}, "--keys"},
      {{"--record", "d", "--png", "1,,2"}, "--png"},
      {{"--png", "1"}, "--png"},
      {{"--machine-speed", "0"}, "--machine-speed"},
      {{"--machine-speed", "fast"}, "--machine-speed"},
      {{"--cpu", "486"}, "--cpu"},
      {{"--xms", "3"}, "--xms"},
      {{"--xms-free", "-1"}, "--xms-free"},
      {{"--xms-fail", "G"}, "--xms-fail"},
      {{"--heap", "999"}, "--heap"},
      {{"--start-at", "0:7.5"}, "--start-at"},
      {{"--start-at", "plasma"}, "--start-at"},
      {{"--stop-at", "plasma"}, "--stop-at"},
      {{"--stop-at", "0:7.5"}, "--stop-at"},
      {{"--stop-at", "0:00.00"}, "--stop-at '0:00.00' is not after the run's beginning"},
      {{"--start-at", "0:10.00", "--stop-at", "0:10.00"}, "is not after --start-at '0:10.00'"},
      {{"--start-at", "picture", "--stop-at", "landscape"}, "is not after --start-at 'picture'"},
      {{"--start-at", "picture", "--stop-at", "picture"}, "is not after --start-at 'picture'"},
      {{"--loop"}, "option --loop needs --stop-at, or a scene for --start-at"},
      {{"--loop", "--start-at", "0:10.00"}, "option --loop needs --stop-at"},
      {{"--loop", "--stop-at", "melt1", "--headless"}, "option --loop plays in the window or on the page"},
      {{"--loop", "--start-at", "title", "--video", "o.mkv"}, "option --loop plays in the window"},
      {{"--record", "d", "--png", "plasma+3"}, "--png"},
      {{"--record", "d", "--png", "title+"}, "--png"},
      {{"--record", "d", "--png", "+3"}, "--png"},
      {{"--record", "d", "--png", "title+1000000"}, "--png"},
      {{"--record", "d", "--png", "title+3+4"}, "--png"},
      {{"--png", "title+3"}, "option --png needs --record"},
      {{"--keys", "5000.:01"}, "--keys"},
      {{"--keys", "5000.1234567891:01"}, "--keys"},
      {{"--keys", "5000.-1:01"}, "--keys"},
      {{"--video", "out.avi"}, "'.avi'"},
      {{"--video", "out.mp4/x"}, "no extension"},
      {{"--video", ""}, "--video"},
      {{"--video", "o.mp4", "--video-size", "641x480"}, "--video-size"},
      {{"--video", "o.mp4", "--video-size", "640"}, "--video-size"},
      {{"--video", "o.mp4", "--video-size", "8x8"}, "--video-size"},
      {{"--video", "o.mp4", "--video-rate", "0"}, "--video-rate"},
      {{"--video", "o.mp4", "--video-rate", "native60"}, "--video-rate"},
      {{"--video-size", "640x480"}, "--video"},
      {{"--video-size", "1440x1080"}, "option --video-size needs --video"},  // the default too
      {{"--video-rate", "60"}, "option --video-rate needs --video"},
      {{"--video-inside"}, "option --video-inside needs --video"},
      {{"--video", "o.mp4", "--video-inside", "--video-size", "1440x1080"}, "not a 16:9 frame"},
      {{"--keys", "100:01", "--keys", ""}, "--keys"},  // empty after another as well as first
      {{"--keys", ""}, "--keys"},
      {{"--save-replay", ""}, "--save-replay"},
      {{"--replay"}, "--replay"},
  };
  // Each case gets new options, so nothing parsed in one can affect the next. The checks are
  // EXPECTs, so one wrong case does not hide those after it.
  for (const auto& c : cases) {
    host::Options o;
    std::string error;
    EXPECT_FALSE(Parse(c.args, o, error)) << c.args[0];
    EXPECT_NE(error.find(c.named), std::string::npos) << error;
  }
}

// A replay's "name value" line and the option --name read the same way, and every option
// that sets up the run is a setting a replay may carry.
// A refusal quotes the value escaped and cut short, and says what the option takes.
TEST(Options, ARefusalQuotesTheValueEscapedAndSaysWhatIsAccepted) {
  const struct {
    std::vector<std::string> args;
    // A fragment of the expected message. Control bytes appear as visible escapes, ESC as \x1B and
    // a carriage return as \r, and the value of 100,000 ones is cut to its first 60 characters and
    // an ellipsis.
    std::string says;
  } cases[] = {
      {{"--heap", "999"}, "bad value '999' for option --heap (KB, 0 to 576)"},
      {{"--xms-free", "70000"}, "(KB, 0 to 65535)"},
      {{"--video", "o.mp4", "--video-size", "641x480"}, "(WxH, even numbers, 16x16 to 7680x4320)"},
      {{"--time", "12:00:00.00\x1B[2J"}, "bad value '12:00:00.00\\x1B[2J' for option --time"},
      {{"--record", "out\rdir"}, "bad value 'out\\rdir' for option --record"},
      {{"--save-replay", "r\x1B]0;x\x07.txt"}, "'r\\x1B]0;x\\x07.txt'"},
      {{"--bogus\x1B[31m"}, "unknown option '--bogus\\x1B[31m'"},
      {{"--time", std::string(100'000, '1')}, "bad value '" + std::string(60, '1') + "…' for option --time"},
      {{"--video", "."}, "option --video: '.' is a folder"},
  };
  for (const auto& c : cases) {
    host::Options o;
    std::string error;
    EXPECT_FALSE(Parse(c.args, o, error)) << c.args[0];
    EXPECT_NE(error.find(c.says), std::string::npos) << error;
    // The limit holds for the 100,000-character value as well, so a message must not grow with
    // what was typed.
    EXPECT_LT(error.size(), 200u);
    // Reading the bytes as unsigned matters: the ellipsis is made of UTF-8 bytes above 0x7F, which
    // a signed char would turn negative and so fail the test against 0x20.
    for (unsigned char ch : error) EXPECT_GE(ch, 0x20) << error;
  }
}

TEST(Options, ARunSettingReadsTheSameFromTheCommandLineAndFromAReplay) {
  const struct {
    std::vector<std::string> args;
    std::string line;  // "name value"
  } cases[] = {
      {{"--time", "01:02:03.04"}, "time 01:02:03.04"},
      {{"--sound", "none"}, "sound none"},
      {{"--sound", "default"}, "sound default"},
      {{"--keys", "4500.25:E04B,9000:01"}, "keys 4500.25:E04B,9000:01"},
      {{"--machine-speed", "20.125"}, "machine-speed 20.125"},
      {{"--cpu", "286"}, "cpu 286"},
      {{"--memory-manager"}, "memory-manager yes"},
      {{"--xms", "2.00"}, "xms 2.00"},
      {{"--xms", "none"}, "xms none"},
      {{"--xms-free", "4095"}, "xms-free 4095"},
      {{"--xms-fail", "0C"}, "xms-fail 0C"},
      {{"--heap", "300"}, "heap 300"},
  };
  for (const auto& c : cases) {
    host::Options command, replay;
    std::string error;
    ASSERT_TRUE(Parse(c.args, command, error)) << error;
    // Exactly one name must be recorded, without its value, and a bare flag such as
    // --memory-manager counts like the rest.
    EXPECT_EQ(command.runOptions, std::set<std::string>{c.args[0]}) << c.line;
    // The line splits at its first space, and the replay name is the option's name without the
    // dashes.
    const size_t space = c.line.find(' ');
    ASSERT_EQ(host::ReadReplaySetting(c.line.substr(0, space), c.line.substr(space + 1), replay),
              host::ReplaySetting::Read)
        << c.line;
    // Comparing the replay text of both machines covers the machine settings it writes, without a
    // check for each field. Time and keys lie outside the machine, so they are compared separately
    // below.
    EXPECT_EQ(host::FormatReplay(command.machine, {}), host::FormatReplay(replay.machine, {})) << c.line;
    EXPECT_EQ(command.time.has_value(), replay.time.has_value()) << c.line;
    if (command.time) { EXPECT_EQ(host::FormatTime(*command.time), host::FormatTime(*replay.time)); }
    // An ASSERT, because the loop below indexes both lists by the length of the first.
    ASSERT_EQ(command.keys.size(), replay.keys.size()) << c.line;
    for (size_t i = 0; i < command.keys.size(); ++i)
      EXPECT_EQ(host::FormatKey(command.keys[i]), host::FormatKey(replay.keys[i])) << c.line;
  }
  // What only a replay says, and what it does not carry.
  host::Options o;
  EXPECT_EQ(host::ReadReplaySetting("sound", "menu", o), host::ReplaySetting::Read);
  EXPECT_EQ(o.machine.sound, pc::SoundChoice::Menu);
  EXPECT_EQ(host::ReadReplaySetting("xms-fail", "none", o), host::ReplaySetting::Read);
  // "none" is stored as -1, which differs from every function number that can be written, 0
  // included.
  EXPECT_EQ(o.machine.xms.failFunction, -1);
  EXPECT_EQ(host::ReadReplaySetting("memory-manager", "maybe", o), host::ReplaySetting::BadValue);
  // The explicit length keeps the zero byte inside the value. A reader that stopped there would
  // see 5, a valid heap size, so the whole view has to be checked. The space after \0 also keeps
  // the digits out of the octal escape.
  EXPECT_EQ(host::ReadReplaySetting("heap", std::string_view("5\0 12", 5), o), host::ReplaySetting::BadValue);
  // An unknown name is reported apart from a bad value; the "x" is only a filler, as the name
  // alone decides.
  for (const char* name : {"record", "video", "headless", "replay", "start-at", "stop-at", "loop", "colour"})
    EXPECT_EQ(host::ReadReplaySetting(name, "x", o), host::ReplaySetting::Unknown) << name;
}

// A machine speed is decimal digits, with a fraction after a point or none, from 1 to 100000,
// on the command line and in a replay alike (the page asks the command line's parser): what
// strtod would also take (hexadecimal, an exponent, spaces, a sign) is a bad value.
TEST(Options, AMachineSpeedIsDecimalDigitsOnTheCommandLineAndInAReplay) {
  const struct {
    const char* value;
    // Zero can mark a refusal because the lowest accepted speed is 1.
    double speed;  // 0: refused
  } cases[] = {
      {"35", 35},           {"20.125", 20.125}, {"1", 1},        {"100000", 100000}, {"0035", 35},
      {"100000.0", 100000}, {"0x10", 0},        {"0X10", 0},     {"0x1p4", 0},       {"1e2", 0},
      {"1E2", 0},           {" 35", 0},         {"35 ", 0},      {"\t35", 0},        {"+35", 0},
      {"-35", 0},           {".5", 0},          {"35.", 0},      {"3.5.1", 0},       {"1,5", 0},
      {"inf", 0},           {"nan", 0},         {"infinity", 0}, {"0", 0},           {"0.999", 0},
      {"100000.001", 0},    {"100001", 0},      {"", 0},
  };
  for (const auto& c : cases) {
    const std::string value = c.value;
    host::Options command, replay;
    std::string error;
    const bool read = Parse({"--machine-speed", value}, command, error);
    const host::ReplaySetting line = host::ReadReplaySetting("machine-speed", value, replay);
    if (c.speed == 0) {
      EXPECT_FALSE(read) << "'" << value << "'";
      // The message must state the range and the form, since a value such as 1e2 lies within the
      // range and is refused only for how it is written.
      EXPECT_NE(error.find("for option --machine-speed (1 to 100000 frames per second, in decimal digits)"),
                std::string::npos)
          << error;
      EXPECT_EQ(line, host::ReplaySetting::BadValue) << "'" << value << "'";
      // A refused value must leave the setting at its default of 35, not at a partly read number
      // such as the 3.5 of "3.5.1".
      EXPECT_EQ(replay.machine.machineSpeed, 35.0) << "'" << value << "'";
      continue;
    }
    ASSERT_TRUE(read) << "'" << value << "': " << error;
    // Exact comparison works here: the accepted values are whole numbers or 20.125, which is 161/8
    // and so exact in binary.
    EXPECT_EQ(command.machine.machineSpeed, c.speed) << value;
    ASSERT_EQ(line, host::ReplaySetting::Read) << value;
    EXPECT_EQ(replay.machine.machineSpeed, c.speed) << value;
  }
}

}  // namespace

namespace {

// --look is taken by every kind of run, a window's, a headless one, a recording and a
// video alike; and it is how the run is watched, not part of it, so no replay carries it.
TEST(Options, TheLookIsTakenByEveryRunAndCarriedByNoReplay) {
  const struct {
    std::vector<std::string> args;
    // The look expected at the end. When --look is given twice the last one wins, whichever way
    // round, and with no arguments the look is Sharp.
    host::Look look;
  } cases[] = {
      {{}, host::Look::Sharp},
      {{"--look", "crt"}, host::Look::Crt},
      {{"--look", "crt", "--look", "sharp"}, host::Look::Sharp},
      {{"--headless", "--look", "crt"}, host::Look::Crt},
      {{"--record", "out", "--png", "5", "--look", "crt"}, host::Look::Crt},
      {{"--video", "a.mkv", "--video-lossless", "--look", "crt"}, host::Look::Crt},
      {{"--look", "crt-grille"}, host::Look::CrtGrille},
      {{"--look", "crt-grille", "--look", "crt"}, host::Look::Crt},
  };
  for (const auto& c : cases) {
    host::Options o;
    std::string error;
    ASSERT_TRUE(Parse(c.args, o, error)) << error;
    // The label falls back to "default" for the case without arguments, since back() on an empty
    // vector is undefined.
    EXPECT_EQ(o.look, c.look) << (c.args.empty() ? "default" : c.args.back());
    EXPECT_EQ(o.runOptions.count("--look"), 0u) << "not a setting of the run";
  }
  // Names must match exactly: no capitals, no trailing space, and no part of a longer name, so
  // both "grille" and "crt-" are refused.
  for (const std::string bad : {"CRT", "", "sharp ", "grille", "crt-"}) {
    host::Options o;
    std::string error;
    EXPECT_FALSE(Parse({"--look", bad}, o, error));
    EXPECT_NE(error.find("for option --look (sharp, crt or crt-grille)"), std::string::npos) << error;
  }
  host::Options o;
  // "crt" is a valid look, so the refusal can come only from the name; the check after it shows
  // that the value was not stored either.
  EXPECT_EQ(host::ReadReplaySetting("look", "crt", o), host::ReplaySetting::Unknown);
  EXPECT_EQ(o.look, host::Look::Sharp);
}

}  // namespace
