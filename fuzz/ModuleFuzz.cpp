// SPDX-License-Identifier: MIT
// The music file is outside input. A mutated module goes through preparation and three
// seconds of playing, then the music is stopped, released and closed: it must either play
// or end through the kit's message, and never touch memory outside what exists (a fault
// of the virtual PC escapes as a crash), read out of bounds or hang.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "music/Module.h"
#include "pc/Machine.h"
#include "pc/NullHost.h"
#include "pc/sound/SoundCard.h"
#include "state/Demo.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  pc::NullHost host;
  pc::Config config;
  config.sound = pc::SoundChoice::None;
  config.xms.freeKB = 0;
  config.heapKB = 128;
  pc::Machine machine(config, host);
  demo::Demo d(machine);
  const uint16_t segment = *machine.heap.Allocate(demo::kModuleBytes);
  uint8_t* image = machine.memory.Span(pc::Linear(segment, 0), demo::kModuleBytes);
  std::memset(image, 0, demo::kModuleBytes);
  std::memcpy(image, data, std::min<size_t>(size, demo::kModuleBytes));
  try {
    pc::sound::SoundKit& kit = machine.sound;
    kit.SoundSetupMenu();
    kit.SoundInit();
    const pc::FarPtr module = demo::PrepareModule(d, {segment, 0}, pc::sound::SoundKit::PlayerDescriptor);
    kit.SoundPlay(module, 0);
    std::vector<int16_t> sound(2 * 4410);
    for (int tenth = 0; tenth < 30; ++tenth) kit.Card()->Render(sound.data(), 4410);
    kit.SoundStop(module);
    demo::ReleaseModule(d, module);
    kit.SoundClose();
  } catch (const pc::Exit&) {
    // the kit's message for a module it will not play
  }
  return 0;
}
