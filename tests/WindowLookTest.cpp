// SPDX-License-Identifier: MIT
// The CRT look in the window (under Xvfb, whose OpenGL is Mesa's llvmpipe): what the window
// shows is the CPU model's picture at the window's size, within 2 of 255 in every channel,
// on the closing text screen, the landscape and the 256 x 256 spotlight; C switches the look
// while playing and on the final screen, never reaches the demo, and never moves or resizes
// the window. Beside the look, the inside view and the status line are drawn as the renderer
// draws them.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <sstream>
#include <thread>

#include "host/kit/CrtLook.h"
#include "host/kit/EvenScale.h"
#include "host/kit/InsideView.h"
#include "tests/Support.h"

namespace {

using namespace testing_support;

// The pixels of a binary PPM of that size, or empty (with a failure) when it is not one.
std::string PpmPixels(const std::string& file, int width, int height) {
  const std::string ppm = ReadFile(file);
  const std::string header = "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
  EXPECT_EQ(ppm.compare(0, header.size(), header), 0) << file;
  EXPECT_EQ(ppm.size(), header.size() + size_t(width) * height * 3) << file;
  return ppm.size() != header.size() + size_t(width) * height * 3 ? std::string() : ppm.substr(header.size());
}

// A binary PPM as ImageMagick writes it: its size and its pixels (empty when it is not one).
struct Ppm {
  int width = 0, height = 0;
  std::string pixels;
};
Ppm ReadPpm(const std::string& file) {
  const std::string ppm = ReadFile(file);
  std::istringstream in(ppm);
  std::string magic;
  int depth = 0;
  Ppm p;
  in >> magic >> p.width >> p.height >> depth;
  in.get();
  const size_t size = size_t(std::max(p.width, 0)) * size_t(std::max(p.height, 0)) * 3;
  if (magic != "P6" || depth != 255 || !in || ppm.size() - size_t(in.tellg()) != size) {
    ADD_FAILURE() << file << " is not an 8-bit PPM";
    return {};
  }
  p.pixels = ppm.substr(size_t(in.tellg()));
  return p;
}

// The look through OpenGL (asked for by SDL_RENDER_DRIVER, as Xvfb has no graphics
// processor) and, where there is none, the processor's in bands of rows: at 960 x 720 and at
// 1920 x 1080, where the picture is 1440 x 1080 in the middle, with either mask.
TEST(WindowLook, TheGraphicsProcessorShowsTheCpuModelsPicture) {
  if (!kBuiltWithWindow) GTEST_SKIP() << "built without the window (DRIFT_WINDOW)";
  if (!Installed("Xvfb") || !Installed("xdotool") || !Installed("import") || !Installed("convert"))
    GTEST_SKIP() << "needs Xvfb, xdotool and ImageMagick";
  const struct {
    const char* what;
    const char* start;  // --start-at
    bool closing;       // the closing screen that stays, else paused after a while
    bool byKey;         // started sharp, switched by C
    int width, height, beamLines;
    bool gl;  // through OpenGL, else by the processor
    int windowWidth, windowHeight;
    const char* look;
  } cases[] = {
      {"the closing text screen", "melt3", true, true, 720, 400, 400, true, 960, 720, "crt"},
      {"the landscape", "landscape", false, false, 320, 200, 400, true, 960, 720, "crt"},
      {"the spotlight", "spotlight", false, true, 256, 256, 512, true, 960, 720, "crt"},
      {"the landscape at 1080 rows", "landscape", false, false, 320, 200, 400, true, 1920, 1080, "crt"},
      {"the spotlight at 1080 rows", "spotlight", false, false, 256, 256, 512, true, 1920, 1080, "crt"},
      {"the grille at 1080 rows", "landscape", false, false, 320, 200, 400, true, 1920, 1080, "crt-grille"},
      {"the processor's at 1080 rows", "spotlight", false, true, 256, 256, 512, false, 1920, 1080, "crt"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    VirtualDisplay x(std::max(1024, c.windowWidth), std::max(768, c.windowHeight));
    ASSERT_FALSE(x.Name().empty()) << "Xvfb did not start";
    const std::string options = std::string("--sound none --time 12:00:00.00 --start-at ") + c.start;
    const std::string out = TempDir("window-look") + "/window";
    std::vector<std::string> args = {DRIFT_BINARY, "--record", out + "-recording"};
    std::istringstream words(options);
    for (std::string word; words >> word;) args.push_back(word);
    if (!c.byKey) args.insert(args.end(), {"--look", c.look});
    Child drift =
        SpawnWindow(x, DRIFT_BUILD_DIR, args, out + ".log",
                    c.gl ? std::vector<std::string>{"SDL_RENDER_DRIVER=opengl"} : std::vector<std::string>{});
    const std::string window = DriftWindow(x);
    ASSERT_FALSE(window.empty()) << "no window";
    if (c.windowWidth != 960)
      RunCommand(With(x, "timeout 10 xdotool windowmove --sync " + window + " 0 0 windowsize --sync " +
                             window + " " + std::to_string(c.windowWidth) + " " +
                             std::to_string(c.windowHeight)));
    auto key = [&](const char* name) {
      RunCommand(With(x, std::string("timeout 10 xdotool windowfocus --sync ") + window + " key " + name));
    };
    long frame = -1;
    if (c.closing) {
      for (int wait = 0; wait < 600 && ReadFile(out + ".log").find("Uncle") == std::string::npos; ++wait)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(1500));
      if (c.byKey) key("c");
      key("p");
      frame = PausedFrame(x, window);
      ASSERT_GT(frame, 0);
    }
    if (c.closing && c.byKey) key("c");
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    ASSERT_EQ(RunCommand(With(x, "timeout 30 import -window " + window + " -depth 8 " + out + ".ppm")), 0);
    if (c.closing) {
      key("Escape");
    } else {
      kill(drift.Pid(), SIGINT);
    }
    drift.Wait(std::chrono::seconds(10));
    const std::string log = ReadFile(out + ".log");
    EXPECT_EQ(log.find("drawn by the processor") == std::string::npos, c.gl) << log;
    // C never reached the demo: the run recorded is the one without it.
    const auto frames = ReadTsv(out + "-recording/frames.tsv");
    ASSERT_GE(frames.size(), 2u);
    if (c.closing) frame = std::stol(frames.back()[0]);

    // The model's picture of the same scan-out, at the picture's size in the window.
    const std::string ref = TempDir("window-look-reference");
    ASSERT_EQ(RunDrift(options + " --headless --record " + ref + " --png " + std::to_string(frame)), 0);
    const auto reference = ReadTsv(ref + "/frames.tsv");
    // (Ended by Ctrl+C, the window's last row is the scan-out under way.)
    for (size_t i = 0; i + (c.closing ? 0 : 1) < frames.size() && i < reference.size(); ++i)
      ASSERT_EQ(frames[i], reference[i]) << "row " << i;
    char png[32];
    std::snprintf(png, sizeof png, "/frame-%06ld.png", frame);
    ASSERT_EQ(RunCommand("convert " + ref + png + " -depth 8 " + ref + "/picture.ppm"), 0);
    const std::string picture = PpmPixels(ref + "/picture.ppm", c.width, c.height);
    const std::string shown = PpmPixels(out + ".ppm", c.windowWidth, c.windowHeight);
    ASSERT_FALSE(picture.empty());
    ASSERT_FALSE(shown.empty());
    const int w = c.windowHeight * 4 / 3, h = c.windowHeight, left = (c.windowWidth - w) / 2;
    std::vector<uint8_t> model(size_t(w) * h * 3);
    host::CrtLook look(std::string(c.look) == "crt-grille" ? host::CrtMask::Grille : host::CrtMask::Shadow);
    look.Draw(reinterpret_cast<const uint8_t*>(picture.data()), c.width, c.height, c.beamLines, model.data(),
              w, h, ptrdiff_t(w) * 3, 3);
    auto at = [&](int px, int py, int ch) {
      return int(uint8_t(shown[(size_t(py) * c.windowWidth + size_t(left + px)) * 3 + size_t(ch)]));
    };
    int worst = 0;
    size_t where = 0;
    for (size_t i = 0; i < model.size(); ++i) {
      const int miss =
          std::abs(int(model[i]) - at(int(i / 3 % size_t(w)), int(i / 3 / size_t(w)), int(i % 3)));
      if (miss > worst) worst = miss, where = i;
    }
    EXPECT_LE(worst, 2) << "at x " << where / 3 % size_t(w) << ", y " << where / 3 / size_t(w) << ", channel "
                        << where % 3;
    // And the look is on: the sharp picture at that size is far from it.
    std::vector<uint8_t> sharp(size_t(w) * h * 4);
    host::EvenScale().Scale(reinterpret_cast<const uint8_t*>(picture.data()), c.width, c.height, sharp.data(),
                            w, h);
    int apart = 0;
    for (size_t p = 0; p < size_t(w) * h; ++p)
      for (int ch = 0; ch < 3; ++ch)
        apart = std::max(
            apart, std::abs(int(sharp[p * 4 + size_t(ch)]) - at(int(p % size_t(w)), int(p / size_t(w)), ch)));
    EXPECT_GT(apart, 40) << "the window shows the sharp picture";
  }
}

// With the look drawn by OpenGL (--look crt --inside), the view beside it is the renderer's,
// pixel for pixel: one paused scan-out shown in the look, with Tab's status line over it,
// and then, after C, sharp through the renderer. Neither key reaches the demo.
TEST(WindowLook, TheInsideViewBesideTheLookIsTheRenderersPixelForPixel) {
  if (!kBuiltWithWindow) GTEST_SKIP() << "built without the window (DRIFT_WINDOW)";
  if (!Installed("Xvfb") || !Installed("xdotool") || !Installed("import"))
    GTEST_SKIP() << "needs Xvfb, xdotool and ImageMagick";
  VirtualDisplay x;
  ASSERT_FALSE(x.Name().empty()) << "Xvfb did not start";
  const std::string options = "--sound none --time 12:00:00.00 --start-at landscape";
  const std::string out = TempDir("window-look-inside") + "/window";
  std::vector<std::string> args = {DRIFT_BINARY, "--record", out + "-recording", "--look", "crt", "--inside"};
  std::istringstream words(options);
  for (std::string word; words >> word;) args.push_back(word);
  Child drift = SpawnWindow(x, DRIFT_BUILD_DIR, args, out + ".log", {"SDL_RENDER_DRIVER=opengl"});
  std::string window = DriftWindow(x);
  ASSERT_FALSE(window.empty()) << "no window";
  auto key = [&](const char* name) {
    RunCommand(With(x, std::string("timeout 10 xdotool windowfocus --sync ") + window + " key " + name));
  };
  auto shot = [&](const char* name) {
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    const std::string file = out + "-" + name + ".ppm";
    EXPECT_EQ(RunCommand(With(x, "timeout 30 import -window " + window + " -depth 8 " + file)), 0);
    return ReadPpm(file);
  };
  // The window grown by the view would pass the edge of the display, where it is not seen.
  RunCommand(With(x, "timeout 10 xdotool windowmove --sync " + window + " 0 0 windowsize --sync " + window +
                         " 1000 560"));
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  key("p");
  ASSERT_GT(PausedFrame(x, window), 0);
  const Ppm look = shot("look");
  key("Tab");
  const Ppm status = shot("status");
  key("Tab");
  key("c");
  const Ppm sharp = shot("sharp");
  kill(drift.Pid(), SIGINT);
  drift.Wait(std::chrono::seconds(10));
  const std::string log = ReadFile(out + ".log");
  EXPECT_EQ(log.find("drawn by the processor"), std::string::npos) << log;
  const auto frames = ReadTsv(out + "-recording/frames.tsv");
  ASSERT_GE(frames.size(), 2u);
  const std::string ref = TempDir("window-look-inside-reference");
  ASSERT_EQ(RunDrift(options + " --headless --record " + ref + " --png " + frames.back()[0]), 0);
  const auto reference = ReadTsv(ref + "/frames.tsv");
  // (Ended by Ctrl+C, the window's last row is the scan-out under way.)
  ASSERT_GE(reference.size() + 1, frames.size());
  for (size_t i = 0; i + 1 < frames.size(); ++i) ASSERT_EQ(frames[i], reference[i]) << "row " << i;

  ASSERT_EQ(look.width, 1000);
  ASSERT_EQ(look.height, 560);
  for (const Ppm* p : {&status, &sharp}) {
    ASSERT_EQ(p->width, look.width);
    ASSERT_EQ(p->height, look.height);
  }
  const host::InsideSplit split = host::SplitForInside(look.width, look.height);
  auto at = [&](const Ppm& p, int px, int py) { return p.pixels.substr((size_t(py) * p.width + px) * 3, 3); };
  int lit = 0, differ = 0;
  std::string first;
  for (int py = split.view.y; py < split.view.y + split.view.height; ++py)
    for (int px = split.view.x; px < split.view.x + split.view.width; ++px) {
      lit += at(look, px, py) != std::string(3, '\0');
      if (at(look, px, py) != at(sharp, px, py) && differ++ == 0)
        first = "x " + std::to_string(px) + ", y " + std::to_string(py);
    }
  EXPECT_GT(lit, 1000) << "the view beside the look is black";
  EXPECT_EQ(differ, 0) << "pixels of the view differ from the renderer's, the first at " << first;
  // The look was on: its picture is far from the sharp one.
  int apart = 0;
  for (int py = split.picture.y; py < split.picture.y + split.picture.height; ++py)
    for (int px = split.picture.x; px < split.picture.x + split.picture.width; ++px)
      for (int ch = 0; ch < 3; ++ch)
        apart = std::max(apart,
                         std::abs(int(uint8_t(at(look, px, py)[ch])) - int(uint8_t(at(sharp, px, py)[ch]))));
  EXPECT_GT(apart, 40) << "the first picture was not in the look";
  // The status line: a band at the top (12 rows of glyphs at a whole scale of at most a 240th
  // of the height) over the look and the view, the rest as it was.
  const int bandRows = 12 * (look.height / 240);
  int band = 0, below = 0;
  for (int py = 0; py < look.height; ++py)
    for (int px = 0; px < look.width; ++px)
      if (at(look, px, py) != at(status, px, py)) ++(py < bandRows ? band : below);
  EXPECT_GT(band, 1000) << "no status line over the look";
  EXPECT_EQ(below, 0) << "the status line changed more than its band";
}

// The window's place and size as xdotool tells them ("Position: X,Y" and "Geometry: WxH").
std::string Geometry(const VirtualDisplay& x, const std::string& window) {
  std::string said;
  RunCommand(With(x, "timeout 10 xdotool getwindowgeometry " + window), &said);
  const size_t at = said.find("Position:");
  return at == std::string::npos ? said : said.substr(at);
}

// C switches the look in the same window, never moved or resized, in a window and in full
// screen, with the look drawn by the processor (as where OpenGL draws in software) and
// through OpenGL; Alt+Enter then returns to the window's size and place. Under a window
// manager (openbox), which is what full screen needs.
TEST(WindowLook, TheLookKeyNeverMovesOrResizesTheWindow) {
  if (!kBuiltWithWindow) GTEST_SKIP() << "built without the window (DRIFT_WINDOW)";
  if (!Installed("Xvfb") || !Installed("xdotool") || !Installed("openbox"))
    GTEST_SKIP() << "needs Xvfb, xdotool and openbox";
  for (const bool gl : {false, true})
    for (const bool full : {false, true}) {
      SCOPED_TRACE(std::string(gl ? "through OpenGL" : "by the processor") + (full ? ", full screen" : ""));
      VirtualDisplay x(1920, 1080);
      ASSERT_FALSE(x.Name().empty()) << "Xvfb did not start";
      const std::string out = TempDir("window-look-place") + "/window";
      Child manager = Spawn(DRIFT_BUILD_DIR, {"openbox"}, {"DISPLAY=" + x.Name()}, out + "-openbox.log");
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
      std::vector<std::string> args = {DRIFT_BINARY,  "--sound",    "none",     "--time",
                                       "12:00:00.00", "--start-at", "landscape"};
      if (full) args.push_back("--fullscreen");
      Child drift =
          SpawnWindow(x, DRIFT_BUILD_DIR, args, out + ".log",
                      gl ? std::vector<std::string>{"SDL_RENDER_DRIVER=opengl"} : std::vector<std::string>{});
      const std::string window = DriftWindow(x);
      ASSERT_FALSE(window.empty()) << "no window";
      auto key = [&](const char* name) {
        RunCommand(With(x, std::string("timeout 10 xdotool windowfocus --sync ") + window + " key " + name));
        std::this_thread::sleep_for(std::chrono::milliseconds(700));
      };
      std::this_thread::sleep_for(std::chrono::milliseconds(1000));
      const std::string before = Geometry(x, window);
      EXPECT_NE(before.find(full ? "Geometry: 1920x1080" : "Geometry: 960x720"), std::string::npos) << before;
      key("c");
      EXPECT_EQ(DriftWindow(x), window) << "C made another window";
      EXPECT_EQ(Geometry(x, window), before) << "after C";
      key("c");
      EXPECT_EQ(Geometry(x, window), before) << "after C again";
      if (full) {
        // Out of full screen: the window's own size, on the display whole.
        key("c");
        key("alt+Return");
        const std::string windowed = Geometry(x, window);
        EXPECT_NE(windowed.find("Geometry: 960x720"), std::string::npos) << windowed;
        int left = -1, top = -1;
        EXPECT_EQ(std::sscanf(windowed.c_str(), "Position: %d,%d", &left, &top), 2) << windowed;
        EXPECT_TRUE(left >= 0 && top >= 0 && left + 960 <= 1920 && top + 720 <= 1080) << windowed;
        key("alt+Return");
        EXPECT_EQ(Geometry(x, window), before) << "full screen again";
      }
      kill(drift.Pid(), SIGINT);
      drift.Wait(std::chrono::seconds(10));
      const std::string log = ReadFile(out + ".log");
      EXPECT_EQ(log.find("drawn by the processor") == std::string::npos, gl) << log;
    }
}

}  // namespace
