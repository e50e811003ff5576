// SPDX-License-Identifier: MIT
// drift: the demo in a window with sound, or headless into a recording.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <new>
#include <string>

#include "host/ExitCodes.h"
#include "host/Interrupt.h"
#include "host/Options.h"
#include "host/Replay.h"
#include "host/Run.h"
#include "host/capture/PendingOutputs.h"
#include "host/window/Window.h"

// Before any file is opened: a standard descriptor that was closed (by a service manager,
// a careless script) is opened on /dev/null, so that no file of the run takes its number
// and receives the screen's lines or the messages; and a reader of the output that has
// gone, or a limit on file sizes, makes the write fail (EPIPE, EFBIG) and the run say so,
// instead of killing it with its files unfinished.
static void SafeSurroundings() {
  for (int fd = 0; fd <= 2; ++fd)
    if (fcntl(fd, F_GETFD) < 0 && errno == EBADF) open("/dev/null", O_RDWR);  // the lowest free number: fd
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
}

// The memory ran out: the run ends at once with one line and kExitOsError, its outputs given
// up here (without allocating) and no staging folder left.
[[noreturn]] static void OutOfMemory() {
  host::AbandonAllOutputs();
  static const char kLine[] = "drift: out of memory\n";
  if (write(STDERR_FILENO, kLine, sizeof kLine - 1) < 0) {}
  _exit(host::kExitOsError);
}

// An exception that cannot unwind (thrown where none may be, as in a destructor or another
// thread): the memory's is ended as above; any other aborts as the library would.
static void Terminate() {
  if (const std::exception_ptr e = std::current_exception()) {
    try {
      std::rethrow_exception(e);
    } catch (const std::bad_alloc&) { OutOfMemory(); } catch (...) {
    }
  }
  host::AbandonAllOutputs();
  std::abort();
}

static int Run(int argc, char** argv);

int main(int argc, char** argv) {
  // Wherever an allocation fails (in any thread, and so early that no exception could be
  // made), the run ends at once; a bad_alloc thrown otherwise unwinds to here.
  std::set_new_handler(OutOfMemory);
  std::set_terminate(Terminate);
  try {
    return Run(argc, argv);
  } catch (const std::bad_alloc&) { OutOfMemory(); }
}

static int Run(int argc, char** argv) {
  SafeSurroundings();
  host::Options options;
  std::string error;
  if (!host::ParseOptions(argc, argv, options, error)) {
    std::fprintf(stderr, "drift: %s (try --help)\n", error.c_str());
    return host::kExitUsage;
  }
  if (options.help) {
    std::fputs(host::UsageText(), stdout);
    return host::kExitOk;
  }
  if (options.version) {
    std::fputs(host::VersionText().c_str(), stdout);
    return host::kExitOk;
  }
  if (!options.replay.empty() && !host::LoadReplay(options.replay, options, error)) {
    std::fprintf(stderr, "drift: %s\n", error.c_str());
    return host::kExitUsage;
  }
  host::CatchInterrupt();
  if (options.headless) return host::RunDemo(options, nullptr);
  std::unique_ptr<host::Window> window = host::OpenWindow(options, error);
  if (!window) {
    std::fprintf(stderr, "drift: %s\n", error.c_str());
    return host::kExitUnavailable;
  }
  // With no sound asked for, no audio output is looked at: the window's audio never starts.
  if (!options.replayOutputs && options.machine.sound != pc::SoundChoice::None)
    options.machine.audioOutputs = window->AudioOutputs();
  return host::RunDemo(options, window.get());
}
