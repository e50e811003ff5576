// SPDX-License-Identifier: MIT
// The one pseudo-random generator of the demo: a linear congruential seed, and results
// scaled into [0, n) by the high half of a 64-bit product.
#pragma once
#include <cstdint>

#include "state/Demo.h"

namespace demo {

// A uniform integer 0..n-1 (0 for n = 0); advances the seed once.
inline uint16_t Random(Demo& d, uint16_t n) {
  d.RandomSeed = d.RandomSeed * 134775813u + 1u;
  return uint16_t((uint64_t(d.RandomSeed) * n) >> 32);
}

// Seeds the generator from the DOS time of day: hours * 256 + minutes in the low 16 bits,
// seconds * 256 + hundredths in the high 16 bits.
void Randomize(Demo& d);

}  // namespace demo
