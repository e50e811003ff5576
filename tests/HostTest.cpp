// SPDX-License-Identifier: MIT
// The host's recording files and console output.
#include <gtest/gtest.h>
#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include "host/Cp437.h"
#include "host/SongPlaces.h"
#include "host/capture/Png.h"
#include "host/capture/Recorder.h"
#include "tests/Support.h"

namespace {

using namespace testing_support;

// The casts to uint8_t come first because a plain char may be signed: a byte such as 0x80 would
// otherwise widen with its upper bits set and spoil the OR. Bytes 0C 00 00 00 give 12. Nothing
// here checks the range, so the caller makes sure that at + 3 lies inside the string.
uint32_t Le32(const std::string& s, size_t at) {
  return uint8_t(s[at]) | uint32_t(uint8_t(s[at + 1])) << 8 | uint32_t(uint8_t(s[at + 2])) << 16 |
         uint32_t(uint8_t(s[at + 3])) << 24;
}

// The frame CRC (ISA-L's where the build has it, zlib's otherwise) is zlib's CRC-32: the
// check value, and every length around the 64-byte blocks and a whole mode 13h frame, from
// every alignment of the buffer.
TEST(HostRecorder, TheFrameCrcIsZlibsCrc32AtEveryLengthAndAlignment) {
  EXPECT_EQ(host::Crc32(reinterpret_cast<const uint8_t*>("123456789"), 9), 0xCBF43926u);
  std::vector<uint8_t> data(320 * 200 * 3 + 64);  // one mode 13h frame, and room to shift it
  // 131 is odd, so i * 131 alone would repeat every 256 bytes; adding i >> 7 makes neighbouring
  // 256-byte stretches differ, so a block skipped or taken twice alters the sum.
  for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i * 131 + (i >> 7));
  for (const size_t size : {size_t(0), size_t(1), size_t(15), size_t(63), size_t(64), size_t(65), size_t(127),
                            size_t(4096), size_t(320 * 200 * 3)})
    for (size_t shift = 0; shift < 16; shift += 5)
      EXPECT_EQ(host::Crc32(data.data() + shift, size), uint32_t(::crc32(0, data.data() + shift, uInt(size))))
          << size << " bytes from " << shift;
}

TEST(HostRecorder, WritesTheThreeFilesAndPngsThatDecodeToTheFrame) {
  const std::string dir = TempDir("recorder");
  {
    // The inner braces destroy the recorder before its files are read back. The list {1} picks the
    // frames saved as PNG, which is why frame 0 must have none below.
    host::Recorder r(host::Recorder::InFolder(dir), dir, {1});
    pc::ScanOut f;
    f.mode = "13h";
    f.width = 3;
    f.height = 2;
    for (int frame = 0; frame < 2; ++frame) {
      f.frame = uint32_t(frame);
      // Times are in picoseconds and the tables hold microseconds: frame 1 at 14'268'000'000 reads
      // back as 14268.
      f.time = pc::Time(frame) * 14'268'000'000;
      f.rgb.assign(18, 0);
      // Adding the frame number makes every byte differ between the two frames, so the row or PNG
      // of the wrong one can't pass.
      for (int i = 0; i < 18; ++i) f.rgb[i] = uint8_t(i * 10 + frame);
      r.Frame(f);
    }
    const int16_t samples[6] = {1, -1, 32767, -32768, 0, 5};
    // The count is of stereo pairs, not of values: 3 pairs are 6 samples, or 12 bytes in the file.
    r.Audio(samples, 3);
    r.Event(1'500'000'000, 1, "scene-begin", "letter");
  }
  const auto frames = ReadTsv(dir + "/frames.tsv");
  // Row 0 is the heading, so frame 1 is row 2.
  ASSERT_EQ(frames.size(), 3u);
  EXPECT_EQ(frames[2][1], "14268");
  const std::vector<uint8_t> rgb1 = [] {
    std::vector<uint8_t> v(18);
    for (int i = 0; i < 18; ++i) v[i] = uint8_t(i * 10 + 1);
    return v;
  }();
  char crc[16];
  std::snprintf(crc, sizeof crc, "%08x", host::Crc32(rgb1.data(), rgb1.size()));
  EXPECT_EQ(frames[2][5], crc);
  EXPECT_EQ(ReadTsv(dir + "/events.tsv")[1],
            (std::vector<std::string>{"1500", "1", "scene-begin", "letter"}));

  const std::string wav = ReadFile(dir + "/audio.wav");
  ASSERT_EQ(wav.size(), 44u + 12u);
  EXPECT_EQ(wav.substr(0, 4), "RIFF");
  // The RIFF size leaves out its own first 8 bytes: 56 - 8 = 48.
  EXPECT_EQ(Le32(wav, 4), 36u + 12u);
  EXPECT_EQ(Le32(wav, 24), 44100u);
  EXPECT_EQ(Le32(wav, 40), 12u);
  // The fourth sample starts 3 * 2 = 6 bytes into the data.
  EXPECT_EQ(uint8_t(wav[44 + 6]), 0x00);  // -32768 little-endian
  EXPECT_EQ(uint8_t(wav[44 + 7]), 0x80);

  EXPECT_FALSE(std::filesystem::exists(dir + "/frame-000000.png"));
  const std::string png = ReadFile(dir + "/frame-000001.png");
  // 8 bytes of signature and 25 of the IHDR chunk, which keeps the fixed offsets below in range.
  ASSERT_GT(png.size(), 33u);
  EXPECT_EQ(png.substr(1, 3), "PNG");
  EXPECT_EQ(Be32(png, 16), 3u);  // IHDR width, height
  EXPECT_EQ(Be32(png, 20), 2u);
  // A PNG chunk has its length in the 4 bytes before its type and its data right after the type.
  const size_t idat = png.find("IDAT");
  ASSERT_NE(idat, std::string::npos);
  const uint32_t length = Be32(png, idat - 4);
  // Each row is one filter byte and 3 * 3 colour bytes.
  std::vector<uint8_t> raw(2 * (1 + 9));
  // In: the room in the buffer. Out: the bytes inflated, which must fill it exactly.
  uLongf rawSize = raw.size();
  ASSERT_EQ(uncompress(raw.data(), &rawSize, reinterpret_cast<const Bytef*>(png.data() + idat + 4), length),
            Z_OK);
  ASSERT_EQ(rawSize, raw.size());
  // Skips the filter byte of each row: row 1 compares raw[11..19] with rgb1[9..17]. Inflated bytes
  // equal the pixels when rows are stored unfiltered.
  for (int y = 0; y < 2; ++y)
    for (int i = 0; i < 9; ++i) EXPECT_EQ(raw[y * 10 + 1 + i], rgb1[y * 9 + i]);
}

TEST(HostConsole, TextScreenCharactersPrintAsTheirGlyphs) {
  // The space after \xBB also ends the escape; an A directly behind it would be read as another
  // hex digit.
  EXPECT_EQ(host::Cp437ToUtf8("\xC9\xCD\xBB A\x01"), "╔═╗ A☺");
  EXPECT_EQ(host::Cp437ToUtf8("plain"), "plain");
}

}  // namespace

namespace {

// The program in prefix/bin, started in work: the song is looked for in work, beside the
// program, then in prefix/share/drift (the installed layout); the first place wins.
TEST(HostSongPlaces, TheFirstPlaceHoldingTheSongIsTheCurrentDirectory) {
  const struct {
    const char* what;
    std::vector<const char*> songIn;  // under the case's directory
    const char* expect;               // "" for nowhere
  } cases[] = {
      {"in the working directory", {"work", "prefix/bin", "prefix/share/drift"}, "work"},
      {"beside the program", {"prefix/bin", "prefix/share/drift"}, "prefix/bin"},
      {"in the data directory", {"prefix/share/drift"}, "prefix/share/drift"},
      {"nowhere", {}, ""},
      {"a directory of the song's name is no song", {"work/song_3.mm/"}, ""},
  };
  for (const auto& c : cases) {
    // The cases share this name and so count on an empty directory each time: a song left by the
    // first case would win in the second.
    const std::string root = TempDir("song-places");
    for (const char* dir : {"work", "prefix/bin", "prefix/share/drift"})
      std::filesystem::create_directories(root + "/" + dir);
    for (const char* place : c.songIn) {
      const std::string path = root + "/" + place;
      // A trailing slash asks for a directory of the song's name in place of a file.
      if (path.back() == '/') std::filesystem::create_directories(path);
      else std::ofstream(path + "/song_3.mm") << "x";
    }
    const host::SongSearch search =
        host::FindSong(host::SongPlaces(root + "/work", root + "/prefix/bin"), "song_3.mm");
    if (*c.expect) {
      ASSERT_TRUE(search.directory) << c.what;
      // Canonical paths compare the directories themselves, however each path is spelled.
      EXPECT_EQ(std::filesystem::canonical(*search.directory),
                std::filesystem::canonical(root + "/" + c.expect))
          << c.what;
    } else {
      EXPECT_FALSE(search.directory) << c.what;
      for (const char* place : {"/work", "/prefix/bin", "/prefix/share/drift"})
        EXPECT_NE(search.missing.find(root + place), std::string::npos) << c.what << ": " << search.missing;
      EXPECT_EQ(search.missing.find('\n'), std::string::npos) << "one line";
    }
  }
  // Started from its own directory, that directory is named once.
  const std::string root = TempDir("song-places-once");
  const host::SongSearch search = host::FindSong(host::SongPlaces(root, root), "song_3.mm");
  // Equal first and last positions rule out a second mention; the comma keeps longer paths that
  // begin with root from counting.
  EXPECT_EQ(search.missing.find(root + ","), search.missing.rfind(root + ",")) << search.missing;
}

}  // namespace
