// SPDX-License-Identifier: MIT
// The display's watch: a display that goes away ends the run as a hangup does, its outputs
// completed, instead of Xlib ending the program.
#pragma once
#include <SDL.h>

namespace host {

// Hands the window's display to handlers of ours (X11); elsewhere does nothing.
void WatchDisplay(SDL_Window* window);
// Whether the display has gone away: nothing of the window is there to be undone.
bool DisplayLost();

}  // namespace host
