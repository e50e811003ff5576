// SPDX-License-Identifier: MIT
#include "host/capture/VideoWriter.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include "host/Quote.h"
#include "host/capture/AvError.h"
#include "host/capture/PictureScaler.h"
#include "host/capture/VideoMemory.h"
#include "pc/Machine.h"

namespace host {
namespace {

struct FormatFree {
  void operator()(AVFormatContext* c) const {
    if (c->pb) avio_closep(&c->pb);
    avformat_free_context(c);
  }
};
struct CodecFree {
  void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct PacketFree {
  void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct SwrFree {
  void operator()(SwrContext* s) const { swr_free(&s); }
};
struct FifoFree {
  void operator()(AVAudioFifo* f) const { av_audio_fifo_free(f); }
};

constexpr int kMicros = 1'000'000;

// What the libraries write on standard error while an encoder opens, kept to be told in the
// one line that says why it could not (x264 reports a failed allocation there itself).
class StderrCapture {
 public:
  StderrCapture() {
    std::fflush(stderr);
    file_ = memfd_create("drift-encoder-messages", MFD_CLOEXEC);
    saved_ = file_ >= 0 ? dup(STDERR_FILENO) : -1;
    if (saved_ < 0 || dup2(file_, STDERR_FILENO) < 0) Restore();
  }
  ~StderrCapture() { Restore(); }
  // Standard error as it was; what was written meanwhile, its lines joined.
  std::string Take() {
    Restore();
    std::string text;
    if (file_ < 0) return text;
    char buffer[4096];
    ssize_t n = 0;
    for (off_t at = 0; text.size() < 4 * sizeof buffer && (n = pread(file_, buffer, sizeof buffer, at)) > 0;
         at += n)
      text.append(buffer, size_t(n));
    close(file_);
    file_ = -1;
    return text;
  }

 private:
  void Restore() {
    if (saved_ < 0) return;
    std::fflush(stderr);
    dup2(saved_, STDERR_FILENO);
    close(saved_);
    saved_ = -1;
  }
  int file_ = -1, saved_ = -1;
};

// The libraries' errors as one line: without the name of who wrote each ("[libx264 @
// 0x...] ", "x264 [error]: "), joined by "; "; x264's own notes and warnings left out.
std::string OneLine(const std::string& text) {
  std::string line;
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string part = text.substr(at, end - at);
    at = end + 1;
    if (part.starts_with("[") && part.find("] ") != std::string::npos) part.erase(0, part.find("] ") + 2);
    if (const size_t tag = part.find(" [error]: "); tag != std::string::npos && tag < 16)
      part.erase(0, tag + 10);
    const size_t note = std::min(part.find(" [info]: "), part.find(" [warning]: "));
    if (part.empty() || note < 16) continue;
    line += (line.empty() ? "" : "; ") + part;
  }
  return line;
}

}  // namespace

void OpenEncoder(AVCodecContext* c, const AVCodec* codec, AVDictionary** opts) {
  StderrCapture capture;
  const int e = avcodec_open2(c, codec, opts);
  const std::string said = capture.Take();
  if (e >= 0) {
    std::fputs(said.c_str(), stderr);
    return;
  }
  const std::string why = OneLine(said);
  throw VideoError(kExitOsError, std::string("cannot open the encoder '") + codec->name + "' (" + AvError(e) +
                                     ")" + (why.empty() ? "" : ": " + Shown(why, kPathMost)));
}

const AVCodec* FindEncoder(const char* name, const char* what) {
  const AVCodec* codec = avcodec_find_encoder_by_name(name);
  if (!codec)
    throw VideoError(kExitConfig, std::string("the installed FFmpeg libraries have no encoder '") + name +
                                      "' (" + what + "); Debian's libavcodec has it");
  return codec;
}

int LosslessPixelFormat() { return AV_PIX_FMT_BGR0; }

// --- the file ----------------------------------------------------------------------------
//
// The demo's thread only decides which scan-out is shown at which times and hands each new
// picture on; converter threads scale them; one thread feeds them to the H.264 encoder in
// order (which runs threads of its own), another the sound to its encoder, and both write
// into the file in turn.

namespace {

// One scan-out with the video frames that show it.
struct Job {
  pc::SharedBytes rgb;
  int width = 0, height = 0, beamLines = 0;
  uint64_t pictureId = 0;       // the scan-out's picture number
  std::vector<uint8_t> beside;  // the inside view, besideWidth wide
  int besideWidth = 0;
  std::vector<std::pair<int64_t, int64_t>> shows;  // pts, duration
  FramePtr picture;                                // once converted
  bool ready = false;                              // converted
  bool taken = false;                              // by a converter
};

constexpr size_t kMostJobs = 32;  // scan-outs in flight: the demo waits beyond that

}  // namespace

struct VideoWriter::Impl {
  std::string path;    // as the user named it
  VideoTarget target;  // where the bytes go
  int rate;
  int width, height;
  VideoCoding coding;
  Look look;
  int pixelFormat;  // of the pictures the encoder takes
  VideoThreads threads;
  std::unique_ptr<AVFormatContext, FormatFree> format;
  std::unique_ptr<AVCodecContext, CodecFree> video, audio;
  AVStream* videoStream = nullptr;
  AVStream* audioStream = nullptr;
  std::unique_ptr<AVPacket, PacketFree> videoPacket{av_packet_alloc()}, audioPacket{av_packet_alloc()};
  std::unique_ptr<SwrContext, SwrFree> swr;
  std::unique_ptr<AVAudioFifo, FifoFree> fifo;
  FramePtr audioFrame;
  int64_t audioPts = 0;
  int audioFrameSize = 1024;
  std::map<int64_t, int64_t> durations;  // native rate: pts -> duration, until its packet
  std::mutex failMutex, fileMutex;       // the sound and the picture have a thread each
  std::string failure;                   // the first error of either
  std::atomic<bool> failed{false};

  // The demo's side.
  std::unique_ptr<Job> held;    // the scan-out on screen now
  std::vector<uint8_t> beside;  // the inside view for the next scan-out
  int besideWidth = 0;
  pc::Time heldTime = 0, lastInterval = 0;
  bool first = true;
  int64_t nextFrame = 0;       // constant rate: the next output frame's number
  std::vector<int16_t> sound;  // not yet handed on
  bool audible = false;        // the sound kit plays through the video
  int64_t framesOut = 0;       // video frames handed on

  // Shared between the threads.
  std::mutex mutex;
  std::condition_variable changed;
  std::deque<std::unique_ptr<Job>> jobs;
  std::deque<std::vector<int16_t>> sounds;
  std::vector<FramePtr> spare;  // encoded frames, to be filled again
  bool ending = false;
  std::vector<std::thread> workers;

  Impl(const VideoTarget& t, int r, int w, int h, VideoCoding c, Look l)
      : path(t.name),
        target(t),
        rate(r),
        width(w),
        height(h),
        coding(c),
        look(l),
        pixelFormat(c == VideoCoding::Lossless ? LosslessPixelFormat() : AV_PIX_FMT_YUV420P),
        threads(PlanVideoThreads(w, h, c == VideoCoding::Lossless, UsableProcessors(), IsCrt(l))) {}
  ~Impl() { Stop(); }

  void Open();
  void OpenAudio(const AVCodec* codec);
  void Start();
  void Stop();
  void Convert();
  void Encode();
  void EncodeAudio();
  void Push(std::unique_ptr<Job> job);
  void Show(int64_t pts, int64_t duration) { held->shows.emplace_back(pts, duration); }
  void HandOn(bool picture);
  void Send(AVCodecContext* c, AVStream* s, const AVFrame* f);
  void EncodeSound(const std::vector<int16_t>& samples);
  void SendAudio(bool last);
  void Complete();
  void Fail(const std::string& what, int code) { Fail(what + ": " + AvError(code)); }
  void Fail(const std::string& message) {
    std::lock_guard<std::mutex> lock(failMutex);
    if (failure.empty()) failure = message;
    failed = true;
  }
  std::string Failure() {
    std::lock_guard<std::mutex> lock(failMutex);
    return failure;
  }
};

void VideoWriter::Impl::Open() {
  av_log_set_level(AV_LOG_ERROR);  // the libraries' reports of their settings are not ours to show
  const std::string container = VideoContainer(path);
  const bool lossless = coding == VideoCoding::Lossless;
  // "file:" so that no part of the name is taken for another of the libraries' protocols; a
  // pipe or a device open already is written through its descriptor ("pipe:N" leaves it
  // open), never opened again by name.
  const std::string url =
      target.stream >= 0 ? "pipe:" + std::to_string(target.stream) : "file:" + target.file;
  AVFormatContext* fc = nullptr;
  if (int e = avformat_alloc_output_context2(&fc, nullptr, container.c_str(), url.c_str()); e < 0 || !fc)
    throw VideoError(kExitConfig,
                     "the installed FFmpeg libraries cannot write " + container + ": " + AvError(e));
  format.reset(fc);
  const bool mp4 = container == "mp4";
  if (lossless && mp4) throw VideoError(kExitUsage, "a lossless video is written as .mkv only");
  const char* videoName = lossless ? "ffv1" : "libx264";
  const char* audioName = mp4 ? "aac" : "flac";
  const AVCodec* videoCodec = FindEncoder(videoName, lossless ? "lossless video" : "H.264 video");
  const AVCodec* audioCodec = FindEncoder(audioName, mp4 ? "AAC sound" : "FLAC sound");

  video.reset(avcodec_alloc_context3(videoCodec));
  AVCodecContext* v = video.get();
  v->width = width;
  v->height = height;
  v->pix_fmt = AVPixelFormat(pixelFormat);
  v->sample_aspect_ratio = {1, 1};
  if (rate == kNativeRate) {
    v->time_base = {1, kMicros};
    v->framerate = {70086, 1000};  // the usual scan-out rate, for the encoder's rate control
  } else {
    v->time_base = {1, rate};
    v->framerate = {rate, 1};
  }
  v->color_range = lossless ? AVCOL_RANGE_JPEG : AVCOL_RANGE_MPEG;
  v->colorspace = lossless ? AVCOL_SPC_RGB : AVCOL_SPC_BT709;
  v->color_primaries = AVCOL_PRI_BT709;
  v->color_trc = lossless ? AVCOL_TRC_IEC61966_2_1 : AVCOL_TRC_BT709;
  if (!lossless) v->chroma_sample_location = AVCHROMA_LOC_LEFT;  // where the scaler puts it
  if (format->oformat->flags & AVFMT_GLOBALHEADER) v->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  // As many threads as the memory bound allows, rather than the encoder's own choice, which
  // grows with the processors.
  v->thread_count = threads.encoder;
  AVDictionary* opts = nullptr;
  if (!lossless) {
    // Fast settings whose work spreads over the encoder's threads: without the lookahead's
    // frame-type decisions, which run on one thread and would hold all the others up.
    // Tuned for fidelity (no adaptive quantisation, no psychovisual shaping): the flat
    // areas and hard edges of the pictures keep 1 to 5 dB more for some 10% more bytes, more
    // than a lower rate factor gives for as many.
    av_dict_set(&opts, "preset", "superfast", 0);
    av_dict_set(&opts, "tune", "psnr", 0);
    av_dict_set(&opts, "crf", "18", 0);
    av_dict_set(&opts, "x264-params", "rc-lookahead=0:mbtree=0:b-adapt=0", 0);
  } else {
    // FFV1 version 3: slices coded on all the cores, each with a checksum, and every frame
    // standing alone, so that a damaged one loses only itself and any one can be reached
    // directly. Its default coder is the faster and, on repeated pixels, the smaller.
    av_dict_set(&opts, "level", "3", 0);
    av_dict_set(&opts, "slices", "16", 0);
    av_dict_set(&opts, "slicecrc", "1", 0);
    v->gop_size = 1;
  }
  try {
    OpenEncoder(v, videoCodec, &opts);
  } catch (const VideoError&) {
    av_dict_free(&opts);
    throw;
  }
  av_dict_free(&opts);
  videoStream = avformat_new_stream(format.get(), nullptr);
  avcodec_parameters_from_context(videoStream->codecpar, v);
  videoStream->time_base = v->time_base;
  videoStream->sample_aspect_ratio = v->sample_aspect_ratio;

  OpenAudio(audioCodec);

  if (int err = avio_open(&format->pb, url.c_str(), AVIO_FLAG_WRITE); err < 0)
    throw VideoError(kExitCantCreate, "cannot write " + Shown(path, kPathMost) + ": " + AvError(err));
  AVDictionary* muxing = nullptr;
  if (mp4) {
    // The index before the media, so that a player can start while the file still arrives
    // (the muxer moves it there at the end, reading the file back); and the whole movie in
    // sample ticks, so that the edit list ends the sound on the run's last sample rather
    // than on a whole millisecond.
    av_dict_set(&muxing, "movflags", "+faststart", 0);
    av_dict_set_int(&muxing, "movie_timescale", pc::Machine::kAudioRate, 0);
  }
  int written = avformat_write_header(format.get(), &muxing);
  av_dict_free(&muxing);
  // The header reaches the file now, so that a device or a pipe that takes nothing (/dev/full,
  // a reader that has gone) is found before the run.
  if (written >= 0) avio_flush(format->pb);
  if (written >= 0 && format->pb->error < 0) written = format->pb->error;
  if (written < 0)
    throw VideoError(kExitCantCreate, "cannot write " + Shown(path, kPathMost) + ": " + AvError(written));
}

namespace {

// The encoder's preferred sample format: the first it lists, or S16 when it lists none.
// FFmpeg 7.1 asks through avcodec_get_supported_config, and FFmpeg 8 has dropped the list
// that the older libraries keep in the codec itself.
AVSampleFormat FirstSampleFormat([[maybe_unused]] const AVCodecContext* context, const AVCodec* codec) {
#if LIBAVCODEC_VERSION_INT >= AV_VERSION_INT(61, 13, 100)
  const void* formats = nullptr;
  int count = 0;
  if (avcodec_get_supported_config(context, codec, AV_CODEC_CONFIG_SAMPLE_FORMAT, 0, &formats, &count) >= 0 &&
      formats && count > 0)
    return static_cast<const AVSampleFormat*>(formats)[0];
  return AV_SAMPLE_FMT_S16;
#else
  return codec->sample_fmts ? codec->sample_fmts[0] : AV_SAMPLE_FMT_S16;
#endif
}

}  // namespace

void VideoWriter::Impl::OpenAudio(const AVCodec* codec) {
  audio.reset(avcodec_alloc_context3(codec));
  AVCodecContext* a = audio.get();
  a->sample_rate = pc::Machine::kAudioRate;
  a->sample_fmt = FirstSampleFormat(a, codec);
  AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
  av_channel_layout_copy(&a->ch_layout, &stereo);
  a->time_base = {1, pc::Machine::kAudioRate};
  if (std::strcmp(codec->name, "aac") == 0) a->bit_rate = 192'000;
  if (format->oformat->flags & AVFMT_GLOBALHEADER) a->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  AVDictionary* opts = nullptr;
  // AAC's default search for the best quantisers costs more than the whole picture's
  // encoding; the fast one is transparent at this bit rate.
  if (std::strcmp(codec->name, "aac") == 0) av_dict_set(&opts, "aac_coder", "fast", 0);
  try {
    OpenEncoder(a, codec, &opts);
  } catch (const VideoError&) {
    av_dict_free(&opts);
    throw;
  }
  av_dict_free(&opts);
  if (a->frame_size > 0) audioFrameSize = a->frame_size;
  audioStream = avformat_new_stream(format.get(), nullptr);
  avcodec_parameters_from_context(audioStream->codecpar, a);
  audioStream->time_base = a->time_base;

  SwrContext* s = nullptr;
  if (int e = swr_alloc_set_opts2(&s, &a->ch_layout, a->sample_fmt, a->sample_rate, &stereo,
                                  AV_SAMPLE_FMT_S16, pc::Machine::kAudioRate, 0, nullptr);
      e < 0)
    throw VideoError(kExitConfig, "cannot convert the sound: " + AvError(e));
  swr.reset(s);
  if (int e = swr_init(s); e < 0) throw VideoError(kExitConfig, "cannot convert the sound: " + AvError(e));
  fifo.reset(av_audio_fifo_alloc(a->sample_fmt, 2, audioFrameSize * 4));
  audioFrame.reset(av_frame_alloc());
  if (!fifo || !audioFrame) throw VideoError(kExitIoError, "out of memory for the sound");
}

void VideoWriter::Impl::Start() {
  workers.emplace_back([this] { Encode(); });
  workers.emplace_back([this] { EncodeAudio(); });
  for (int i = 0; i < threads.converters; ++i) workers.emplace_back([this] { Convert(); });
}

void VideoWriter::Impl::Stop() {
  {
    std::lock_guard<std::mutex> lock(mutex);
    ending = true;
  }
  changed.notify_all();
  for (std::thread& t : workers) t.join();
  workers.clear();
}

void VideoWriter::Impl::Push(std::unique_ptr<Job> job) {
  std::unique_lock<std::mutex> lock(mutex);
  changed.wait(lock, [&] { return jobs.size() < kMostJobs; });
  jobs.push_back(std::move(job));
  changed.notify_all();
}

// Scales the oldest scan-out nobody has taken yet, no further ahead of the encoder than the
// scaled pictures allowed to wait for it.
void VideoWriter::Impl::Convert() {
  PictureScaler scaler(width, height, pixelFormat, look);
  std::unique_lock<std::mutex> lock(mutex);
  for (;;) {
    Job* job = nullptr;
    changed.wait(lock, [&] {
      bool left = false;  // a scan-out still to be scaled
      for (size_t i = 0; i < jobs.size() && !job; ++i)
        if (!jobs[i]->taken && !jobs[i]->ready) {
          left = true;
          if (i < size_t(threads.leadPictures)) job = jobs[i].get();
        }
      return job || (ending && !left);
    });
    if (!job) return;
    job->taken = true;
    FramePtr picture;
    if (!spare.empty()) {
      picture = std::move(spare.back());
      spare.pop_back();
    }
    lock.unlock();
    try {
      if (!picture) picture = scaler.NewFrame();
      // The encoder may still hold the frame's buffers; then it gets fresh ones.
      if (av_frame_make_writable(picture.get()) >= 0) {
        scaler.Scale(job->rgb.data(), job->width, job->height, picture.get(), job->beamLines,
                     width - job->besideWidth);
        if (job->besideWidth) scaler.Beside(job->beside.data(), job->besideWidth, picture.get());
      } else {
        picture.reset();
      }
    } catch (const VideoError&) { picture.reset(); }
    lock.lock();
    job->picture = std::move(picture);
    job->ready = true;
    changed.notify_all();
  }
}

// Feeds the encoders in the order of the run.
void VideoWriter::Impl::Encode() {
  std::unique_lock<std::mutex> lock(mutex);
  for (;;) {
    changed.wait(lock, [&] { return (!jobs.empty() && jobs.front()->ready) || (ending && jobs.empty()); });
    if (jobs.empty()) return;
    std::unique_ptr<Job> job = std::move(jobs.front());
    jobs.pop_front();
    changed.notify_all();
    lock.unlock();
    if (!job->shows.empty() && !job->picture) Fail("cannot convert a picture for the video");
    for (const auto& [pts, duration] : job->shows) {
      if (!job->picture) break;
      job->picture->pts = pts;
      if (rate == kNativeRate) durations[pts] = duration;
      Send(video.get(), videoStream, job->picture.get());
    }
    lock.lock();
    if (job->picture) spare.push_back(std::move(job->picture));
  }
}

// Feeds the sound encoder, beside the picture's.
void VideoWriter::Impl::EncodeAudio() {
  std::unique_lock<std::mutex> lock(mutex);
  for (;;) {
    changed.wait(lock, [&] { return !sounds.empty() || ending; });
    if (sounds.empty()) return;
    std::vector<int16_t> samples = std::move(sounds.front());
    sounds.pop_front();
    changed.notify_all();
    lock.unlock();
    EncodeSound(samples);
    lock.lock();
  }
}

// Hands a frame (null: the end) to an encoder and writes what comes out.
void VideoWriter::Impl::Send(AVCodecContext* c, AVStream* s, const AVFrame* f) {
  if (failed) return;
  if (int e = avcodec_send_frame(c, f); e < 0) return Fail("encoding", e);
  AVPacket* packet = c == video.get() ? videoPacket.get() : audioPacket.get();
  for (;;) {
    const int e = avcodec_receive_packet(c, packet);
    if (e == AVERROR(EAGAIN) || e == AVERROR_EOF) return;
    if (e < 0) return Fail("encoding", e);
    if (c == video.get()) {
      if (rate == kNativeRate) {
        auto it = durations.find(packet->pts);
        if (it != durations.end()) {
          packet->duration = it->second;
          durations.erase(it);
        }
      } else {
        packet->duration = 1;
      }
    }
    av_packet_rescale_ts(packet, c->time_base, s->time_base);
    packet->stream_index = s->index;
    std::lock_guard<std::mutex> lock(fileMutex);
    if (int w = av_interleaved_write_frame(format.get(), packet); w < 0)
      return Fail("writing " + Shown(path, kPathMost), w);
  }
}

void VideoWriter::Impl::EncodeSound(const std::vector<int16_t>& samples) {
  if (failed) return;
  const int frames = int(samples.size() / 2);
  uint8_t** converted = nullptr;
  int lines = 0;
  if (int e = av_samples_alloc_array_and_samples(&converted, &lines, 2, frames, audio->sample_fmt, 0); e < 0)
    return Fail("sound", e);
  const uint8_t* in[1] = {reinterpret_cast<const uint8_t*>(samples.data())};
  const int n = swr_convert(swr.get(), converted, frames, in, frames);
  if (n < 0) Fail("sound", n);
  else av_audio_fifo_write(fifo.get(), reinterpret_cast<void**>(converted), n);
  av_freep(&converted[0]);
  av_freep(&converted);
  SendAudio(false);
}

void VideoWriter::Impl::SendAudio(bool last) {
  AVCodecContext* a = audio.get();
  while (!failed && av_audio_fifo_size(fifo.get()) >= (last ? 1 : audioFrameSize)) {
    const int n = std::min(audioFrameSize, av_audio_fifo_size(fifo.get()));
    av_frame_unref(audioFrame.get());
    audioFrame->nb_samples = n;
    audioFrame->format = a->sample_fmt;
    audioFrame->sample_rate = a->sample_rate;
    av_channel_layout_copy(&audioFrame->ch_layout, &a->ch_layout);
    if (int e = av_frame_get_buffer(audioFrame.get(), 0); e < 0) return Fail("sound frame", e);
    av_audio_fifo_read(fifo.get(), reinterpret_cast<void**>(audioFrame->data), n);
    audioFrame->pts = audioPts;
    audioPts += n;
    Send(a, audioStream, audioFrame.get());
  }
}

// The sound so far and, when the picture changes, the held scan-out go to the converters
// and the encoders.
void VideoWriter::Impl::HandOn(bool picture) {
  if (!sound.empty()) {
    std::unique_lock<std::mutex> lock(mutex);
    changed.wait(lock, [&] { return sounds.size() < kMostJobs; });
    sounds.push_back(std::move(sound));
    sound.clear();
    changed.notify_all();
  }
  if (!picture) return;
  if (held && !held->shows.empty()) {
    framesOut += int64_t(held->shows.size());
    Push(std::move(held));
  }
  held.reset();
}

// After the threads have stopped: the encoders' last packets, the file's index.
void VideoWriter::Impl::Complete() {
  Send(video.get(), videoStream, nullptr);
  SendAudio(true);
  Send(audio.get(), audioStream, nullptr);
  if (!failed)
    if (int e = av_write_trailer(format.get()); e < 0) Fail("writing " + Shown(path, kPathMost), e);
  if (!failed)
    if (int e = avio_closep(&format->pb); e < 0) Fail("writing " + Shown(path, kPathMost), e);
  format.reset();
}

VideoWriter::VideoWriter(const VideoTarget& target, int rate, int width, int height, VideoCoding coding,
                         Look look)
    : impl_(std::make_unique<Impl>(target, rate, width, height, coding, look)) {
  impl_->Open();
  impl_->Start();
}

VideoWriter::~VideoWriter() = default;

void VideoWriter::Frame(const pc::ScanOut& f) {
  Impl& m = *impl_;
  if (m.held) {
    m.lastInterval = f.time - m.heldTime;
    // The held scan-out is on screen from its time (from 0 for the first) until this one.
    if (m.rate == kNativeRate) {
      const int64_t pts = m.first ? 0 : m.heldTime / pc::kPicosPerMicro;
      m.Show(pts, f.time / pc::kPicosPerMicro - pts);
    } else {
      while (m.nextFrame * pc::kPicosPerSecond / m.rate < f.time) m.Show(m.nextFrame++, 1);
    }
    m.first = false;
    // The same picture again is converted once and shown for as long as it lasts.
    const bool same = f.picture != 0 && f.picture == m.held->pictureId && f.width == m.held->width &&
                      f.height == m.held->height && m.besideWidth == m.held->besideWidth &&
                      m.beside == m.held->beside;
    m.HandOn(!same);
    if (same) {
      m.heldTime = f.time;
      m.beside.clear();
      return;
    }
  }
  m.held = std::make_unique<Job>();
  m.held->rgb = f.rgb;
  m.held->width = f.width;
  m.held->height = f.height;
  m.held->beamLines = f.beamLines;
  m.held->pictureId = f.picture;
  m.held->beside = std::move(m.beside);
  m.held->besideWidth = m.besideWidth;
  m.beside.clear();
  m.besideWidth = 0;
  m.heldTime = f.time;
  // The disk filled up (or another write failed): the run need not go on for nothing.
  if (m.failed) throw VideoError(kExitIoError, m.Failure());
}

void VideoWriter::Beside(std::vector<uint8_t> rgb, int width) {
  impl_->beside = std::move(rgb);
  impl_->besideWidth = width;
}

void VideoWriter::Audio(const int16_t* stereo, size_t frames) {
  if (impl_->audible) impl_->sound.insert(impl_->sound.end(), stereo, stereo + 2 * frames);
  else impl_->sound.resize(impl_->sound.size() + 2 * frames, 0);
}

void VideoWriter::OpenAudioOutput() { impl_->audible = true; }

void VideoWriter::Finish() {
  Impl& m = *impl_;
  if (!m.format) return;
  if (m.held) {
    // The last scan-out stands for one more frame time of its mode.
    const pc::Time interval = m.lastInterval > 0 ? m.lastInterval : pc::kPicosPerSecond / 70;
    const pc::Time end = m.heldTime + interval;
    if (m.rate == kNativeRate) {
      const int64_t pts = m.first ? 0 : m.heldTime / pc::kPicosPerMicro;
      m.Show(pts, end / pc::kPicosPerMicro - pts);
    } else {
      while (m.nextFrame * pc::kPicosPerSecond / m.rate < end) m.Show(m.nextFrame++, 1);
    }
  }
  m.HandOn(true);
  m.Stop();
  m.Complete();
  if (!m.failure.empty()) throw VideoError(kExitIoError, m.failure);
}

int64_t VideoWriter::FramesOut() const { return impl_->framesOut; }

}  // namespace host
