// SPDX-License-Identifier: MIT
// The start-up check: a 386 in real mode, an XMS driver of version 2.00 or later, enough
// free extended memory. On the way the processor is put into flat real mode.
#pragma once
#include <cstdint>

#include "state/Demo.h"

namespace demo {

constexpr uint16_t kMinimumXmsKB = 4096;
constexpr uint16_t ProgramDataSeg = 0x0900;  // the program's own data segment

// 0 fit, 1 older than a 386, 2 virtual-86 mode, 3 no XMS driver, 4 too little memory.
uint8_t SystemCheck(Demo& d, uint16_t minimumKB);
// The refusal screen for a failed check; ends the program with exit code 1.
[[noreturn]] void RefusalScreen(Demo& d, uint8_t code);

// The check's inner steps.
bool CpuIs386(Demo& d);
void ProbeMemoryMode(Demo& d, uint16_t& code);
void EnterFlatRealMode(Demo& d, pc::FarPtr table);
uint16_t DetectXms(Demo& d);
uint16_t XmsFreeKB(Demo& d);

// The descriptor table of flat real mode: the null entry and one 4 GB data segment.
constexpr uint8_t FlatDescriptorTable[16] = {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                                             0xFF, 0xFF, 0x00, 0x00, 0x00, 0x92, 0xCF, 0xFF};

}  // namespace demo
