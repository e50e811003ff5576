// SPDX-License-Identifier: MIT
#include "host/Interrupt.h"

#include <csignal>
#include <initializer_list>

#include "host/ExitCodes.h"

namespace host {
namespace {

volatile std::sig_atomic_t caught = 0;  // the first signal's number

void OnSignal(int signal) {
  if (!caught) caught = signal;
}

}  // namespace

void CatchInterrupt() {
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESETHAND;  // the next one takes the default action
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal, &action, nullptr);
}

bool Interrupted() { return caught != 0; }

int InterruptedExit() {
  switch (caught) {
    case SIGTERM: return kExitTerminated;
    case SIGHUP: return kExitHangUp;
    default: return kExitInterrupted;
  }
}

}  // namespace host
