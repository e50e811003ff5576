// SPDX-License-Identifier: MIT
// The video front end: the run as an H.264 video with its own sound, or a lossless one
// (FFV1 in RGB with FLAC), written through the FFmpeg libraries. Every scan-out is shown
// for exactly its time on the virtual monitor, either sampled at a constant frame rate or
// as one video frame per scan-out, scaled to a 4:3 picture with hard pixel edges.
#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "host/capture/VideoOutput.h"
#include "pc/Vga.h"

extern "C" {
struct AVCodec;
struct AVCodecContext;
struct AVDictionary;
}

namespace host {

// The pixel format of the lossless picture: RGB as the scan-out has it, in which the
// scaler's output is the same as in RGB24, byte for byte.
int LosslessPixelFormat();

// The installed libraries' encoder of that name; throws VideoError (kExitConfig) naming
// it and what it is for when they have none.
const AVCodec* FindEncoder(const char* name, const char* what);

// Opens an encoder the libraries have; one that cannot open lacks what the system gives it
// (memory, threads): throws VideoError (kExitOsError) with the libraries' own words.
void OpenEncoder(AVCodecContext* context, const AVCodec* codec, AVDictionary** options);

class VideoWriter : public VideoOutput {
 public:
  // Opens the file (container by extension) and the encoders; throws VideoError.
  // rate: frames per second, or kNativeRate for one frame per scan-out.
  // look: the picture sharp, or as a VGA monitor showed it.
  VideoWriter(const VideoTarget& target, int rate, int width, int height, VideoCoding coding,
              Look look = Look::Sharp);
  ~VideoWriter() override;
  VideoWriter(const VideoWriter&) = delete;
  VideoWriter& operator=(const VideoWriter&) = delete;

  void Frame(const pc::ScanOut& frame) override;
  void Beside(std::vector<uint8_t> rgb, int width) override;
  void Audio(const int16_t* stereo, size_t frames) override;
  void OpenAudioOutput() override;
  void Finish() override;
  int64_t FramesOut() const override;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace host
