// SPDX-License-Identifier: MIT
#include "host/capture/VideoMemory.h"

#include <sched.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace host {
namespace {

constexpr int64_t kMiB = 1024 * 1024;

// Measured on x264 (superfast, no lookahead) and FFmpeg 5.1, whole runs: the process's own
// share, the pictures every encoder holds whatever its threads, and those each frame
// thread adds (reference, reconstruction with its half-pixel planes, its own bitstream).
constexpr int64_t kFixedBytes = 48 * kMiB;
constexpr int kBaseFrames = 46;
constexpr int kFramesPerThread = 8;
constexpr int kMostEncoderThreads = 5;  // beyond it x264 gives a whole run no more speed
// The frame threads' share of a large frame stays within this (7680 x 4320: three threads).
constexpr int64_t kEncoderThreadsBytes = 1536 * kMiB;
// FFV1 keeps no pictures between frames, but its slices' coders and packets and the
// container's clusters come to some 60 pictures' worth, whatever its threads (measured:
// 385 MB at 1440 x 1080 on two processors, 416 MB on fifteen; 2.1 GB at 3840 x 2160).
constexpr int kLosslessFrames = 60;
constexpr int kMostSlices = 16;  // the slices a lossless frame is coded in
// Each thread maps its stack and, on its first allocation, part of an arena of the C
// library's allocator; the libraries themselves are mapped too.
constexpr int64_t kThreadAddressBytes = 40 * kMiB;
constexpr int64_t kLibraryAddressBytes = 256 * kMiB;
constexpr int kOtherThreads = 4;  // the demo's, the feeders of the two encoders, x264's lookahead

// One picture as the encoder keeps it: 4:2:0 for H.264, 32-bit RGB for FFV1.
int64_t PictureBytes(int width, int height, bool lossless) {
  return lossless ? int64_t(width) * height * 4 : int64_t(width) * height * 3 / 2;
}

std::string Slurp(const std::string& path) {
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::optional<int64_t> Number(const std::string& text) {
  int64_t n = 0;
  if (std::sscanf(text.c_str(), "%ld", &n) != 1) return std::nullopt;
  return n;
}

// The room under the memory limits of this process's control group and those above it
// (version 2), if any is set.
std::optional<int64_t> ControlGroupRoom() {
  const std::string self = Slurp("/proc/self/cgroup");
  const size_t at = self.find("0::");
  if (at == std::string::npos) return std::nullopt;
  std::string group = self.substr(at + 3);
  group = group.substr(0, group.find('\n'));
  std::optional<int64_t> room;
  for (;;) {
    const std::string dir = "/sys/fs/cgroup" + (group == "/" ? std::string() : group);
    const std::optional<int64_t> most = Number(Slurp(dir + "/memory.max"));  // "max": none
    const std::optional<int64_t> used = Number(Slurp(dir + "/memory.current"));
    if (most && used) room = std::min(room.value_or(*most), std::max<int64_t>(0, *most - *used));
    if (group.empty() || group == "/") return room;
    group = group.substr(0, group.rfind('/'));
  }
}

std::string Megabytes(int64_t bytes) {
  char text[32];
  if (bytes >= 1024 * kMiB) std::snprintf(text, sizeof text, "%.1f GB", double(bytes) / (1024 * kMiB));
  else std::snprintf(text, sizeof text, "%ld MB", long(bytes / kMiB));
  return text;
}

}  // namespace

int UsableProcessors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  return std::max(1, CPU_COUNT(&set));
}

VideoThreads PlanVideoThreads(int width, int height, bool lossless, int processors, bool crt) {
  VideoThreads t;
  processors = std::max(1, processors);
  t.converters = crt ? std::clamp(processors / 2, 1, 6) : std::clamp(processors / 4, 1, 3);
  t.leadPictures = t.converters + 2;
  if (lossless) {
    t.encoder = std::clamp(processors, 1, kMostSlices);
    return t;
  }
  const int64_t threadBytes = PictureBytes(width, height, false) * kFramesPerThread;
  const int fit = int(std::max<int64_t>(1, kEncoderThreadsBytes / threadBytes));
  t.encoder = std::clamp(processors * 3 / 2, 1, std::min(kMostEncoderThreads, fit));
  return t;
}

VideoMemory EstimateVideoMemory(int width, int height, bool lossless, const VideoThreads& t) {
  const int64_t picture = PictureBytes(width, height, lossless);
  const int64_t scan = int64_t(width) * height * 3;  // a converter's enlarged RGB picture, at most
  const int frames = lossless ? kLosslessFrames : kBaseFrames + kFramesPerThread * t.encoder;
  VideoMemory m;
  m.residentBytes = kFixedBytes + picture * (frames + t.leadPictures + t.converters) + scan * t.converters;
  m.addressBytes = m.residentBytes + kLibraryAddressBytes +
                   kThreadAddressBytes * (t.encoder + t.converters + kOtherThreads);
  return m;
}

std::optional<int64_t> KilobyteField(std::string_view text, std::string_view name) {
  for (size_t at = 0; at < text.size();) {
    const size_t end = std::min(text.find('\n', at), text.size());
    const std::string_view line = text.substr(at, end - at);
    at = end + 1;
    if (line.size() <= name.size() || !line.starts_with(name) || line[name.size()] != ':') continue;
    int64_t kb = 0;
    if (std::sscanf(std::string(line.substr(name.size() + 1)).c_str(), "%ld kB", &kb) != 1)
      return std::nullopt;
    return kb * 1024;
  }
  return std::nullopt;
}

MemoryRoom AvailableMemory() {
  MemoryRoom room;
  room.residentBytes = KilobyteField(Slurp("/proc/meminfo"), "MemAvailable");
  room.residentLimit = "available";
  if (const std::optional<int64_t> group = ControlGroupRoom();
      group && (!room.residentBytes || *group < *room.residentBytes)) {
    room.residentBytes = group;
    room.residentLimit = "the control group's limit";
  }
  rlimit limit{};
  if (getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
    const int64_t mapped = KilobyteField(Slurp("/proc/self/status"), "VmSize").value_or(0);
    room.addressBytes = std::max<int64_t>(0, int64_t(limit.rlim_cur) - mapped);
  }
  return room;
}

std::string MemoryShortfall(int width, int height, const VideoThreads& t, const VideoMemory& need,
                            const MemoryRoom& room) {
  const std::string video = "a " + std::to_string(width) + "x" + std::to_string(height) + " video";
  const std::string threads =
      " with " + std::to_string(t.encoder) + " encoder thread" + (t.encoder > 1 ? "s" : "");
  if (room.residentBytes && need.residentBytes > *room.residentBytes)
    return video + " takes some " + Megabytes(need.residentBytes) + " of memory" + threads + " and " +
           Megabytes(*room.residentBytes) + " are " +
           (std::string_view(room.residentLimit) == "available"
                ? std::string("available")
                : std::string("left under ") + room.residentLimit) +
           "; give a smaller --video-size";
  if (room.addressBytes && need.addressBytes > *room.addressBytes)
    return video + " maps some " + Megabytes(need.addressBytes) + " of address space" + threads + " and " +
           Megabytes(*room.addressBytes) +
           " are left under the limit (ulimit -v); give a smaller --video-size";
  return "";
}

}  // namespace host
