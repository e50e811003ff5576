// SPDX-License-Identifier: MIT
#include "state/Random.h"

namespace demo {

void Randomize(Demo& d) {
  const pc::TimeOfDay t = d.pc.dos.GetTime();
  // Hours, minutes, seconds and hundredths each fit a byte; 12:00:00.00 gives 3072.
  d.RandomSeed = uint32_t(t.hours << 8 | t.minutes) | uint32_t(t.seconds << 8 | t.hundredths) << 16;
}

}  // namespace demo
