// SPDX-License-Identifier: MIT
// The program's main sequence: check, sound menu, warning, buffers, music, the scenes,
// shutdown. It ends by terminating the program (pc::Exit) in every case.
#pragma once

#include <vector>

#include "state/Demo.h"

namespace demo {

[[noreturn]] void MainSequence(Demo& d);

// The scenes' names in the order they run, as their scene-begin events give them.
std::vector<const char*> SceneNames();

// The music file, opened from the current directory.
inline constexpr char kSongFile[] = "song_3.mm";

// Steps of the sequence that tests drive on their own.
void ObtainBuffer(Demo& d, uint16_t& segment, uint32_t bytes);  // run-time error 203 on failure
void LoadModuleFile(Demo& d);                                   // run-time errors 2, 100

}  // namespace demo
