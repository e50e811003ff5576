// SPDX-License-Identifier: MIT
// The music module in memory: the file read whole into ModuleImage, prepared in place for
// the sound kit's player (reference slots, the pattern start table, decoded samples
// registered with the sound device), and released after the music has stopped.
#pragma once
#include <cstdint>

#include "state/Demo.h"

namespace demo {

// Prepares the module in `image` for `player`; returns the module (the same memory).
// A module whose layout runs past the file, or whose patterns name channels or
// instruments it does not have, ends the program through SoundFail.
pc::FarPtr PrepareModule(Demo& d, pc::FarPtr image, pc::FarPtr player);
// Gives back the pattern start table and the samples' device handles.
void ReleaseModule(Demo& d, pc::FarPtr module);

// The check PrepareModule makes before it changes anything: 0 when the `size` bytes at
// `image` hold a whole module, else the kit's error code for what is wrong with it.
int CheckModule(const uint8_t* image, uint32_t size);

}  // namespace demo
