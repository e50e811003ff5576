// SPDX-License-Identifier: MIT
#include "host/Interrupt.h"

#include <csignal>
#include <initializer_list>

#include "host/ExitCodes.h"

namespace host {
namespace {

volatile std::sig_atomic_t caught = 0;  // the first signal's number
volatile std::sig_atomic_t ended = 0;   // or the exit code given to Interrupt

void OnSignal(int signal) {
  if (!caught && !ended) caught = signal;
}

}  // namespace

void CatchInterrupt() {
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESETHAND;  // the next one takes the default action
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal, &action, nullptr);
}

void Interrupt(int exitCode) {
  if (!caught && !ended) ended = exitCode;
}

bool Interrupted() { return caught != 0 || ended != 0; }

int InterruptedExit() {
  if (!caught) return ended;
  switch (caught) {
    case SIGTERM: return kExitTerminated;
    case SIGHUP: return kExitHangUp;
    default: return kExitInterrupted;
  }
}

}  // namespace host
