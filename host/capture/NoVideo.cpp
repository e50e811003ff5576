// SPDX-License-Identifier: MIT
// The page writes no video: the FFmpeg libraries are not built for the browser, so in the
// web build the video writer refuses to open (the page has no setting that asks for one).
#include "host/capture/VideoOutput.h"

namespace host {

std::unique_ptr<VideoOutput> OpenVideoOutput(const std::string&, int, int, int, VideoCoding) {
  throw VideoError(kExitCantCreate, "the page makes no video");
}

}  // namespace host
