// SPDX-License-Identifier: MIT
#include "host/capture/Recorder.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "host/Quote.h"
#include "host/capture/Png.h"
#include "pc/Machine.h"

namespace host {
namespace {

constexpr int kAudioRate = pc::Machine::kAudioRate, kChannels = 2, kBytesPerSample = 2;

bool IsFolder(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The folder and those above it that are missing, as `mkdir -p`; 0 or the errno. Plain
// mkdir rather than std::filesystem, which would double the page's share of libc++.
int MakeFolders(const std::string& dir) {
  if (dir.empty()) return EINVAL;
  if (IsFolder(dir)) return 0;
  for (size_t slash = dir.find('/', 1); slash != std::string::npos; slash = dir.find('/', slash + 1)) {
    if (mkdir(dir.substr(0, slash).c_str(), 0777) != 0 && errno != EEXIST) return errno;
  }
  if (mkdir(dir.c_str(), 0777) == 0) return 0;
  if (errno != EEXIST) return errno;
  return IsFolder(dir) ? 0 : ENOTDIR;
}

std::FILE* OpenFile(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) throw std::runtime_error("cannot write " + Shown(path, kPathMost) + ": " + std::strerror(errno));
  return f;
}

void WriteLe(std::FILE* f, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) std::fputc(int(v >> (8 * i) & 0xFF), f);
}

void WriteWavHeader(std::FILE* f, uint64_t frames) {
  const uint32_t data = uint32_t(std::min<uint64_t>(frames * kChannels * kBytesPerSample, 0xFFFFFFD0u));
  std::fwrite("RIFF", 1, 4, f);
  WriteLe(f, 36 + data, 4);
  std::fwrite("WAVEfmt ", 1, 8, f);
  WriteLe(f, 16, 4);
  WriteLe(f, 1, 2);  // PCM
  WriteLe(f, kChannels, 2);
  WriteLe(f, kAudioRate, 4);
  WriteLe(f, kAudioRate * kChannels * kBytesPerSample, 4);
  WriteLe(f, kChannels * kBytesPerSample, 2);
  WriteLe(f, 8 * kBytesPerSample, 2);
  std::fwrite("data", 1, 4, f);
  WriteLe(f, data, 4);
}

}  // namespace

Recorder::Recorder(const std::string& dir, std::set<uint32_t> pngFrames, bool pngAll)
    : dir_(dir), pngFrames_(std::move(pngFrames)), pngAll_(pngAll) {
  if (const int error = MakeFolders(dir_))
    throw std::runtime_error("cannot create " + Shown(dir_, kPathMost) + ": " + std::strerror(error));
  frames_ = OpenFile(dir_ + "/frames.tsv");
  events_ = OpenFile(dir_ + "/events.tsv");
  audio_ = OpenFile(dir_ + "/audio.wav");
  std::fputs("frame\ttime_us\tmode\twidth\theight\tcrc32\n", frames_);
  std::fputs("time_us\tframe\tevent\tdetail\n", events_);
  WriteWavHeader(audio_, 0);
}

Recorder::~Recorder() { Finish(); }

void Recorder::Frame(const pc::ScanOut& f) {
  // A scan-out that shows the last picture again has its CRC too.
  if (f.picture == 0 || f.picture != crcPicture_) {
    crc_ = Crc32(f.rgb.data(), f.rgb.size());
    crcPicture_ = f.picture;
  }
  Wrote(std::fprintf(frames_, "%u\t%lld\t%s\t%d\t%d\t%08x\n", f.frame,
                     static_cast<long long>(f.time / pc::kPicosPerMicro), f.mode.c_str(), f.width, f.height,
                     crc_) >= 0);
  if (pngAll_ || pngFrames_.count(f.frame)) {
    char name[32];
    std::snprintf(name, sizeof name, "/frame-%06u.png", f.frame);
    errno = 0;
    if (!WritePng(dir_ + name, f.rgb.data(), f.width, f.height))
      throw std::runtime_error("cannot write " + Shown(dir_ + name, kPathMost) + ": " +
                               std::strerror(errno ? errno : EIO));
  }
}

void Recorder::Audio(const int16_t* stereo, size_t frames) {
  audioBytes_.resize(frames * kChannels * kBytesPerSample);
  uint8_t* out = audioBytes_.data();
  for (size_t i = 0; i < frames * kChannels; ++i, out += 2) {  // little-endian, as WAV wants
    out[0] = uint8_t(stereo[i]);
    out[1] = uint8_t(uint16_t(stereo[i]) >> 8);
  }
  Wrote(std::fwrite(audioBytes_.data(), 1, audioBytes_.size(), audio_) == audioBytes_.size());
  audioFrames_ += frames;
}

void Recorder::Event(pc::Time t, uint32_t frame, std::string_view event, std::string_view detail) {
  Wrote(std::fprintf(events_, "%lld\t%u\t%.*s\t%.*s\n", static_cast<long long>(t / pc::kPicosPerMicro), frame,
                     int(event.size()), event.data(), int(detail.size()), detail.data()) >= 0);
}

void Recorder::Wrote(bool ok) {
  if (!ok && !writeError_) writeError_ = errno;
}

std::string Recorder::Finish() {
  std::string failed;
  auto close = [&](std::FILE*& f, const char* name) {
    if (!f) return;
    errno = 0;
    const bool unwritten = std::fflush(f) != 0 || std::ferror(f) != 0;
    const int flushError = errno;
    const bool closed = std::fclose(f) == 0;
    if ((!closed || unwritten) && failed.empty()) {
      const int e = !closed ? errno : flushError ? flushError : writeError_ ? writeError_ : EIO;
      failed = "cannot write " + Shown(dir_ + "/" + name, kPathMost) + ": " + std::strerror(e);
    }
    f = nullptr;
  };
  if (audio_) {
    std::fseek(audio_, 0, SEEK_SET);
    WriteWavHeader(audio_, audioFrames_);
  }
  close(audio_, "audio.wav");
  close(frames_, "frames.tsv");
  close(events_, "events.tsv");
  return failed;
}

}  // namespace host
