// SPDX-License-Identifier: MIT
#include "pc/Xms.h"

#include <algorithm>

namespace pc {
namespace {
constexpr uint8_t kErrorGeneral = 0x8E;
constexpr uint8_t kErrorNoMemory = 0xA0;
constexpr uint8_t kErrorBadHandle = 0xA2;
constexpr uint8_t kErrorNotLocked = 0xAA;
constexpr uint8_t kErrorLocked = 0xAB;

void Fail(Regs& r, uint8_t error) {
  r.ax = 0;
  r.set_bl(error);
}
}  // namespace

Xms::Xms(const XmsConfig& config, Memory&) : config_(config) {
  // The free memory lies in one block, or in pieces no larger than largestKB.
  const uint32_t piece = config_.largestKB ? std::min(config_.largestKB, config_.freeKB) : config_.freeKB;
  uint32_t address = kPoolBase, left = config_.freeKB;
  while (left > 0 && piece > 0) {
    const uint32_t kb = std::min(piece, left);
    free_[address] = kb;
    address += (kb + 1) * 1024;  // a 1 KB gap keeps the pieces apart
    left -= kb;
  }
}

uint32_t Xms::FreeTotalKB() const {
  uint32_t total = 0;
  for (const auto& [address, kb] : free_) total += kb;
  return total;
}

uint32_t Xms::LargestFreeKB() const {
  uint32_t best = 0;
  for (const auto& [address, kb] : free_) best = std::max(best, kb);
  return best;
}

void Xms::Multiplex(Regs& r) {
  if (!config_.present) return;  // nobody answers: AL stays as it was
  if (r.ax == 0x4300) {
    r.set_al(0x80);
  } else if (r.ax == 0x4310) {
    r.es = kEntry.segment;
    r.bx = kEntry.offset;
  }
}

void Xms::Call(Regs& r) {
  const uint8_t function = r.ah();
  calls_.push_back(function);
  if (function == config_.failFunction) return Fail(r, kErrorGeneral);
  switch (function) {
    case 0x00:  // get version
      r.ax = config_.version;
      r.bx = 0x0001;
      r.dx = 1;  // the high memory area exists
      return;
    case 0x03:  // global enable A20
      a20_ = true;
      r.ax = 1;
      return;
    case 0x08:  // query free extended memory
      r.ax = uint16_t(std::min<uint32_t>(LargestFreeKB(), 0xFFFF));
      r.dx = uint16_t(std::min<uint32_t>(FreeTotalKB(), 0xFFFF));
      r.set_bl(0);
      return;
    case 0x09: {  // allocate DX KB
      for (auto it = free_.begin(); it != free_.end(); ++it) {
        if (it->second < r.dx) continue;
        const uint32_t address = it->first, left = it->second - r.dx;
        free_.erase(it);
        if (left) free_[address + r.dx * 1024u] = left;
        const uint16_t handle = nextHandle_++;
        blocks_[handle] = Block{address, r.dx, 0};
        r.ax = 1;
        r.dx = handle;
        return;
      }
      return Fail(r, kErrorNoMemory);
    }
    case 0x0C: {  // lock: DX:BX is the linear address
      auto it = blocks_.find(r.dx);
      if (it == blocks_.end()) return Fail(r, kErrorBadHandle);
      ++it->second.locks;
      r.ax = 1;
      r.dx = uint16_t(it->second.address >> 16);
      r.bx = uint16_t(it->second.address);
      return;
    }
    case 0x0D: {  // unlock
      auto it = blocks_.find(r.dx);
      if (it == blocks_.end()) return Fail(r, kErrorBadHandle);
      if (it->second.locks == 0) return Fail(r, kErrorNotLocked);
      --it->second.locks;
      r.ax = 1;
      return;
    }
    case 0x0A: {  // free
      auto it = blocks_.find(r.dx);
      if (it == blocks_.end()) return Fail(r, kErrorBadHandle);
      if (it->second.locks) return Fail(r, kErrorLocked);
      free_[it->second.address] = it->second.sizeKB;  // (not joined: two blocks at most)
      blocks_.erase(it);
      r.ax = 1;
      return;
    }
    default: return Fail(r, 0x80);  // function not implemented
  }
}

}  // namespace pc
