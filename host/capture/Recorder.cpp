// SPDX-License-Identifier: MIT
#include "host/capture/Recorder.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>
#include <stdexcept>
#include <vector>

#include "host/Quote.h"
#include "host/capture/Png.h"
#include "pc/Machine.h"

namespace host {
namespace {

// Writes a run's recording as it happens: tab-separated rows for scan-outs and events, raw samples
// after a WAV header, and PNG images of chosen frames. The constructor opens the three files and
// writes their headings, Frame, Audio and Event append to them, and Finish corrects the WAV sizes
// and closes them. Failed writes to these three files are only noted and come out in Finish's
// result, whereas a failed PNG throws at once. Event must see a scene's beginning before Frame
// gets that scene's first scan-out, since it schedules the scene's images by frame number.
constexpr int kAudioRate = pc::Machine::kAudioRate, kChannels = 2, kBytesPerSample = 2;

std::FILE* OpenFile(const Recorder::Create& create, const std::string& shown, const char* name) {
  const int fd = create(name);
  std::FILE* f = fd >= 0 ? fdopen(fd, "wb") : nullptr;
  if (!f && fd >= 0) {
    // close may overwrite errno, and the message below needs fdopen's reason.
    const int e = errno;
    close(fd);
    errno = e;
  }
  if (!f)
    throw std::runtime_error("cannot write " + Shown(shown + "/" + name, kPathMost) + ": " +
                             std::strerror(errno));
  return f;
}

// Writes the lowest bytes first whatever the host's byte order: 0x1234 in 2 bytes goes out as 34
// 12.
void WriteLe(std::FILE* f, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) std::fputc(int(v >> (8 * i) & 0xFF), f);
}

void WriteWavHeader(std::FILE* f, uint64_t frames) {
  // The cap keeps 36 + data within 32 bits (0xFFFFFFD0 + 36 = 0xFFFFFFF4) and is a multiple of the
  // 4-byte sample frame.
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

Recorder::Create Recorder::InFolder(const std::string& dir) {
  return [dir](const std::string& name) {
    return open((dir + "/" + name).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  };
}

Recorder::Recorder(Create create, const std::string& shownDir, std::set<uint32_t> pngFrames, bool pngAll,
                   std::set<std::pair<std::string, uint32_t>> pngScenes)
    : create_(std::move(create)),
      shownDir_(shownDir),
      pngFrames_(std::move(pngFrames)),
      pngAll_(pngAll),
      pngScenes_(std::move(pngScenes)) {
  frames_ = OpenFile(create_, shownDir_, "frames.tsv");
  events_ = OpenFile(create_, shownDir_, "events.tsv");
  audio_ = OpenFile(create_, shownDir_, "audio.wav");
  std::fputs("frame\ttime_us\tmode\twidth\theight\tcrc32\n", frames_);
  std::fputs("time_us\tframe\tevent\tdetail\n", events_);
  // Holds the place of the 44-byte header until Finish knows the number of sample frames.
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
  std::vector<std::string> names;
  if (pngAll_ || pngFrames_.count(f.frame)) {
    char name[32];
    std::snprintf(name, sizeof name, "frame-%06u.png", f.frame);
    names.emplace_back(name);
  }
  // Several scenes' images can fall on one frame, and each is written under its own name, besides
  // the plain numbered one.
  for (auto [at, end] = sceneFrames_.equal_range(f.frame); at != end; ++at) {
    names.push_back(at->second);
    sceneWritten_.insert(at->second);
  }
  for (const std::string& name : names) {
    // Cleared so that a failure that sets no errno is reported as EIO rather than with a stale
    // reason.
    errno = 0;
    const int fd = create_(name);
    if (fd < 0 || !WritePng(fd, f.rgb.data(), f.width, f.height)) {
      if (errno == ENOMEM) throw std::bad_alloc();  // the run ends for want of memory
      throw std::runtime_error("cannot write " + Shown(shownDir_ + "/" + name, kPathMost) + ": " +
                               std::strerror(errno ? errno : EIO));
    }
  }
}

std::string Recorder::ScenePngName(const std::string& scene, uint32_t n) {
  char number[16];
  std::snprintf(number, sizeof number, "%06u", n);
  return "frame-" + scene + "+" + number + ".png";
}

// Looks up the zero-padded file name but returns the short form, such as intro+5 for
// frame-intro+000005.png.
std::vector<std::string> Recorder::ScenePngsMissed() const {
  std::vector<std::string> missed;
  for (const auto& [scene, n] : pngScenes_)
    if (!sceneWritten_.count(ScenePngName(scene, n))) missed.push_back(scene + "+" + std::to_string(n));
  return missed;
}

void Recorder::Audio(const int16_t* stereo, size_t frames) {
  audioBytes_.resize(frames * kChannels * kBytesPerSample);
  uint8_t* out = audioBytes_.data();
  for (size_t i = 0; i < frames * kChannels; ++i, out += 2) {  // little-endian, as WAV wants
    out[0] = uint8_t(stereo[i]);
    // The cast to unsigned makes the shift bring in zeros: -2 is 0xFFFE and is stored as FE FF.
    out[1] = uint8_t(uint16_t(stereo[i]) >> 8);
  }
  Wrote(std::fwrite(audioBytes_.data(), 1, audioBytes_.size(), audio_) == audioBytes_.size());
  audioFrames_ += frames;
}

// An image is due at the event's frame plus its offset: a scene beginning at frame 120 with offset
// 5 gets its image at frame 125.
void Recorder::Event(pc::Time t, uint32_t frame, std::string_view event, std::string_view detail) {
  // A scene's first scan-out is the next one, whose number the event carries.
  if (event == "scene-begin")
    for (const auto& [scene, n] : pngScenes_)
      if (scene == detail) sceneFrames_.emplace(frame + n, ScenePngName(scene, n));
  // The views need not end in a null byte, so their lengths are passed as precisions.
  Wrote(std::fprintf(events_, "%lld\t%u\t%.*s\t%.*s\n", static_cast<long long>(t / pc::kPicosPerMicro), frame,
                     int(event.size()), event.data(), int(detail.size()), detail.data()) >= 0);
}

void Recorder::Wrote(bool ok) {
  if (!ok && !writeError_) writeError_ = errno;
}

// Closed files become null, so the destructor's call after an explicit one does nothing and
// returns an empty string.
std::string Recorder::Finish() {
  std::string failed;
  auto close = [&](std::FILE*& f, const char* name) {
    if (!f) return;
    errno = 0;
    // ferror stays set after an earlier failed write, so a loss in mid-run is found even if this
    // flush succeeds.
    const bool unwritten = std::fflush(f) != 0 || std::ferror(f) != 0;
    const int flushError = errno;
    const bool closed = std::fclose(f) == 0;
    // Only the first failing file is reported, but the others are still closed.
    if ((!closed || unwritten) && failed.empty()) {
      const int e = !closed ? errno : flushError ? flushError : writeError_ ? writeError_ : EIO;
      failed = "cannot write " + Shown(shownDir_ + "/" + name, kPathMost) + ": " + std::strerror(e);
    }
    f = nullptr;
  };
  if (audio_) {
    // The new header has the same length as the first, so it replaces that one exactly and leaves
    // the samples untouched.
    std::fseek(audio_, 0, SEEK_SET);
    WriteWavHeader(audio_, audioFrames_);
  }
  close(audio_, "audio.wav");
  close(frames_, "frames.tsv");
  close(events_, "events.tsv");
  return failed;
}

}  // namespace host
