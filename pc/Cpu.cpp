// SPDX-License-Identifier: MIT
#include "pc/Cpu.h"

#include <cstdio>

namespace pc {

// Models the processor state that tells CPU types apart and decides how far a segment register
// reaches. The type fixes which FLAGS bits stick and which instructions fault; virtual-86 mode
// exists only for a 386 with a memory manager. Flat access takes an order of calls: Lgdt, WriteCr0
// with bit 0 set, LoadSegment, then WriteCr0 with it clear, after which the loaded limits remain.
Cpu::Cpu(CpuType t, bool memoryManager, Memory& memory)
    : type(t), memory_(memory), v86_(memoryManager && t == CpuType::i386) {
  WriteFlags(0);
}

void Cpu::WriteFlags(uint16_t value) {
  // Writing 7000h reads back as F002h on an 8086, 0002h on a 286 and 7002h on a 386.
  uint16_t v = uint16_t((value & 0x0FD5) | 0x0002);  // bit 1 always reads as 1
  switch (type) {
    case CpuType::i8086: v |= 0xF000; break;         // bits 12..15 stuck at 1
    case CpuType::i286: break;                       // real mode clears bits 12..15
    case CpuType::i386: v |= value & 0x7000; break;  // IOPL and NT kept; bit 15 clear
  }
  flags_ = v;
}

uint32_t Cpu::ReadCr0() const {
  if (type != CpuType::i386) InvalidOpcode("MOV from CR0");
  // Only the value read shows the bit; cr0_ stays 0, so ProtectedMode() is false and LoadSegment
  // keeps to real-mode rules.
  return v86_ ? (cr0_ | 1) : cr0_;
}

void Cpu::WriteCr0(uint32_t value) {
  if (type != CpuType::i386) InvalidOpcode("MOV to CR0");
  if (v86_) throw Fault("privileged instruction (MOV to CR0) in virtual-86 mode");
  cr0_ = value;
}

void Cpu::Lgdt(uint32_t imageAddress) {
  if (type == CpuType::i8086) InvalidOpcode("LGDT");
  if (v86_) throw Fault("privileged instruction (LGDT) in virtual-86 mode");
  gdtLimit_ = memory_.Read16(imageAddress);
  gdtBase_ = memory_.Read32(imageAddress + 2);
}

void Cpu::LoadSegment(SegReg reg, uint16_t value) {
  Segment& s = segs_[int(reg)];
  if (!ProtectedMode()) {
    s.base = uint32_t(value) * 16;  // the limit stays whatever it was
    return;
  }
  // Without its low three bits the selector is the descriptor's byte offset: 000Bh gives 8, the
  // second entry.
  const uint32_t index = value & ~7u;
  if (index == 0) {  // the null selector
    s = Segment{0, 0};
    return;
  }
  // The GDT limit is the last valid byte, so a limit of 0Fh admits offset 8 and refuses 10h.
  if (index + 7 > gdtLimit_) {
    char text[80];
    std::snprintf(text, sizeof text, "general protection fault: selector %04Xh beyond the GDT",
                  unsigned(value));
    throw Fault(text);
  }
  const uint8_t* d = memory_.Span(gdtBase_ + index, 8);
  uint32_t limit = d[0] | d[1] << 8 | (d[6] & 0x0F) << 16;
  // A stored limit of FFFFFh becomes FFFFFFFFh, the full 4 GB.
  if (d[6] & 0x80) limit = limit << 12 | 0xFFF;  // 4 KB granularity
  s.base = uint32_t(d[2] | d[3] << 8 | d[4] << 16 | d[7] << 24);
  s.limit = limit;
}

void Cpu::LimitFault(SegReg reg, uint32_t offset) const {
  static const char* names[] = {"ES", "DS", "FS", "GS"};
  char text[120];
  std::snprintf(text, sizeof text, "general protection fault: offset %08Xh beyond the %Xh limit of %s",
                unsigned(offset), unsigned(segs_[int(reg)].limit), names[int(reg)]);
  throw Fault(text);
}

void Cpu::InvalidOpcode(const char* what) const {
  throw Fault(std::string("invalid opcode on this processor: ") + what);
}

}  // namespace pc
