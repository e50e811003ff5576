// SPDX-License-Identifier: MIT
#include "pc/Heap.h"

#include <algorithm>

namespace pc {

// First-fit allocation over two maps keyed by first paragraph: Allocate moves a range from free_
// to used_, and Free moves it back, merged so that no two free ranges touch.
Heap::Heap(uint16_t firstSegment, uint32_t paragraphs) {
  if (paragraphs > 0) free_[firstSegment] = paragraphs;
}

std::optional<uint16_t> Heap::Allocate(uint32_t bytes) {
  // Rounds up to paragraphs, so 17 bytes take 2; zero bytes still take 1, which gives each block
  // its own segment.
  const uint32_t need = std::max<uint32_t>(1, (uint64_t(bytes) + 15) / 16);
  for (auto it = free_.begin(); it != free_.end(); ++it) {
    if (it->second < need) continue;
    const uint32_t start = it->first;
    const uint32_t left = it->second - need;
    free_.erase(it);
    if (left > 0) free_[start + need] = left;
    used_[start] = need;
    return uint16_t(start);
  }
  return std::nullopt;
}

bool Heap::Free(uint16_t segment) {
  auto it = used_.find(segment);
  if (it == used_.end()) return false;
  uint32_t start = it->first, size = it->second;
  used_.erase(it);
  // Join with the free neighbours on both sides.
  auto next = free_.lower_bound(start);
  if (next != free_.end() && next->first == start + size) {
    size += next->second;
    next = free_.erase(next);
  }
  // next is now the first free range above the block, or the end, so only its predecessor can
  // border the block from below.
  if (next != free_.begin()) {
    auto prev = std::prev(next);
    if (prev->first + prev->second == start) {
      prev->second += size;
      return true;
    }
  }
  free_[start] = size;
  return true;
}

}  // namespace pc
