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
  // beamLines beam lines (which only the CRT look asks for), in the frame's left `area`
  // columns (all of them when 0) as in a frame that wide.
  void Scale(const uint8_t* rgb, int width, int height, AVFrame* frame, int beamLines = 0, int area = 0);
  // Puts width × the frame's height RGB pixels into the frame's right part, as they are.
  void Beside(const uint8_t* rgb, int width, AVFrame* frame);
  // A fresh frame of the scaler's size and format, black.
  FramePtr NewFrame() const;

 private:
  struct Mode {
    int width, height;  // of the source picture
    int area;           // the frame's columns that hold it
    int nx, ny;         // whole-multiple factors
    int x, y, w, h;     // where the picture lies in the frame
    int rw, rh;         // the picture the library scales: repeated, or the CRT's (w × h)
    SwsPtr sws;
  };
  Mode& ModeFor(int width, int height, int area);
  SwsPtr Converter(int srcw, int srch, int dstw, int dsth, int flags) const;
  // Plane pointers of the frame at pixel (x, y).
  void At(AVFrame* frame, int x, int y, uint8_t* dst[4], int stride[4]) const;

  int width_, height_, format_;
  Look look_;
  CrtLook crt_;
  std::vector<Mode> modes_;
  std::vector<uint8_t> repeated_;  // the picture after the whole-multiple scale, or the CRT's
  SwsPtr beside_;                  // the view beside the picture, pixel for pixel
  int besideWidth_ = 0;
};

}  // namespace host
