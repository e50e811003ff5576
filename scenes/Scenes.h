// SPDX-License-Identifier: MIT
// The scenes of the demo, in the order the main sequence runs them.
#pragma once

#include "state/Demo.h"

namespace demo {

void LetterScene(Demo& d);       // textured 3D letter tumbling over its trails
void TitleScene(Demo& d);        // the title logo, white, then coloured by a plasma
void LandscapeScene(Demo& d);    // flight over a fractal landscape
void PictureScene(Demo& d);      // the picture, rotating and zooming
void SpotlightScene(Demo& d);    // a shaking spotlight over stone in 256 x 256
void CreditsScene(Demo& d);      // credits lines with fading trails
void MeltStart(Demo& d);         // mode 13h and the grey ramp, once before the melts
void MeltScene(Demo& d, int k);  // melt k = 1, 2, 3

}  // namespace demo
