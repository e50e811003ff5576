// SPDX-License-Identifier: MIT
// The plasma stage of the title scene, shared by TitleScene, its tests and its benchmark.
#pragma once
#include <cstdint>

#include "state/Demo.h"

namespace demo {

// Clears SceneDone and FrameCount, fills PlasmaSine and the plasma colour table in
// WorkPalette (entry 0 black) and loads it into the DAC.
void PlasmaSetUp(Demo& d);
// One plasma picture at phase f: recolours the logo's inked pixels, advances f, turns the
// colour table one step and loads it into the DAC.
void PlasmaFrame(Demo& d, uint16_t& f);

}  // namespace demo
