// SPDX-License-Identifier: MIT
// What the inside view shows, read after a scan-out: the DAC, the entries the picture on
// screen uses, what the palette is doing, and what the scene running keeps of its workings
// with the buffers it works on (textures, maps, tables), copied out of the machine's memory,
// and the music (InsideMusic.h).
// Reading only: the machine and the demo are the same after it as before.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "host/kit/InsideMusic.h"
#include "pc/Types.h"
#include "state/SceneWorkings.h"

namespace pc {
class Machine;
struct ScanOut;
}  // namespace pc
namespace demo {
struct Demo;
}

namespace host {

// What the DAC did since the last scan-out.
enum class PaletteMotion { Steady, FadingIn, FadingOut, Rotating, GreyRamp, Changing };
const char* MotionName(PaletteMotion motion);

// A buffer of the demo as palette indices (or heights, or light), row by row.
struct InsideMap {
  int width = 0, height = 0;
  std::vector<uint8_t> bytes;
};

struct InsideFrame {
  // The scan-out.
  uint32_t frame = 0;
  pc::Time time = 0;
  std::string mode;
  int width = 0, height = 0;
  // The palette.
  std::array<uint8_t, 768> dac{};     // 6-bit components, entry N at 3N
  std::array<uint8_t, 768> before{};  // the DAC at the last scan-out
  std::array<bool, 256> used{};       // entries the picture on screen shows
  PaletteMotion motion = PaletteMotion::Steady;
  // The demo's shared variables and the scene's record (only while the demo runs).
  bool demo = false;
  std::string scene;  // "" between scenes
  demo::Inside inside;
  uint16_t FrameCount = 0;
  uint8_t StepCounter = 0, FadeInActive = 0, FadeOutActive = 0, LastScanCode = 0;
  bool GreyRampActive = false;
  std::array<uint8_t, 768> TargetPalette{};
  // The scene's buffers: the letter's ObjectTexture, the picture's and the spotlight's
  // texture, the landscape's height map, the title's screen (the plasma's raw indices); the
  // spotlight's LightMap; the title's PlasmaSine.
  InsideMap texture, light;
  std::vector<uint8_t> sine;
  // Text mode: the character and attribute bytes of the cells shown, and the DAC entry of
  // each of the 16 attribute colours.
  int columns = 0, rows = 0;
  std::vector<uint8_t> cells;
  std::array<uint8_t, 16> attributeEntry{};
  uint8_t backgroundMask = 15;  // 7 where attribute bit 7 blinks instead
  // The music, in every scene and between them.
  InsideMusic music;
};

// Reads frame after frame; it remembers the last DAC to tell what the palette is doing.
class InsideReader {
 public:
  // d: the demo's state, or null when no demo runs (before it, or after its end).
  InsideFrame Read(const pc::Machine& machine, const demo::Demo* d, const pc::ScanOut& scan);

 private:
  std::array<uint8_t, 768> last_{};
  bool any_ = false;
  MusicReader music_;
};

// What the DAC did from `before` to `now`.
PaletteMotion Motion(const std::array<uint8_t, 768>& before, const std::array<uint8_t, 768>& now);

}  // namespace host
