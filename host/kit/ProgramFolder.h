// SPDX-License-Identifier: MIT
// The folder the running program lies in, from which it finds what was installed beside it
// (the song, the video module) wherever the tree was put.
#pragma once
#include <string>

namespace host {

// The program's folder ("/usr/bin"), or empty where the system cannot say.
std::string ProgramFolder();

}  // namespace host
