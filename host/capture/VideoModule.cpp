// SPDX-License-Identifier: MIT
// The video module's one entry point, looked up by name when the module is loaded.
#include "host/capture/VideoWriter.h"

extern "C" host::VideoOutput* DriftOpenVideo(const char* path, int rate, int width, int height,
                                             host::VideoCoding coding, host::Look look) {
  return new host::VideoWriter(path, rate, width, height, coding, look);
}
