// SPDX-License-Identifier: MIT
#include "pc/Keyboard.h"

#include <algorithm>

namespace pc {

// Inserts behind entries of equal time, so bytes due at one instant keep their posting order;
// posted_ retains what Latch removes from queue_.
void Keyboard::Post(Time t, uint8_t byte) {
  auto at =
      std::upper_bound(queue_.begin(), queue_.end(), t, [](Time v, const auto& e) { return v < e.first; });
  queue_.insert(at, {t, byte});
  const auto log =
      std::upper_bound(posted_.begin(), posted_.end(), t, [](Time v, const auto& e) { return v < e.first; });
  posted_.insert(log, {t, byte});
}

}  // namespace pc
