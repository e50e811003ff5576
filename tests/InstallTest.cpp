// SPDX-License-Identifier: MIT
// The installed tree: an install into a fresh prefix holds the program, its song, a valid
// desktop entry, the icon in every size, valid metainfo and a manual page that renders
// cleanly and names every option; the installed program plays the demo from any directory.
// And the README's pictures, made by our tool from a headless recording.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>

#include "tests/Support.h"

namespace {

using namespace testing_support;

struct Result {
  int code;
  std::string out;  // standard output
};

Result Shell(const std::string& command) {
  Result r;
  r.code = RunCommand(command, &r.out);
  return r;
}

// A fresh prefix with the build installed into it.
std::string Install(const std::string& name) {
  const std::string prefix = TempDir(name);
  const Result r = Shell(std::string("'") + DRIFT_CMAKE + "' --install '" + DRIFT_BUILD_DIR + "' --prefix '" +
                         prefix + "' 2>&1");
  EXPECT_EQ(r.code, 0) << r.out;
  return prefix;
}

// The mean colour of an image written by the recorder (8-bit RGB, rows unfiltered).
std::array<double, 3> MeanColour(const std::string& png) {
  const uint32_t width = Be32(png, 16), height = Be32(png, 20);
  std::string packed;
  for (size_t at = 8; at + 12 <= png.size(); at += 12 + Be32(png, at))
    if (png.compare(at + 4, 4, "IDAT") == 0) packed.append(png, at + 8, Be32(png, at));
  std::vector<uint8_t> raw(size_t(height) * (width * 3 + 1));
  uLongf size = uLongf(raw.size());
  EXPECT_EQ(
      uncompress(raw.data(), &size, reinterpret_cast<const Bytef*>(packed.data()), uLong(packed.size())),
      Z_OK);
  std::array<double, 3> mean = {0, 0, 0};
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t x = 0; x < width * 3; ++x) mean[x % 3] += raw[y * (width * 3 + 1) + 1 + x];
  for (double& m : mean) m /= double(width) * height;
  return mean;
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
    const std::string png =
        ReadFile(p + "/share/icons/hicolor/" + size + "x" + size + "/apps/" + id + ".png");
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
  EXPECT_NE(text.find("\nExec=" + p + "/bin/drift\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\nIcon=" + id + "\n"), std::string::npos) << text;

  const Result meta =
      Shell("appstreamcli validate --no-net '" + p + "/share/metainfo/" + id + ".metainfo.xml' 2>&1");
  EXPECT_EQ(meta.code, 0) << meta.out;
  const std::string metainfo = ReadFile(p + "/share/metainfo/" + id + ".metainfo.xml");
  EXPECT_NE(metainfo.find(id + ".desktop"), std::string::npos);
  EXPECT_NE(metainfo.find("<project_license>MIT</project_license>"), std::string::npos) << metainfo;
}

// The package's copyright file names one licence for what we ship, MIT, and lists the
// character sets compiled in as seabios's, in the public domain, in seabios's own words (held
// against seabios's copyright file where the package is installed).
TEST(Install, TheCopyrightFileListsTheCharacterSetsAsSeabiosPublicDomainFonts) {
  const std::string copyright = ReadFile(std::string(DRIFT_SOURCE_DIR) + "/debian/copyright");
  std::set<std::string> licences;
  std::string fontsLicence;
  std::istringstream lines(copyright);
  std::string line, files;
  while (std::getline(lines, line)) {
    if (line.rfind("Files: ", 0) == 0) files = line.substr(7);
    if (line.rfind("License: ", 0) != 0) continue;
    licences.insert(line.substr(9));
    if (files == "pc/VgaFonts.cpp") fontsLicence = line.substr(9);
    files.clear();
  }
  EXPECT_EQ(licences, (std::set<std::string>{"MIT", "MIT and public-domain", "public-domain"})) << copyright;
  EXPECT_EQ(fontsLicence, "MIT and public-domain") << "pc/VgaFonts.cpp has a stanza of its own";
  for (const char* words : {"seabios", "vgasrc/vgafonts.c", "tools/fonts/ConvertVgaFonts.py"})
    EXPECT_NE(copyright.find(words), std::string::npos) << words;

  // seabios's sentence, whatever its line breaks, indents and comment marks, opens the
  // public-domain paragraph and the font table's header.
  const auto words = [](const std::string& text) {
    std::istringstream in(text);
    std::string all, word;
    while (in >> word) {
      word.erase(std::remove(word.begin(), word.end(), '"'), word.end());
      if (word != "." && word != "//") all += (all.empty() ? "" : " ") + word;
    }
    return all;
  };
  const std::string sentence =
      "The following files are placed under Public Domain: vgasrc/vgafonts.c src/font.c";
  const size_t paragraph = copyright.find("\nLicense: public-domain\n");
  ASSERT_NE(paragraph, std::string::npos);
  EXPECT_EQ(words(copyright.substr(paragraph)).find(sentence), std::string("License: public-domain ").size());
  const std::string theirs = ReadFile("/usr/share/doc/seabios/copyright");
  if (!theirs.empty()) {
    EXPECT_NE(words(theirs).find(sentence), std::string::npos) << "seabios's words changed";
  }
  EXPECT_NE(words(ReadFile(std::string(DRIFT_SOURCE_DIR) + "/pc/VgaFonts.cpp")).find(sentence),
            std::string::npos);
}

// The launcher starts the program from the menu wherever it was installed: from a bin on every
// user's PATH it names the program, from any other its full path, quoted as a desktop entry
// quotes; the entry validates either way.
TEST(Install, TheLauncherNamesTheProgramByItsFullPathOutsideTheStandardBins) {
  const std::string dir = TempDir("install-launcher");
  const struct {
    std::string prefix, exec;
  } cases[] = {
      {"/usr", "drift"},
      {"/usr/local/", "drift"},
      {"/home/someone/.local", "/home/someone/.local/bin/drift"},
      {"/opt/drift", "/opt/drift/bin/drift"},
      {"/opt/my games", "\"/opt/my games/bin/drift\""},
      {"/opt/$HOME 100%", "\"/opt/\\\\$HOME 100%%/bin/drift\""},
  };
  int n = 0;
  for (const auto& c : cases) {
    const std::string root = dir + "/" + std::to_string(n++);
    const Result r = Shell("DESTDIR='" + root + "' '" + DRIFT_CMAKE + "' --install '" + DRIFT_BUILD_DIR +
                           "' --prefix '" + c.prefix + "' 2>&1");
    ASSERT_EQ(r.code, 0) << r.out;
    std::string prefix = c.prefix;
    if (prefix.back() == '/') prefix.pop_back();
    const std::string desktop = root + prefix + "/share/applications/" + DRIFT_APP_ID + ".desktop";
    const std::string text = ReadFile(desktop);
    EXPECT_NE(text.find("\nExec=" + c.exec + "\n"), std::string::npos) << c.prefix << "\n" << text;
    const Result entry = Shell("desktop-file-validate '" + desktop + "' 2>&1");
    EXPECT_EQ(entry.code, 0) << entry.out;
    EXPECT_EQ(entry.out, "") << c.prefix;
  }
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
  for (auto it = std::sregex_iterator(help.begin(), help.end(), option); it != std::sregex_iterator();
       ++it, ++options)
    EXPECT_NE(text.find(it->str()), std::string::npos) << it->str() << " is not in the manual";
  EXPECT_GE(options, 15);
  for (const char* code :
       {"0", "1", "2", "64", "65", "69", "70", "73", "74", "78", "100", "129", "130", "143", "203"})
    EXPECT_TRUE(std::regex_search(text, std::regex(std::string("\n +") + code + "[ \n]")))
        << "exit code " << code;

  // The exit codes: every one of host/ExitCodes.h, and the same list in --help, in the
  // manual's EXIT STATUS and in the README's table.
  auto numbers = [](const std::string& from, const std::regex& pattern, int group) {
    std::set<int> found;
    for (auto it = std::sregex_iterator(from.begin(), from.end(), pattern); it != std::sregex_iterator();
         ++it) {
      const std::string list = (*it)[group].str();
      const std::regex number("[0-9]+");
      for (auto n = std::sregex_iterator(list.begin(), list.end(), number); n != std::sregex_iterator(); ++n)
        found.insert(std::stoi(n->str()));
    }
    return found;
  };
  const std::set<int> header = numbers(ReadFile(std::string(DRIFT_SOURCE_DIR) + "/host/ExitCodes.h"),
                                       std::regex("constexpr int kExit[A-Za-z]+ = ([0-9]+);"), 1);
  ASSERT_GE(header.size(), 8u);
  const std::string codes = help.substr(help.find("exit codes:"));
  const std::set<int> inHelp = numbers(codes, std::regex("([0-9]+(/[0-9]+)*) [A-Za-z]"), 1);
  const size_t status = text.find("EXIT STATUS"), environment = text.find("\nENVIRONMENT");
  ASSERT_NE(status, std::string::npos);
  const std::set<int> inManual =
      numbers(text.substr(status, environment - status), std::regex("\n {7}([0-9]+(, [0-9]+)*)"), 1);
  const std::set<int> inReadme = numbers(ReadFile(std::string(DRIFT_SOURCE_DIR) + "/README.md"),
                                         std::regex("\n\\| ([0-9]+(, [0-9]+)*) \\| "), 1);
  for (const int code : header) EXPECT_EQ(inHelp.count(code), 1u) << code << " is not in --help";
  EXPECT_EQ(inManual, inHelp) << "the manual's exit codes and --help's";
  EXPECT_EQ(inReadme, inHelp) << "the README's exit codes and --help's";
  for (const char* key :
       {"Esc", "Alt+Enter", "Left", "Enter", "song_3.mm", "frames.tsv", "events.tsv", "audio.wav"})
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
  EXPECT_TRUE(std::any_of(events.begin(), events.end(),
                          [](const auto& e) { return e.size() > 3 && e[3] == "melt3"; }));

#ifdef DRIFT_HAVE_VIDEO
  // The video writer is a module of the install's own, loaded only for a video.
  bool module = false;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(p))
    module |= entry.path().filename() == "drift-video.so" &&
              entry.path().string().find("/lib") != std::string::npos;
  EXPECT_TRUE(module) << "drift-video.so under " << p << "/lib";
  const Result video =
      Shell("cd / && '" + p + "/bin/drift' --sound none --time 12:00:00.00 --keys 500:01,600:81 " +
            "--video-size 160x120 --video '" + p + "/short.mkv'");
  EXPECT_EQ(video.code, 0) << video.out;
  EXPECT_GT(std::filesystem::file_size(p + "/short.mkv"), 1000u);
#else
  std::string err;
  EXPECT_EQ(
      RunDrift("--sound none --video '" + p + "/short.mkv' 2>&1 >/dev/null", &err, "/", p + "/bin/drift"),
      78);
  EXPECT_EQ(err, "drift: this build has no video export\n");
#endif
}

// Nothing of the machine that built it is in what is installed: no file of the install holds
// the path of the source or the build tree (compiled in, in debug information or in text).
TEST(Install, NoInstalledFileNamesTheSourceOrBuildTree) {
#ifdef __SANITIZE_ADDRESS__
  // The sanitizers' checks keep each header's path as it was found, past -ffile-prefix-map;
  // such a build is for testing and never installed.
  GTEST_SKIP() << "a sanitizer build keeps its source paths in its checks";
#endif
  const std::string p = Install("install-paths");
  int files = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(p)) {
    if (!entry.is_regular_file()) continue;
    ++files;
    // The launcher names where it was installed (a prefix inside the build folder here).
    std::string bytes = ReadFile(entry.path().string());
    for (size_t at; (at = bytes.find(p)) != std::string::npos;) bytes.erase(at, p.size());
    for (const std::string tree : {DRIFT_SOURCE_DIR, DRIFT_BUILD_DIR})
      EXPECT_EQ(bytes.find(tree), std::string::npos) << entry.path() << " names " << tree;
  }
  EXPECT_GE(files, 5);
}

// The release: NEWS.md's headings are the versions, newest first, the first VERSION's; the
// Debian changelog's entry is this version's first revision, dated by the release's day, and
// so are the installed manual page and metainfo.
TEST(Release, TheNewsDatesTheReleaseTheChangelogThePageAndTheMetainfo) {
  const std::string source = DRIFT_SOURCE_DIR;
  std::string version = ReadFile(source + "/VERSION");
  version.erase(version.find('\n'));
  const std::string news = ReadFile(source + "/NEWS.md");
  const std::regex heading("\n## ([0-9.]+) \\(([0-9]{4}-[0-9]{2}-[0-9]{2})\\)\n");
  std::vector<std::string> versions;
  std::string day;
  for (auto it = std::sregex_iterator(news.begin(), news.end(), heading); it != std::sregex_iterator();
       ++it) {
    if (versions.empty()) day = (*it)[2];
    versions.push_back((*it)[1]);
  }
  ASSERT_FALSE(versions.empty());
  EXPECT_EQ(versions.front(), version) << "NEWS.md's newest heading is not VERSION's";

  // The package's changelog: this version's first Debian revision, dated by the release.
  const std::string parse = "dpkg-parsechangelog -l '" + source + "/debian/changelog' 2>&1 -S ";
  EXPECT_EQ(Shell(parse + "Version").out, version + "-1\n") << "no warning, this version";
  EXPECT_EQ(Shell(parse + "Date").out, Shell("date -u -R -d '" + day + " 00:00:00'").out);

  const std::string p = Install("release-install");
  const Result man =
      Shell("sed -n 's/^\\.TH DRIFT 6 \\([^ ]*\\) .*/\\1/p' '" + p + "/share/man/man6/drift.6'");
  EXPECT_EQ(man.out, day + "\n");
  const std::string meta = ReadFile(p + "/share/metainfo/" + DRIFT_APP_ID + ".metainfo.xml");
  EXPECT_NE(meta.find("<release version=\"" + version + "\" date=\"" + day + "\"/>"), std::string::npos)
      << meta;
}

// The README's pictures: the tool makes one small 4:3 picture of the sound menu and of
// every scene of a recording, and docs/ holds one of each, within 1 MB in all.
TEST(ReadmePictures, OneSmallPictureOfTheMenuAndOfEveryScene) {
  const std::string scan = TempDir("readme-scan"), rec = TempDir("readme-rec"), out = TempDir("readme-out");
  const std::string run = "--headless --time 12:00:00.00 --keys 1000:1C9C --record ";
  ASSERT_EQ(RunDrift(run + scan), 0);
  const Result frames = Shell(std::string("'") + DRIFT_README_PICTURES + "' frames '" + scan + "'");
  ASSERT_EQ(frames.code, 0);
  const std::string list = frames.out.substr(0, frames.out.find('\n'));
  ASSERT_EQ(RunDrift(run + rec + " --png " + list), 0);
  const Result strip =
      Shell(std::string("'") + DRIFT_README_PICTURES + "' strip '" + rec + "' '" + out + "' 2>&1");
  ASSERT_EQ(strip.code, 0) << strip.out;

  std::vector<std::string> names = {"sound-menu"};
  std::vector<uint32_t> middles = {0};
  uint32_t begin = 0;
  for (const auto& e : ReadTsv(rec + "/events.tsv")) {
    if (e[2] == "scene-begin") begin = uint32_t(std::stoul(e[1]));
    if (e[2] != "scene-end") continue;
    names.push_back(e[3].substr(0, e[3].find(' ')));
    middles.push_back((begin + uint32_t(std::stoul(e[1]))) / 2);
  }
  ASSERT_EQ(names.size(), 10u) << "the menu and nine scenes";
  std::string expect;
  for (size_t i = 0; i < middles.size(); ++i) {
    if (i) expect += ',';
    expect += std::to_string(middles[i]);
  }
  EXPECT_EQ(list, expect) << "the menu's frame and each scene's middle one";

  uintmax_t docs = 0;
  for (const std::string& name : names) {
    const std::string png = ReadFile(out + "/" + name + ".png");
    ASSERT_GT(png.size(), 24u) << name;
    EXPECT_EQ(Be32(png, 16), 160u) << name;
    EXPECT_EQ(Be32(png, 20), 120u) << name;
    // Each small pixel averages the screen area it covers, so the whole keeps its colour.
    char frame[32];
    std::snprintf(frame, sizeof frame, "/frame-%06u.png", middles[&name - names.data()]);
    const auto small = MeanColour(png), full = MeanColour(ReadFile(rec + frame));
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(small[k], full[k], 1.0) << name << " channel " << k;
    const std::string committed = std::string(DRIFT_SOURCE_DIR) + "/docs/" + name + ".png";
    ASSERT_TRUE(std::filesystem::exists(committed)) << committed;
    docs += std::filesystem::file_size(committed);
    EXPECT_NE(ReadFile(std::string(DRIFT_SOURCE_DIR) + "/README.md").find("](docs/" + name + ".png)"),
              std::string::npos)
        << name << " is not shown in the README";
  }
  EXPECT_LE(docs, 1u << 20);
}

}  // namespace
