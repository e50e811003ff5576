// SPDX-License-Identifier: MIT
// Start-up check and refusal screen.
#include "control/SystemCheck.h"

#include <cstring>

#include "data/Assets.h"
#include "xmem/Flat.h"

namespace demo {
namespace {
// Where the descriptor table and the GDT register image lie in the program's data.
constexpr uint16_t kTableOffset = 0x0100;
constexpr uint16_t kImageOffset = 0x0110;
constexpr uint16_t kFlagsNibble = 0x7000;  // FLAGS bits 12..14
}  // namespace

bool CpuIs386(Demo& d) {
  pc::Cpu& cpu = d.pc.cpu;
  cpu.WriteFlags(0);
  if ((cpu.ReadFlags() & kFlagsNibble) == kFlagsNibble) return false;  // 8086: stuck at 1
  cpu.WriteFlags(kFlagsNibble);
  if ((cpu.ReadFlags() & kFlagsNibble) != kFlagsNibble) return false;  // 286: cleared
  return true;
}

void EnterFlatRealMode(Demo& d, pc::FarPtr table) {
  pc::Cpu& cpu = d.pc.cpu;
  pc::Memory& mem = d.pc.memory;
  const uint32_t image = pc::Linear(ProgramDataSeg, kImageOffset);
  mem.Write16(image, 16);
  mem.Write32(image + 2, table.LinearAddress());
  cpu.Lgdt(image);
  cpu.Cli();
  cpu.WriteCr0(cpu.ReadCr0() | 1);
  for (pc::SegReg reg : {pc::SegReg::GS, pc::SegReg::FS, pc::SegReg::ES, pc::SegReg::DS})
    cpu.LoadSegment(reg, 8);
  cpu.WriteCr0(cpu.ReadCr0() & ~1u);
  cpu.Sti();
  cpu.LoadSegment(pc::SegReg::DS, ProgramDataSeg);
}

uint16_t DetectXms(Demo& d) {
  pc::Regs r;
  r.ax = 0x4300;
  d.pc.Interrupt(0x2F, r);
  if (r.al() != 0x80) return 1;
  r = {};
  r.ax = 0x4310;
  d.pc.Interrupt(0x2F, r);
  d.XmsEntry = pc::FarPtr{r.es, r.bx};
  r = {};
  r.set_ah(0x00);  // get version: the major version in AH
  d.pc.CallFar(d.XmsEntry, r);
  return r.ah() >= 2 ? 0 : 2;
}

uint16_t XmsFreeKB(Demo& d) {
  pc::Regs r;
  r.set_ah(0x08);  // query free memory: DX total, AX the largest block (unused)
  d.pc.CallFar(d.XmsEntry, r);
  return r.dx;
}

void ProbeMemoryMode(Demo& d, uint16_t& code) {
  if (d.pc.cpu.ReadCr0() & 1) {  // a memory manager holds us in virtual-86 mode
    code = 1;
    return;
  }
  std::memcpy(d.Bytes(ProgramDataSeg, kTableOffset + 16) + kTableOffset, FlatDescriptorTable, 16);
  EnterFlatRealMode(d, pc::FarPtr{ProgramDataSeg, kTableOffset});
  switch (DetectXms(d)) {
    case 1: code = 2; break;
    case 2: code = 3; break;
    default: code = 0; break;
  }
}

uint8_t SystemCheck(Demo& d, uint16_t minimumKB) {
  if (!CpuIs386(d)) return 1;
  uint16_t probe = 0;
  ProbeMemoryMode(d, probe);
  if (probe == 1) return 2;
  if (probe == 2) return 3;
  // Probe code 3 (a driver older than 2.00) goes on like a good one.
  const uint8_t result = XmsFreeKB(d) < minimumKB ? 4 : 0;
  d.pc.cpu.LoadSegment(kFlatSeg, 0);  // base 0, the 4 GB limit stays
  return result;
}

void RefusalScreen(Demo& d, uint8_t code) {
  pc::Dos& dos = d.pc.dos;
  d.pc.bios.SetMode(3);
  if (code >= 1 && code <= 4) {
    dos.WriteString(data::RefusalReasons[code - 1]);
    dos.WriteString("\r\n");
  }
  dos.WriteString("\r\n");
  dos.WriteString(data::RefusalLine1);
  dos.WriteString("\r\n");
  dos.WriteString(data::RefusalLine2);
  dos.WriteString("\r\n");
  for (const char* line : data::ContactLines) {
    dos.WriteString(line);
    dos.WriteString("\r\n");
  }
  dos.Terminate(1);
}

}  // namespace demo
