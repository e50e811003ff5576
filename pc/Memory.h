// SPDX-License-Identifier: MIT
// One linear address space: conventional memory, video memory at A0000h, the ROM area,
// and extended memory above 100000h.
#pragma once
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "pc/Types.h"

namespace pc {

constexpr uint32_t kVideoMemory = 0xA0000;  // graphics window, 64 KB
constexpr uint32_t kTextMemory = 0xB8000;   // colour text screen
constexpr uint32_t kExtendedMemory = 0x100000;
constexpr uint32_t kVideoMemoryEnd = 0xC0000;  // graphics and text windows together

class Memory {
 public:
  explicit Memory(uint32_t extendedKB);

  uint32_t Size() const { return size_; }

  uint8_t Read8(uint32_t a) const {
    Check(a, 1);
    return bytes_.get()[a];
  }
  void Write8(uint32_t a, uint8_t v) {
    Check(a, 1);
    Touch(a, 1);
    bytes_.get()[a] = v;
  }
  uint16_t Read16(uint32_t a) const;
  void Write16(uint32_t a, uint16_t v);
  uint32_t Read32(uint32_t a) const;
  void Write32(uint32_t a, uint32_t v);

  // A direct view of [a, a + length): checked once, valid for the machine's life. A
  // writable view that reaches video memory counts as a write to it when it is taken, and
  // covers the writes made through it before the next retrace: after a wait, take it anew.
  uint8_t* Span(uint32_t a, uint32_t length) {
    Check(a, length);
    Touch(a, length);
    return bytes_.get() + a;
  }
  const uint8_t* Span(uint32_t a, uint32_t length) const {
    Check(a, length);
    return bytes_.get() + a;
  }

  // Moves on with every write to video memory: the monitor makes a new picture only when
  // this changed since the last one.
  uint64_t VideoWrites() const { return videoWrites_; }

 private:
  void Touch(uint32_t a, uint32_t length) {
    if (a < kVideoMemoryEnd && a + length > kVideoMemory) ++videoWrites_;
  }
  void Check(uint32_t a, uint32_t length) const {
    if (uint64_t(a) + length > size_) Outside(a, length);
  }
  [[noreturn]] void Outside(uint32_t a, uint32_t length) const;
  struct Free {
    void operator()(uint8_t* p) const { std::free(p); }
  };
  // Zeroed by calloc: the pages of memory the program never touches cost nothing.
  std::unique_ptr<uint8_t, Free> bytes_;
  uint32_t size_;
  uint64_t videoWrites_ = 0;
};

}  // namespace pc
