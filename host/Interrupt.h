// SPDX-License-Identifier: MIT
// Ctrl+C, SIGTERM and SIGHUP: the handler only notes the signal; the run ends at its next
// frame with 128 + the signal's number (kExitInterrupted, kExitTerminated, kExitHangUp), so
// that a recording, a video and a replay are completed as at any other end. A window whose
// display went away ends the run the same way, with a code of its own.
#pragma once

namespace host {

// Installs the handler for SIGINT, SIGTERM and SIGHUP; a second one of the same signal
// ends the program at once.
void CatchInterrupt();
// Ends the run as a signal does, with that exit code (unless a signal came first).
void Interrupt(int exitCode);
bool Interrupted();
// The exit code of the first signal that came (128 + its number), or of Interrupt.
int InterruptedExit();

}  // namespace host
