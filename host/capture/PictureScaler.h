// SPDX-License-Identifier: MIT
// The video's pictures: every mode's scan-out scaled into frames of the video's one size
// and pixel format, a 4:3 picture with hard pixel edges, or as a VGA monitor showed it.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "host/Options.h"
#include "host/kit/CrtLook.h"

extern "C" {
struct AVFrame;
struct SwsContext;
}

namespace host {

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
// the frame has another aspect (where it lies comes from FitPicture). With the CRT look the
// model draws the 4:3 area from the mode's beam lines instead, and the library only converts
// it to the frame's format.
class PictureScaler {
 public:
  PictureScaler(int width, int height, int pixelFormat, Look look = Look::Sharp);
  // Fills frame (allocated to the scaler's size and format) with the picture, shown on
  // beamLines beam lines (which only the CRT look asks for).
  void Scale(const uint8_t* rgb, int width, int height, AVFrame* frame, int beamLines = 0);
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
  Look look_;
  CrtLook crt_;
  std::vector<Mode> modes_;
  std::vector<uint8_t> repeated_;  // the picture after the whole-multiple scale, or the CRT's
};

}  // namespace host
