// SPDX-License-Identifier: MIT
// Extended memory: locked XMS blocks reached by 32-bit linear addresses in flat real mode.
#pragma once
#include <cstdint>

#include "state/Demo.h"

namespace demo {

constexpr uint16_t kNoBlock = 0xFFFF;
// The segment register through which the landscape code reaches linear addresses.
constexpr pc::SegReg kFlatSeg = pc::SegReg::GS;

struct XmsBlock {
  uint16_t handle = kNoBlock;
  uint32_t linear = 0;
};

constexpr uint32_t SegToLinear(uint16_t segment) { return uint32_t(segment) * 16; }

// Enable A20, allocate and lock sizeKB; handle FFFFh on any failure.
void XmsAlloc(Demo& d, uint16_t sizeKB, uint16_t& handle, uint32_t& linear);
// Unlock and free; result 0, or -1 on failure.
void XmsFree(Demo& d, uint16_t handle, int16_t& result);

void FlatCopy(Demo& d, uint32_t source, uint32_t dest, uint32_t count);
void FlatFill(Demo& d, uint32_t address, uint32_t count, uint8_t value);

// Single accesses through the flat-access segment register (base 0, 4 GB limit).
inline uint8_t FlatReadByte(Demo& d, uint32_t address) { return d.pc.cpu.Read8(kFlatSeg, address); }
inline void FlatWriteByte(Demo& d, uint32_t address, uint8_t value) {
  d.pc.cpu.Write8(kFlatSeg, address, value);
}

}  // namespace demo
