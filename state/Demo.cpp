// SPDX-License-Identifier: MIT
#include "state/Demo.h"

#include <string>

namespace demo {

void Demo::SceneBegin(const char* name) {
  // Assigning a fresh Inside drops whatever the previous scene left there.
  inside = Inside{};
  inside.scene = name;
  pc.Note("scene-begin", name);
}

void Demo::SceneEnd(const char* name) {
  // Only the name is cleared; the scene's last values stay until SceneBegin resets them.
  inside.scene = "";
  pc.Note("scene-end", std::string(name) + " frames=" + std::to_string(FrameCount));
}

void AbortRunError(Demo& d, int error) {
  d.pc.bios.SetMode(3);  // the report must be readable
  d.pc.dos.RunError(error);
}

}  // namespace demo
