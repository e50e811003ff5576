// SPDX-License-Identifier: MIT
#include "pc/Memory.h"

#include <cstdio>
#include <new>

namespace pc {

// A zeroed store of 1 MB plus extendedKB: each access passes Check before it reaches bytes_, and
// each write also passes Touch, which counts those to video memory.
Memory::Memory(uint32_t extendedKB)
    : bytes_(static_cast<uint8_t*>(std::calloc(kExtendedMemory + size_t(extendedKB) * 1024, 1))),
      size_(uint32_t(kExtendedMemory + uint64_t(extendedKB) * 1024)) {
  if (!bytes_) throw std::bad_alloc();
}

uint16_t Memory::Read16(uint32_t a) const {
  Check(a, 2);
  return uint16_t(bytes_.get()[a] | bytes_.get()[a + 1] << 8);
}

void Memory::Write16(uint32_t a, uint16_t v) {
  Check(a, 2);
  // Check has bounded a + 2 by size_, so the 32-bit sum inside Touch cannot wrap.
  Touch(a, 2);
  bytes_.get()[a] = uint8_t(v);
  bytes_.get()[a + 1] = uint8_t(v >> 8);
}

// The machine is little-endian whatever the host is: byte by byte, which compilers join into
// one load or store on a little-endian host.
uint32_t Memory::Read32(uint32_t a) const {
  Check(a, 4);
  const uint8_t* p = bytes_.get() + a;
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void Memory::Write32(uint32_t a, uint32_t v) {
  Check(a, 4);
  Touch(a, 4);
  uint8_t* p = bytes_.get() + a;
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
  p[2] = uint8_t(v >> 16);
  p[3] = uint8_t(v >> 24);
}

// Throws before the caller reads, writes or counts anything, so a refused access changes nothing.
void Memory::Outside(uint32_t a, uint32_t length) const {
  char text[120];
  std::snprintf(text, sizeof text, "memory access at linear %08Xh (%u bytes) outside the machine's %u KB",
                unsigned(a), unsigned(length), unsigned(size_ / 1024));
  throw Fault(text);
}

}  // namespace pc
