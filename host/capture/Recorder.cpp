// SPDX-License-Identifier: MIT
#include "host/capture/Recorder.h"

#ifdef DRIFT_HAVE_ISAL
#include <isa-l/crc.h>
#endif
#include <zlib.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <vector>

namespace host {
namespace {

constexpr int kAudioRate = 44100, kChannels = 2, kBytesPerSample = 2;

std::FILE* OpenFile(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) throw std::runtime_error("cannot write " + path + ": " + std::strerror(errno));
  return f;
}

void Put32(std::vector<uint8_t>& out, uint32_t v) {  // big-endian, as PNG wants
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(uint8_t(v >> shift));
}

void Chunk(std::vector<uint8_t>& out, const char* type, const uint8_t* data, size_t size) {
  Put32(out, uint32_t(size));
  const size_t start = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data, data + size);
  Put32(out, Crc32(out.data() + start, out.size() - start));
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

// ISA-L's reflected IEEE CRC-32 is zlib's, computed with the processor's carry-less
// multiply on 64 bytes at a time; without ISA-L, zlib's own (in pieces its uInt can count).
#ifdef DRIFT_HAVE_ISAL
uint32_t Crc32(const uint8_t* data, size_t size) { return crc32_gzip_refl(0, data, size); }
#else
uint32_t Crc32(const uint8_t* data, size_t size) {
  constexpr size_t kPiece = 1 << 30;
  uLong crc = crc32(0, Z_NULL, 0);
  for (; size > kPiece; size -= kPiece, data += kPiece) crc = crc32(crc, data, uInt(kPiece));
  return uint32_t(crc32(crc, data, uInt(size)));
}
#endif

bool WritePng(const std::string& path, const uint8_t* rgb, int width, int height) {
  std::vector<uint8_t> raw;
  raw.reserve(size_t(height) * (width * 3 + 1));
  for (int y = 0; y < height; ++y) {
    raw.push_back(0);  // filter: none
    raw.insert(raw.end(), rgb + size_t(y) * width * 3, rgb + size_t(y + 1) * width * 3);
  }
  uLongf packedSize = compressBound(uLong(raw.size()));
  std::vector<uint8_t> packed(packedSize);
  if (compress2(packed.data(), &packedSize, raw.data(), uLong(raw.size()), 6) != Z_OK) return false;

  std::vector<uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<uint8_t> header;
  Put32(header, uint32_t(width));
  Put32(header, uint32_t(height));
  header.insert(header.end(), {8, 2, 0, 0, 0});  // 8-bit RGB, deflate, no interlace
  Chunk(out, "IHDR", header.data(), header.size());
  Chunk(out, "IDAT", packed.data(), packedSize);
  Chunk(out, "IEND", nullptr, 0);
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool ok = std::fwrite(out.data(), 1, out.size(), f) == out.size();
  return std::fclose(f) == 0 && ok;
}

Recorder::Recorder(const std::string& dir, std::set<uint32_t> pngFrames, bool pngAll)
    : dir_(dir), pngFrames_(std::move(pngFrames)), pngAll_(pngAll) {
  std::error_code ec;
  std::filesystem::create_directories(dir_, ec);
  if (ec) throw std::runtime_error("cannot create " + dir_ + ": " + ec.message());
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
  std::fprintf(frames_, "%u\t%lld\t%s\t%d\t%d\t%08x\n", f.frame,
               static_cast<long long>(f.time / pc::kPicosPerMicro), f.mode.c_str(), f.width, f.height, crc_);
  if (pngAll_ || pngFrames_.count(f.frame)) {
    char name[32];
    std::snprintf(name, sizeof name, "/frame-%06u.png", f.frame);
    if (!WritePng(dir_ + name, f.rgb.data(), f.width, f.height))
      throw std::runtime_error("cannot write " + dir_ + name);
  }
}

void Recorder::Audio(const int16_t* stereo, size_t frames) {
  audioBytes_.resize(frames * kChannels * kBytesPerSample);
  uint8_t* out = audioBytes_.data();
  for (size_t i = 0; i < frames * kChannels; ++i, out += 2) {  // little-endian, as WAV wants
    out[0] = uint8_t(stereo[i]);
    out[1] = uint8_t(uint16_t(stereo[i]) >> 8);
  }
  std::fwrite(audioBytes_.data(), 1, audioBytes_.size(), audio_);
  audioFrames_ += frames;
}

void Recorder::Event(pc::Time t, uint32_t frame, std::string_view event, std::string_view detail) {
  std::fprintf(events_, "%lld\t%u\t%.*s\t%.*s\n", static_cast<long long>(t / pc::kPicosPerMicro), frame,
               int(event.size()), event.data(), int(detail.size()), detail.data());
}

std::string Recorder::Finish() {
  std::string failed;
  auto close = [&](std::FILE*& f, const char* name) {
    if (!f) return;
    const bool unwritten = std::ferror(f) != 0;
    if ((std::fclose(f) != 0 || unwritten) && failed.empty()) failed = "cannot write " + dir_ + "/" + name;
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
