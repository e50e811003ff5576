// SPDX-License-Identifier: MIT
// What a run needs of the video front end. The writer itself, with the FFmpeg libraries
// behind it, is a module of its own (drift-video.so) loaded only when a video is asked
// for: those libraries and the hundred others they bring would otherwise be loaded, at a
// cost of some 30 ms, by every run of the program.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "host/ExitCodes.h"
#include "host/Options.h"
#include "pc/Vga.h"

namespace host {

// The video's frame rate: constant frames per second, or one frame per scan-out.
constexpr int kNativeRate = 0;

// The container format (FFmpeg's name) that a video file's extension asks for; empty when
// it is none drift writes. (Inline: the video module asks it too.)
inline std::string VideoContainer(const std::string& path) {
  auto ends = [&path](std::string_view ext) { return path.size() > ext.size() && path.ends_with(ext); };
  if (ends(".mp4")) return "mp4";
  if (ends(".mkv")) return "matroska";
  return "";
}

// The audio output a headless video offers the sound kit: its soundtrack.
constexpr char kVideoAudioOutput[] = "Video soundtrack";

// A fault of the video writer, with its exit code: kExitCantCreate when the file cannot be
// written, kExitConfig when the installed libraries lack an encoder (or the writer),
// kExitOsError when the machine has not the memory for the encoder, kExitIoError when
// writing failed during the run (disk full...).
struct VideoError : std::runtime_error {
  VideoError(int exitCode, const std::string& message) : std::runtime_error(message), code(exitCode) {}
  int code;
};

// How the picture and the sound are coded: H.264 (4:2:0) with AAC or FLAC, to share; or
// lossless (.mkv only), every pixel of the scaled picture and every sample kept.
enum class VideoCoding { H264, Lossless };

class VideoOutput {
 public:
  virtual ~VideoOutput() = default;
  // Throws VideoError (kExitIoError) once writing has failed: the run need not go on.
  virtual void Frame(const pc::ScanOut& frame) = 0;
  // The inside view for the next Frame: width × the frame's height RGB pixels for the
  // frame's right part; that scan-out's picture then fills the 4:3 area left of it, as in
  // a video of the frame's height.
  virtual void Beside(std::vector<uint8_t> rgb, int width) = 0;
  // The run's mix; silent until the sound kit has opened the video's audio output.
  virtual void Audio(const int16_t* stereo, size_t frames) = 0;
  virtual void OpenAudioOutput() = 0;
  // Shows the last scan-out for its frame time, drains the encoders and completes the file
  // so that it plays; throws VideoError when writing failed.
  virtual void Finish() = 0;
  // Video frames handed to the encoder so far.
  virtual int64_t FramesOut() const = 0;
};

// Where a video goes: the name the user gave (its extension names the container, the
// messages name it), and either the file to write by name (a temporary one, renamed into
// place by the caller) or a pipe or device already open, written once from its start
// without seeking (the caller closes it).
struct VideoTarget {
  VideoTarget(const std::string& path) : name(path), file(path) {}  // NOLINT: a plain file
  VideoTarget(const std::string& shown, const std::string& write, int fd)
      : name(shown), file(write), stream(fd) {}
  std::string name, file;
  int stream = -1;
};

// Empty when the machine has the memory for a video of that size; otherwise the one line
// that refuses it (kExitOsError), said before anything is made.
std::string VideoMemoryRefusal(int width, int height, VideoCoding coding, Look look);

// Opens the file (container by extension) and the encoders; throws VideoError. rate: frames
// per second, or kNativeRate for one frame per scan-out; look: how the picture is drawn.
std::unique_ptr<VideoOutput> OpenVideoOutput(const VideoTarget& target, int rate, int width, int height,
                                             VideoCoding coding, Look look);

}  // namespace host
