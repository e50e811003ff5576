// SPDX-License-Identifier: MIT
#include "host/kit/PictureFit.h"

#include <algorithm>
#include <cmath>

namespace host {

Placement FitPicture(int ww, int wh, int width, int height, bool integer) {
  if (width <= 0 || height <= 0) return {0, 0, ww, wh};
  int w, h;
  if (integer) {
    // The widest whole horizontal factor n that leaves room for a whole vertical factor
    // m; m is the one nearest to a 4:3 picture that still fits.
    int n = std::max(1, ww / width), m = 1;
    for (; n > 1; --n) {
      const double ideal = n * 0.75 * width / height;
      m = std::min(int(std::lround(ideal)), wh / height);
      if (m >= 1 && std::abs(m - ideal) < 1.0) break;
    }
    if (n == 1) m = std::max(1, std::min(int(std::lround(0.75 * width / height)), wh / height));
    w = width * n;
    h = height * m;
  } else if (ww * 3 > wh * 4) {
    h = wh;
    w = wh * 4 / 3;
  } else {
    w = ww;
    h = ww * 3 / 4;
  }
  return {(ww - w) / 2, (wh - h) / 2, w, h};
}

}  // namespace host
