// SPDX-License-Identifier: MIT
// The video front end: the run as an H.264 video with its own sound, written through the
// FFmpeg libraries. Every scan-out is shown for exactly its time on the virtual monitor,
// either sampled at a constant frame rate or as one video frame per scan-out, scaled to a
// 4:3 picture with hard pixel edges.
#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "host/Options.h"
#include "host/capture/VideoOutput.h"
#include "pc/Vga.h"

extern "C" {
struct AVCodec;
struct AVFrame;
struct SwsContext;
}

namespace host {

// The installed libraries' encoder of that name; throws VideoError (kExitConfig) naming
// it and what it is for when they have none.
const AVCodec* FindEncoder(const char* name, const char* what);

struct FrameFree {
  void operator()(AVFrame* f) const;
};
using FramePtr = std::unique_ptr<AVFrame, FrameFree>;
struct SwsFree {
  void operator()(SwsContext* s) const;
};
using SwsPtr = std::unique_ptr<SwsContext, SwsFree>;

// Scales pictures of any mode into frames of one size and pixel format with hard pixel
// edges and pixels of equal width: each pixel first repeated the whole number of times
// that reaches the 4:3 area, then the whole averaged down to the area, so that every
// source pixel covers exactly its share. The picture is centred with black around it when
// the frame has another aspect (where it lies comes from FitPicture).
class PictureScaler {
 public:
  PictureScaler(int width, int height, int pixelFormat);
  // Fills frame (allocated to the scaler's size and format) with the picture.
  void Scale(const uint8_t* rgb, int width, int height, AVFrame* frame);
  // A fresh frame of the scaler's size and format, black.
  FramePtr NewFrame() const;

 private:
  struct Mode {
    int width, height;  // of the source picture
    int nx, ny;         // whole-multiple factors
    int x, y, w, h;     // where the picture lies in the frame
    SwsPtr sws;
  };
  Mode& ModeFor(int width, int height);

  int width_, height_, format_;
  std::vector<Mode> modes_;
  std::vector<uint8_t> repeated_;  // the picture after the whole-multiple scale
};

class VideoWriter : public VideoOutput {
 public:
  // Opens the file (container by extension) and the encoders; throws VideoError.
  // rate: frames per second, or kNativeRate for one frame per scan-out.
  VideoWriter(const std::string& path, int rate, int width, int height, bool progress);
  ~VideoWriter() override;
  VideoWriter(const VideoWriter&) = delete;
  VideoWriter& operator=(const VideoWriter&) = delete;

  void Frame(const pc::ScanOut& frame) override;
  void Audio(const int16_t* stereo, size_t frames) override;
  void OpenAudioOutput() override;
  void Finish() override;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace host
