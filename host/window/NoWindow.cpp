// SPDX-License-Identifier: MIT
// The window of a build without SDL2: there is none, and the message says how to record.
#include <string>

#include "host/window/Window.h"

namespace host {

std::unique_ptr<Window> OpenWindow(const Options&, std::string& error) {
  error = std::string("built without SDL2, so there is no window; run: ") + kRecordInstead;
  return nullptr;
}

}  // namespace host
