// SPDX-License-Identifier: MIT
// The module player: reads the prepared module where it lies in memory and plays it on
// the mixer, one timer tick at a time. Commands 0 to Fh and the extended E commands have
// their ProTracker meanings, with the kit's particulars: periods against 3,546,895 Hz for
// four channels and 3,579,364 Hz otherwise, limited to 113..856 (28..1712 when the module
// says it uses the extended octaves); Fxx is a speed from 1 to 32 and a tempo above,
// F00 nothing; 8xx pans to xx - 64; 9xx does nothing.
#pragma once
#include <cstdint>
#include <functional>

#include "pc/sound/Mixer.h"

namespace pc {
class Memory;
}

namespace pc::sound {

// One entry of a packed row.
struct RowEntry {
  int flag = 0;  // the flag byte as stored
  int channel = 0;
  int note = 0;        // octave * 16 + semitone; 0 none
  int instrument = 0;  // 1..31; 0 none
  int command = 0;     // as stored: 0..15 when valid
  int param = 0;
  bool hasCommand = false;
};

// Reads one packed row at `at` (a row of `channels` entries has no terminating 0 byte);
// returns the address after it. `read` fetches one byte.
uint32_t ReadRow(const std::function<uint8_t(uint32_t)>& read, uint32_t at, int channels,
                 RowEntry (&entries)[32], int& count);

class Player {
 public:
  static constexpr uint32_t kClockFourChannels = 3546895;
  static constexpr uint32_t kClockOther = 3579364;

  using SampleLookup = std::function<const Sample*(uint16_t handle)>;

  Player(Memory& memory, Mixer& mixer) : memory_(memory), mixer_(mixer) {}

  // Starts the module at `module` (linear) from position 0, row 0, speed 6, tempo 125.
  void Start(uint32_t module, SampleLookup samples);
  void Stop();
  bool Running() const { return running_; }

  // One tick of the timer: a new row every `speed` ticks, the effects on every tick.
  void Tick();
  // Frames at `rate` until the next tick: rate * 5 / (2 * tempo), remainders carried.
  uint32_t NextTickFrames(int rate);

  // What a channel is doing, as the last tick left it.
  struct ChannelState {
    int instrument = 0;  // the last instrument named, 1..31; 0 none yet
    int note = 0;        // index of the last note (semitones from octave 0's C)
    int period = 0;      // the period sent to the mixer; 0 none
    int volume = 0, panning = 0;
    int command = 0, param = 0;  // the command of the row in effect (0 with 0: none)
  };
  ChannelState State(int channel) const;

  // Where the song is: the row whose ticks are playing (the last tick played was `tick` of
  // `row` in the pattern at order `position`), the module's order list and patterns.
  struct Place {
    int position = 0, pattern = -1, row = 0, tick = 0;
  };
  const Place& Playing() const { return playing_; }
  uint32_t Module() const { return module_; }
  int Channels() const { return channels_; }
  int OrderCount() const { return orderCount_; }
  int InstrumentCount() const { return instrumentCount_; }
  // The pattern at an order position (-1 when there is none), and the linear address of
  // a pattern's first row (0 when it does not exist).
  int PatternAt(int position) const;
  uint32_t PatternRows(int pattern) const;
  // The linear address of instrument n's record (1..InstrumentCount()), 0 when none.
  uint32_t InstrumentRecord(int n) const;

  // The state, for tests.
  int Speed() const { return speed_; }
  int Tempo() const { return tempo_; }
  int Position() const { return position_; }
  int Row() const { return row_; }
  uint32_t Clock() const { return clock_; }
  int Period(int channel) const { return channel_[channel].outPeriod; }
  int Volume(int channel) const { return channel_[channel].volume; }
  int Panning(int channel) const { return channel_[channel].panning; }

  // The period of a note index (semitones from octave 0's C) at a finetune 0..15.
  static int NotePeriod(int index, int finetune);

 private:
  struct Channel {
    const Sample* sample = nullptr;
    int instrument = 0;
    int note = 0;  // index of the last note
    int finetune = 0;
    int period = 0, outPeriod = 0;
    int volume = 0, panning = 0;
    int command = 0, param = 0;
    bool trigger = false;  // start the sample at this tick
    bool delayed = false;  // a note waits for EDx
    int portaTarget = 0, portaSpeed = 0;
    bool glissando = false;
    int vibSpeed = 0, vibDepth = 0, vibPos = 0, vibWave = 0, vibDelta = 0;
    int tremSpeed = 0, tremDepth = 0, tremPos = 0, tremWave = 0, tremDelta = 0;
    int arpPeriod = 0;
    int loopRow = 0, loopCount = 0;
  };

  uint8_t Read8(uint32_t a) const;
  uint16_t Read16(uint32_t a) const;
  uint32_t ReadFar(uint32_t a) const;
  void LocateRow();
  void StartRow();
  void Entry(const RowEntry& e);
  void TickEffects(Channel& ch);
  void NextRow();
  void Trigger(Channel& ch);
  int Clamp(int period) const;
  int Wave(int wave, int pos) const;
  int Semitones(const Channel& ch, int period, int add) const;
  void TonePortamento(Channel& ch);
  void Vibrato(Channel& ch);
  void Output(int c);

  Memory& memory_;
  Mixer& mixer_;
  SampleLookup samples_;
  bool running_ = false;

  uint32_t module_ = 0;
  int channels_ = 0;
  uint32_t clock_ = kClockFourChannels;
  int minPeriod_ = 113, maxPeriod_ = 856;
  int orderCount_ = 0, instrumentCount_ = 0, patternCount_ = 0;
  uint32_t orders_ = 0, instruments_ = 0, patterns_ = 0;

  int speed_ = 6, tempo_ = 125;
  int position_ = 0, row_ = 0, tick_ = 0;
  Place playing_;
  uint32_t rowAt_ = 0;  // the next row to read; 0 when the pattern does not exist
  int delayRows_ = 0;
  bool repeating_ = false;  // a pattern delay repeats the row
  bool jump_ = false, break_ = false, loopJump_ = false;
  int jumpTo_ = 0, breakRow_ = 0, loopTo_ = 0;
  uint64_t tickRemainder_ = 0;
  Channel channel_[32];
};

}  // namespace pc::sound
