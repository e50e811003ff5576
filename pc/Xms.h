// SPDX-License-Identifier: MIT
// The XMS driver: installation check through interrupt 2Fh, and the driver's entry point
// with the functions the demo uses. Presence, version, free memory and failures are set
// by the machine configuration, so that tests can reach every path.
#pragma once
#include <cstdint>
#include <map>
#include <vector>

#include "pc/Memory.h"
#include "pc/Types.h"

namespace pc {

struct XmsConfig {
  bool present = true;
  uint16_t version = 0x0300;  // BCD, as function 00h reports it
  uint32_t freeKB = 16384;    // free extended memory in all
  uint32_t largestKB = 0;     // largest free block; 0 means all of it is one block
  int failFunction = -1;      // this function number fails whenever it is called
};

class Xms {
 public:
  static constexpr uint32_t kPoolBase = 0x110000;  // above the high memory area

  Xms(const XmsConfig& config, Memory& memory);

  // Interrupt 2Fh, AH = 43h (installation check and entry point).
  void Multiplex(Regs& r);
  // A call of the driver's entry point: function in AH, results as the XMS convention has
  // them (AX = 1 success, 0 failure with the error code in BL).
  void Call(Regs& r);

  bool A20Enabled() const { return a20_; }
  // Every function number called, in order, for tests.
  const std::vector<uint8_t>& Calls() const { return calls_; }
  size_t BlocksInUse() const { return blocks_.size(); }

  static constexpr FarPtr kEntry{0xC800, 0x0010};

 private:
  struct Block {
    uint32_t address;
    uint32_t sizeKB;
    int locks;
  };
  uint32_t FreeTotalKB() const;
  uint32_t LargestFreeKB() const;

  XmsConfig config_;
  bool a20_ = false;
  uint16_t nextHandle_ = 1;
  std::map<uint16_t, Block> blocks_;
  std::map<uint32_t, uint32_t> free_;  // address -> KB
  std::vector<uint8_t> calls_;
};

}  // namespace pc
