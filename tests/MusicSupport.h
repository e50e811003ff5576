// SPDX-License-Identifier: MIT
// Shared by the music suites: small modules built with the module writer, and a rig that
// loads one into the module buffer, prepares it and plays it, keeping the sound.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "music/Module.h"
#include "pc/sound/SoundCard.h"
#include "tests/Support.h"
#include "tools/ModuleWriter.h"

namespace music_test {

constexpr int kTick = 882;       // frames of one tick at tempo 125
constexpr int kRow = 6 * kTick;  // and of one row at speed 6

// A looped sample of one level (a flat line at that level), for timing and levels.
inline tools::Instrument Level(uint8_t level, uint8_t volume = 64, size_t length = 64) {
  tools::Instrument in;
  in.sample.assign(length, level);
  in.repeatOn = true;
  in.repeatEnd = uint16_t(length);
  in.defaultVolume = volume;
  return in;
}

inline tools::Entry Note(int channel, int note, int instrument, int command = -1, int param = 0) {
  return tools::Entry{channel, note, instrument, command, param};
}

// A module of `channels` channels, hard left for even and hard right for odd channels,
// with one pattern and one position unless the test adds more.
inline tools::Module Small(int channels, std::vector<tools::Instrument> instruments) {
  tools::Module m;
  m.channels = channels;
  for (int c = 0; c < 32; ++c) m.panning[c] = int8_t(c % 2 ? 64 : -64);
  m.instruments = std::move(instruments);
  m.patterns.resize(1);
  m.orders = {0};
  return m;
}

// How the program ended, when it did.
struct Ending {
  int code;
  bool textMode;
  std::vector<std::string> lines;  // non-blank screen lines
};

struct MusicRig {
  explicit MusicRig(pc::Config config = {}) : rig(config) {
    rig.host.keepAudio = true;
    segment = *rig.machine->heap.Allocate(demo::kModuleBytes);
  }
  pc::Machine& pc() { return *rig.machine; }
  pc::sound::SoundKit& kit() { return rig.machine->sound; }
  uint8_t* Image() { return pc().memory.Span(pc::Linear(segment, 0), demo::kModuleBytes); }

  void Load(const std::vector<uint8_t>& file) {
    std::vector<uint8_t> bytes = file;
    bytes.resize(demo::kModuleBytes, 0);
    std::memcpy(Image(), bytes.data(), bytes.size());
  }
  void Load(const tools::Module& m) { Load(tools::WriteModule(m, demo::kModuleBytes)); }

  // SoundInit and PrepareModule; the module.
  pc::FarPtr Prepare() {
    kit().SoundInit();
    return module = demo::PrepareModule(*rig.d, {segment, 0}, pc::sound::SoundKit::PlayerDescriptor);
  }
  // Prepares and starts the module; returns the frame at which the music begins.
  size_t Play() {
    Prepare();
    kit().SoundPlay(module, 0);
    return Frames();
  }
  void Run(double seconds) { pc().RunUntil(pc().Now() + pc::Time(seconds * double(pc::kPicosPerSecond))); }
  size_t Frames() const { return rig.host.audio.size() / 2; }
  int16_t Left(size_t frame) const { return rig.host.audio.at(2 * frame); }
  int16_t Right(size_t frame) const { return rig.host.audio.at(2 * frame + 1); }
  pc::sound::Player& Player() { return kit().Card()->player; }

  // Runs f; if the program ends on the way, how it ended.
  std::optional<Ending> Ends(const std::function<void()>& f) {
    try {
      f();
    } catch (const pc::Exit& e) {
      Ending end{e.code, pc().vga.TextMode(), {}};
      for (const std::string& line : pc().bios.ScreenLines())
        if (!line.empty()) end.lines.push_back(line);
      return end;
    }
    return std::nullopt;
  }

  testing_support::Rig rig;
  uint16_t segment = 0;
  pc::FarPtr module;
};

// The first frame from `from` on whose channel sample is not 0, or -1.
// When the music stops, the card glides from its last level to silence in this many frames.
constexpr size_t kStopGlideFrames = 88;

inline long FirstSound(const MusicRig& r, size_t from, bool right) {
  for (size_t f = from; f < r.Frames(); ++f)
    if ((right ? r.Right(f) : r.Left(f)) != 0) return long(f);
  return -1;
}

}  // namespace music_test
