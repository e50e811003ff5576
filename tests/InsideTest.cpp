// SPDX-License-Identifier: MIT
// The inside view, over whole runs of the demo in this process: its swatches show the DAC
// of the scan-out and mark the entries the picture uses, a palette rotation moves them by
// one entry a step, the landscape's camera turns the way the picture turns, and at every
// size each element stays inside the view with its words at whole scales.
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
#include "host/kit/InsideReader.h"
#include "host/kit/InsideView.h"
#include "pc/Machine.h"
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
      double turned = Heading(Draw(b.inside, 480, 1080)) - Heading(Draw(a.inside, 480, 1080));
      turned = std::remainder(turned, 360.0);
      // The flight draws a frame in the time of two scan-outs: one pass, 10 degrees.
      EXPECT_NEAR(turned, 10.0 * c.turn, 1.0) << c.name << " frame " << n << ": one pass";
      EXPECT_EQ(Shift(a, b) > 0 ? 1 : -1, c.turn) << c.name << " frame " << n << ": the picture slides";
    }
  }
}

TEST(InsideView, AtEverySizeEachElementStaysInsideWithWordsAtWholeScales) {
  Watcher w(kEveryScene);
  w.Run();
  const struct {
    const char* name;
    int width, height;
    bool all;  // big enough for the palette and the scene's numbers
  } sizes[] = {
      {"small window 853x480", 213, 480, true},
      {"video 1920x1080", 480, 1080, true},
      {"4K", 960, 2160, true},
      {"phone upright, under the picture", 390, 552, true},
      {"phone on its side", 324, 390, true},
      {"tiny", 60, 90, false},
      {"odd", 301, 777, true},
  };
  for (const auto& size : sizes)
    for (const auto& [scene, frames] : w.seen)
      for (const auto& [n, s] : frames) {
        const Drawn d = Draw(s.inside, size.width, size.height);
        bool swatches = false, words = false;
        for (const auto& p : d.placed) {
          if (p.width == 0) continue;  // a point the tests read, such as the camera's heading
          EXPECT_TRUE(p.x >= 0 && p.y >= 0 && p.x + p.width <= size.width && p.y + p.height <= size.height)
              << size.name << ", " << scene << ": " << p.what << " at " << p.x << "," << p.y << " " << p.width
              << "x" << p.height;
          if (p.what == "text") {
            words = true;
            EXPECT_GE(p.glyphScale, 1) << size.name;
            EXPECT_EQ(p.height, 8 * p.glyphScale) << size.name << ": glyphs as high as they are wide";
            EXPECT_EQ(p.width % (8 * p.glyphScale), 0) << size.name;
          }
          swatches |= p.what == "swatches";
        }
        if (size.all) {
          EXPECT_TRUE(swatches) << size.name << ", " << scene;
          EXPECT_TRUE(words) << size.name << ", " << scene;
        }
      }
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
    void Audio(const int16_t*, size_t) override {}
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
  RunCommand(with("xdotool windowfocus --sync " + window + " key i"));
  std::string geometry;
  for (int wait = 0; wait < 50 && geometry.find("1280x720") == std::string::npos; ++wait) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    RunCommand(with("xdotool getwindowgeometry " + window), &geometry);
  }
  EXPECT_NE(geometry.find("1280x720"), std::string::npos) << "the window grows by the view: " << geometry;
  for (int wait = 0; wait < 600 && ReadFile(shown + ".log").find("Uncle") == std::string::npos; ++wait)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  RunCommand(with("xdotool windowfocus --sync " + window + " key Escape"));
  drift.Wait(std::chrono::seconds(10));
  for (const char* file : {"/frames.tsv", "/events.tsv", "/audio.wav"}) {
    const std::string was = ReadFile(ref + file);
    EXPECT_GT(was.size(), 100u) << file;
    EXPECT_TRUE(was == ReadFile(shown + file)) << file << " differs in the window with the view";
  }
}

}  // namespace
