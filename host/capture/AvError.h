// SPDX-License-Identifier: MIT
// The FFmpeg libraries' own text for one of their error codes, for the video's messages.
#pragma once
#include <string>

extern "C" {
#include <libavutil/error.h>
}

namespace host {

inline std::string AvError(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return text;
}

}  // namespace host
