// SPDX-License-Identifier: MIT
// The video writer, read back through the same libraries: its streams, the time every
// scan-out is on screen at both rates, the 4:3 picture with even pixels, the sound in sync,
// the quality against the recorder's images, and the faults.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include "host/capture/PictureScaler.h"
#include "host/capture/VideoMemory.h"
#include "host/capture/VideoWriter.h"
#include "host/kit/PictureFit.h"
#include "tests/Support.h"

namespace {

using namespace testing_support;

// A frame's pixels, plane after plane, without the padding of its rows.
std::vector<uint8_t> Planes(const AVFrame* f) {
  const AVPixelFormat format = AVPixelFormat(f->format);
  std::vector<uint8_t> out(size_t(av_image_get_buffer_size(format, f->width, f->height, 1)));
  av_image_copy_to_buffer(out.data(), int(out.size()), f->data, f->linesize, format, f->width, f->height, 1);
  return out;
}

// What a file holds, decoded.
struct Decoded {
  std::string videoCodec, audioCodec, pixelFormat;
  int width = 0, height = 0;
  AVRational sar{0, 1};
  int chromaLocation = AVCHROMA_LOC_UNSPECIFIED;
  std::vector<double> pts;                     // of every video frame, seconds
  std::map<size_t, std::vector<uint8_t>> rgb;  // RGB24 of the frames asked for
  std::map<size_t, std::vector<uint8_t>> raw;  // and as decoded, plane after plane
  std::vector<double> luma;                    // mean Y of every frame
  std::vector<int16_t> samples;                // interleaved stereo
  double audioStart = 0;
  int64_t audioDeclared = 0;  // the sound's length as the container declares it, in samples
};

struct InputFree {
  void operator()(AVFormatContext* c) const { avformat_close_input(&c); }
};
struct CodecFree {
  void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};

Decoded Decode(const std::string& path, const std::set<size_t>& keep = {}) {
  Decoded d;
  AVFormatContext* raw = nullptr;
  if (avformat_open_input(&raw, path.c_str(), nullptr, nullptr) < 0) {
    ADD_FAILURE() << "cannot open " << path;
    return d;
  }
  std::unique_ptr<AVFormatContext, InputFree> in(raw);
  avformat_find_stream_info(in.get(), nullptr);
  std::map<int, std::unique_ptr<AVCodecContext, CodecFree>> decoders;
  for (unsigned i = 0; i < in->nb_streams; ++i) {
    const AVCodecParameters* par = in->streams[i]->codecpar;
    const AVCodec* codec = avcodec_find_decoder(par->codec_id);
    if (!codec) continue;
    std::unique_ptr<AVCodecContext, CodecFree> c(avcodec_alloc_context3(codec));
    avcodec_parameters_to_context(c.get(), par);
    if (avcodec_open2(c.get(), codec, nullptr) < 0) continue;
    if (par->codec_type == AVMEDIA_TYPE_VIDEO) {
      d.videoCodec = codec->name;
      d.width = par->width;
      d.height = par->height;
      d.sar = par->sample_aspect_ratio;
      d.pixelFormat = av_get_pix_fmt_name(AVPixelFormat(par->format));
      d.chromaLocation = par->chroma_location;
    } else if (par->codec_type == AVMEDIA_TYPE_AUDIO) {
      d.audioCodec = codec->name;
      const AVStream* s = in->streams[i];
      d.audioStart = s->start_time == AV_NOPTS_VALUE ? 0 : double(s->start_time) * av_q2d(s->time_base);
      if (s->duration != AV_NOPTS_VALUE)
        d.audioDeclared = av_rescale_q(s->duration, s->time_base, {1, 44100});
    }
    decoders[int(i)] = std::move(c);
  }
  AVPacket* packet = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  auto take = [&](AVCodecContext* c, const AVStream* s) {
    while (avcodec_receive_frame(c, frame) >= 0) {
      if (c->codec_type == AVMEDIA_TYPE_VIDEO) {
        const size_t index = d.pts.size();
        d.pts.push_back(double(frame->best_effort_timestamp) * av_q2d(s->time_base));
        if (frame->format == AV_PIX_FMT_YUV420P) {
          double sum = 0;
          for (int y = 0; y < frame->height; ++y)
            for (int x = 0; x < frame->width; ++x) sum += frame->data[0][y * frame->linesize[0] + x];
          d.luma.push_back(sum / (double(frame->width) * frame->height));
        }
        if (keep.count(index)) {
          d.raw[index] = Planes(frame);
          SwsContext* sws = sws_getContext(
              frame->width, frame->height, AVPixelFormat(frame->format), frame->width, frame->height,
              AV_PIX_FMT_RGB24, SWS_POINT | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT, nullptr, nullptr, nullptr);
          if (frame->format == AV_PIX_FMT_YUV420P)
            sws_setColorspaceDetails(sws, sws_getCoefficients(SWS_CS_ITU709), 0,
                                     sws_getCoefficients(SWS_CS_DEFAULT), 1, 0, 1 << 16, 1 << 16);
          std::vector<uint8_t> rgb(size_t(frame->width) * frame->height * 3);
          uint8_t* dst[1] = {rgb.data()};
          const int stride[1] = {frame->width * 3};
          sws_scale(sws, frame->data, frame->linesize, 0, frame->height, dst, stride);
          sws_freeContext(sws);
          d.rgb[index] = std::move(rgb);
        }
      } else {
        SwrContext* swr = nullptr;
        AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
        swr_alloc_set_opts2(&swr, &stereo, AV_SAMPLE_FMT_S16, frame->sample_rate, &frame->ch_layout,
                            AVSampleFormat(frame->format), frame->sample_rate, 0, nullptr);
        swr_init(swr);
        std::vector<int16_t> out(size_t(frame->nb_samples) * 2);
        uint8_t* dst[1] = {reinterpret_cast<uint8_t*>(out.data())};
        const int n = swr_convert(swr, dst, frame->nb_samples,
                                  const_cast<const uint8_t**>(frame->extended_data), frame->nb_samples);
        swr_free(&swr);
        d.samples.insert(d.samples.end(), out.begin(), out.begin() + 2 * std::max(n, 0));
      }
    }
  };
  while (av_read_frame(in.get(), packet) >= 0) {
    auto it = decoders.find(packet->stream_index);
    if (it != decoders.end() && avcodec_send_packet(it->second.get(), packet) >= 0)
      take(it->second.get(), in->streams[packet->stream_index]);
    av_packet_unref(packet);
  }
  for (auto& [index, c] : decoders) {
    avcodec_send_packet(c.get(), nullptr);
    take(c.get(), in->streams[index]);
  }
  av_frame_free(&frame);
  av_packet_free(&packet);
  return d;
}

// The names of an MP4 file's top-level boxes, in order.
std::vector<std::string> TopLevelBoxes(const std::string& path) {
  std::vector<std::string> names;
  std::ifstream in(path, std::ios::binary);
  in.seekg(0, std::ios::end);
  const uint64_t end = uint64_t(in.tellg());
  for (uint64_t at = 0; at + 8 <= end;) {
    unsigned char head[16] = {};
    in.seekg(std::streamoff(at));
    in.read(reinterpret_cast<char*>(head), 16);
    auto bigEndian = [&head](int from, int bytes) {
      uint64_t v = 0;
      for (int i = from; i < from + bytes; ++i) v = v << 8 | head[i];
      return v;
    };
    uint64_t size = bigEndian(0, 4);
    if (size == 1) size = bigEndian(8, 8);  // a 64-bit size after the name
    names.emplace_back(reinterpret_cast<char*>(head) + 4, 4);
    if (size < 8) break;
    at += size;
  }
  return names;
}

// Whether the index comes before the media, so that a player can start as the file arrives.
bool IndexFirst(const std::string& path) {
  const std::vector<std::string> boxes = TopLevelBoxes(path);
  const auto moov = std::find(boxes.begin(), boxes.end(), "moov"),
             mdat = std::find(boxes.begin(), boxes.end(), "mdat");
  return moov != boxes.end() && mdat != boxes.end() && moov < mdat;
}

// The picture as the video shows it, in RGB at the video's size.
std::vector<uint8_t> Scaled(const std::vector<uint8_t>& rgb, int width, int height, int w, int h) {
  host::PictureScaler scaler(w, h, AV_PIX_FMT_RGB24);
  host::FramePtr frame = scaler.NewFrame();
  scaler.Scale(rgb.data(), width, height, frame.get());
  std::vector<uint8_t> out(size_t(w) * h * 3);
  for (int y = 0; y < h; ++y)
    std::memcpy(&out[size_t(y) * w * 3], frame->data[0] + y * frame->linesize[0], size_t(w) * 3);
  return out;
}

double Psnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  double sum = 0;
  for (size_t i = 0; i < a.size(); ++i) sum += double(int(a[i]) - int(b[i])) * (int(a[i]) - int(b[i]));
  const double mse = sum / double(a.size());
  return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

// --- the picture ------------------------------------------------------------------------

TEST(VideoPicture, EveryModeFillsThe4To3AreaCentredWithPixelsOfEqualWidth) {
  const struct {
    int width, height;
  } modes[] = {{320, 200}, {720, 400}, {256, 256}},
    frames[] = {{1440, 1080}, {1920, 1080}, {640, 480}, {1280, 1024}, {960, 720}};
  for (const auto& f : frames) {
    for (const auto& m : modes) {
      // Alternate white and black columns: every white one must carry the same light.
      std::vector<uint8_t> rgb(size_t(m.width) * m.height * 3);
      for (int y = 0; y < m.height; ++y)
        for (int x = 0; x < m.width; ++x)
          for (int c = 0; c < 3; ++c) rgb[(size_t(y) * m.width + x) * 3 + c] = x % 2 ? 0 : 255;
      const std::vector<uint8_t> out = Scaled(rgb, m.width, m.height, f.width, f.height);
      int left = f.width, right = -1, top = f.height, bottom = -1;
      for (int y = 0; y < f.height; ++y)
        for (int x = 0; x < f.width; ++x)
          if (out[(size_t(y) * f.width + x) * 3]) {
            left = std::min(left, x), right = std::max(right, x);
            top = std::min(top, y), bottom = std::max(bottom, y);
          }
      const std::string what = std::to_string(m.width) + "x" + std::to_string(m.height) + " in " +
                               std::to_string(f.width) + "x" + std::to_string(f.height);
      // The last column is black, so the picture reaches one source column beyond.
      const double w = (right + 1 - left) * double(m.width) / (m.width - 1), h = bottom + 1 - top;
      EXPECT_NEAR(w / h, 4.0 / 3.0, 0.01) << what;
      EXPECT_NEAR(h, std::min(f.height, f.width * 3 / 4), 2) << what;
      EXPECT_NEAR(left, f.width - left - w, 3) << what << ": centred";
      EXPECT_NEAR(top, f.height - bottom - 1, 2) << what << ": centred";
      // Light per white source column, along the middle row, and how many pixels of each
      // edge are neither black nor white.
      const int row = (top + bottom) / 2;
      const double pitch = w / m.width;
      std::vector<double> light(size_t(m.width / 2), 0);
      int soft = 0;
      for (int x = left; x < left + int(w); ++x) {
        const int v = out[(size_t(row) * f.width + x) * 3];
        const int column = std::clamp(int((x - left + 0.5 * pitch) / (2 * pitch)), 0, m.width / 2 - 1);
        light[size_t(column)] += v;
        if (v > 25 && v < 230) ++soft;
      }
      // Where a source pixel gets two or more pixels of the frame; below that a single
      // column cannot keep its width on the frame's grid.
      if (pitch >= 2) {
        const auto [lo, hi] = std::minmax_element(light.begin() + 1, light.end() - 1);
        EXPECT_LT((*hi - *lo) / (255 * pitch), 0.05) << what << ": uneven pixel widths";
        EXPECT_LE(soft, m.width) << what << ": at most one blended pixel per edge";
      }
    }
  }
}

// The colour planes lie where the stream says (on the even columns, H.264's default): a
// decoder that reads them from there gets the scaled picture back closer than one that
// reads them from between the columns, on a picture of hard-edged saturated colours.
TEST(VideoPicture, TheColourPlanesLieWhereTheStreamSaysTheyDo) {
  const int width = 320, height = 200, w = 1440, h = 1080;
  std::vector<uint8_t> rgb(size_t(width) * height * 3);
  uint32_t seed = 1;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      seed = seed * 1103515245 + 12345;
      for (int c = 0; c < 3; ++c) rgb[(size_t(y) * width + x) * 3 + c] = (seed >> (16 + c)) & 1 ? 255 : 0;
    }
  const std::vector<uint8_t> want = Scaled(rgb, width, height, w, h);
  host::PictureScaler scaler(w, h, AV_PIX_FMT_YUV420P);
  host::FramePtr frame = scaler.NewFrame();
  scaler.Scale(rgb.data(), width, height, frame.get());
  auto decoded = [&](int columnPos) {
    SwsContext* sws = sws_alloc_context();
    av_opt_set_int(sws, "srcw", w, 0);
    av_opt_set_int(sws, "srch", h, 0);
    av_opt_set_int(sws, "src_format", AV_PIX_FMT_YUV420P, 0);
    av_opt_set_int(sws, "dstw", w, 0);
    av_opt_set_int(sws, "dsth", h, 0);
    av_opt_set_int(sws, "dst_format", AV_PIX_FMT_RGB24, 0);
    av_opt_set_int(sws, "sws_flags", SWS_BILINEAR | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT, 0);
    av_opt_set_int(sws, "src_h_chr_pos", columnPos, 0);  // in 1/256 of a pixel
    EXPECT_GE(sws_init_context(sws, nullptr, nullptr), 0);
    sws_setColorspaceDetails(sws, sws_getCoefficients(SWS_CS_ITU709), 0, sws_getCoefficients(SWS_CS_DEFAULT),
                             1, 0, 1 << 16, 1 << 16);
    std::vector<uint8_t> out(size_t(w) * h * 3);
    uint8_t* dst[1] = {out.data()};
    const int stride[1] = {w * 3};
    sws_scale(sws, frame->data, frame->linesize, 0, h, dst, stride);
    sws_freeContext(sws);
    return Psnr(out, want);
  };
  const double even = decoded(0), between = decoded(128);
  EXPECT_GT(even, between + 0.3) << "read from the even columns " << even << " dB, from between " << between;
}

// --- timing and sound, on made-up scan-outs ----------------------------------------------

struct Synthetic {
  std::vector<pc::Time> times;  // of the scan-outs
  std::vector<int16_t> sound;   // the whole run
};

// Scan-outs of flat grey levels 20, 30, 40...: first at the 70 Hz rate in 320 x 200, then
// at the 57 Hz rate in 256 x 256; a click in the sound at the time of scan-out 12.
Synthetic WriteSynthetic(const std::string& path, int rate) {
  Synthetic s;
  host::VideoWriter writer(path, rate, 64, 48, host::VideoCoding::H264);
  writer.OpenAudioOutput();
  pc::Time t = 3'000'000'000;  // the first retrace comes after 3 ms
  size_t written = 0;
  for (int i = 0; i < 24; ++i) {
    s.times.push_back(t);
    const size_t upTo = size_t(__int128(t) * 44100 / pc::kPicosPerSecond);
    while (written < upTo) {
      const int16_t v = i == 12 && written + 40 > upTo ? 20000 : 0;
      s.sound.push_back(v);
      s.sound.push_back(int16_t(-v));
      writer.Audio(&s.sound[s.sound.size() - 2], 1);
      ++written;
    }
    pc::ScanOut f;
    f.frame = uint32_t(i);
    f.time = t;
    const bool graphics256 = i >= 14;
    f.width = graphics256 ? 256 : 320;
    f.height = graphics256 ? 256 : 200;
    f.mode = graphics256 ? "256x256" : "13h";
    f.rgb.assign(size_t(f.width) * f.height * 3, uint8_t(20 + 10 * i));
    writer.Frame(f);
    t += graphics256 ? 17'452'000'000 : 14'268'000'000;
  }
  writer.Finish();
  return s;
}

// Which made-up scan-out a decoded frame shows, from its brightness.
int Shown(double luma) {
  // Limited range: Y = 16 + v * 219 / 255.
  const double v = (luma - 16) * 255 / 219;
  return int(std::lround((v - 20) / 10));
}

TEST(VideoWriter, EveryScanOutIsOnScreenForItsOwnTimeAtBothRates) {
  for (const char* ext : {".mp4", ".mkv"}) {
    const std::string dir = TempDir(std::string("video-timing") + ext);
    // 60 frames per second: frame k shows the last scan-out at or before k / 60 s.
    {
      const Synthetic s = WriteSynthetic(dir + "/cfr" + ext, 60);
      const Decoded d = Decode(dir + "/cfr" + ext);
      const pc::Time end = s.times.back() + 17'452'000'000;
      const size_t count = size_t((end * 60 + pc::kPicosPerSecond - 1) / pc::kPicosPerSecond);
      ASSERT_EQ(d.luma.size(), count) << ext;
      for (size_t k = 0; k < count; ++k) {
        const pc::Time at = pc::Time(k) * pc::kPicosPerSecond / 60;
        int want = 0;
        while (want + 1 < int(s.times.size()) && s.times[size_t(want) + 1] <= at) ++want;
        EXPECT_EQ(Shown(d.luma[k]), want) << ext << " frame " << k;
        EXPECT_NEAR(d.pts[k], double(k) / 60, 0.001) << ext << " frame " << k;
      }
    }
    // Native: one frame per scan-out at its own time, the first from the start.
    {
      const Synthetic s = WriteSynthetic(dir + "/native" + ext, host::kNativeRate);
      const Decoded d = Decode(dir + "/native" + ext);
      ASSERT_EQ(d.luma.size(), s.times.size()) << ext;
      for (size_t i = 0; i < s.times.size(); ++i) {
        EXPECT_EQ(Shown(d.luma[i]), int(i)) << ext;
        const double want = i == 0 ? 0 : double(s.times[i]) / double(pc::kPicosPerSecond);
        EXPECT_NEAR(d.pts[i], want, ext == std::string(".mkv") ? 0.0005 : 0.000001) << ext << " frame " << i;
      }
      // The sound: sample n at n / 44,100 s, the click with scan-out 12.
      EXPECT_NEAR(d.audioStart, 0, 1e-9) << ext;
      if (ext == std::string(".mkv")) {
        EXPECT_EQ(d.samples, s.sound) << "FLAC gives back every sample where it was";
      } else {
        ASSERT_GE(d.samples.size(), s.sound.size()) << ext;
        EXPECT_LE(d.samples.size(), s.sound.size() + 2 * 1024) << ext;
        size_t onset = 0;
        while (onset < d.samples.size() / 2 && std::abs(d.samples[2 * onset]) < 10000) ++onset;
        const double clickAt = double(s.times[12]) / double(pc::kPicosPerSecond) - 40.0 / 44100;
        EXPECT_NEAR(double(onset) / 44100, clickAt, 0.001) << "AAC's click where it was";
      }
    }
  }
}

// --- whole runs -------------------------------------------------------------------------

const std::string kHeadless = "--sound none --time 12:00:00.00 ";
// Esc through the first three scenes and all after the spotlight: every mode, in 25 s.
const std::string kShortRun =
    "--keys 3000:01,3100:81,4000:01,4100:81,5000:01,5100:81,19000:01,19100:81,"
    "20000:01,20100:81,21000:01,21100:81,22000:01,22100:81,23000:01,23100:81 ";

TEST(VideoRun, TheRunAsVideoInBothContainersWithItsOwnSound) {
  const std::string dir = TempDir("video-run");
  const std::string keys = kShortRun + "--time 12:00:00.00 ";
  // Nobody answers the sound menu of a video: it plays through the video's own output.
  ASSERT_EQ(RunDrift(keys + "--video " + dir + "/run.mkv --video-rate native --video-size 640x480 --record " +
                     dir + "/mkv >/dev/null"),
            0);
  ASSERT_EQ(RunDrift(keys + "--sound none --video " + dir + "/run.mp4 --video-size 320x240 --record " + dir +
                     "/mp4 >/dev/null"),
            0);

  const auto frames = ReadTsv(dir + "/mp4/frames.tsv");
  const auto events = ReadTsv(dir + "/mp4/events.tsv");
  ASSERT_GT(frames.size(), 1000u);
  const double runSeconds = std::stod(events.back()[0]) / 1e6;
  const Decoded mp4 = Decode(dir + "/run.mp4");
  EXPECT_EQ(mp4.videoCodec, "h264");
  EXPECT_EQ(mp4.audioCodec, "aac");
  EXPECT_EQ(mp4.pixelFormat, "yuv420p");
  EXPECT_EQ(mp4.width, 320);
  EXPECT_EQ(mp4.height, 240);
  EXPECT_EQ(mp4.sar.num, mp4.sar.den) << "square pixels: a 4:3 display";
  EXPECT_EQ(mp4.chromaLocation, AVCHROMA_LOC_LEFT) << "the colour where the scaler puts it";
  const double last = std::stod(frames.back()[1]) / 1e6,
               interval = last - std::stod(frames[frames.size() - 2][1]) / 1e6;
  EXPECT_EQ(mp4.pts.size(), size_t(std::ceil((last + interval) * 60)));
  EXPECT_NEAR(double(mp4.samples.size()) / 2 / 44100, runSeconds, 1024.0 / 44100);
  EXPECT_EQ(*std::max_element(mp4.samples.begin(), mp4.samples.end()), 0) << "--sound none: a silent track";
  EXPECT_TRUE(IndexFirst(dir + "/run.mp4")) << "moov before mdat";
  // The edit list skips the encoder's priming and ends the sound on the run's last sample.
  EXPECT_EQ(mp4.audioDeclared, int64_t(ReadFile(dir + "/mp4/audio.wav").size() - 44) / 4);

  const auto mkvFrames = ReadTsv(dir + "/mkv/frames.tsv");
  const std::string wav = ReadFile(dir + "/mkv/audio.wav");
  const Decoded mkv = Decode(dir + "/run.mkv");
  EXPECT_EQ(mkv.videoCodec, "h264");
  EXPECT_EQ(mkv.audioCodec, "flac");
  EXPECT_EQ(mkv.width, 640);
  EXPECT_EQ(mkv.height, 480);
  ASSERT_EQ(mkv.pts.size(), mkvFrames.size() - 1) << "one frame per scan-out";
  for (size_t i = 1; i < mkv.pts.size(); ++i)
    ASSERT_NEAR(mkv.pts[i], std::stod(mkvFrames[i + 1][1]) / 1e6, 0.0005) << "frame " << i;
  ASSERT_EQ(mkv.samples.size() * 2, wav.size() - 44);
  EXPECT_GT(*std::max_element(mkv.samples.begin(), mkv.samples.end()), 1000) << "the music plays";
  EXPECT_EQ(std::memcmp(mkv.samples.data(), wav.data() + 44, wav.size() - 44), 0)
      << "the recorder's sound, sample for sample";
}

// PSNR of decoded frames against the recorder's images, scaled the same way.
TEST(VideoRun, EachModeKeepsItsPixelsReadable) {
  const std::string dir = TempDir("video-psnr");
  const struct {
    size_t frame;
    const char* mode;
  } picks[] = {{100, "text"}, {200, "13h"}, {330, "13h"}, {1200, "256x256"}, {1300, "13h"}};
  std::string png;
  std::set<size_t> keep;
  for (const auto& p : picks) {
    png += (png.empty() ? "" : ",") + std::to_string(p.frame);
    keep.insert(p.frame);
  }
  ASSERT_EQ(RunDrift(kHeadless + kShortRun + "--video " + dir + "/run.mkv --video-rate native --record " +
                     dir + " --png " + png),
            0);
  const auto frames = ReadTsv(dir + "/frames.tsv");
  const Decoded d = Decode(dir + "/run.mkv", keep);
  for (const auto& p : picks) {
    ASSERT_EQ(frames[p.frame + 1][2], p.mode) << p.frame;
    char name[32];
    std::snprintf(name, sizeof name, "/frame-%06zu.png", p.frame);
    const Decoded image = Decode(dir + name, {0});
    ASSERT_EQ(image.rgb.count(0), 1u);
    ASSERT_EQ(d.rgb.count(p.frame), 1u);
    const double psnr =
        Psnr(d.rgb.at(p.frame), Scaled(image.rgb.at(0), image.width, image.height, 1440, 1080));
    std::printf("PSNR %s frame %zu: %.1f dB\n", p.mode, p.frame, psnr);
    EXPECT_GE(psnr, 38.0) << p.mode << " frame " << p.frame;
  }
}

TEST(VideoRun, BadVideoOptionsAndUnwritableFilesStopBeforeTheRun) {
  const std::string dir = TempDir("video-bad");
  std::filesystem::create_symlink("/dev/full", dir + "/full.mkv");
  std::filesystem::create_symlink("/dev/null", dir + "/null.mp4");
  const struct {
    std::string args;
    int code;
    const char* says;
  } cases[] = {
      {"--video " + dir + "/out.avi", 64, "'.avi'"},
      {"--video " + dir + "/out", 64, "no extension"},
      {"--video " + dir + "/out.mp4 --video-size 321x240", 64, "--video-size"},
      {"--video " + dir + "/out.mp4 --video-size 640", 64, "--video-size"},
      {"--video " + dir + "/out.mp4 --video-rate 0", 64, "--video-rate"},
      {"--video " + dir + "/out.mp4 --video-rate fast", 64, "--video-rate"},
      {"--headless --video-rate native", 64, "--video"},
      {"--video " + dir + "/out.mp4 --video-lossless", 64, "--video-lossless writes .mkv only"},
      {"--headless --video-lossless", 64, "--video-lossless needs --video"},
      {"--video " + dir + "/missing/out.mp4", 73, "missing/out.mp4"},
      {"--video " + dir + "/full.mkv", 73, "No space left on device"},
      {"--video " + dir + "/null.mp4", 73, "null.mp4: an .mp4 video is written to a file it can seek in"},
      {"--video " + dir + "/out.mp4 --save-replay " + dir + "/missing/r.txt", 73, "missing/r.txt"},
  };
  for (const auto& c : cases) {
    std::string err;
    EXPECT_EQ(RunDrift(kHeadless + c.args + " --record " + dir + "/rec 2>&1 >/dev/null", &err), c.code)
        << c.args;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_NE(err.find(c.says), std::string::npos) << err;
    EXPECT_FALSE(std::filesystem::exists(dir + "/out.mp4")) << c.args;
    if (c.code == 64) { EXPECT_FALSE(std::filesystem::exists(dir + "/rec")) << c.args; }
  }
}

TEST(VideoWriter, AnEncoderTheLibrariesLackIsNamedWithItsExitCode) {
  EXPECT_NE(host::FindEncoder("libx264", "H.264 video"), nullptr);
  try {
    host::FindEncoder("no-such-encoder", "H.264 video");
    ADD_FAILURE() << "found an encoder that does not exist";
  } catch (const host::VideoError& e) {
    EXPECT_EQ(e.code, host::kExitConfig);
    EXPECT_NE(std::string(e.what()).find("'no-such-encoder' (H.264 video)"), std::string::npos) << e.what();
  }
}

// The encoder's threads follow the processors only up to a bound, so that its memory does
// not: under 1 GB at 1440 x 1080 however many processors, and there at most a quarter more
// on many processors than on two.
TEST(VideoMemory, TheMemoryStopsGrowingWithTheProcessors) {
  constexpr int64_t kMiB = 1024 * 1024;
  struct Case {
    int width, height;
    bool lossless;
    int64_t mostBytes;
    bool quarter;      // many processors take at most a quarter more than two
    bool crt = false;  // scaled through the CRT look
  };
  const Case cases[] = {
      {1440, 1080, false, 1024 * kMiB, true},        {1440, 1080, true, 1024 * kMiB, false},
      {3840, 2160, false, 1536 * kMiB, false},       {3840, 2160, true, 3072 * kMiB, false},
      {7680, 4320, false, 5120 * kMiB, false},       {160, 120, false, 128 * kMiB, true},
      {1440, 1080, false, 1024 * kMiB, false, true},
  };
  for (const Case& c : cases) {
    const auto two = host::PlanVideoThreads(c.width, c.height, c.lossless, 2, c.crt);
    const int64_t twoBytes = host::EstimateVideoMemory(c.width, c.height, c.lossless, two).residentBytes;
    for (const int processors : {1, 2, 3, 8, 15, 64, 1024}) {
      const auto t = host::PlanVideoThreads(c.width, c.height, c.lossless, processors, c.crt);
      const auto m = host::EstimateVideoMemory(c.width, c.height, c.lossless, t);
      const std::string what = std::to_string(c.width) + "x" + std::to_string(c.height) +
                               (c.lossless ? " lossless" : "") + (c.crt ? " crt" : "") + " on " +
                               std::to_string(processors);
      EXPECT_GE(t.encoder, 1) << what;
      EXPECT_GE(t.converters, 1) << what;
      EXPECT_GT(t.leadPictures, t.converters) << what << ": a scaled picture waits while the others scale";
      EXPECT_LT(m.residentBytes, c.mostBytes) << what;
      if (c.quarter) { EXPECT_LE(m.residentBytes, twoBytes * 5 / 4) << what; }
      EXPECT_GT(m.addressBytes, m.residentBytes) << what;
    }
  }
  const auto one = host::PlanVideoThreads(1440, 1080, false, 1);
  const auto many = host::PlanVideoThreads(1440, 1080, false, 15);
  EXPECT_GT(many.encoder, one.encoder) << "more processors still encode faster, up to the bound";
  EXPECT_LT(host::PlanVideoThreads(7680, 4320, false, 64).encoder, many.encoder)
      << "a large frame takes fewer";
}

TEST(VideoMemory, TheRoomIsReadFromTheKernelsKilobyteFields) {
  const std::string meminfo = "MemTotal:       24000000 kB\nMemFree:  100 kB\nMemAvailable:   20000000 kB\n";
  EXPECT_EQ(host::KilobyteField(meminfo, "MemAvailable"), int64_t(20000000) * 1024);
  EXPECT_EQ(host::KilobyteField(meminfo, "MemFree"), int64_t(100) * 1024);
  EXPECT_EQ(host::KilobyteField(meminfo, "Mem"), std::nullopt) << "a whole name only";
  EXPECT_EQ(host::KilobyteField(meminfo, "SwapFree"), std::nullopt);
  EXPECT_EQ(host::KilobyteField("VmSize:\tgarbage\n", "VmSize"), std::nullopt);
  const host::MemoryRoom here = host::AvailableMemory();
  ASSERT_TRUE(here.residentBytes.has_value()) << "every Linux since 3.14 says MemAvailable";
  EXPECT_GT(*here.residentBytes, 0);
}

TEST(VideoMemory, ASizeTheMachineCannotHoldIsRefusedInOneLineThatSaysWhy) {
  const auto t = host::PlanVideoThreads(7680, 4320, false, 8);
  const auto need = host::EstimateVideoMemory(7680, 4320, false, t);
  struct Case {
    host::MemoryRoom room;
    std::string says;  // empty: it fits
  };
  const Case cases[] = {
      {{need.residentBytes * 2, "available", need.addressBytes * 2}, ""},
      {{std::nullopt, "", std::nullopt}, ""},
      {{need.residentBytes / 2, "available", std::nullopt}, "are available"},
      {{need.residentBytes / 2, "the control group's limit", std::nullopt},
       "left under the control group's limit"},
      {{need.residentBytes * 2, "available", need.addressBytes / 2}, "(ulimit -v)"},
  };
  for (const Case& c : cases) {
    const std::string refusal = host::MemoryShortfall(7680, 4320, t, need, c.room);
    if (c.says.empty()) {
      EXPECT_EQ(refusal, "");
      continue;
    }
    EXPECT_NE(refusal.find("a 7680x4320 video"), std::string::npos) << refusal;
    EXPECT_NE(refusal.find(c.says), std::string::npos) << refusal;
    EXPECT_NE(refusal.find("--video-size"), std::string::npos) << refusal;
    EXPECT_EQ(refusal.find('\n'), std::string::npos) << refusal;
  }
}

// Short of memory (here the address space), the run is refused before it starts: one line,
// a code of its own, no file made and none replaced.
TEST(VideoRun, AVideoWithoutTheMemoryForItIsRefusedWithItsOwnCode) {
#ifdef __SANITIZE_ADDRESS__
  GTEST_SKIP() << "the address sanitizer cannot start under an address-space limit";
#endif
  const std::string dir = TempDir("video-memory");
  std::ofstream(dir + "/r.txt") << "keep";
  for (const char* size : {"7680x4320", "1440x1080"}) {
    std::string err;
    EXPECT_EQ(RunCommand("ulimit -v 700000 && cd '" + std::string(DRIFT_BUILD_DIR) + "' && '" + DRIFT_BINARY +
                             "' " + kHeadless + "--video " + dir + "/out.mp4 --video-size " + size +
                             " --save-replay " + dir + "/r.txt 2>&1 >/dev/null",
                         &err),
              host::kExitOsError)
        << size << ": " << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_NE(err.find(size), std::string::npos) << err;
    EXPECT_EQ(ReadFile(dir + "/r.txt"), "keep") << size << ": the replay it would replace is untouched";
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 1) << size << ": nothing is made";
  }
}

// The encoder that cannot have its memory says so in the libraries' words, with a code of
// its own: it is there, so it is not "no encoder".
TEST(VideoWriter, AnEncoderThatCannotHaveItsMemorySaysWhatFailed) {
#ifdef __SANITIZE_ADDRESS__
  GTEST_SKIP() << "the address sanitizer cannot run under an address-space limit";
#endif
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(fds[0]);
    av_log_set_level(AV_LOG_ERROR);  // as the writer has it
    const AVCodec* codec = host::FindEncoder("libx264", "H.264 video");
    AVCodecContext* c = avcodec_alloc_context3(codec);
    c->width = 7680;
    c->height = 4320;
    c->pix_fmt = AV_PIX_FMT_YUV420P;
    c->time_base = {1, 60};
    c->thread_count = 16;
    const int64_t mapped = host::KilobyteField(ReadFile("/proc/self/status"), "VmSize").value_or(0);
    const rlimit limit{rlim_t(mapped + 64 * 1024 * 1024), rlim_t(mapped + 64 * 1024 * 1024)};
    setrlimit(RLIMIT_AS, &limit);
    std::string said = "opened";
    int code = 0;
    try {
      host::OpenEncoder(c, codec, nullptr);
    } catch (const host::VideoError& e) {
      said = e.what();
      code = e.code;
    }
    if (write(fds[1], said.data(), said.size()) < 0) _exit(2);
    _exit(code);
  }
  close(fds[1]);
  std::string said;
  char buffer[512];
  for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;) said.append(buffer, size_t(n));
  close(fds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), host::kExitOsError) << said;
  EXPECT_EQ(said.rfind("cannot open the encoder 'libx264' (", 0), 0u) << said;
  EXPECT_EQ(said.find('\n'), std::string::npos) << said;
}

// Ended by Ctrl+C or by a run-time error of the demo, the video is complete and plays.
// The program looks for its video module beside itself and nowhere else: a copy of it away
// from the build finds none, and names where it looked, until the variable meant for tests
// names the build's folder.
TEST(VideoRun, ACopyOfTheProgramFindsTheModuleOnlyWhereTheTestVariableSays) {
  const std::string lone = LoneProgram("video-lone");
  const std::string dir = lone.substr(0, lone.rfind('/'));
  const std::string video = kHeadless + "--keys 500:01,600:81 --video-size 160x120 --video " + dir;
  std::string err;
  EXPECT_EQ(RunDrift("--video-rate 30 " + video + "/none.mkv 2>&1 >/dev/null", &err, DRIFT_BUILD_DIR, lone),
            78);
  const std::string none = "drift-video.so is in none of ";
  ASSERT_NE(err.find(none + dir + " "), std::string::npos) << err;
  std::stringstream places(err.substr(err.find(none) + none.size()));
  std::vector<std::string> looked;
  for (std::string place; places >> place;) looked.push_back(place);
  EXPECT_EQ(looked.size(), 2u) << "beside itself and its install's module folder: " << err;
  for (const std::string& place : looked) EXPECT_NE(place, DRIFT_BUILD_DIR) << err;
  EXPECT_FALSE(std::filesystem::exists(dir + "/none.mkv"));
  EXPECT_EQ(
      RunCommand(std::string("cd '") + DRIFT_BUILD_DIR + "' && DRIFT_VIDEO_MODULE_DIR='" + DRIFT_BUILD_DIR +
                 "' '" + lone + "' --video-rate 30 " + video + "/found.mkv >/dev/null"),
      0);
  EXPECT_GT(std::filesystem::file_size(dir + "/found.mkv"), 1000u);
}

TEST(VideoRun, AnInterruptedOrFailedRunLeavesAVideoThatPlays) {
  const std::string dir = TempDir("video-end");
  // Too small a heap: run-time error 203 once the music plays.
  ASSERT_EQ(RunDrift(kHeadless + "--heap 100 --video " + dir + "/error.mp4 --video-size 320x240 >/dev/null"),
            203);
  const Decoded error = Decode(dir + "/error.mp4");
  EXPECT_GT(error.pts.size(), 100u);
  EXPECT_FALSE(error.samples.empty());
  EXPECT_TRUE(IndexFirst(dir + "/error.mp4"));

  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const std::string out = dir + "/interrupted.mp4", replay = dir + "/interrupted.txt";
    if (::chdir(DRIFT_BUILD_DIR) != 0) _exit(127);
    if (!freopen("/dev/null", "w", stdout)) _exit(127);
    execl(DRIFT_BINARY, "drift", "--sound", "none", "--time", "12:00:00.00", "--video", out.c_str(),
          "--save-replay", replay.c_str(), "--record", (dir + "/rec").c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  // Wait until a few hundred frames have been recorded (the frame log reaches the disk in
  // buffer-sized pieces), however slow the machine, then Ctrl+C.
  for (int i = 0; i < 3000 && RecordedBytes(dir + "/rec", "frames.tsv") < 8192; ++i) usleep(20'000);
  kill(child, SIGINT);
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 130);
  const Decoded cut = Decode(dir + "/interrupted.mp4");
  EXPECT_GT(cut.pts.size(), 10u);
  EXPECT_FALSE(cut.samples.empty());
  EXPECT_TRUE(IndexFirst(dir + "/interrupted.mp4")) << "moov before mdat after Ctrl+C too";
  const auto events = ReadTsv(dir + "/rec/events.tsv");
  ASSERT_GE(events.size(), 2u);
  EXPECT_EQ(events.back()[2], "exit");
  EXPECT_EQ(events.back()[3], "130");
  EXPECT_NE(ReadFile(dir + "/interrupted.txt").find("time 12:00:00.00"), std::string::npos);
}

}  // namespace

namespace {

// On a terminal one line shows the progress, written over in place; nothing when standard
// error is not one.
TEST(VideoRun, ProgressShowsOnATerminalOnly) {
  const std::string dir = TempDir("video-progress");
  const std::string args =
      "--sound none --time 12:00:00.00 --keys 3000:01,3100:81 --video " + dir + "/p.mp4 --video-size 160x120";
  std::string quiet;
  ASSERT_EQ(RunDrift(args + " 2>&1 >/dev/null", &quiet), 0);
  EXPECT_EQ(quiet, "");
  // script(1) gives the program a terminal of its own and copies what it writes there.
  const std::string command = std::string("cd '") + DRIFT_BUILD_DIR + "' && script -qfec \"'" + DRIFT_BINARY +
                              "' " + args + " >/dev/null\" /dev/null";
  std::FILE* p = popen(command.c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string shown;
  char buffer[4096];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, p)) > 0;) shown.append(buffer, n);
  EXPECT_EQ(pclose(p), 0);
  EXPECT_NE(shown.find("\rdrift: video "), std::string::npos) << shown;
  EXPECT_NE(shown.find("100%"), std::string::npos) << shown;
  EXPECT_EQ(std::count(shown.begin(), shown.end(), '\n'), 1) << "one line, written over: " << shown;
}

}  // namespace

namespace {

// From a start moment the video begins there: its first frame at 0 is the first scan-out
// from that moment, every later one at its time after it, and its sound is the recorder's
// from the same sample (FLAC keeps it exact). Stopped at a scene, it ends where the scene
// begins, with the recording. A run that never reaches it writes no video.
TEST(VideoRun, AVideoFromAMomentStartsThereWithTheSoundOfThatInstant) {
  const std::string dir = TempDir("video-start-at");
  for (const std::string at : {"melt2", "0:46.00", "melt1 --stop-at melt2"}) {
    const std::string rec = dir + "/" + at.substr(0, at.find(' '));
    // Nobody answers the sound menu: the music plays through the video's own output.
    ASSERT_EQ(RunDrift("--time 12:00:00.00 --start-at " + at + " --video " + rec +
                       ".mkv --video-rate native --video-size 320x240 --record " + rec + " >/dev/null"),
              0)
        << at;
    const auto frames = ReadTsv(rec + "/frames.tsv");
    const auto events = ReadTsv(rec + "/events.tsv");
    ASSERT_GT(frames.size(), 100u) << at;
    const double start = at[0] == 'm' ? std::stod(events[1][0]) / 1e6 : 46.0;
    if (at[0] == 'm') { EXPECT_EQ(events[1][3], at.substr(0, 5)); }
    if (at.find("--stop-at") != std::string::npos) {
      ASSERT_GE(events.size(), 4u);
      EXPECT_EQ(events[events.size() - 2][3], "melt1 frames=50") << "the run stops where melt2 begins";
      EXPECT_EQ(events.back()[2], "exit");
    }
    const Decoded d = Decode(rec + ".mkv");
    ASSERT_EQ(d.pts.size(), frames.size() - 1) << at;
    EXPECT_EQ(d.pts[0], 0.0) << at;
    for (size_t i = 1; i < d.pts.size(); ++i)
      ASSERT_NEAR(d.pts[i], std::stod(frames[i + 1][1]) / 1e6 - start, 0.0005) << at << " frame " << i;
    const std::string wav = ReadFile(rec + "/audio.wav");
    ASSERT_EQ(d.samples.size() * 2, wav.size() - 44) << at;
    EXPECT_GT(*std::max_element(d.samples.begin(), d.samples.end()), 1000) << at << ": the music plays";
    EXPECT_EQ(std::memcmp(d.samples.data(), wav.data() + 44, wav.size() - 44), 0) << at;
  }
  std::string err;
  EXPECT_EQ(RunDrift(kHeadless + "--start-at 9:00.00 --video " + dir + "/never.mp4 2>&1", &err), 64);
  EXPECT_NE(err.find("before --start-at 9:00.00"), std::string::npos) << err;
  EXPECT_FALSE(std::filesystem::exists(dir + "/never.mp4"));
}

}  // namespace

namespace {

// The colours of bgr0 pixels, without the unused fourth byte.
std::vector<uint8_t> Colours(const std::vector<uint8_t>& bgr0) {
  std::vector<uint8_t> out;
  out.reserve(bgr0.size() / 4 * 3);
  for (size_t i = 0; i + 4 <= bgr0.size(); i += 4) out.insert(out.end(), &bgr0[i], &bgr0[i + 3]);
  return out;
}

// The scan-out as the lossless video holds it: the writer's own scaler, in its pixel format.
std::vector<uint8_t> ScaledLossless(const std::vector<uint8_t>& rgb, int width, int height, int w, int h) {
  host::PictureScaler scaler(w, h, host::LosslessPixelFormat());
  host::FramePtr frame = scaler.NewFrame();
  scaler.Scale(rgb.data(), width, height, frame.get());
  return Colours(Planes(frame.get()));
}

// Lossless, decoded: the frames that show a scan-out of every mode (and the last) are the
// writer's scaled pictures of them, byte for byte, and the sound is the recorder's, sample
// for sample; one frame per scan-out and at 60 frames per second, at two sizes, from a
// start moment, in a run and in the same run played again.
TEST(VideoRun, ALosslessVideoKeepsEveryPixelOfTheScaledPictureAndEverySample) {
  const std::string dir = TempDir("video-lossless");
  const struct {
    std::string name, run, video;
    bool native;
    int width, height;
    size_t modes;  // among the scan-outs compared
  } cases[] = {
      // Esc ends the spotlight and the credits early: 256 x 256, mode 13h, the text at the end.
      {"native", "--time 12:00:00.00 --keys 33000:01,33100:81,36000:01,36100:81 --start-at spotlight",
       "--video-rate native --video-size 320x240 --save-replay " + dir + "/run.txt", true, 320, 240, 3},
      // The melt at 60 frames per second (the text screen at the end falls between two).
      {"replay", "--replay " + dir + "/run.txt --start-at melt3", "--video-size 640x480", false, 640, 480, 1},
  };
  for (const auto& c : cases) {
    const std::string rec = dir + "/" + c.name;
    // The run recorded first (with a small video, so that the sound kit plays through it as
    // it will), to choose the scan-outs to compare.
    ASSERT_EQ(RunDrift(c.run + " --video " + rec + "-plan.mp4 --video-size 160x120 --record " + rec +
                       "-plan >/dev/null"),
              0);
    const auto frames = ReadTsv(rec + "-plan/frames.tsv");
    const auto events = ReadTsv(rec + "-plan/events.tsv");
    ASSERT_GT(frames.size(), 100u) << c.name;
    const double start = std::stod(events[1][0]) / 1e6;  // the scene where the video begins
    // The decoded frame that shows the scan-out of a row of frames.tsv: its own at one per
    // scan-out; at 60 frames per second the first at or after its time, if that comes before
    // the next scan-out (the last stands for as long as the one before); -1 when none does.
    auto shownBy = [&](size_t row) {
      if (c.native) return int64_t(row) - 1;
      const double at = std::stod(frames[row][1]) / 1e6 - start;
      const double next = row + 1 < frames.size() ? std::stod(frames[row + 1][1]) / 1e6 - start
                                                  : 2 * at - (std::stod(frames[row - 1][1]) / 1e6 - start);
      const int64_t k = int64_t(std::ceil(at * 60 - 1e-9));
      return double(k) / 60 < next ? k : -1;
    };
    // The picks: a scan-out of each mode, two on the way and the last, each on screen.
    std::set<size_t> rows = {frames.size() / 4, frames.size() / 2, frames.size() - 1};
    for (size_t row = 1; row < frames.size(); ++row)
      if (row == 1 || frames[row][2] != frames[row - 1][2]) rows.insert(row);
    std::map<size_t, uint32_t> shows;  // decoded frame: scan-out
    for (size_t row : rows) {
      while (row + 1 < frames.size() && shownBy(row) < 0) ++row;
      if (shownBy(row) >= 0) shows[size_t(shownBy(row))] = uint32_t(std::stoul(frames[row][0]));
    }
    ASSERT_GE(shows.size(), 3u) << c.name;
    std::string png;
    for (const auto& [k, p] : shows) png += (png.empty() ? "" : ",") + std::to_string(p);
    ASSERT_EQ(RunDrift(c.run + " " + c.video + " --video " + rec + ".mkv --video-lossless --record " + rec +
                       " --png " + png + " >/dev/null"),
              0)
        << c.name;
    ASSERT_EQ(ReadFile(rec + "/frames.tsv"), ReadFile(rec + "-plan/frames.tsv"))
        << c.name << ": the same run";
    std::set<size_t> keep;
    for (const auto& [k, p] : shows) keep.insert(k);
    const Decoded d = Decode(rec + ".mkv", keep);
    EXPECT_EQ(d.videoCodec, "ffv1") << c.name;
    EXPECT_EQ(d.pixelFormat, "bgr0") << c.name;
    EXPECT_EQ(d.width, c.width) << c.name;
    EXPECT_EQ(d.height, c.height) << c.name;
    if (c.native) { EXPECT_EQ(d.pts.size(), frames.size() - 1) << "one frame per scan-out"; }
    std::set<std::string> modes;
    for (const auto& [k, p] : shows) {
      char name[32];
      std::snprintf(name, sizeof name, "/frame-%06u.png", p);
      const Decoded image = Decode(rec + name, {0});
      ASSERT_EQ(image.rgb.count(0), 1u) << name;
      ASSERT_EQ(d.raw.count(k), 1u) << c.name << ": frame " << k;
      EXPECT_TRUE(Colours(d.raw.at(k)) ==
                  ScaledLossless(image.rgb.at(0), image.width, image.height, c.width, c.height))
          << c.name << ": frame " << k << " is not scan-out " << p << " as the writer scales it";
      modes.insert(std::to_string(image.width) + "x" + std::to_string(image.height));
    }
    EXPECT_EQ(modes.size(), c.modes) << c.name;
    EXPECT_EQ(d.audioCodec, "flac") << c.name;
    const std::string wav = ReadFile(rec + "/audio.wav");
    ASSERT_EQ(d.samples.size() * 2, wav.size() - 44) << c.name;
    EXPECT_GT(*std::max_element(d.samples.begin(), d.samples.end()), 1000) << c.name << ": the music plays";
    EXPECT_EQ(std::memcmp(d.samples.data(), wav.data() + 44, wav.size() - 44), 0) << c.name;
  }
}

// The CRT look, filmed losslessly: each frame is the model's picture of its scan-out, in
// the 4:3 place with nothing beside it; the run itself (its frames, events and sound) is the
// same as without the look, and --look sharp films the very frames of a video without it.
TEST(VideoRun, TheCrtLookFilmsTheModelsPictureAndChangesNothingOfTheRun) {
  const std::string dir = TempDir("video-look");
  // The spotlight in 256 x 256, then mode 13h, then the text screen at the end.
  const std::string run =
      "--time 12:00:00.00 --keys 33000:01,33100:81,36000:01,36100:81 --start-at spotlight "
      "--video-rate native --video-size 320x180 --video-lossless";
  ASSERT_EQ(RunDrift(run + " --video " + dir + "/none.mkv --record " + dir + "/none >/dev/null"), 0);
  const auto frames = ReadTsv(dir + "/none/frames.tsv");
  ASSERT_GT(frames.size(), 100u);
  std::map<size_t, uint32_t> shows;  // decoded frame: scan-out, the first of each mode and the last
  std::set<std::string> modes;
  for (size_t row = 2; row < frames.size(); ++row)
    if (row == 2 || frames[row][2] != frames[row - 1][2] || row + 1 == frames.size()) {
      shows[row - 1] = uint32_t(std::stoul(frames[row][0]));
      modes.insert(frames[row][2]);
    }
  ASSERT_EQ(modes.size(), 3u) << "text, 13h and 256x256";
  std::string png;
  for (const auto& [k, p] : shows) png += (png.empty() ? "" : ",") + std::to_string(p);
  for (const char* look : {"sharp", "crt"})
    ASSERT_EQ(RunDrift(run + " --look " + look + " --video " + dir + "/" + look + ".mkv --record " + dir +
                       "/" + look + " --png " + png + " >/dev/null"),
              0)
        << look;
  for (const char* file : {"frames.tsv", "events.tsv", "audio.wav"})
    for (const char* look : {"sharp", "crt"})
      EXPECT_EQ(ReadFile(dir + "/" + look + "/" + file), ReadFile(dir + "/none/" + file))
          << look << " " << file;

  std::set<size_t> keep;
  for (size_t k = 0; k + 1 < frames.size(); k += 97) keep.insert(k);
  for (const auto& [k, p] : shows) keep.insert(k);
  const Decoded none = Decode(dir + "/none.mkv", keep), sharp = Decode(dir + "/sharp.mkv", keep),
                crt = Decode(dir + "/crt.mkv", keep);
  ASSERT_EQ(sharp.pts.size(), none.pts.size());
  ASSERT_EQ(crt.pts.size(), none.pts.size());
  for (size_t k : keep) EXPECT_TRUE(sharp.raw.at(k) == none.raw.at(k)) << "frame " << k;

  const host::Placement place = host::FitPicture(320, 180, 320, 200, false);
  for (const auto& [k, p] : shows) {
    char name[32];
    std::snprintf(name, sizeof name, "/frame-%06u.png", p);
    const Decoded image = Decode(dir + "/crt" + name, {0});
    ASSERT_EQ(image.rgb.count(0), 1u) << name;
    // The beam lines of the modes: text mode's rows once each, the graphics modes' twice.
    const int lines = image.width == 720 ? 400 : 2 * image.height;
    host::PictureScaler scaler(320, 180, host::LosslessPixelFormat(), host::Look::Crt);
    host::FramePtr frame = scaler.NewFrame();
    scaler.Scale(image.rgb.at(0).data(), image.width, image.height, frame.get(), lines);
    const std::vector<uint8_t> decoded = Colours(crt.raw.at(k));
    EXPECT_TRUE(decoded == Colours(Planes(frame.get())))
        << "frame " << k << " is not the model's scan-out " << p;
    const auto& source = image.rgb.at(0);
    if (std::any_of(source.begin(), source.end(), [](uint8_t v) { return v != 0; })) {
      EXPECT_FALSE(decoded == Colours(none.raw.at(k))) << "frame " << k << " is the sharp picture";
    }
    size_t lit = 0;
    for (int y = 0; y < 180; ++y)
      for (int x = 0; x < 320; ++x)
        if (x < place.x || x >= place.x + place.width)
          for (int c = 0; c < 3; ++c) lit += decoded[(size_t(y) * 320 + x) * 3 + size_t(c)] != 0;
    EXPECT_EQ(lit, 0u) << "frame " << k << ": light beside the 4:3 picture";
  }
}

// On a 1080p frame the lossless video's picture is the CPU model's drawn at 1440 x 1080 in the
// middle, within 2 of 255, in mode 13h and the closing text screen and behind either mask:
// what the window and the page show there too.
TEST(VideoRun, TheCrtLookOnA1080pFrameIsTheModelsPicture) {
  const std::string dir = TempDir("video-look-1080");
  const std::string run = "--time 12:00:00.00 --sound none --start-at melt3";
  ASSERT_EQ(RunDrift(run + " --headless --record " + dir + "/run >/dev/null"), 0);
  const auto frames = ReadTsv(dir + "/run/frames.tsv");
  ASSERT_GT(frames.size(), 100u);
  std::map<size_t, uint32_t> shows;  // decoded frame: scan-out, the first of each mode
  for (size_t row = 2; row < frames.size(); ++row)
    if (row == 2 || frames[row][2] != frames[row - 1][2])
      shows[row - 1] = uint32_t(std::stoul(frames[row][0]));
  ASSERT_EQ(shows.size(), 2u) << "13h and text";
  std::string png;
  std::set<size_t> keep;
  for (const auto& [k, p] : shows) png += (png.empty() ? "" : ",") + std::to_string(p), keep.insert(k);
  for (const char* look : {"crt", "crt-grille"}) {
    SCOPED_TRACE(look);
    const std::string out = dir + "/" + look;
    ASSERT_EQ(RunDrift(run + " --video-rate native --video-size 1920x1080 --video-lossless --look " + look +
                       " --video " + out + ".mkv --record " + out + " --png " + png + " >/dev/null"),
              0);
    const Decoded video = Decode(out + ".mkv", keep);
    for (const auto& [k, p] : shows) {
      char name[32];
      std::snprintf(name, sizeof name, "/frame-%06u.png", p);
      const Decoded image = Decode(out + name, {0});
      ASSERT_EQ(image.rgb.count(0), 1u) << name;
      const int lines = image.width == 720 ? 400 : 2 * image.height;
      constexpr int kW = 1440, kH = 1080, kLeft = (1920 - kW) / 2;
      std::vector<uint8_t> model(size_t(kW) * kH * 3);
      host::CrtLook(std::string(look) == "crt-grille" ? host::CrtMask::Grille : host::CrtMask::Shadow)
          .Draw(image.rgb.at(0).data(), image.width, image.height, lines, model.data(), kW, kH, kW * 3, 3);
      const std::vector<uint8_t> bgr = Colours(video.raw.at(k));
      ASSERT_EQ(bgr.size(), size_t(1920) * 1080 * 3);
      int worst = 0;
      for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x)
          for (int c = 0; c < 3; ++c)
            worst = std::max(worst, std::abs(int(model[(size_t(y) * kW + x) * 3 + size_t(c)]) -
                                             int(bgr[(size_t(y) * 1920 + kLeft + x) * 3 + size_t(2 - c)])));
      EXPECT_LE(worst, 2) << "frame " << k << " (scan-out " << p << ", " << image.width << "x" << image.height
                          << ")";
    }
  }
}

}  // namespace

namespace {

// A replay is filmed with its own sound answer: "none" silent, "default" (saved headless,
// where there was no output to list) and "menu" (the first output chosen by its keys)
// with the recording's sound, sample for sample, and the frames of the run it saved.
TEST(VideoRun, AReplayIsFilmedWithItsOwnSoundAnswer) {
  const std::string dir = TempDir("video-replay-sound");
  const std::string keys = kShortRun.substr(7, kShortRun.size() - 8);  // without "--keys " and the space
  for (const char* answer : {"none", "default", "menu"}) {
    const std::string saved = dir + "/" + answer, filmed = saved + "-video";
    const std::string replay = saved + ".txt";
    if (std::string(answer) == "menu") {
      // As a window saves it: its outputs, and the three Enters that answered the menu.
      std::ofstream(replay) << "drift-replay 1\ntime 12:00:00.00\nsound menu\noutput Speakers\n"
                            << "keys 300:1C,350:9C,600:1C,650:9C,900:1C,950:9C," << keys << "\n";
    } else {
      ASSERT_EQ(RunDrift("--headless --time 12:00:00.00 --sound " + std::string(answer) + " " + kShortRun +
                         "--save-replay " + replay + " --record " + saved + " >/dev/null"),
                0);
    }
    ASSERT_EQ(
        RunDrift("--replay " + replay + " --video " + filmed + ".mkv --video-rate native --video-size " +
                 "160x120 --record " + filmed + " >/dev/null"),
        0)
        << answer;
    const Decoded d = Decode(filmed + ".mkv");
    const std::string wav = ReadFile(filmed + "/audio.wav");
    ASSERT_EQ(d.samples.size() * 2, wav.size() - 44) << answer;
    const int peak = *std::max_element(d.samples.begin(), d.samples.end());
    if (std::string(answer) == "none") {
      EXPECT_EQ(peak, 0) << "a replay that says none films a silent track";
      continue;
    }
    EXPECT_GT(peak, 1000) << answer << ": the music plays";
    EXPECT_EQ(std::memcmp(d.samples.data(), wav.data() + 44, wav.size() - 44), 0)
        << answer << ": the recording's sound, sample for sample";
    if (std::string(answer) == "default") {
      EXPECT_TRUE(ReadFile(saved + "/frames.tsv") == ReadFile(filmed + "/frames.tsv"))
          << "the run the replay saved, frame for frame";
    }
  }
}

}  // namespace

namespace {

// The inside view beside the picture changes nothing of the run: its recording, its sound
// and its replay are byte for byte those of the same video without the view.
TEST(VideoRun, TheInsideViewBesideThePictureChangesNothingOfTheRun) {
  const std::string dir = TempDir("video-inside");
  const struct {
    std::string name, run;
  } cases[] = {
      // Esc ends the spotlight and the credits early.
      {"plain", "--time 12:00:00.00 --start-at spotlight --keys 33000:01,33100:81,36000:01,36100:81"},
      // Grey left held, then up, in the flight; Esc ends it and the picture.
      {"steered",
       "--time 12:00:00.00 --start-at landscape --keys "
       "17000:E04B,18500:E0CB,19000:E048,19500:E0C8,20000:01,20100:81,22000:01,22100:81"},
      {"moment", "--time 07:30:00.00 --start-at 0:40.00"},
      {"replay", "--replay " + dir + "/plain-a.txt"},
  };
  for (const auto& c : cases) {
    const std::string a = dir + "/" + c.name + "-a", b = dir + "/" + c.name + "-b";
    const std::string video = " --video-size 320x180 --video-rate native";
    ASSERT_EQ(RunDrift(c.run + video + " --video " + a + ".mp4 --record " + a + " --save-replay " + a +
                       ".txt >/dev/null"),
              0)
        << c.name;
    ASSERT_EQ(RunDrift(c.run + video + " --video-inside --video " + b + ".mp4 --record " + b +
                       " --save-replay " + b + ".txt >/dev/null"),
              0)
        << c.name;
    for (const char* file : {"/frames.tsv", "/events.tsv", "/audio.wav"}) {
      const std::string was = ReadFile(a + file);
      EXPECT_GT(was.size(), 100u) << c.name << file;
      EXPECT_TRUE(was == ReadFile(b + file)) << c.name << file << " differs with the inside view";
    }
    EXPECT_EQ(ReadFile(a + ".txt"), ReadFile(b + ".txt")) << c.name << ": the replay";
    EXPECT_EQ(Decode(b + ".mp4").pts.size(), Decode(a + ".mp4").pts.size()) << c.name;
  }
}

// In the 16:9 frame the picture is pixel for pixel a video of the frame's height, lossless,
// and beside it the view is drawn.
TEST(VideoRun, TheInsideFramesPictureIsTheVideoOfItsHeight) {
  const std::string dir = TempDir("video-inside-pixels");
  const std::string run = "--time 12:00:00.00 --start-at melt3 --video-rate native --video-lossless";
  ASSERT_EQ(RunDrift(run + " --video-size 480x360 --video " + dir + "/plain.mkv >/dev/null"), 0);
  ASSERT_EQ(RunDrift(run + " --video-inside --video-size 640x360 --video " + dir + "/inside.mkv >/dev/null"),
            0);
  const size_t frames = Decode(dir + "/plain.mkv").pts.size();
  ASSERT_GT(frames, 100u);
  const std::set<size_t> keep = {1, frames / 2, frames - 1};
  const Decoded plain = Decode(dir + "/plain.mkv", keep), inside = Decode(dir + "/inside.mkv", keep);
  ASSERT_EQ(inside.width, 640);
  ASSERT_EQ(inside.pts.size(), frames);
  for (size_t k : keep) {
    ASSERT_TRUE(plain.raw.count(k) && inside.raw.count(k)) << k;
    const std::vector<uint8_t>&p = plain.raw.at(k), &q = inside.raw.at(k);  // bgr0, 4 bytes a pixel
    int differ = 0;
    bool drawn = false;
    for (int y = 0; y < 360; ++y) {
      differ += std::memcmp(&p[size_t(y) * 480 * 4], &q[size_t(y) * 640 * 4], 480 * 4) != 0;
      for (int x = 480; x < 640; ++x) drawn |= q[(size_t(y) * 640 + x) * 4 + 1] != 0;
    }
    EXPECT_EQ(differ, 0) << "frame " << k << ": rows of the picture differ";
    EXPECT_TRUE(drawn) << "frame " << k << ": the view";
  }
}

}  // namespace
