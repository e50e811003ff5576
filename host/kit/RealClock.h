// SPDX-License-Identifier: MIT
// Virtual time held to the real clock, for the front ends that play in real time (the
// window and the page): the real second at which the scan-out now due should be shown. The
// clock sets itself again at the first frame, after frames that went by unseen, after a
// pause, and when real time has run more than a quarter second ahead (a front end that fell
// behind, a tab in the background), so that it never rushes to catch up.
#pragma once
#include <cstdint>

#include "pc/Types.h"

namespace host {

class RealClock {
 public:
  // Virtual time goes on from where it stands.
  void Restart() { started_ = false; }

  // `now`: the machine's virtual time; `shown`: its count of scan-outs; `real`: seconds.
  double Due(pc::Time now, uint32_t shown, double real) {
    if (shown != synced_ + 1) started_ = false;  // frames went by unseen
    synced_ = shown;
    const double virtualNow = double(now) / double(pc::kPicosPerSecond);
    if (!started_ || real - (baseSeconds_ + virtualNow) > 0.25) {
      baseSeconds_ = real - virtualNow;
      started_ = true;
    }
    return baseSeconds_ + virtualNow;
  }

 private:
  bool started_ = false;
  uint32_t synced_ = 0;     // scan-outs shown at the last call
  double baseSeconds_ = 0;  // real seconds at virtual time 0
};

}  // namespace host
