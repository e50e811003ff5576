// SPDX-License-Identifier: MIT
#include "host/capture/VideoOutput.h"

#include <dlfcn.h>

#include <filesystem>
#include <system_error>
#include <vector>

namespace host {
namespace {

namespace fs = std::filesystem;

using OpenVideo = VideoOutput* (*)(const char*, int, int, int, VideoCoding);

// Beside the program (the build tree's programs and an install alike look there first),
// in the install's module folder relative to the program, in the build tree, and in the
// folder of the prefix it was configured for. The module stays loaded for the process.
OpenVideo LoadModule(std::string& error) {
  static OpenVideo open = nullptr;
  if (open) return open;
  std::vector<fs::path> places;
  std::error_code ec;
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (!ec) {
    places.push_back(exe.parent_path());
    places.push_back(exe.parent_path() / DRIFT_MODULE_FROM_BIN);
  }
  places.push_back(DRIFT_BUILD_MODULE_DIR);
  places.push_back(DRIFT_MODULE_DIR);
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
  error = "drift-video.so is in none of";
  for (const fs::path& place : places) error += " " + place.lexically_normal().string();
  return nullptr;
}

}  // namespace

std::unique_ptr<VideoOutput> OpenVideoOutput(const std::string& path, int rate, int width, int height,
                                             VideoCoding coding) {
  std::string error;
  const OpenVideo open = LoadModule(error);
  if (!open) throw VideoError(kExitConfig, "the video writer cannot be loaded: " + error);
  return std::unique_ptr<VideoOutput>(open(path.c_str(), rate, width, height, coding));
}

}  // namespace host
