// SPDX-License-Identifier: MIT
// The keyboard controller: bytes from the keyboard (set-1 scan codes) arrive at their
// virtual times; each one is latched into the data port 60h and raises IRQ 1.
#pragma once
#include <cstdint>
#include <deque>
#include <utility>
#include <vector>

#include "pc/Types.h"

namespace pc {

class Keyboard {
 public:
  // A byte sent by the keyboard at virtual time t; bytes are kept in time order.
  void Post(Time t, uint8_t byte);
  bool HasPending() const { return !queue_.empty(); }
  Time NextTime() const { return queue_.front().first; }
  // Latches the next byte into port 60h.
  void Latch() {
    data = queue_.front().second;
    queue_.pop_front();
  }

  // Every byte ever posted, in the order of delivery: what it takes to type the same again.
  const std::vector<std::pair<Time, uint8_t>>& Posted() const { return posted_; }

  uint8_t data = 0;  // port 60h: the last byte received; reading it changes nothing

 private:
  std::deque<std::pair<Time, uint8_t>> queue_;
  std::vector<std::pair<Time, uint8_t>> posted_;
};

}  // namespace pc
