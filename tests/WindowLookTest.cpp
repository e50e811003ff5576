// SPDX-License-Identifier: MIT
// The CRT look in the window (under Xvfb, whose OpenGL is Mesa's llvmpipe): what the window
// shows is the CPU model's picture at the window's size, within 2 of 255 in every channel,
// on the closing text screen, the landscape and the 256 x 256 spotlight; C switches the look
// while playing and on the final screen, and never reaches the demo. Beside the look, the
// inside view and the status line are drawn as the renderer draws them.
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
  } cases[] = {
      {"the closing text screen", "melt3", true, true, 720, 400, 400},
      {"the landscape", "landscape", false, false, 320, 200, 400},
      {"the spotlight", "spotlight", false, true, 256, 256, 512},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    VirtualDisplay x;
    ASSERT_FALSE(x.Name().empty()) << "Xvfb did not start";
    const std::string options = std::string("--sound none --time 12:00:00.00 --start-at ") + c.start;
    const std::string out = TempDir("window-look") + "/window";
    std::vector<std::string> args = {DRIFT_BINARY, "--record", out + "-recording"};
    std::istringstream words(options);
    for (std::string word; words >> word;) args.push_back(word);
    if (!c.byKey) args.insert(args.end(), {"--look", "crt"});
    Child drift = SpawnWindow(x, DRIFT_BUILD_DIR, args, out + ".log");
    std::string window = DriftWindow(x);
    ASSERT_FALSE(window.empty()) << "no window";
    auto key = [&](const char* name) {
      RunCommand(With(x, std::string("xdotool windowfocus --sync ") + window + " key " + name));
      if (std::string(name) != "c") return;
      // The window that started sharp is made again with OpenGL.
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
      window = DriftWindow(x);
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
    ASSERT_EQ(RunCommand(With(x, "import -window " + window + " -depth 8 " + out + ".ppm")), 0);
    if (c.closing) {
      key("Escape");
    } else {
      kill(drift.Pid(), SIGINT);
    }
    drift.Wait(std::chrono::seconds(10));
    const std::string log = ReadFile(out + ".log");
    EXPECT_EQ(log.find("drawn by the processor"), std::string::npos) << log;
    // C never reached the demo: the run recorded is the one without it.
    const auto frames = ReadTsv(out + "-recording/frames.tsv");
    ASSERT_GE(frames.size(), 2u);
    if (c.closing) frame = std::stol(frames.back()[0]);

    // The model's picture of the same scan-out, at the window's 960 x 720.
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
    const std::string shown = PpmPixels(out + ".ppm", 960, 720);
    ASSERT_FALSE(picture.empty());
    ASSERT_FALSE(shown.empty());
    std::vector<uint8_t> model(size_t(960) * 720 * 3);
    host::CrtLook look;
    look.Draw(reinterpret_cast<const uint8_t*>(picture.data()), c.width, c.height, c.beamLines, model.data(),
              960, 720, 960 * 3, 3);
    int worst = 0;
    size_t at = 0;
    for (size_t i = 0; i < model.size(); ++i) {
      const int miss = std::abs(int(model[i]) - int(uint8_t(shown[i])));
      if (miss > worst) worst = miss, at = i;
    }
    EXPECT_LE(worst, 2) << "at x " << at / 3 % 960 << ", y " << at / 3 / 960 << ", channel " << at % 3;
    // And the look is on: the sharp picture at that size is far from it.
    std::vector<uint8_t> sharp(size_t(960) * 720 * 4);
    host::EvenScale().Scale(reinterpret_cast<const uint8_t*>(picture.data()), c.width, c.height, sharp.data(),
                            960, 720);
    int apart = 0;
    for (size_t p = 0; p < size_t(960) * 720; ++p)
      for (int ch = 0; ch < 3; ++ch)
        apart = std::max(apart, std::abs(int(sharp[p * 4 + ch]) - int(uint8_t(shown[p * 3 + ch]))));
    EXPECT_GT(apart, 40) << "the window shows the sharp picture";
  }
}

// With the look drawn by OpenGL (--look crt --inside), the view beside it is the renderer's,
// pixel for pixel: one paused scan-out shown in the look, with Tab's status line over the
// picture and not the view, and then, after C, sharp through the renderer. Neither key
// reaches the demo.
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
  Child drift = SpawnWindow(x, DRIFT_BUILD_DIR, args, out + ".log");
  std::string window = DriftWindow(x);
  ASSERT_FALSE(window.empty()) << "no window";
  auto key = [&](const char* name) {
    RunCommand(With(x, std::string("xdotool windowfocus --sync ") + window + " key " + name));
  };
  auto shot = [&](const char* name) {
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    const std::string file = out + "-" + name + ".ppm";
    EXPECT_EQ(RunCommand(With(x, "import -window " + window + " -depth 8 " + file)), 0);
    return ReadPpm(file);
  };
  // The window grown by the view would pass the edge of the display, where it is not seen.
  RunCommand(
      With(x, "xdotool windowmove --sync " + window + " 0 0 windowsize --sync " + window + " 1000 560"));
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
  // of the height) over the look, never over the view, the rest as it was.
  const int bandRows = 12 * (look.height / 240);
  int band = 0, below = 0, overView = 0;
  for (int py = 0; py < look.height; ++py)
    for (int px = 0; px < look.width; ++px)
      if (at(look, px, py) != at(status, px, py)) {
        ++(py < bandRows ? band : below);
        overView += px >= split.view.x && py >= split.view.y;
      }
  EXPECT_GT(band, 500) << "no status line over the look";
  EXPECT_EQ(below, 0) << "the status line changed more than its band";
  EXPECT_EQ(overView, 0) << "the status line covers the inside view";
}

}  // namespace
