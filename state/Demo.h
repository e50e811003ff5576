// SPDX-License-Identifier: MIT
// The run's shared state: the virtual PC, the variables every scene shares, the two
// palettes and the table of heap buffers. One Demo is made per run (and per test).
#pragma once
#include <cstdint>
#include <cstring>

#include "pc/Machine.h"
#include "state/SceneWorkings.h"

namespace demo {

// The working buffers, obtained once from the heap in this order (segments; each block
// starts at offset 0 of its segment).
struct BufferTable {
  uint16_t RowOffset = 0;      // 402 bytes: 201 16-bit words
  uint16_t YBuffer = 0;        // 321 bytes
  uint16_t PlasmaSine = 0;     // 256 bytes
  uint16_t ShadeCurve = 0;     // 1,536 bytes: 256 real values
  uint16_t JitterTable = 0;    // 512 bytes: 256 16-bit words
  uint16_t LightMap = 0;       // 65,536 bytes
  uint16_t ProjX = 0;          // 1,602 bytes: 801 16-bit words, index -400..400
  uint16_t ProjY = 0;          // 1,602 bytes
  uint16_t ModuleImage = 0;    // 22,012 bytes: the music file
  uint16_t ObjectTexture = 0;  // 16,384 bytes: 128 x 128
  uint16_t BackBuffer = 0;     // 65,536 bytes: off-screen frame or 256 x 256 texture
};

constexpr uint16_t ScreenSeg = 0xA000;  // the mode 13h screen
constexpr uint32_t kModuleBytes = 22012;

struct Demo {
  explicit Demo(pc::Machine& machine) : pc(machine) {}

  pc::Machine& pc;

  // Shared variables; all zero or false when the program starts.
  uint16_t FrameCount = 0;  // frames of the current scene
  uint8_t SceneDone = 0;    // the current scene's end condition was met
  uint8_t StepCounter = 0;  // the warning wait, FadeToBlack, the letter's grey ramp, the melts
  bool AuthorsCaptionOn = false;
  bool PresentsCaptionOn = false;
  bool GreyRampActive = false;
  uint8_t FadeInActive = 0;
  uint8_t FadeOutActive = 0;
  uint8_t WorkPalette[769] = {};  // 256 RGB triples (6-bit) and one spare byte
  uint8_t TargetPalette[769] = {};

  // Keyboard capture.
  volatile uint8_t LastScanCode = 0;  // written by the keyboard hook
  pc::FarPtr SavedKeyboardVector;
  pc::FarPtr KeyboardHookAddress;  // where the hook routine lives, once registered

  // Start-up check and extended memory.
  pc::FarPtr XmsEntry;

  // The shared pseudo-random generator's seed.
  uint32_t RandomSeed = 0;

  // The 8 x 8 character set of the video BIOS, located by GetRomFont.
  pc::FarPtr FontPtr;

  BufferTable Buffers;

  // What the scenes show of their workings, for the inside view (written, never read).
  Inside inside;

  // Direct views of virtual memory.
  uint8_t* Bytes(uint16_t segment, uint32_t length) { return pc.memory.Span(pc::Linear(segment, 0), length); }
  template <typename T>
  T* Table(uint16_t segment, uint32_t count) {
    return reinterpret_cast<T*>(Bytes(segment, count * sizeof(T)));
  }
  uint8_t* Screen() { return Bytes(ScreenSeg, 65536); }
  uint8_t* BackBuffer() { return Bytes(Buffers.BackBuffer, 65536); }

  // Brackets of one scene in the event log; "frames" is FrameCount at its end.
  void SceneBegin(const char* name);
  void SceneEnd(const char* name);
};

// The way out of the run from inside a scene: text mode, then the run-time error report.
[[noreturn]] void AbortRunError(Demo& d, int error);

}  // namespace demo
