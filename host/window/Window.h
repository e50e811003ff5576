// SPDX-License-Identifier: MIT
// The window: the scan-out in a resizable window as a 4:3 picture, sound through the audio
// device, the user's keys as set-1 scan codes, virtual time held to the real clock. The
// window's own keys (pause, step, restart, next scene, status line, the look) never reach
// the demo.
// SDL stays inside the window's .cpp; a build without SDL2 has a stand-in that opens none.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "host/Options.h"
#include "host/kit/FrontEnd.h"

namespace host {

class Window : public FrontEnd {
 public:
  // The names of the audio outputs the window offers that open now.
  virtual std::vector<std::string> AudioOutputs() const = 0;
};

// Opens the window (its audio starts when the sound needs it); returns null with a message if
// there is no display.
std::unique_ptr<Window> OpenWindow(const Options& options, std::string& error);

// What the messages of no window advise instead.
constexpr char kRecordInstead[] = "drift --headless --record DIR";

}  // namespace host
