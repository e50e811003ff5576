// The command line: every option of the contract is accepted, every bad one is refused
// with a message naming it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/Options.h"

namespace {

bool Parse(std::vector<std::string> args, host::Options& o, std::string& error) {
  std::vector<char*> argv;
  static char name[] = "drift";
  argv.push_back(name);
  for (std::string& a : args) argv.push_back(a.data());
  return host::ParseOptions(int(argv.size()), argv.data(), o, error);
}

TEST(Options, EveryContractOptionIsUnderstood) {
  host::Options o;
  std::string error;
  ASSERT_TRUE(Parse({"--headless", "--sound", "none", "--time", "12:34:56.78", "--keys",
                     "5000:01,5080:81,9000:E04B", "--record", "out", "--png", "0,151,7",
                     "--machine-speed", "20", "--cpu", "286", "--memory-manager", "--xms",
                     "2.00", "--xms-free", "4095", "--xms-fail", "0C", "--heap", "300"},
                    o, error))
      << error;
  EXPECT_TRUE(o.headless);
  EXPECT_EQ(o.machine.sound, pc::SoundChoice::None);
  ASSERT_TRUE(o.time);
  EXPECT_EQ(o.time->hours, 12);
  EXPECT_EQ(o.time->hundredths, 78);
  ASSERT_EQ(o.keys.size(), 3u);
  EXPECT_EQ(o.keys[2].t, pc::Time(9000) * 1'000'000'000);
  EXPECT_EQ(o.keys[2].bytes, (std::vector<uint8_t>{0xE0, 0x4B}));
  EXPECT_EQ(o.recordDir, "out");
  EXPECT_EQ(o.pngFrames, (std::set<uint32_t>{0, 7, 151}));
  EXPECT_EQ(o.machine.machineSpeed, 20.0);
  EXPECT_EQ(o.machine.cpu, pc::CpuType::i286);
  EXPECT_TRUE(o.machine.memoryManager);
  EXPECT_EQ(o.machine.xms.version, 0x0200);
  EXPECT_EQ(o.machine.xms.freeKB, 4095u);
  EXPECT_EQ(o.machine.xms.failFunction, 0x0C);
  EXPECT_EQ(o.machine.heapKB, 300u);
  EXPECT_FALSE(o.pngAll);
  host::Options all;
  ASSERT_TRUE(Parse({"--record", "out", "--png", "all"}, all, error)) << error;
  EXPECT_TRUE(all.pngAll);
}

TEST(Options, BadOptionsAreRefusedWithTheirName) {
  const struct {
    std::vector<std::string> args;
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
  };
  for (const auto& c : cases) {
    host::Options o;
    std::string error;
    EXPECT_FALSE(Parse(c.args, o, error)) << c.args[0];
    EXPECT_NE(error.find(c.named), std::string::npos) << error;
  }
}

}  // namespace
