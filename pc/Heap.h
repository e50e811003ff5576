// SPDX-License-Identifier: MIT
// The program's heap in conventional memory. Blocks are whole paragraphs and start at
// offset 0 of their segment, so a 64 KB block wraps its 16-bit offsets as in real mode.
#pragma once
#include <cstdint>
#include <map>
#include <optional>

namespace pc {

class Heap {
 public:
  // The heap spans [firstSegment, firstSegment + paragraphs) in paragraphs of 16 bytes.
  Heap(uint16_t firstSegment, uint32_t paragraphs);

  // A block of at least `bytes` bytes: its segment, or nothing when no free block is
  // large enough.
  std::optional<uint16_t> Allocate(uint32_t bytes);
  // Gives back a block obtained from Allocate; false when `segment` is not one.
  bool Free(uint16_t segment);

 private:
  std::map<uint32_t, uint32_t> free_;  // first paragraph -> paragraphs
  std::map<uint32_t, uint32_t> used_;
};

}  // namespace pc
