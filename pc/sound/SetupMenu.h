// SPDX-License-Identifier: MIT
// The kit's setup menu on the 80 x 25 text screen: the sound device, then the mixing rate
// and the output mode, each a list picked with the arrow keys and Enter; Esc cancels.
#pragma once
#include <string>
#include <vector>

#include "pc/sound/SoundKit.h"

namespace pc {
class Machine;
}

namespace pc::sound {

// 1 when the user confirmed, 0 when cancelled. `settings` holds the defaults on entry
// and, on return, whatever was chosen before the menu ended.
int RunSetupMenu(Machine& m, const std::vector<std::string>& devices, SoundSettings& settings);

}  // namespace pc::sound
