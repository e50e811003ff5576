// SPDX-License-Identifier: MIT
// The virtual PC: memory, ports, interrupts and virtual time, with its devices and the
// DOS and BIOS services. The demo talks to this and to nothing else; a host front end
// shows what it produces.
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "pc/Bios.h"
#include "pc/Cpu.h"
#include "pc/Dos.h"
#include "pc/Heap.h"
#include "pc/Host.h"
#include "pc/Keyboard.h"
#include "pc/Memory.h"
#include "pc/Types.h"
#include "pc/Vga.h"
#include "pc/Xms.h"
#include "pc/sound/SoundKit.h"

namespace pc {

enum class SoundChoice { Menu, None, Default };

struct Config {
  CpuType cpu = CpuType::i386;
  bool memoryManager = false;
  XmsConfig xms;
  uint32_t heapKB = 512;       // free conventional memory for the program's heap
  double machineSpeed = 35.0;  // frames per second of the unpaced loops on the period machine
  TimeOfDay startTime{12, 0, 0, 0};
  std::string directory = ".";  // the current directory of DOS
  SoundChoice sound = SoundChoice::Menu;
  std::vector<std::string> audioOutputs;  // the host's real audio outputs, by name
  bool checkPictureReuse = false;         // tests: every reused picture is drawn again and compared
  bool meterVoices = false;  // the sound card's mixer keeps what it mixes for each channel (Mixer::Mixed)
};

// The sound card's output: 44,100 Hz stereo frames, rendered as virtual time passes, so
// whatever the source does per sample (a player's ticks included) happens at exact virtual
// times. Without a source the card is silent.
class AudioSource {
 public:
  virtual ~AudioSource() = default;
  virtual void Render(int16_t* stereo, size_t frames) = 0;
};

class Machine {
 public:
  static constexpr int kAudioRate = 44100;
  // A source that stops leaves the card's output gliding from its last level to silence
  // over these frames (2 ms): a front end whose output the sound kit closes plays them too.
  static constexpr int kAudioRampFrames = 88;

  Machine(const Config& config, Host& host);
  ~Machine();
  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;

  const Config config;
  Host& host;
  Memory memory;
  Heap heap;
  Vga vga;
  Keyboard keyboard;
  Cpu cpu;
  Xms xms;
  Bios bios;
  Dos dos;
  sound::SoundKit sound;  // the sound-system kit linked into the program

  // Port I/O. Every call is an interrupt point: due keys are delivered first.
  uint8_t In8(uint16_t port);
  void Out8(uint16_t port, uint8_t value);
  uint16_t In16(uint16_t port);
  void Out16(uint16_t port, uint16_t value);

  // Routines reachable through far addresses: BIOS and driver code, and program routines
  // such as an interrupt handler (the address is made up and stable).
  FarPtr RegisterRoutine(std::function<void()> routine);
  void CallFar(FarPtr routine, Regs& regs);    // the XMS driver's entry point
  void Interrupt(uint8_t vector, Regs& regs);  // a software interrupt through the vector table

  // Virtual time.
  Time Now() const { return now_; }
  // The program spends this much processor time (time passes, hardware runs meanwhile).
  void Busy(Time duration) { RunUntil(now_ + duration); }
  // The modelled drawing time of one frame of an unpaced loop on the period machine.
  Time ModelledFrameTime() const;
  // Let time pass until t (a wait of any kind).
  void RunUntil(Time t);
  // Time passes to the next event of the hardware (a retrace edge or a key).
  void RunToNextEvent();
  uint32_t FramesShown() const { return framesShown_; }

  // A line in the run's event log.
  void Note(std::string_view event, std::string_view detail);

  // The sound card's output from now on (nullptr: silence).
  void SetAudioSource(AudioSource* source);
  // Renders the card's output up to now, before the source changes what it plays.
  void CatchUpAudio() { EmitAudio(now_); }
  // The interrupt controller's in-service state of IRQ 1 (cleared by an EOI to port 20h).
  bool KeyboardInService() const { return irq1InService_; }

 private:
  void Poll();  // deliver due interrupts
  Time NextEvent() const;
  void EmitAudio(Time t);

  Time now_ = 0;
  Time last3DAh_ = -1;
  uint8_t last3DAhValue_ = 0xFF;
  bool inInterrupt_ = false;
  bool irq1InService_ = false;
  uint32_t framesShown_ = 0;
  uint64_t audioFrames_ = 0;
  AudioSource* audio_ = nullptr;
  std::map<uint32_t, std::function<void()>> routines_;
  std::map<uint32_t, std::function<void(Regs&)>> farRoutines_;
  uint16_t nextRoutine_ = 0x0100;
  std::vector<int16_t> audioBuffer_;
  int16_t lastOutput_[2] = {0, 0};
  int16_t rampFrom_[2] = {0, 0};
  int rampLeft_ = 0;
};

}  // namespace pc
