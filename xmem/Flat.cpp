// SPDX-License-Identifier: MIT
// XMS blocks and flat memory. The driver only allocates, locks, unlocks and frees; every
// byte is moved by the processor through 32-bit offsets from a segment of base 0.
#include "xmem/Flat.h"

#include <cstring>

namespace demo {
namespace {
uint16_t CallXms(Demo& d, pc::Regs& r) {
  d.pc.CallFar(d.XmsEntry, r);
  return r.ax;
}
}  // namespace

void XmsAlloc(Demo& d, uint16_t sizeKB, uint16_t& handle, uint32_t& linear) {
  handle = kNoBlock;
  pc::Regs r;
  r.set_ah(0x03);  // global enable A20
  if (CallXms(d, r) != 1) return;
  r = {};
  r.set_ah(0x09);  // allocate sizeKB
  r.dx = sizeKB;
  if (CallXms(d, r) != 1) return;
  const uint16_t newHandle = r.dx;
  r = {};
  r.set_ah(0x0C);  // lock: the block's linear address comes back in DX:BX
  r.dx = newHandle;
  const uint16_t locked = CallXms(d, r);
  linear = uint32_t(r.dx) << 16 | r.bx;
  if (locked != 1) {
    // A block that cannot be locked is of no use; give it back rather than lose it.
    r = {};
    r.set_ah(0x0A);
    r.dx = newHandle;
    CallXms(d, r);
    return;
  }
  handle = newHandle;
}

void XmsFree(Demo& d, uint16_t handle, int16_t& result) {
  result = -1;
  pc::Regs r;
  r.set_ah(0x0D);  // unlock
  r.dx = handle;
  if (CallXms(d, r) != 1) return;
  r = {};
  r.set_ah(0x0A);  // free
  r.dx = handle;
  if (CallXms(d, r) != 1) return;
  result = 0;
}

void FlatCopy(Demo& d, uint32_t source, uint32_t dest, uint32_t count) {
  pc::Cpu& cpu = d.pc.cpu;
  cpu.LoadSegment(pc::SegReg::ES, 0);
  if (count == 0) return;
  const uint8_t* from = cpu.Span(pc::SegReg::ES, source, count);
  uint8_t* to = cpu.Span(pc::SegReg::ES, dest, count);
  const uint32_t m = count & ~3u;
  if (from + count <= to || to + count <= from) {
    // Apart, the double words from the top down and then the 0..3 bytes left over are
    // one block move.
    std::memcpy(to, from, count);
    return;
  }
  for (uint32_t o = m; o >= 4; o -= 4) std::memmove(to + o - 4, from + o - 4, 4);
  for (uint32_t o = count; o > m; --o) to[o - 1] = from[o - 1];
}

void FlatFill(Demo& d, uint32_t address, uint32_t count, uint8_t value) {
  pc::Cpu& cpu = d.pc.cpu;
  cpu.LoadSegment(pc::SegReg::ES, 0);
  if (count == 0) return;
  std::memset(cpu.Span(pc::SegReg::ES, address, count), value, count);
}

}  // namespace demo
