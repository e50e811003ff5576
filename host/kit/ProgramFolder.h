// SPDX-License-Identifier: MIT
// The folder the running program lies in, from which it finds what was installed beside it
// (the song, the video module) wherever the tree was put.
#pragma once
#include <filesystem>

namespace host {

// Empty when the system does not say.
std::filesystem::path ProgramFolder();

}  // namespace host
