// SPDX-License-Identifier: MIT
// F12's picture file: the first number no entry has, whatever is planted under the names
// before it (a dangling link, a link to someone's file or folder), never written through a
// link, whole under its name and nothing else left in the folder; and in the window.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "host/capture/Png.h"
#include "tests/Support.h"

namespace {

using namespace testing_support;
namespace fs = std::filesystem;

std::set<std::string> Entries(const std::string& dir) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
  return names;
}

// What is planted in the folder before F12, beside the victim's folder "victim" that
// holds "secret.txt": entries "name" (a dangling link to "->target" under the victim's
// folder, a link to the victim's file or folder, a folder, a file).
struct Planted {
  std::string name, kind;  // kind: "dangling", "file link", "folder link", "folder", "file"
};

void Plant(const std::string& dir, const Planted& p) {
  const std::string path = dir + "/" + p.name;
  if (p.kind == "dangling") fs::create_symlink(dir + "/victim/made-" + p.name, path);
  else if (p.kind == "file link") fs::create_symlink(dir + "/victim/secret.txt", path);
  else if (p.kind == "folder link") fs::create_directory_symlink(dir + "/victim", path);
  else if (p.kind == "folder") fs::create_directory(path);
  else std::ofstream(path) << "an earlier picture";
}

TEST(Screenshot, TakesTheFirstFreeNumberAndNeverWritesThroughALink) {
  const std::vector<uint8_t> rgb = {255, 0, 0, 0, 255, 0, 0, 0, 255, 9, 9, 9};  // 2 x 2
  const std::vector<uint8_t> png = host::PngFile(rgb.data(), 2, 2);
  ASSERT_FALSE(png.empty());
  const struct {
    const char* what;
    std::vector<Planted> planted;
    const char* saved;
    mode_t umask;
  } cases[] = {
      {"an empty folder", {}, "drift-0001.png", 022},
      {"a dangling link", {{"drift-0001.png", "dangling"}}, "drift-0002.png", 022},
      {"a link to a file", {{"drift-0001.png", "file link"}}, "drift-0002.png", 022},
      {"a link to a folder", {{"drift-0001.png", "folder link"}}, "drift-0002.png", 077},
      {"links, a folder and a file",
       {{"drift-0001.png", "dangling"},
        {"drift-0002.png", "folder"},
        {"drift-0003.png", "file"},
        {"drift-0005.png", "dangling"}},
       "drift-0004.png",
       002},
  };
  for (const auto& c : cases) {
    const std::string dir = TempDir("screenshot");
    fs::create_directory(dir + "/victim");
    std::ofstream(dir + "/victim/secret.txt") << "the victim's";
    for (const Planted& p : c.planted) Plant(dir, p);
    std::set<std::string> before = Entries(dir);
    const mode_t old = umask(c.umask);
    std::string error;
    const std::string name = host::SaveScreenshot(dir, rgb.data(), 2, 2, error);
    umask(old);
    ASSERT_EQ(name, c.saved) << c.what << ": " << error;
    before.insert(name);
    EXPECT_EQ(Entries(dir), before) << c.what << ": the picture and nothing else is added";
    EXPECT_EQ(Entries(dir + "/victim"), std::set<std::string>{"secret.txt"}) << c.what;
    EXPECT_EQ(ReadFile(dir + "/victim/secret.txt"), "the victim's") << c.what;
    for (const Planted& p : c.planted)
      EXPECT_EQ(fs::is_symlink(dir + "/" + p.name), p.kind == "dangling" || p.kind.ends_with("link"))
          << c.what;
    const fs::path saved = dir + "/" + name;
    ASSERT_FALSE(fs::is_symlink(saved)) << c.what;
    EXPECT_EQ(ReadFile(saved), std::string(png.begin(), png.end())) << c.what;
    struct stat st {};
    ASSERT_EQ(stat(saved.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0666 & ~c.umask) << c.what;
  }
}

TEST(Screenshot, AFolderWithEveryNumberTakenOrNoneToWriteInSavesNothing) {
  const std::vector<uint8_t> rgb(3 * 4 * 4, 128);
  const std::string full = TempDir("screenshot-full");
  for (int n = 1; n <= 9999; ++n) {
    char name[32];
    std::snprintf(name, sizeof name, "/drift-%04d.png", n);
    fs::create_symlink("nowhere", full + name);
  }
  std::string error;
  EXPECT_EQ(host::SaveScreenshot(full, rgb.data(), 4, 4, error), "");
  EXPECT_NE(error.find("drift-0001.png to drift-9999.png are all taken in " + full), std::string::npos)
      << error;
  EXPECT_EQ(Entries(full).size(), 9999u) << "no temporary file is left";

  error.clear();
  EXPECT_EQ(host::SaveScreenshot(full + "/missing", rgb.data(), 4, 4, error), "");
  EXPECT_NE(error.find("cannot open the folder " + full + "/missing: No such file"), std::string::npos)
      << error;
}

// In the window, F12 passes over a dangling link planted under the first name.
TEST(Screenshot, F12InTheWindowPassesOverAPlantedLink) {
  if (!kBuiltWithWindow) GTEST_SKIP() << "built without the window (DRIFT_WINDOW)";
  if (!Installed("Xvfb") || !Installed("xdotool")) GTEST_SKIP() << "needs Xvfb and xdotool";
  VirtualDisplay x;
  ASSERT_FALSE(x.Name().empty()) << "Xvfb did not start";
  const std::string dir = TempDir("screenshot-window");
  fs::create_symlink(std::string(DRIFT_BUILD_DIR) + "/song_3.mm", dir + "/song_3.mm");
  fs::create_directory(dir + "/victim");
  Plant(dir, {"drift-0001.png", "dangling"});
  Child drift = SpawnWindow(x, dir, {DRIFT_BINARY, "--sound", "none", "--time", "12:00:00.00"}, dir + "/log");
  const std::string window = DriftWindow(x);
  ASSERT_FALSE(window.empty()) << "the window did not appear: " << ReadFile(dir + "/log");
  std::this_thread::sleep_for(std::chrono::seconds(1));  // a picture is on screen
  ASSERT_EQ(RunCommand(With(x, "xdotool windowfocus --sync " + window + " key F12")), 0);
  for (int wait = 0; wait < 250 && !fs::exists(dir + "/drift-0002.png"); ++wait)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_TRUE(fs::exists(dir + "/drift-0002.png")) << ReadFile(dir + "/log");
  EXPECT_TRUE(fs::is_symlink(dir + "/drift-0001.png"));
  EXPECT_TRUE(fs::is_empty(dir + "/victim")) << "nothing made where the link points";
  EXPECT_NE(ReadFile(dir + "/log").find("drift: saved drift-0002.png\n"), std::string::npos)
      << ReadFile(dir + "/log");
  const std::string png = ReadFile(dir + "/drift-0002.png");
  ASSERT_GT(png.size(), 24u);
  EXPECT_EQ(png.substr(1, 3), "PNG");
  EXPECT_EQ(Be32(png, 16), 720u) << "the text screen at its own resolution";
  EXPECT_EQ(Be32(png, 20), 400u);
}

}  // namespace
