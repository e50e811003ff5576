// SPDX-License-Identifier: MIT
// A build without the video writer: the page (the FFmpeg libraries are not built for the
// browser, and it has no setting that asks for a video) and a native build configured
// without it (DRIFT_VIDEO). --video is refused as a missing encoder is.
#include "host/capture/VideoOutput.h"

namespace host {

std::string VideoMemoryRefusal(int, int, VideoCoding, Look) { return ""; }

std::unique_ptr<VideoOutput> OpenVideoOutput(const VideoTarget&, int, int, int, VideoCoding, Look) {
  throw VideoError(kExitConfig, "this build has no video export");
}

}  // namespace host
