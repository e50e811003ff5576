// SPDX-License-Identifier: MIT
// The processor as the start-up checks and flat memory see it: the FLAGS behaviour of an
// 8086, a 286 or a 386, CR0 and its protection bit, the GDT register, the interrupt flag,
// and data segment registers with base and limit, so that "flat real mode" (4 GB limits
// left behind by a trip through protected mode) works, and its absence faults.
#pragma once
#include <array>
#include <cstdint>

#include "pc/Memory.h"
#include "pc/Types.h"

namespace pc {

enum class CpuType { i8086, i286, i386 };
enum class SegReg { ES, DS, FS, GS };

class Cpu {
 public:
  Cpu(CpuType type, bool memoryManager, Memory& memory);

  // PUSHF/POPF: what the processor keeps of the bits written.
  void WriteFlags(uint16_t value);
  uint16_t ReadFlags() const { return flags_; }

  // MOV to and from CR0 (386). Under a memory manager the program runs in virtual-86 mode:
  // CR0 reads with the protection bit set, and writing it is a privileged fault.
  uint32_t ReadCr0() const;
  void WriteCr0(uint32_t value);
  bool ProtectedMode() const { return cr0_ & 1; }

  // LGDT from a 6-byte image in memory: 16-bit limit, 32-bit linear base.
  void Lgdt(uint32_t imageAddress);
  uint16_t GdtLimit() const { return gdtLimit_; }
  uint32_t GdtBase() const { return gdtBase_; }

  void Cli() { interrupts_ = false; }
  void Sti() { interrupts_ = true; }
  bool InterruptsEnabled() const { return interrupts_; }

  // In real mode a load sets only the base (value * 16); in protected mode it loads the
  // descriptor the selector names, base and limit.
  void LoadSegment(SegReg reg, uint16_t value);
  uint32_t Base(SegReg reg) const { return segs_[int(reg)].base; }
  uint32_t Limit(SegReg reg) const { return segs_[int(reg)].limit; }

  // Data accesses through a segment register with a 32-bit offset, checked against its limit.
  uint8_t Read8(SegReg reg, uint32_t offset) const { return memory_.Read8(Address(reg, offset, 1)); }
  void Write8(SegReg reg, uint32_t offset, uint8_t v) { memory_.Write8(Address(reg, offset, 1), v); }
  uint32_t Read32(SegReg reg, uint32_t offset) const { return memory_.Read32(Address(reg, offset, 4)); }
  void Write32(SegReg reg, uint32_t offset, uint32_t v) { memory_.Write32(Address(reg, offset, 4), v); }
  // A block access: [offset, offset + length) checked once, against the limit and memory.
  uint8_t* Span(SegReg reg, uint32_t offset, uint32_t length) {
    return memory_.Span(Address(reg, offset, length), length);
  }
  // Checks [offset, offset + length) against the limit; returns the linear address.
  uint32_t Address(SegReg reg, uint32_t offset, uint32_t length) const {
    const Segment& s = segs_[int(reg)];
    if (uint64_t(offset) + length - 1 > s.limit) LimitFault(reg, offset);
    return s.base + offset;
  }

  const CpuType type;

 private:
  struct Segment {
    uint32_t base = 0;
    uint32_t limit = 0xFFFF;
  };
  [[noreturn]] void LimitFault(SegReg reg, uint32_t offset) const;
  [[noreturn]] void InvalidOpcode(const char* what) const;

  Memory& memory_;
  const bool v86_;
  uint16_t flags_ = 0x0002;
  uint32_t cr0_ = 0;
  uint16_t gdtLimit_ = 0;
  uint32_t gdtBase_ = 0;
  bool interrupts_ = true;
  std::array<Segment, 4> segs_{};
};

}  // namespace pc
