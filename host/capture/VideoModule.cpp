// SPDX-License-Identifier: MIT
// The video module's one entry point, looked up by name when the module is loaded.
#include "host/capture/VideoWriter.h"

extern "C" host::VideoOutput* DriftOpenVideo(const host::VideoTarget& target, int rate, int width, int height,
                                             host::VideoCoding coding, host::Look look) {
  return new host::VideoWriter(target, rate, width, height, coding, look);
}
