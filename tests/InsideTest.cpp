// SPDX-License-Identifier: MIT
// The inside view, over whole runs of the demo in this process: its swatches show the DAC
// of the scan-out and mark the entries the picture uses, a palette rotation moves them by
// one entry a step, the landscape's camera turns the way the picture turns, the music
// section follows the player and the mixer, and at every size the layout holds.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "control/MainSequence.h"
#include "host/kit/InsideMusic.h"
#include "host/kit/InsideReader.h"
#include "host/kit/InsideView.h"
#include "pc/Machine.h"
#include "pc/sound/ModuleLayout.h"
#include "pc/sound/Player.h"
#include "pc/sound/SoundCard.h"
#include "state/Demo.h"
#include "tests/Support.h"

namespace {

using namespace testing_support;

// One scan-out as the view saw it, with the DAC and the picture as the machine had them.
struct Seen {
  host::InsideFrame inside;
  std::array<uint8_t, 768> dac{};
  int width = 0, height = 0;
  std::vector<uint8_t> rgb;
};

// Runs the whole demo (no sound, 12:00:00.00) and keeps the scan-outs asked for: frame n of
// a scene counted from its scene-begin.
class Watcher : public pc::Host {
 public:
  explicit Watcher(std::map<std::string, std::set<uint32_t>> wanted) : wanted_(std::move(wanted)) {}
  std::map<std::string, std::map<uint32_t, Seen>> seen;
  std::vector<std::pair<double, uint8_t>> keys;  // ms, set-1 byte

  void Run() {
    pc::Config config;
    config.directory = DRIFT_BUILD_DIR;
    config.sound = pc::SoundChoice::None;
    config.meterVoices = true;
    pc::Machine machine(config, *this);
    for (const auto& [ms, byte] : keys)
      machine.keyboard.Post(pc::Time(ms * pc::kPicosPerSecond / 1000), byte);
    machine_ = &machine;
    try {
      demo::Demo d(machine);
      demo_ = &d;
      demo::MainSequence(d);
    } catch (const pc::Exit&) {}
    demo_ = nullptr;
  }
  void Frame(const pc::ScanOut& scan) override {
    const host::InsideFrame f = reader_.Read(*machine_, demo_, scan);
    auto it = wanted_.find(scene_);
    if (it == wanted_.end() || !it->second.count(scan.frame - begin_)) return;
    Seen s{f,
           {},
           scan.width,
           scan.height,
           std::vector<uint8_t>(scan.rgb.data(), scan.rgb.data() + scan.rgb.size())};
    std::copy(machine_->vga.dac.begin(), machine_->vga.dac.end(), s.dac.begin());
    seen[scene_][scan.frame - begin_] = std::move(s);
  }
  void Audio(const int16_t*, size_t) override {}
  void Event(pc::Time, uint32_t frame, std::string_view event, std::string_view detail) override {
    if (event == "scene-begin") scene_ = std::string(detail), begin_ = frame;
  }
  void Sync(pc::Machine&) override {}
  bool Interactive() const override { return false; }

 private:
  std::map<std::string, std::set<uint32_t>> wanted_;
  pc::Machine* machine_ = nullptr;
  const demo::Demo* demo_ = nullptr;
  host::InsideReader reader_;
  std::string scene_;
  uint32_t begin_ = 0;
};

std::array<uint8_t, 3> Pixel(const std::vector<uint8_t>& rgb, int width, int x, int y) {
  const uint8_t* p = &rgb[(size_t(y) * width + x) * 3];
  return {p[0], p[1], p[2]};
}
std::array<uint8_t, 3> Expanded(const std::array<uint8_t, 768>& dac, int i) {
  auto e = [](uint8_t v) { return uint8_t((v << 2) | (v >> 4)); };
  return {e(dac[3 * i]), e(dac[3 * i + 1]), e(dac[3 * i + 2])};
}

struct Drawn {
  std::vector<uint8_t> rgb;
  host::SwatchGrid grid;
  std::vector<host::InsidePlaced> placed;
};
Drawn Draw(const host::InsideFrame& f, int w, int h) {
  Drawn d;
  d.rgb.resize(size_t(w) * h * 3);
  d.grid = host::DrawInside(f, d.rgb.data(), w, h, &d.placed);
  return d;
}
std::array<uint8_t, 3> Swatch(const Drawn& d, int width, int i) {
  return Pixel(d.rgb, width, d.grid.x + d.grid.pitch * (i % 16), d.grid.y + d.grid.pitch * (i / 16));
}

const std::map<std::string, std::set<uint32_t>> kEveryScene = {
    {"letter", {100}},   {"title", {150}},   {"landscape", {120}}, {"picture", {300}},
    {"spotlight", {60}}, {"credits", {100}}, {"melt1", {170}},     {"melt3", {200}}};

TEST(InsideView, TheSwatchesShowTheDacOfTheScanOutAndMarkTheEntriesThePictureShows) {
  Watcher w(kEveryScene);
  w.Run();
  ASSERT_EQ(w.seen.size(), kEveryScene.size());
  constexpr int kW = 480, kH = 1080;
  for (const auto& [scene, frames] : w.seen)
    for (const auto& [n, s] : frames) {
      const Drawn d = Draw(s.inside, kW, kH);
      ASSERT_GT(d.grid.pitch, 0) << scene;
      // Every colour of the picture is the swatch of an entry marked as used, and every
      // entry marked shows in the picture.
      std::set<std::array<uint8_t, 3>> inPicture, ofUsed;
      for (size_t p = 0; p + 2 < s.rgb.size(); p += 3)
        inPicture.insert({s.rgb[p], s.rgb[p + 1], s.rgb[p + 2]});
      for (int i = 0; i < 256; ++i) {
        EXPECT_EQ(Swatch(d, kW, i), Expanded(s.dac, i)) << scene << " frame " << n << " entry " << i;
        if (s.inside.used[i]) ofUsed.insert(Expanded(s.dac, i));
      }
      EXPECT_EQ(inPicture, ofUsed) << scene << " frame " << n;
    }
}

TEST(InsideView, ThePlasmaRotationMovesTheSwatchesOneEntryPerStep) {
  Watcher w({{"title", {150, 151, 152}}});
  w.Run();
  const auto& t = w.seen["title"];
  ASSERT_EQ(t.size(), 3u);
  constexpr int kW = 480, kH = 1080;
  for (uint32_t n : {150u, 151u}) {
    const Drawn a = Draw(t.at(n).inside, kW, kH), b = Draw(t.at(n + 1).inside, kW, kH);
    EXPECT_EQ(t.at(n + 1).inside.motion, host::PaletteMotion::Rotating);
    int moved = 0;
    // Entry 1 shares a byte with the one before the cycle; 2..254 move whole.
    for (int i = 2; i < 255; ++i) {
      EXPECT_EQ(Swatch(b, kW, i), Swatch(a, kW, i + 1)) << "frame " << n + 1 << " entry " << i;
      moved += Swatch(b, kW, i) != Swatch(a, kW, i);
    }
    EXPECT_GT(moved, 200) << "the swatches moved";
  }
}

// The heading the view draws, in degrees counter-clockwise from the right on the screen.
double Heading(const Drawn& d) {
  const host::InsidePlaced *camera = nullptr, *heading = nullptr;
  for (const auto& p : d.placed) {
    if (p.what == "camera") camera = &p;
    if (p.what == "heading") heading = &p;
  }
  if (!camera || !heading) return NAN;
  return std::atan2(-(heading->y - camera->y), heading->x - camera->x) * 180 / 3.14159265358979;
}

// How far the picture's lower half moved sideways from one frame to the next (columns,
// positive to the right): the shift that best lays one on the other.
int Shift(const Seen& a, const Seen& b) {
  int best = 0;
  double bestCost = 1e300;
  for (int s = -40; s <= 40; ++s) {
    double cost = 0;
    int n = 0;
    for (int y = 110; y < 200; y += 2)
      for (int x = 50; x < 270; ++x) {
        const auto p = Pixel(a.rgb, a.width, x, y), q = Pixel(b.rgb, b.width, x + s, y);
        cost += std::abs(p[0] - q[0]) + std::abs(p[1] - q[1]) + std::abs(p[2] - q[2]);
        ++n;
      }
    if (cost / n < bestCost) bestCost = cost / n, best = s;
  }
  return best;
}

TEST(InsideView, TheLandscapeCameraTurnsTheWayThePictureTurns) {
  // Grey left or right held from 18 s (some 180 scan-outs into the flight) for 1.5 s.
  const struct {
    const char* name;
    uint8_t code;
    int turn;  // +1 counter-clockwise, the picture sliding right
  } cases[] = {{"left", 0x4B, +1}, {"right", 0x4D, -1}};
  for (const auto& c : cases) {
    Watcher w({{"landscape", {220, 222, 224, 226}}});
    w.keys = {{18000, 0xE0}, {18000, c.code}, {19500, 0xE0}, {19500, uint8_t(c.code | 0x80)}};
    w.Run();
    const auto& l = w.seen["landscape"];
    ASSERT_EQ(l.size(), 4u) << c.name;
    for (uint32_t n : {220u, 222u, 224u}) {
      const Seen &a = l.at(n), &b = l.at(n + 2);
      EXPECT_EQ(b.inside.LastScanCode, c.code) << c.name << ": held";
      double turned = Heading(Draw(b.inside, 960, 2160)) - Heading(Draw(a.inside, 960, 2160));
      turned = std::remainder(turned, 360.0);
      // The flight draws a frame in the time of two scan-outs: one pass, 10 degrees.
      EXPECT_NEAR(turned, 10.0 * c.turn, 1.0) << c.name << " frame " << n << ": one pass";
      EXPECT_EQ(Shift(a, b) > 0 ? 1 : -1, c.turn) << c.name << " frame " << n << ": the picture slides";
    }
  }
}

// The layout at the sizes the view is shown at: beside the picture in windows (through
// SplitForInside), in videos (InsideWidthBeside) and on a phone. Shown, every section has
// its heading at its top, every element lies inside its section and the view, sections do
// not overlap, words are whole (the code's names appear unbroken) at whole scales, and the
// scale is 2 or more from 1080 rows on; hidden, the view is one line that says why.
TEST(InsideView, TheLayoutHoldsAtEverySize) {
  Watcher w(kEveryScene);
  w.Run();
  ASSERT_EQ(w.seen.size(), kEveryScene.size());
  auto window = [](int width, int height) { return host::SplitForInside(width, height).view; };
  auto video = [](int width, int height) {
    return host::Area{0, 0, host::InsideWidthBeside(width, height), height};
  };
  const struct {
    const char* name;
    host::Area view;
    int shown;  // 1 shown, 0 hidden, -1 as the scene's numbers allow
  } sizes[] = {
      {"window 640x200", window(640, 200), false},       {"window 853x480", window(853, 480), -1},
      {"window 1000x560", window(1000, 560), true},      {"window 1280x720", window(1280, 720), true},
      {"window 1920x1080", window(1920, 1080), true},    {"window 2560x1440", window(2560, 1440), true},
      {"window 3840x2160", window(3840, 2160), true},    {"video 1280x720", video(1280, 720), true},
      {"video 1920x1080", video(1920, 1080), true},      {"video 3840x2160", video(3840, 2160), true},
      {"phone upright 390x844", window(390, 844), true}, {"phone on its side 844x390", window(844, 390), -1},
      {"odd 301x777", {0, 0, 301, 777}, true},           {"tiny 60x90", {0, 0, 60, 90}, false},
  };
  // Names of the code each scene's workings show, to be found whole.
  const std::map<std::string, std::vector<std::string>> names = {
      {"letter", {"FrameCount", "DrawOrder", "FadeInActive"}},
      {"title", {"f mod 255", "FrameCount"}},
      {"landscape", {"ViewDepth", "LastScanCode", "FadeOutActive"}},
      {"picture", {"ZoomSin[angle]", "ZoomCos[angle]"}},
      {"spotlight", {"divisor"}},
      {"credits", {"drift"}},
      {"melt1", {"y2", "FrameCount"}},
      {"melt3", {"x2", "FrameCount"}}};
  for (const auto& size : sizes)
    for (const auto& [scene, frames] : w.seen)
      for (const auto& [n, s] : frames) {
        const std::string where = std::string(size.name) + ", " + scene;
        const int W = size.view.width, H = size.view.height;
        const Drawn d = Draw(s.inside, W, H);
        std::map<int, const host::InsidePlaced*> sections;
        std::set<std::string> texts;
        for (const auto& p : d.placed) {
          if (p.what == "section") sections[p.section] = &p;
          if (p.what == "text") texts.insert(p.text);
        }
        const bool hidden = std::none_of(d.placed.begin(), d.placed.end(),
                                         [](const host::InsidePlaced& p) { return p.what == "section"; });
        if (size.shown >= 0) { EXPECT_EQ(hidden, size.shown == 0) << where; }
        if (hidden) {
          ASSERT_EQ(d.placed.size(), W >= 80 ? 1u : 0u) << where << ": one line that says why";
          if (W >= 80) { EXPECT_NE(d.placed[0].text.find("too small"), std::string::npos) << where; }
          continue;
        }
        std::vector<std::string> headings;
        for (const auto& [i, sec] : sections) headings.push_back(sec->text);
        EXPECT_EQ(headings, (std::vector<std::string>{"PALETTE", "WORKINGS", "MUSIC"})) << where;
        for (const auto& p : d.placed) {
          if (p.width == 0) continue;  // a point the tests read, such as the camera's heading
          EXPECT_TRUE(p.x >= 0 && p.y >= 0 && p.x + p.width <= W && p.y + p.height <= H)
              << where << ": " << p.what << " at " << p.x << "," << p.y << " " << p.width << "x" << p.height;
          if (p.section >= 0 && p.what != "section") {
            const host::InsidePlaced& box = *sections.at(p.section);
            EXPECT_TRUE(p.x >= box.x && p.y >= box.y && p.x + p.width <= box.x + box.width &&
                        p.y + p.height <= box.y + box.height)
                << where << ": " << p.what << " \"" << p.text << "\" outside its section " << box.text;
          }
          if (p.what == "text") {
            EXPECT_GE(p.glyphScale, 1) << where;
            EXPECT_EQ(p.height, 8 * p.glyphScale) << where << ": glyphs as high as they are wide";
            EXPECT_EQ(p.width, int(p.text.size()) * 8 * p.glyphScale) << where << ": every glyph drawn";
            if (H >= 1080) { EXPECT_GE(p.glyphScale, 2) << where << ": \"" << p.text << "\""; }
          }
        }
        // The heading's band is the first thing of its section, at its top.
        for (const auto& [i, sec] : sections) {
          const host::InsidePlaced* first = nullptr;
          for (const auto& p : d.placed)
            if (p.section == i && p.what != "section") {
              first = &p;
              break;
            }
          ASSERT_NE(first, nullptr) << where << ": " << sec->text << " is empty";
          EXPECT_EQ(first->what, "bar") << where;
          EXPECT_EQ(first->y, sec->y) << where;
          if (sections.count(i + 1)) { EXPECT_LE(sec->y + sec->height, sections.at(i + 1)->y) << where; }
        }
        bool swatches = false;
        for (const auto& p : d.placed) swatches |= p.what == "swatches";
        EXPECT_TRUE(swatches) << where;
        for (const std::string& name : names.at(scene)) {
          bool whole = false;
          for (const std::string& t : texts) whole |= t.find(name) != std::string::npos;
          EXPECT_TRUE(whole) << where << ": " << name << " is not shown whole";
        }
      }
}

// The rows of every pattern as the song file stores them (the file on disk, not the
// prepared module in memory): pattern, row, channel.
std::vector<std::vector<std::vector<host::MusicEntry>>> PatternsOfTheFile(const std::string& file) {
  const std::string bytes = ReadFile(file);
  auto word = [&](size_t at) { return size_t(uint8_t(bytes[at]) | uint8_t(bytes[at + 1]) << 8); };
  const size_t orders = word(pc::sound::kOrderCountAt), instruments = word(pc::sound::kInstrumentCountAt);
  const size_t patterns = word(pc::sound::kPatternCountAt);
  const int channels = int(word(pc::sound::kChannelCountAt));
  size_t at = pc::sound::kHeaderBytes + orders + pc::sound::kRecordBytes * instruments;
  std::vector<std::vector<std::vector<host::MusicEntry>>> all;
  for (size_t p = 0; p < patterns; ++p) {
    const size_t length = word(at);
    uint32_t row = uint32_t(at + 2);
    std::vector<std::vector<host::MusicEntry>> rows;
    for (int r = 0; r < pc::sound::kPatternRows; ++r) {
      pc::sound::RowEntry e[32];
      int count = 0;
      row = pc::sound::ReadRow([&](uint32_t a) { return uint8_t(a < bytes.size() ? bytes[a] : 0); }, row,
                               channels, e, count);
      std::vector<host::MusicEntry> entries(static_cast<size_t>(channels));
      for (int i = 0; i < count; ++i)
        entries[size_t(e[i].channel)] = {e[i].note, e[i].instrument, e[i].hasCommand ? e[i].command : -1,
                                         e[i].hasCommand ? e[i].param : 0};
      rows.push_back(entries);
    }
    all.push_back(rows);
    at += 2 + length;
  }
  return all;
}

// Over a whole run, at every scan-out: the section's place in the song is the player's, the
// row shown as playing holds the file's notes, instruments and commands of that row, the
// channels are the player's, and a channel's meter is zero exactly when the mixer mixed
// nothing for it since the last scan-out.
TEST(InsideMusic, TheSectionFollowsThePlayerOverAWholeRun) {
  struct Follower : pc::Host {
    pc::Machine* machine = nullptr;
    host::InsideReader reader;
    std::vector<std::vector<std::vector<host::MusicEntry>>> patterns =
        PatternsOfTheFile(std::string(DRIFT_BUILD_DIR) + "/song_3.mm");
    std::array<uint64_t, 32> mixed{};
    const void* card = nullptr;
    int playing = 0, heard = 0, quiet = 0;
    std::set<int> positions;
    std::set<std::pair<int, int>> rows;
    void Frame(const pc::ScanOut& scan) override {
      const host::InsideMusic m = reader.Read(*machine, nullptr, scan).music;
      const pc::sound::SoundCard* c = std::as_const(*machine).sound.Card();
      ASSERT_EQ(m.card, c != nullptr);
      if (!c) return;
      if (c != card) mixed.fill(0), card = c;
      EXPECT_EQ(m.device, "No Sound");
      EXPECT_EQ(m.mixRate, 44100);
      EXPECT_TRUE(m.sixteenBit && m.stereo);
      const pc::sound::Player& player = c->player;
      ASSERT_EQ(m.playing, player.Running());
      for (size_t ch = 0; ch < m.channels.size(); ++ch) {
        const uint64_t now = c->mixer.Mixed(int(ch));
        EXPECT_EQ(m.channels[ch].level == 0, now == mixed[ch]) << "frame " << scan.frame << " channel " << ch;
        (now == mixed[ch] ? quiet : heard)++;
        mixed[ch] = now;
      }
      if (!m.playing) return;
      ++playing;
      EXPECT_EQ(m.position, player.Playing().position);
      EXPECT_EQ(m.pattern, player.Playing().pattern);
      EXPECT_EQ(m.pattern, player.PatternAt(player.Playing().position));
      EXPECT_EQ(m.row, player.Playing().row);
      positions.insert(m.position);
      rows.insert({m.pattern, m.row});
      int shown = 0;
      for (const host::MusicRow& r : m.rows) {
        if (r.row != m.row) continue;
        ++shown;
        ASSERT_LT(size_t(m.pattern), patterns.size());
        const auto& stored = patterns[size_t(m.pattern)][size_t(r.row)];
        ASSERT_EQ(r.entries.size(), stored.size());
        for (size_t ch = 0; ch < stored.size(); ++ch) {
          EXPECT_EQ(r.entries[ch].note, stored[ch].note) << "pattern " << m.pattern << " row " << r.row;
          EXPECT_EQ(r.entries[ch].instrument, stored[ch].instrument);
          EXPECT_EQ(r.entries[ch].command, stored[ch].command);
          EXPECT_EQ(r.entries[ch].param, stored[ch].param);
        }
      }
      EXPECT_EQ(shown, 1) << "the row playing is among the rows shown";
      ASSERT_EQ(int(m.channels.size()), player.Channels());
      for (int ch = 0; ch < player.Channels(); ++ch) {
        const pc::sound::Player::ChannelState st = player.State(ch);
        EXPECT_EQ(m.channels[size_t(ch)].period, st.period);
        EXPECT_EQ(m.channels[size_t(ch)].volume, st.volume);
        EXPECT_EQ(m.channels[size_t(ch)].instrument, st.instrument);
      }
    }
    void Audio(const int16_t*, size_t) override {}
    void Event(pc::Time, uint32_t, std::string_view, std::string_view) override {}
    void Sync(pc::Machine&) override {}
    bool Interactive() const override { return false; }
  } follower;
  pc::Config config;
  config.directory = DRIFT_BUILD_DIR;
  config.sound = pc::SoundChoice::None;
  config.meterVoices = true;
  pc::Machine machine(config, follower);
  follower.machine = &machine;
  try {
    demo::Demo d(machine);
    demo::MainSequence(d);
  } catch (const pc::Exit&) {}
  EXPECT_GT(follower.playing, 3000);
  EXPECT_GE(follower.positions.size(), 6u) << "the song moved on through its orders";
  EXPECT_GT(follower.rows.size(), 300u);
  EXPECT_GT(follower.heard, 1000) << "the meters moved";
  EXPECT_GT(follower.quiet, 100) << "and stood still";
}

TEST(InsideView, ReadingTheViewChangesNothingOfTheMachine) {
  // The same run watched and not watched: the same pictures and the same event log. In
  // every scene grey left goes down some 40 scan-outs in (the landscape is steered) and Esc
  // ends it some 90 in, at the same moments in both runs, which keeps them short.
  struct Plain : pc::Host {
    std::vector<uint64_t> sums;
    std::vector<std::string> events;
    uint32_t begin = 0;
    void Frame(const pc::ScanOut& s) override {
      uint64_t h = 1469598103934665603ull;
      for (size_t i = 0; i < s.rgb.size(); ++i) h = (h ^ s.rgb.data()[i]) * 1099511628211ull;
      sums.push_back(h);
    }
    uint64_t audio = 1469598103934665603ull;
    void Audio(const int16_t* stereo, size_t frames) override {
      for (size_t i = 0; i < 2 * frames; ++i) audio = (audio ^ uint16_t(stereo[i])) * 1099511628211ull;
    }
    void Event(pc::Time t, uint32_t f, std::string_view e, std::string_view d) override {
      events.push_back(std::to_string(t) + " " + std::to_string(f) + " " + std::string(e) + " " +
                       std::string(d));
      if (e == "scene-begin") begin = f;
    }
    void Sync(pc::Machine& m) override {
      const pc::Time now = m.Now(), later = now + pc::kPicosPerSecond / 20;
      if (m.FramesShown() == begin + 40) m.keyboard.Post(now, 0xE0), m.keyboard.Post(now, 0x4B);
      if (m.FramesShown() == begin + 70) m.keyboard.Post(now, 0xE0), m.keyboard.Post(now, 0xCB);
      if (m.FramesShown() == begin + 90) m.keyboard.Post(now, 0x01), m.keyboard.Post(later, 0x81);
    }
    bool Interactive() const override { return false; }
  };
  struct Watched : Plain {
    pc::Machine* machine = nullptr;
    const demo::Demo* d = nullptr;
    host::InsideReader reader;
    int read = 0;
    void Frame(const pc::ScanOut& s) override {
      Plain::Frame(s);
      const host::InsideFrame f = reader.Read(*machine, d, s);  // every scan-out, as a video reads it
      if (s.frame % 16 == 0) {                                  // drawing only reads what was read
        std::vector<uint8_t> view(213 * 480 * 3);
        host::DrawInside(f, view.data(), 213, 480);
      }
      ++read;
    }
  };
  auto run = [](Plain& host, Watched* watched) {
    pc::Config config;
    config.directory = DRIFT_BUILD_DIR;
    config.sound = pc::SoundChoice::None;
    config.meterVoices = watched != nullptr;  // the meters, as a front end keeps them
    pc::Machine machine(config, host);
    try {
      demo::Demo d(machine);
      if (watched) watched->machine = &machine, watched->d = &d;
      demo::MainSequence(d);
    } catch (const pc::Exit&) {}
    if (watched) watched->d = nullptr;
  };
  Plain plain;
  Watched watched;
  run(plain, nullptr);
  run(watched, &watched);
  EXPECT_GT(watched.read, 1000);
  EXPECT_EQ(std::count_if(plain.events.begin(), plain.events.end(),
                          [](const std::string& e) { return e.find("scene-end") != std::string::npos; }),
            9)
      << "every scene ran";
  EXPECT_EQ(plain.sums, watched.sums);
  EXPECT_EQ(plain.events, watched.events);
  EXPECT_EQ(plain.audio, watched.audio);
}

// In the window, I shows the view beside the picture (the window grows by it) and never
// reaches the demo: the window's recording is that of the same run headless, byte for byte.
TEST(WindowInside, TheViewBesideThePictureChangesNothingOfTheRun) {
  if (!kBuiltWithWindow) GTEST_SKIP() << "built without the window (DRIFT_WINDOW)";
  if (!Installed("Xvfb") || !Installed("xdotool")) GTEST_SKIP() << "needs Xvfb and xdotool";
  VirtualDisplay x;
  ASSERT_FALSE(x.Name().empty()) << "Xvfb did not start";
  const std::string options = "--sound none --time 12:00:00.00 --start-at melt2 --keys 42500:01,42600:81";
  const std::string ref = TempDir("inside-headless"), shown = TempDir("inside-window");
  ASSERT_EQ(RunDrift(options + " --headless --record " + ref), 0);
  std::vector<std::string> args = {DRIFT_BINARY};
  std::istringstream words(options + " --record " + shown);
  for (std::string word; words >> word;) args.push_back(word);
  Child drift = SpawnWindow(x, DRIFT_BUILD_DIR, args, shown + ".log");
  auto with = [&](const std::string& command) { return "DISPLAY=" + x.Name() + " " + command; };
  std::string window;
  RunCommand(with("timeout 10 xdotool search --sync --name '^Drift'"), &window);
  window = window.substr(0, window.find('\n'));
  ASSERT_FALSE(window.empty()) << "no window";
  RunCommand(with("timeout 20 xdotool windowfocus --sync " + window + " key i"));
  std::string geometry;
  for (int wait = 0; wait < 50 && geometry.find("1280x720") == std::string::npos; ++wait) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    RunCommand(with("timeout 20 xdotool getwindowgeometry " + window), &geometry);
  }
  EXPECT_NE(geometry.find("1280x720"), std::string::npos) << "the window grows by the view: " << geometry;
  for (int wait = 0; wait < 600 && ReadFile(shown + ".log").find("Uncle") == std::string::npos; ++wait)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  RunCommand(with("timeout 20 xdotool windowfocus --sync " + window + " key Escape"));
  drift.Wait(std::chrono::seconds(10));
  for (const char* file : {"/frames.tsv", "/events.tsv", "/audio.wav"}) {
    const std::string was = ReadFile(ref + file);
    EXPECT_GT(was.size(), 100u) << file;
    EXPECT_TRUE(was == ReadFile(shown + file)) << file << " differs in the window with the view";
  }
}

}  // namespace
