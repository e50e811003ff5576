// One linear address space: conventional memory, video memory at A0000h, the ROM area,
// and extended memory above 100000h.
#pragma once
#include <cstdint>
#include <vector>

#include "pc/Types.h"

namespace pc {

constexpr uint32_t kVideoMemory = 0xA0000;   // graphics window, 64 KB
constexpr uint32_t kTextMemory = 0xB8000;    // colour text screen
constexpr uint32_t kExtendedMemory = 0x100000;

class Memory {
 public:
  explicit Memory(uint32_t extendedKB);

  uint32_t Size() const { return uint32_t(bytes_.size()); }

  uint8_t Read8(uint32_t a) const { Check(a, 1); return bytes_[a]; }
  void Write8(uint32_t a, uint8_t v) { Check(a, 1); bytes_[a] = v; }
  uint16_t Read16(uint32_t a) const;
  void Write16(uint32_t a, uint16_t v);
  uint32_t Read32(uint32_t a) const;
  void Write32(uint32_t a, uint32_t v);

  // A direct view of [a, a + length): checked once, valid for the machine's life.
  uint8_t* Span(uint32_t a, uint32_t length) { Check(a, length); return bytes_.data() + a; }
  const uint8_t* Span(uint32_t a, uint32_t length) const {
    Check(a, length);
    return bytes_.data() + a;
  }

 private:
  void Check(uint32_t a, uint32_t length) const {
    if (uint64_t(a) + length > bytes_.size()) Outside(a, length);
  }
  [[noreturn]] void Outside(uint32_t a, uint32_t length) const;
  std::vector<uint8_t> bytes_;
};

}  // namespace pc
