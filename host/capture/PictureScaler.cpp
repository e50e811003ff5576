// SPDX-License-Identifier: MIT
#include "host/capture/PictureScaler.h"

#include <algorithm>
#include <cstring>
#include <string>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

#include "host/capture/AvError.h"
#include "host/capture/VideoOutput.h"
#include "host/kit/PictureFit.h"

namespace host {

void FrameFree::operator()(AVFrame* f) const { av_frame_free(&f); }
void SwsFree::operator()(SwsContext* s) const { sws_freeContext(s); }

PictureScaler::PictureScaler(int width, int height, int pixelFormat, Look look)
    : width_(width), height_(height), format_(pixelFormat), look_(look), crt_(MaskOf(look)) {}

FramePtr PictureScaler::NewFrame() const {
  FramePtr f(av_frame_alloc());
  if (!f) throw VideoError(kExitIoError, "out of memory for a video frame");
  f->format = format_;
  f->width = width_;
  f->height = height_;
  if (int e = av_frame_get_buffer(f.get(), 0); e < 0)
    throw VideoError(kExitIoError, "video frame: " + AvError(e));
  // Black: limited-range YUV black, or zero RGB in every plane.
  if (format_ == AV_PIX_FMT_YUV420P) {
    for (int y = 0; y < height_; ++y) std::memset(f->data[0] + y * f->linesize[0], 16, size_t(width_));
    for (int p = 1; p < 3; ++p)
      for (int y = 0; y < height_ / 2; ++y)
        std::memset(f->data[p] + y * f->linesize[p], 128, size_t(width_ / 2));
  } else {
    for (int p = 0; p < AV_NUM_DATA_POINTERS && f->data[p]; ++p)
      for (int y = 0; y < height_; ++y)
        std::memset(f->data[p] + y * f->linesize[p], 0, size_t(f->linesize[p]));
  }
  return f;
}

SwsPtr PictureScaler::Converter(int srcw, int srch, int dstw, int dsth, int flags) const {
  const bool yuv = format_ == AV_PIX_FMT_YUV420P;
  // Into 4:2:0, the colour of every pixel (not of every other one) averaged at full
  // precision, and sited on the even columns, where a decoder of H.264 puts it unless told
  // otherwise (the library's own default, between them, shifts every colour edge by half a
  // pixel in most players): 0.4 to 1 dB more in RGB on the colourful scenes.
  if (yuv) flags |= SWS_FULL_CHR_H_INP | SWS_ACCURATE_RND;
  SwsPtr sws(sws_alloc_context());
  if (!sws) throw VideoError(kExitIoError, "out of memory for the scaler");
  SwsContext* s = sws.get();
  av_opt_set_int(s, "srcw", srcw, 0);
  av_opt_set_int(s, "srch", srch, 0);
  av_opt_set_int(s, "src_format", AV_PIX_FMT_RGB24, 0);
  av_opt_set_int(s, "dstw", dstw, 0);
  av_opt_set_int(s, "dsth", dsth, 0);
  av_opt_set_int(s, "dst_format", format_, 0);
  av_opt_set_int(s, "sws_flags", flags, 0);
  if (yuv) av_opt_set_int(s, "dst_h_chr_pos", 0, 0);
  if (sws_init_context(s, nullptr, nullptr) < 0)
    throw VideoError(kExitIoError, "cannot scale " + std::to_string(srcw) + "x" + std::to_string(srch));
  if (yuv) {
    // RGB at full range into BT.709 limited range, as the stream is tagged.
    const int* rgb = sws_getCoefficients(SWS_CS_DEFAULT);
    const int* bt709 = sws_getCoefficients(SWS_CS_ITU709);
    sws_setColorspaceDetails(s, rgb, 1, bt709, 0, 0, 1 << 16, 1 << 16);
  }
  return sws;
}

PictureScaler::Mode& PictureScaler::ModeFor(int width, int height, int area) {
  for (Mode& m : modes_)
    if (m.width == width && m.height == height && m.area == area) return m;
  Mode m{width, height, area, 1, 1, 0, 0, 0, 0, 0, 0, nullptr};
  // The 4:3 area, on even pixels for the half-resolution colour planes.
  const Placement p = FitPicture(area, height_, width, height, false);
  m.w = p.width & ~1;
  m.h = p.height & ~1;
  m.x = (area - m.w) / 2 & ~1;
  m.y = (height_ - m.h) / 2 & ~1;
  // Up to the next whole multiple at or above the area, then averaged down over it: each
  // source pixel keeps its exact share of the area, with at most one blended pixel per edge.
  m.nx = std::max(1, (m.w + width - 1) / width);
  m.ny = std::max(1, (m.h + height - 1) / height);
  // With the CRT look the model draws the area itself, and the library only converts it.
  m.rw = IsCrt(look_) ? m.w : width * m.nx;
  m.rh = IsCrt(look_) ? m.h : height * m.ny;
  const int rw = m.rw, rh = m.rh;
  m.sws = Converter(rw, rh, m.w, m.h, rw == m.w && rh == m.h ? SWS_POINT : SWS_AREA);
  modes_.push_back(std::move(m));
  return modes_.back();
}

void PictureScaler::At(AVFrame* frame, int x, int y, uint8_t* dst[4], int stride[4]) const {
  // The colour planes of 4:2:0 are half as high.
  const bool yuv = format_ == AV_PIX_FMT_YUV420P;
  for (int p = 0; p < 4 && frame->data[p]; ++p) {
    const int row = yuv && p ? y / 2 : y;
    dst[p] = frame->data[p] + row * frame->linesize[p] + av_image_get_linesize(AVPixelFormat(format_), x, p);
    stride[p] = frame->linesize[p];
  }
}

void PictureScaler::Scale(const uint8_t* rgb, int width, int height, AVFrame* frame, int beamLines,
                          int area) {
  Mode& m = ModeFor(width, height, area > 0 ? area : width_);
  const int rw = m.rw, rh = m.rh;
  repeated_.resize(size_t(rw) * rh * 3);
  const bool crt = IsCrt(look_);
  if (crt) crt_.Draw(rgb, width, height, beamLines, repeated_.data(), rw, rh, ptrdiff_t(rw) * 3, 3);
  // Else each source pixel becomes an nx by ny block.
  for (int y = 0; !crt && y < height; ++y) {
    uint8_t* row = repeated_.data() + size_t(y) * m.ny * rw * 3;
    const uint8_t* src = rgb + size_t(y) * width * 3;
    uint8_t* out = row;
    for (int x = 0; x < width; ++x, src += 3)
      for (int i = 0; i < m.nx; ++i, out += 3) out[0] = src[0], out[1] = src[1], out[2] = src[2];
    for (int r = 1; r < m.ny; ++r) std::memcpy(row + size_t(r) * rw * 3, row, size_t(rw) * 3);
  }
  const uint8_t* srcPlanes[1] = {repeated_.data()};
  const int srcStride[1] = {rw * 3};
  uint8_t* dst[4] = {};
  int dstStride[4] = {};
  At(frame, m.x, m.y, dst, dstStride);
  sws_scale(m.sws.get(), srcPlanes, srcStride, 0, rh, dst, dstStride);
}

void PictureScaler::Beside(const uint8_t* rgb, int width, AVFrame* frame) {
  if (!beside_ || besideWidth_ != width) {
    beside_ = Converter(width, height_, width, height_, SWS_POINT);
    besideWidth_ = width;
  }
  const uint8_t* srcPlanes[1] = {rgb};
  const int srcStride[1] = {width * 3};
  uint8_t* dst[4] = {};
  int dstStride[4] = {};
  At(frame, width_ - width, 0, dst, dstStride);
  sws_scale(beside_.get(), srcPlanes, srcStride, 0, height_, dst, dstStride);
}

}  // namespace host
