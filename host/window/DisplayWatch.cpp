// SPDX-License-Identifier: MIT
#include "host/window/DisplayWatch.h"
#ifdef __linux__
#include <dlfcn.h>
#endif

#include <cstdio>

#include "host/ExitCodes.h"
#include "host/Interrupt.h"

// Last: it brings Xlib's header, whose macros would rename words of ours.
#include <SDL_syswm.h>
#undef None
#undef Status

namespace host {

// When the X server goes away, Xlib's handlers print a line and end the program with exit
// code 1, leaving the run's outputs unfinished. Handlers of ours (libX11 1.7 on) note it
// instead and return, Xlib's calls do nothing from then on, and the run ends as at a hangup:
// its recording and its replay completed, kExitProtocol. The functions are taken from the
// Xlib SDL has loaded, so a program that never opens a window never loads it.
namespace {

bool displayLost = false;

int OnDisplayLost(void*) {
  if (!displayLost) {
    displayLost = true;
    std::fprintf(stderr, "drift: the display went away; the run ends\n");
    Interrupt(kExitProtocol);
  }
  return 0;
}
void KeepRunning(void*, void*) {}

}  // namespace

void WatchDisplay(SDL_Window* window) {
#if defined(SDL_VIDEO_DRIVER_X11) && defined(__linux__)
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return;
  void* xlib = dlopen("libX11.so.6", RTLD_NOW | RTLD_NOLOAD);
  if (!xlib) return;
  using SetHandler = void* (*)(int (*)(void*));
  using SetExitHandler = void (*)(void*, void (*)(void*, void*), void*);
  const auto setHandler = reinterpret_cast<SetHandler>(dlsym(xlib, "XSetIOErrorHandler"));
  const auto setExitHandler = reinterpret_cast<SetExitHandler>(dlsym(xlib, "XSetIOErrorExitHandler"));
  if (setHandler && setExitHandler) {  // the older Xlib ends the program whatever its handler does
    setHandler(OnDisplayLost);
    setExitHandler(info.info.x11.display, KeepRunning, nullptr);
  }
  dlclose(xlib);  // SDL holds it still
#else
  (void)window;
#endif
}

bool DisplayLost() { return displayLost; }

}  // namespace host
