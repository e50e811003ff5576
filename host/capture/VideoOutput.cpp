// SPDX-License-Identifier: MIT
#include "host/capture/VideoOutput.h"

#include <dlfcn.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <vector>

#include "host/capture/VideoMemory.h"
#include "host/kit/ProgramFolder.h"

namespace host {
namespace {

namespace fs = std::filesystem;

using OpenVideo = VideoOutput* (*)(const VideoTarget&, int, int, int, VideoCoding, Look);

// The module lies beside the program: in the program's own folder (the build tree builds it
// next to drift) and in the install's module folder relative to the program. Nothing else
// is looked at, so no path of the machine that built the program is ever tried.
// DRIFT_VIDEO_MODULE_DIR, when set, is the only place: the tests that run a copy of the
// program name the build's module that way. The module stays loaded for the process.
OpenVideo LoadModule(std::string& error) {
  static OpenVideo open = nullptr;
  if (open) return open;
  std::vector<fs::path> places;
  const char* forced = std::getenv("DRIFT_VIDEO_MODULE_DIR");
  std::error_code ec;
  if (forced && *forced) {
    places.push_back(forced);
  } else {
    const fs::path program(ProgramFolder());
    if (!program.empty()) {
      places.push_back(program);
      places.push_back(program / DRIFT_MODULE_FROM_BIN);
    }
  }
  for (const fs::path& place : places) {
    const fs::path file = (place / "drift-video.so").lexically_normal();
    if (!fs::exists(file, ec)) continue;
    void* module = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module) {
      error = dlerror();
      return nullptr;
    }
    open = reinterpret_cast<OpenVideo>(dlsym(module, "DriftOpenVideo"));
    if (!open) error = dlerror();
    return open;
  }
  // A distribution's build names the package that brings the module (DRIFT_VIDEO_PACKAGE).
  const std::string package = DRIFT_VIDEO_PACKAGE;
  if (!package.empty()) error = "it is in the package " + package + ", which is not installed: ";
  error += "drift-video.so is in none of";
  for (const fs::path& place : places) {
    error += ' ';
    error += place.lexically_normal().string();
  }
  return nullptr;
}

}  // namespace

std::string VideoMemoryRefusal(int width, int height, VideoCoding coding, Look look) {
  const bool lossless = coding == VideoCoding::Lossless;
  const VideoThreads threads = PlanVideoThreads(width, height, lossless, UsableProcessors(), IsCrt(look));
  return MemoryShortfall(width, height, threads, EstimateVideoMemory(width, height, lossless, threads),
                         AvailableMemory());
}

std::unique_ptr<VideoOutput> OpenVideoOutput(const VideoTarget& target, int rate, int width, int height,
                                             VideoCoding coding, Look look) {
  std::string error;
  const OpenVideo open = LoadModule(error);
  if (!open) throw VideoError(kExitConfig, "the video writer cannot be loaded: " + error);
  return std::unique_ptr<VideoOutput>(open(target, rate, width, height, coding, look));
}

}  // namespace host
