// SPDX-License-Identifier: MIT
// The setup menu: drawn on the text screen, worked with the arrow keys, Enter and Esc
// from the BIOS keyboard; --sound none and default answer it without showing it.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "host/kit/AudioProbe.h"
#include "tests/Support.h"

namespace {

using Key = std::vector<uint8_t>;
// The bytes a keyboard sends for a press followed by its release: a release is the press code plus
// 0x80, so 0x48 is followed by 0xC8. The arrows carry an E0 prefix before both halves.
const Key kUp = {0xE0, 0x48, 0xE0, 0xC8}, kDown = {0xE0, 0x50, 0xE0, 0xD0}, kEnter = {0x1C, 0x9C},
          kEsc = {0x01, 0x81};

// With the two default outputs the menu's devices are numbered Speakers 0, Headphones 1 and No
// Sound 2; the numbers expected below depend on this order.
pc::Config Outputs(pc::SoundChoice choice, std::vector<std::string> outputs = {"Speakers", "Headphones"}) {
  pc::Config c;
  c.sound = choice;
  c.audioOutputs = std::move(outputs);
  return c;
}

// Matches the text anywhere within one line, so frames and padding around a menu entry do not
// matter. Text split over two lines is not found.
bool Shows(const std::vector<std::string>& lines, const std::string& text) {
  return std::any_of(lines.begin(), lines.end(),
                     [&](const std::string& l) { return l.find(text) != std::string::npos; });
}

TEST(SoundMenu, ArrowsEnterAndEscPickTheSettings) {
  // A result of 1 means accepted and 0 means left by Esc. The settings start at device 0, 44100
  // Hz, 16 bits and stereo, and the bar starts on the current value: one Up in the rate list gives
  // 32000, one Down 48000. Moving the bar changes nothing until Enter, so Down then Esc leaves
  // device 0, while answers already entered survive a later Esc.
  const struct {
    const char* what;
    std::vector<Key> keys;
    int result, device, rate;
    bool sixteenBit, stereo;
  } cases[] = {
      {"Enter three times", {kEnter, kEnter, kEnter}, 1, 0, 44100, true, true},
      {"all three changed",
       {kDown, kEnter, kUp, kEnter, kDown, kDown, kDown, kEnter},
       1,
       1,
       32000,
       false,
       false},
      {"up wraps to the last", {kUp, kEnter}, 1, 2, 44100, true, true},
      {"No Sound asks nothing more", {kDown, kDown, kEnter}, 1, 2, 44100, true, true},
      {"Esc at once", {kDown, kEsc}, 0, 0, 44100, true, true},
      {"Esc keeps what was chosen", {kDown, kEnter, kDown, kEnter, kEsc}, 0, 1, 48000, true, true},
  };
  for (const auto& c : cases) {
    testing_support::Rig rig(Outputs(pc::SoundChoice::Menu));
    double ms = 100;
    // The whole script is queued before the menu runs, since the call below does not return until
    // it has its answer. The addition comes first, so the keys arrive at 200, 300, 400 ms and so
    // on.
    for (const Key& k : c.keys) rig.Key(ms += 100, k);
    pc::sound::SoundKit& kit = rig.machine->sound;
    EXPECT_EQ(kit.SoundSetupMenu(), c.result) << c.what;
    EXPECT_EQ(kit.Settings().device, c.device) << c.what;
    EXPECT_EQ(kit.Settings().mixRate, c.rate) << c.what;
    EXPECT_EQ(kit.Settings().sixteenBit, c.sixteenBit) << c.what;
    EXPECT_EQ(kit.Settings().stereo, c.stereo) << c.what;
    EXPECT_TRUE(rig.machine->vga.TextMode());
    // A key left in the BIOS buffer would be read by whatever asks for one next.
    EXPECT_FALSE(rig.machine->bios.KeyWaiting()) << c.what << ": the menu took its keys";
  }
}

TEST(SoundMenu, ListsEveryOutputAndNoSound) {
  testing_support::Rig rig(Outputs(pc::SoundChoice::Menu));
  // Esc ends the menu but leaves its text on the screen, which is why the lines can be read after
  // the call has returned.
  rig.Key(200, kEsc);
  rig.machine->sound.SoundSetupMenu();
  const std::vector<std::string> lines = rig.machine->bios.ScreenLines();
  for (const char* text : {"MIDAS Sound System setup", "Sound Device", "Select the sound device to use:",
                           "Speakers", "Headphones", "No Sound", "Enter Accept", "Esc Cancel"})
    EXPECT_TRUE(Shows(lines, text)) << text;

  // The rate list appears once a real device is accepted, so this needs a fresh machine: Enter
  // takes Speakers, and Esc stops with the rates still showing.
  testing_support::Rig rates(Outputs(pc::SoundChoice::Menu));
  rates.Key(200, kEnter);
  rates.Key(300, kEsc);
  rates.machine->sound.SoundSetupMenu();
  for (const char* text : {"Mixing Rate", "11025 Hz", "22050 Hz", "44100 Hz", "48000 Hz"})
    EXPECT_TRUE(Shows(rates.machine->bios.ScreenLines(), text)) << text;
}

TEST(SoundMenu, TheSoundOptionAnswersWithoutShowingIt) {
  const struct {
    pc::SoundChoice choice;
    std::vector<std::string> outputs;
    const char* device;
  } cases[] = {
      {pc::SoundChoice::None, {"Speakers", "Headphones"}, "No Sound"},
      {pc::SoundChoice::Default, {"Speakers", "Headphones"}, "Speakers"},
      {pc::SoundChoice::Default, {}, "No Sound"},  // no real output
  };
  for (const auto& c : cases) {
    testing_support::Rig rig(Outputs(c.choice, c.outputs));
    pc::sound::SoundKit& kit = rig.machine->sound;
    EXPECT_EQ(kit.SoundSetupMenu(), 1);
    // Compared by name because the number of No Sound moves with the list: 2 after two outputs, 0
    // when there are none.
    EXPECT_EQ(kit.Devices().at(size_t(kit.Settings().device)), c.device);
    // No keys are queued here, and a clock still at 0 shows that the call waited for none.
    EXPECT_EQ(rig.machine->Now(), 0) << "no time spent in a menu";
    EXPECT_FALSE(Shows(rig.machine->bios.ScreenLines(), "MIDAS"));
  }
}

// A driver whose outputs either open or fail, as a test says.
class FakeDriver : public host::AudioDriver {
 public:
  FakeDriver(std::vector<std::string> names, std::vector<std::string> opening)
      : names_(std::move(names)), opening_(std::move(opening)) {}
  std::vector<std::string> Names() override { return names_; }
  // The name is noted before the answer is worked out, so failed attempts are recorded too, in the
  // order they were made.
  bool Opens(const std::string& name) override {
    tried.push_back(name);
    return std::find(opening_.begin(), opening_.end(), name) != opening_.end();
  }
  std::vector<std::string> tried;

 private:
  // The two lists are independent: a name can open without being listed, as the default output
  // does in one case below.
  std::vector<std::string> names_, opening_;
};

// The probe decides what the menu lists: only outputs that open now, then No Sound; with
// none that opens, No Sound alone, which Enter accepts without asking more.
TEST(SoundMenu, ListsOnlyTheOutputsThatOpen) {
  const struct {
    const char* what;
    std::vector<std::string> names, opening, listed;
  } cases[] = {
      {"one of three fails",
       {"Speakers", "HDMI", "Headphones"},
       {"Speakers", "Headphones"},
       {"Speakers", "Headphones"}},
      {"none opens", {"Speakers", "HDMI"}, {}, {}},
      {"a driver listing none, its default opens", {}, {host::kDefaultOutput}, {host::kDefaultOutput}},
      {"a driver listing none, its default fails", {}, {}, {}},
  };
  for (const auto& c : cases) {
    FakeDriver driver(c.names, c.opening);
    const std::vector<std::string> usable = host::UsableOutputs(driver);
    EXPECT_EQ(usable, c.listed) << c.what;
    // Each listed name is tried once and in order, even after a failure. An empty list leads to a
    // single attempt with the default output.
    EXPECT_EQ(driver.tried, c.names.empty() ? std::vector<std::string>{host::kDefaultOutput} : c.names)
        << c.what;

    testing_support::Rig rig(Outputs(pc::SoundChoice::Menu, usable));
    rig.Key(200, kEsc);
    rig.machine->sound.SoundSetupMenu();
    const std::vector<std::string> lines = rig.machine->bios.ScreenLines();
    // An output that failed the probe must be absent from the screen, not merely impossible to
    // choose: HDMI is looked for and must not be found.
    for (const std::string& name : c.names)
      EXPECT_EQ(Shows(lines, name), std::find(usable.begin(), usable.end(), name) != usable.end())
          << c.what << ": " << name;
    EXPECT_TRUE(Shows(lines, "No Sound")) << c.what;
    // What follows concerns a menu holding No Sound alone. It takes a second machine because the
    // first one's menu was already ended by Esc.
    if (!usable.empty()) continue;
    testing_support::Rig accepted(Outputs(pc::SoundChoice::Menu, usable));
    accepted.Key(200, kEnter);
    pc::sound::SoundKit& kit = accepted.machine->sound;
    EXPECT_EQ(kit.SoundSetupMenu(), 1) << c.what;
    EXPECT_EQ(kit.Devices(), std::vector<std::string>{"No Sound"}) << c.what;
    EXPECT_FALSE(Shows(accepted.machine->bios.ScreenLines(), "Mixing Rate"))
        << c.what << ": No Sound asks nothing more";
    EXPECT_NO_THROW(kit.SoundInit()) << c.what << ": the demo runs silently";
  }
}

// Asked for by name, the first real output must exist in a window: without one the kit's
// initialisation ends the program with its hardware failure. Headless, the sound goes to
// the recording, and the run goes on.
TEST(SoundMenu, TheDefaultOutputWithNoneToOpenIsAHardwareFailureInAWindow) {
  for (const bool window : {true, false}) {
    testing_support::Rig rig(Outputs(pc::SoundChoice::Default, {}));
    // Set before SoundInit, which behaves differently with and without a window; the menu call
    // returns 1 either way.
    rig.host.interactive = window;
    pc::sound::SoundKit& kit = rig.machine->sound;
    EXPECT_EQ(kit.SoundSetupMenu(), 1);
    if (!window) {
      EXPECT_NO_THROW(kit.SoundInit()) << "headless";
      continue;
    }
    // The program's end arrives as an exception carrying its exit code, which is 0 even for this
    // failure. If nothing is thrown, FAIL reports it and leaves the test.
    try {
      kit.SoundInit();
      FAIL() << "no output to play through";
    } catch (const pc::Exit& e) { EXPECT_EQ(e.code, 0); }
    // The message is on the top line of the text screen by the time the exception is caught.
    EXPECT_EQ(rig.machine->bios.ScreenLines().at(0), "MIDAS Error: Sound Device hardware failure");
  }
}

}  // namespace
