// SPDX-License-Identifier: MIT
// Ctrl+C: the handler only notes it; the run ends at its next frame (kExitInterrupted), so
// that a recording, a video and a replay are completed as at any other end.
#pragma once

namespace host {

// Installs the handler for SIGINT; a second Ctrl+C ends the program at once.
void CatchInterrupt();
bool Interrupted();

}  // namespace host
