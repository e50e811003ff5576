// SPDX-License-Identifier: MIT
// The video's memory: how many threads encode and scale, chosen from the frame size and the
// processors so that the memory stays within a bound however many processors the machine
// has; what that costs; and whether the machine has it to give.
//
// The bound, for H.264 (resident, the whole process): under 300 MB at 1440 x 1080 and
// about 1 GB at 3840 x 2160 on any number of processors, since the encoder's frame threads,
// which hold some eight pictures' worth each, stop at five (x264 alone would take one and a
// half per processor); frames larger than 4K get fewer of them. Two processors take three,
// so a machine of many takes at most a quarter more than one of two.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace host {

// How the video's work is spread over threads.
struct VideoThreads {
  int encoder = 1;       // the picture encoder's own threads (x264's frame threads, FFV1's slices)
  int converters = 1;    // threads scaling scan-outs into the video's frames
  int leadPictures = 1;  // scaled pictures waiting for the encoder, at most
};

// The processors this process may run on (its affinity), at least 1.
int UsableProcessors();

// crt: the pictures are scaled through the CRT look, which costs the converters more.
VideoThreads PlanVideoThreads(int width, int height, bool lossless, int processors, bool crt = false);

// The estimated peak of the run's memory with those threads: what it keeps resident, and
// the address space it maps (each thread's stack and the allocator's arena besides).
struct VideoMemory {
  int64_t residentBytes = 0;
  int64_t addressBytes = 0;
};
VideoMemory EstimateVideoMemory(int width, int height, bool lossless, const VideoThreads& threads);

// What the run may still take: the smaller of the kernel's available memory and the room
// under the control group's limit, and the room under the address-space limit (unset:
// no such limit, or it could not be read).
struct MemoryRoom {
  std::optional<int64_t> residentBytes;
  const char* residentLimit = "";  // what sets it: "available" or "the control group's limit"
  std::optional<int64_t> addressBytes;
};
MemoryRoom AvailableMemory();

// A "Name:  N kB" field of /proc/meminfo or /proc/self/status, in bytes.
std::optional<int64_t> KilobyteField(std::string_view text, std::string_view name);

// Empty when the estimate fits the room; otherwise the one line that refuses the video.
std::string MemoryShortfall(int width, int height, const VideoThreads& threads, const VideoMemory& need,
                            const MemoryRoom& room);

}  // namespace host
