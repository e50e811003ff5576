// SPDX-License-Identifier: MIT
// The sound-system kit: its setup menu, the sound device with its samples and channels,
// the module player on the kit's timer, and the shutdown. Each operation either returns
// or ends the program through SoundFail with the kit's one-line message and exit code 0.
// The lower-level operations (memory blocks and samples) return an error code instead,
// for their caller to hand to SoundFail.
//
// The timer is virtual time: the card mixes as time passes, and the player ticks between
// mixed frames, so what it plays is exact to the sample against everything else.
#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "pc/Types.h"
#include "pc/sound/Errors.h"

namespace pc {
class Machine;
}

namespace pc::sound {

class SoundCard;
struct Sample;

struct SoundSettings {
  int device = 0;       // index into Devices(); the last one is "No Sound"
  int mixRate = 44100;  // 11,025 .. 48,000 Hz
  bool sixteenBit = true;
  bool stereo = true;
};

constexpr int kMixRates[] = {11025, 16000, 22050, 32000, 44100, 48000};
constexpr char kNoSound[] = "No Sound";

class SoundKit {
 public:
  // The module player, as the module's PlayerLink names it.
  static constexpr FarPtr PlayerDescriptor{0x0C00, 0x0010};
  // The kit's data segment; starting the music leaves it in GS.
  static constexpr uint16_t kDataSegment = 0x0C00;
  static constexpr int kMaxSamples = 255;

  explicit SoundKit(Machine& m);
  ~SoundKit();
  SoundKit(const SoundKit&) = delete;
  SoundKit& operator=(const SoundKit&) = delete;

  // Nonzero when the user confirmed, 0 when cancelled; the settings keep what was chosen.
  int SoundSetupMenu();
  void SoundInit();
  int SoundAlloc(uint32_t bytes, FarPtr* block);
  int SoundFree(FarPtr block);
  int DeviceLoadSample(FarPtr bytes, int type, uint16_t length, uint16_t loopStart, uint16_t loopEnd,
                       uint8_t volume, uint8_t loopFlag, uint8_t copyFlag, uint16_t* handle);
  int DeviceFreeSample(uint16_t handle);
  void SoundPlay(FarPtr module, int extraChannels);
  void SoundStop(FarPtr module);
  void SoundClose();
  [[noreturn]] void SoundFail(int code);
  // The error the kit ended the program with, through SoundFail or a failed SoundClose
  // (the DOS exit code is 0 whatever it was); 0 while it has not.
  int FailedWith() const { return failedWith_; }

  // What the end of the process does, however it ends: no player and no device left.
  void Shutdown();

  // The devices the menu offers: the host's real outputs by name, then "No Sound".
  std::vector<std::string> Devices() const;
  SoundSettings& Settings() { return settings_; }
  bool Initialised() const { return card_ != nullptr; }
  bool Playing() const { return playing_; }
  size_t SamplesLoaded() const { return samples_.size(); }
  SoundCard* Card() { return card_.get(); }

  // For tests: the next call of an operation fails with `code`.
  enum class Op { Menu, Init, Alloc, Free, LoadSample, FreeSample, Play, Stop, Close };
  void FailNext(Op op, int code) { injected_[op] = code; }

 private:
  int Injected(Op op);
  bool RealDevice() const;
  int Close();  // SoundClose's work; its error code

  Machine& m_;
  SoundSettings settings_;
  std::unique_ptr<SoundCard> card_;
  std::map<uint16_t, std::unique_ptr<Sample>> samples_;
  std::set<uint16_t> blocks_;  // segments of the blocks SoundAlloc gave out
  bool playing_ = false;
  bool hostOutput_ = false;
  int failedWith_ = 0;
  std::map<Op, int> injected_;
};

}  // namespace pc::sound
