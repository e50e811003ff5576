// The installed tree: an install into a fresh prefix holds the program, its song, a valid
// desktop entry, the icon in every size, valid metainfo and a manual page that renders
// cleanly and names every option; the installed program plays the demo from any directory.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <regex>
#include <sstream>

#include "tests/Support.h"

namespace {

using namespace testing_support;

struct Result {
  int code;
  std::string out;  // standard output
};

Result Shell(const std::string& command) {
  std::FILE* p = popen(command.c_str(), "r");
  if (!p) return {-1, ""};
  std::string text;
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) text.append(buffer, n);
  const int status = pclose(p);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, text};
}

// A fresh prefix with the build installed into it.
std::string Install(const std::string& name) {
  const std::string prefix = TempDir(name);
  const Result r = Shell(std::string("'") + DRIFT_CMAKE + "' --install '" + DRIFT_BUILD_DIR + "' --prefix '" + prefix + "' 2>&1");
  EXPECT_EQ(r.code, 0) << r.out;
  return prefix;
}

uint32_t Be32(const std::string& s, size_t at) {
  return uint32_t(uint8_t(s[at])) << 24 | uint32_t(uint8_t(s[at + 1])) << 16 | uint32_t(uint8_t(s[at + 2])) << 8 |
         uint8_t(s[at + 3]);
}

TEST(Install, PutsEveryFileInItsPlaceAndTheLauncherAndMetainfoValidate) {
  const std::string p = Install("install-tree");
  const std::string id = DRIFT_APP_ID;
  for (const std::string file : {"/bin/drift", "/share/drift/song_3.mm", "/share/man/man6/drift.6"})
    EXPECT_TRUE(std::filesystem::is_regular_file(p + file)) << file;
  EXPECT_EQ(ReadFile(p + "/share/drift/song_3.mm"), ReadFile(std::string(DRIFT_BUILD_DIR) + "/song_3.mm"));

  std::stringstream sizes(DRIFT_ICON_SIZES);
  std::string size;
  int icons = 0;
  while (std::getline(sizes, size, ',')) {
    const std::string png = ReadFile(p + "/share/icons/hicolor/" + size + "x" + size + "/apps/" + id + ".png");
    ASSERT_GT(png.size(), 24u) << size;
    EXPECT_EQ(png.substr(1, 3), "PNG") << size;
    EXPECT_EQ(Be32(png, 16), uint32_t(std::stoi(size))) << "width of " << size;
    EXPECT_EQ(Be32(png, 20), uint32_t(std::stoi(size))) << "height of " << size;
    ++icons;
  }
  EXPECT_GE(icons, 4);

  const std::string desktop = p + "/share/applications/" + id + ".desktop";
  const Result entry = Shell("desktop-file-validate '" + desktop + "' 2>&1");
  EXPECT_EQ(entry.code, 0) << entry.out;
  EXPECT_EQ(entry.out, "") << "no warnings either";
  const std::string text = ReadFile(desktop);
  EXPECT_NE(text.find("\nExec=drift\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\nIcon=" + id + "\n"), std::string::npos) << text;

  const Result meta = Shell("appstreamcli validate --no-net '" + p + "/share/metainfo/" + id + ".metainfo.xml' 2>&1");
  EXPECT_EQ(meta.code, 0) << meta.out;
  EXPECT_NE(ReadFile(p + "/share/metainfo/" + id + ".metainfo.xml").find(id + ".desktop"), std::string::npos);
}

// The manual page renders without a warning, and names every option of --help, every
// exit code and every key.
TEST(Install, TheManualPageRendersAndDocumentsEveryOptionExitCodeAndKey) {
  const std::string p = Install("install-man");
  const std::string page = p + "/share/man/man6/drift.6";
  const Result groff = Shell("groff -man -ww -z '" + page + "' 2>&1");
  EXPECT_EQ(groff.code, 0) << groff.out;
  EXPECT_EQ(groff.out, "") << "groff warns";
  const Result warnings = Shell("MANWIDTH=80 man --warnings -l '" + page + "' 2>&1 >/dev/null");
  EXPECT_EQ(warnings.code, 0) << warnings.out;
  EXPECT_EQ(warnings.out, "") << "man warns";
  const Result man = Shell("MANWIDTH=80 man -l '" + page + "'");
  EXPECT_EQ(man.code, 0);
  const std::string text = man.out;

  std::string help;
  ASSERT_EQ(RunDrift("--help", &help), 0);
  const std::regex option("--[a-z][a-z-]*");
  int options = 0;
  for (auto it = std::sregex_iterator(help.begin(), help.end(), option); it != std::sregex_iterator(); ++it, ++options)
    EXPECT_NE(text.find(it->str()), std::string::npos) << it->str() << " is not in the manual";
  EXPECT_GE(options, 15);
  for (const char* code : {"0", "1", "2", "64", "69", "70", "73", "100", "203"})
    EXPECT_TRUE(std::regex_search(text, std::regex(std::string("\n +") + code + "[ \n]"))) << "exit code " << code;
  for (const char* key : {"Esc", "Alt+Enter", "Left", "Enter", "song_3.mm", "frames.tsv", "events.tsv", "audio.wav"})
    EXPECT_NE(text.find(key), std::string::npos) << key;
}

// Installed anywhere and started from /, the program finds its song and plays to the end.
TEST(Install, TheInstalledProgramPlaysFromTheRootDirectory) {
  const std::string p = Install("install-run");
  const std::string rec = p + "/rec";
  const Result run = Shell("cd / && env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER '" + p +
                           "/bin/drift' --headless --sound none --time 12:00:00.00 --record '" + rec + "'");
  EXPECT_EQ(run.code, 0) << run.out;
  EXPECT_NE(run.out.find("May Uncle Fosk be with you"), std::string::npos) << run.out;
  const auto events = ReadTsv(rec + "/events.tsv");
  ASSERT_GE(events.size(), 2u);
  EXPECT_EQ(events.back()[2], "exit");
  EXPECT_EQ(events.back()[3], "0");
  EXPECT_TRUE(std::any_of(events.begin(), events.end(), [](const auto& e) { return e.size() > 3 && e[3] == "melt3"; }));
}

}  // namespace
