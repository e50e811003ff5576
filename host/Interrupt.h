// SPDX-License-Identifier: MIT
// Ctrl+C: the handler only notes it; the run ends at its next frame (exit code 130), so
// that a recording, a video and a replay are completed as at any other end.
#pragma once

namespace host {

constexpr int kInterruptedExit = 130;  // 128 + SIGINT, as a shell reports it

// Installs the handler for SIGINT; a second Ctrl+C ends the program at once.
void CatchInterrupt();
bool Interrupted();

}  // namespace host
