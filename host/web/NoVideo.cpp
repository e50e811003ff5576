// The page writes no video: the FFmpeg libraries are not built for the browser, so in the
// web build the video writer refuses to open (the page has no setting that asks for one).
#include "host/VideoWriter.h"

namespace host {

struct VideoWriter::Impl {};

VideoWriter::VideoWriter(const std::string&, int, int, int, bool) {
  throw VideoError(kCannotCreateExit, "the page makes no video");
}
VideoWriter::~VideoWriter() = default;
void VideoWriter::Frame(const pc::ScanOut&) {}
void VideoWriter::Audio(const int16_t*, size_t) {}
void VideoWriter::OpenAudioOutput() {}
void VideoWriter::Finish() {}

}  // namespace host
