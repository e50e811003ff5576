// SPDX-License-Identifier: MIT
// Where the picture goes in the window: every mode shown as a 4:3 picture, as on a VGA
// monitor, centred; with integer scaling each pixel a whole block, as near 4:3 as fits.
#pragma once

namespace host {

struct Placement {
  int x, y, width, height;
};

Placement FitPicture(int windowWidth, int windowHeight, int width, int height, bool integer);

}  // namespace host
