// SPDX-License-Identifier: MIT
#include "pc/sound/Player.h"

#include <algorithm>
#include <cmath>

#include "pc/Memory.h"
#include "pc/sound/ModuleLayout.h"

namespace pc::sound {
namespace {

constexpr int kNotes = 6 * 12;  // octaves 0 to 5

// Periods of every note at every finetune: octave 1's C is 856, each semitone a twelfth
// of an octave shorter, each finetune step an eighth of a semitone (8..15 tune down).
struct PeriodTable {
  // Index 0 is octave 0's C at 1712. Finetune 8 becomes -8 eighths, a whole semitone down, so
  // index 12 gives 907 there instead of 856.
  int period[16][kNotes];
  PeriodTable() {
    for (int ft = 0; ft < 16; ++ft) {
      const int eighths = ft < 8 ? ft : ft - 16;
      for (int n = 0; n < kNotes; ++n)
        period[ft][n] = int(std::lround(1712.0 * std::pow(2.0, -(n + eighths / 8.0) / 12.0)));
    }
  }
};
const PeriodTable kPeriods;

// A quarter wave of the vibrato and tremolo sine, 0..255.
constexpr uint8_t kSine[32] = {0,   24,  49,  74,  97,  120, 141, 161, 180, 197, 212, 224, 235, 244, 250, 253,
                               255, 253, 250, 244, 235, 224, 212, 197, 180, 161, 141, 120, 97,  74,  49,  24};

}  // namespace

// The four bytes 62 31 2C 20 (hex) decode to channel 2, note 18h, instrument 16 + 2 = 18 and
// command Ch with parameter 20h.
uint32_t ReadRow(const std::function<uint8_t(uint32_t)>& read, uint32_t at, int channels,
                 RowEntry (&entries)[32], int& count) {
  count = 0;
  // The limit of 32 keeps the writes inside `entries` whatever `channels` says.
  while (count < channels && count < 32) {
    const uint8_t flag = read(at++);
    // The 0 byte has been consumed by now, so the address returned is the next row's. An empty row
    // is a lone 0 byte and leaves `count` at 0.
    if (flag == 0) return at;
    RowEntry e;
    e.flag = flag;
    e.channel = flag & kEntryChannel;
    if (flag & kEntryNote) {
      // The two initialisers run in order, so b1 is the byte that comes first in memory.
      const uint8_t b1 = read(at++), b2 = read(at++);
      e.note = b1 >> 1;
      e.instrument = (b1 & 1) * 16 + (b2 >> 4);
      if (flag & kEntryCommand) {
        e.hasCommand = true;
        e.command = b2 & 0x0F;
        e.param = read(at++);
      }
    } else if (flag & kEntryCommand) {
      e.hasCommand = true;
      e.command = read(at++);
      e.param = read(at++);
    }
    entries[count++] = e;
  }
  return at;  // a full row ends without a 0 byte
}

int Player::NotePeriod(int index, int finetune) {
  // The finetune wraps to four bits and the index is held to 0..71, so any arguments stay inside
  // the table.
  return kPeriods.period[finetune & 15][std::clamp(index, 0, kNotes - 1)];
}

uint8_t Player::Read8(uint32_t a) const { return memory_.Read8(a); }
uint16_t Player::Read16(uint32_t a) const { return memory_.Read16(a); }
// The low word is the offset and the high word the segment: 12340010h gives 12340h + 10h = 12350h.
uint32_t Player::ReadFar(uint32_t a) const {
  const uint32_t p = memory_.Read32(a);
  return (p >> 16) * 16 + (p & 0xFFFF);
}

void Player::Start(uint32_t module, SampleLookup samples) {
  module_ = module;
  samples_ = std::move(samples);
  channels_ = std::min<int>(Read16(module + kChannelCountAt), kMaxChannels);
  clock_ = channels_ == 4 ? kClockFourChannels : kClockOther;
  const bool extended = Read16(module + kModuleFlagsAt) & kExtendedOctaves;
  minPeriod_ = extended ? 28 : 113;
  maxPeriod_ = extended ? 1712 : 856;
  orderCount_ = Read16(module + kOrderCountAt);
  instrumentCount_ = Read16(module + kInstrumentCountAt);
  patternCount_ = Read16(module + kPatternCountAt);
  orders_ = ReadFar(module + kOrderTableAt);
  instruments_ = ReadFar(module + kInstrumentTableAt);
  patterns_ = ReadFar(module + kPatternTableAt);
  for (int c = 0; c < 32; ++c) {
    channel_[c] = Channel{};
    // The pan bytes are signed, so C0h must become -64 before the clamp; read as unsigned it would
    // end up at 64, hard right.
    if (c < channels_)
      channel_[c].panning = std::clamp<int>(int8_t(Read8(module + kChannelPanAt + c)), -64, 64);
  }
  speed_ = 6;
  tempo_ = 125;
  position_ = row_ = tick_ = 0;
  playing_ = {0, PatternAt(0), 0, 0};
  delayRows_ = 0;
  repeating_ = jump_ = break_ = loopJump_ = false;
  tickRemainder_ = 0;
  // The walk uses the channel count, the table addresses, position_ and row_, so all of them must
  // be set before this call.
  LocateRow();
  running_ = true;
  for (int c = 0; c < channels_; ++c) mixer_.SetPanning(c, channel_[c].panning);
}

void Player::Stop() {
  running_ = false;
  for (int c = 0; c < channels_; ++c) mixer_.Stop(c);
}

// A tick lasts 5 / (2 * tempo) seconds. At 44,100 Hz, tempo 125 gives exactly 882 frames; tempo
// 130 gives 848 with 20 of 260 left over, and the thirteenth tick gets 849. tempo_ starts at 125
// and Fxx sets it above 32, so the divisor is never 0.
uint32_t Player::NextTickFrames(int rate) {
  const uint64_t per = uint64_t(2) * uint64_t(tempo_);
  tickRemainder_ += uint64_t(rate) * 5;
  const uint64_t frames = tickRemainder_ / per;
  tickRemainder_ %= per;
  return uint32_t(frames);
}

int Player::PatternAt(int position) const {
  if (position < 0 || position >= orderCount_) return -1;
  const int pattern = Read8(orders_ + uint32_t(position));
  return pattern < patternCount_ ? pattern : -1;
}

uint32_t Player::PatternRows(int pattern) const {
  if (pattern < 0 || pattern >= patternCount_) return 0;
  // The rows begin two bytes into the pattern. The sum is at least 2, so a result of 0 can stand
  // for a pattern that does not exist.
  return ReadFar(patterns_ + 4u * uint32_t(pattern)) + 2;
}

uint32_t Player::InstrumentRecord(int n) const {
  if (n < 1 || n > instrumentCount_) return 0;
  return instruments_ + kRecordBytes * uint32_t(n - 1);
}

Player::ChannelState Player::State(int channel) const {
  if (channel < 0 || channel >= channels_) return {};
  const Channel& ch = channel_[channel];
  return {ch.instrument, ch.note, ch.outPeriod, ch.volume, ch.panning, ch.command, ch.param};
}

// The row pointer for row_ of the pattern at position_: rows are walked from the start.
void Player::LocateRow() {
  // Rows vary in length, so a row can be found only by decoding those before it. When there is no
  // pattern, the 0 stays and StartRow treats the rows as empty, while NextRow still counts them.
  rowAt_ = 0;
  const uint32_t first = PatternRows(PatternAt(position_));
  if (!first) return;
  uint32_t at = first;
  RowEntry skip[32];
  int count;
  const auto read = [this](uint32_t a) { return Read8(a); };
  for (int r = 0; r < row_; ++r) at = ReadRow(read, at, channels_, skip, count);
  rowAt_ = at;
}

void Player::Tick() {
  if (!running_) return;
  // Taken before the counters advance below, so Playing() names the tick just handled and not the
  // one to come.
  playing_ = {position_, PatternAt(position_), row_, tick_};
  // A delayed row is not read again: its repeats run the later-tick effects even on tick 0. At
  // speed 6, EE2 makes the row last 18 ticks.
  if (tick_ == 0 && !repeating_) {
    StartRow();
  } else {
    for (int c = 0; c < channels_; ++c) TickEffects(channel_[c]);
  }
  for (int c = 0; c < channels_; ++c) Output(c);
  if (++tick_ >= speed_) {
    tick_ = 0;
    if (delayRows_ > 0) {
      --delayRows_;
      repeating_ = true;
    } else {
      repeating_ = false;
      NextRow();
    }
  }
}

// Commands and their offsets last one row, so they are cleared even for channels without an entry;
// period, volume and sample carry over. Clearing `delayed` drops a note whose EDx tick was never
// reached.
void Player::StartRow() {
  for (int c = 0; c < channels_; ++c) {
    Channel& ch = channel_[c];
    ch.command = ch.param = 0;
    ch.vibDelta = ch.tremDelta = ch.arpPeriod = 0;
    ch.delayed = false;
  }
  if (!rowAt_) return;
  RowEntry entries[32];
  int count;
  // This leaves rowAt_ at the following row, which lets NextRow go on without a new walk.
  rowAt_ = ReadRow([this](uint32_t a) { return Read8(a); }, rowAt_, channels_, entries, count);
  for (int i = 0; i < count; ++i)
    if (entries[i].channel < channels_) Entry(entries[i]);
}

int Player::Clamp(int period) const { return std::clamp(period, minPeriod_, maxPeriod_); }

void Player::Trigger(Channel& ch) {
  ch.period = Clamp(NotePeriod(ch.note, ch.finetune));
  // The sample itself is started by Output, at the end of the same tick. Waveforms 4 and up keep
  // their phase from note to note.
  ch.trigger = true;
  ch.delayed = false;
  if (ch.vibWave < 4) ch.vibPos = 0;
  if (ch.tremWave < 4) ch.tremPos = 0;
}

// What a row's entry does on the row's first tick.
void Player::Entry(const RowEntry& e) {
  Channel& ch = channel_[e.channel];
  ch.command = e.hasCommand ? e.command & 0x0F : 0;
  ch.param = e.hasCommand ? e.param : 0;
  const int x = ch.param >> 4, y = ch.param & 0x0F;
  // The instrument comes before the note and the command, so the note is tuned with the new
  // finetune and Cxx can override the default volume. An instrument without a note does not
  // restart the sample.
  if (e.instrument > 0 && e.instrument <= instrumentCount_) {
    const uint32_t record = instruments_ + kRecordBytes * uint32_t(e.instrument - 1);
    ch.volume = std::min<int>(Read8(record + kDefaultVolumeAt), 64);
    ch.finetune = Read8(record + kFineTuneAt) & 0x0F;
    ch.sample = samples_ ? samples_(Read16(record + kDeviceHandleAt)) : nullptr;
    ch.instrument = e.instrument;
  }
  // E5x has to replace the finetune before the period below is worked out from it.
  if (ch.command == 0xE && x == 0x5) ch.finetune = y;
  if (e.note > 0) {
    // Note 18h is octave 1, semitone 8: index 20, period 539 at finetune 0. Octave 0's C would be
    // stored as 0, which means no note.
    const int index = std::min(e.note >> 4, 5) * 12 + std::min(e.note & 0x0F, 11);
    // With a tone portamento the note is a goal to slide to, so nothing is retriggered and ch.note
    // keeps its old value.
    if (ch.command == 0x3 || ch.command == 0x5) {
      ch.portaTarget = Clamp(NotePeriod(index, ch.finetune));
    } else {
      ch.note = index;
      if (ch.command == 0xE && x == 0xD && y > 0) ch.delayed = true;
      else Trigger(ch);
    }
  }
  switch (ch.command) {
    case 0x3:
      if (ch.param) ch.portaSpeed = ch.param;
      break;
    case 0x4:
      // A zero nibble keeps the value of an earlier command, and speed and depth are remembered
      // separately.
      if (x) ch.vibSpeed = x;
      if (y) ch.vibDepth = y;
      break;
    case 0x7:
      if (x) ch.tremSpeed = x;
      if (y) ch.tremDepth = y;
      break;
    case 0x8:
      if (ch.param <= 128) ch.panning = ch.param - 64;
      break;
    case 0xB:
      // Jumps are only noted here and carried out by NextRow once the row's ticks are over. If
      // several channels ask, the last entry read wins.
      jump_ = true;
      jumpTo_ = ch.param;
      break;
    case 0xC: ch.volume = std::min(ch.param, 64); break;
    case 0xD:
      break_ = true;
      // The parameter is read as two decimal digits: D32 goes to row 32, not 50, and D64 is out of
      // range and becomes row 0.
      breakRow_ = x * 10 + y;
      if (breakRow_ >= kPatternRows) breakRow_ = 0;
      break;
    case 0xE:
      switch (x) {
        case 0x1: ch.period = Clamp(ch.period - y); break;
        case 0x2: ch.period = Clamp(ch.period + y); break;
        case 0x3: ch.glissando = y != 0; break;
        case 0x4: ch.vibWave = y; break;
        case 0x6:
          // E60 marks the start. With E62 the first pass sets the count to 2 and jumps, the second
          // lowers it to 1 and jumps, and the third reaches 0 and goes on, so the section plays
          // three times. The mark and the count are kept per channel.
          if (y == 0) {
            ch.loopRow = row_;
          } else if (ch.loopCount == 0) {
            ch.loopCount = y;
            loopJump_ = true;
            loopTo_ = ch.loopRow;
          } else if (--ch.loopCount > 0) {
            loopJump_ = true;
            loopTo_ = ch.loopRow;
          }
          break;
        case 0x7: ch.tremWave = y; break;
        case 0xA: ch.volume = std::min(ch.volume + y, 64); break;
        case 0xB: ch.volume = std::max(ch.volume - y, 0); break;
        case 0xC:
          if (y == 0) ch.volume = 0;
          break;
        case 0xE: delayRows_ = y; break;
        default: break;  // E0x filter, E8x, EFx: nothing on a mixing device
      }
      break;
    case 0xF:
      if (ch.param >= 1 && ch.param <= 32) speed_ = ch.param;
      else if (ch.param > 32) tempo_ = ch.param;
      break;
    default: break;  // 0xy, 1xx, 2xx, 5xy, 6xy, Axy act on the later ticks; 9xx nothing
  }
}

// Gives a magnitude from 0 to 255; the callers negate it when bit 5 of the position is set.
// Waveform 1 thus climbs from 0 to 248, drops to -255 and climbs to -7.
int Player::Wave(int wave, int pos) const {
  switch (wave & 3) {
    case 0: return kSine[pos & 31];
    case 1: return (pos & 32) ? 255 - (pos & 31) * 8 : (pos & 31) * 8;
    default: return 255;
  }
}

// The period `add` semitones above the note nearest at or below `period`.
int Player::Semitones(const Channel& ch, int period, int add) const {
  // Periods shrink as notes rise, so the search stops at the first entry not above `period`. For
  // 428 at finetune 0 that is index 24, and 4 semitones more give 340.
  const int* row = kPeriods.period[ch.finetune & 15];
  int n = 0;
  while (n < kNotes - 1 && row[n] > period) ++n;
  return row[std::min(n + add, kNotes - 1)];
}

void Player::TonePortamento(Channel& ch) {
  if (!ch.portaTarget) return;
  // The min and max stop the slide on the target: from 428 to 400 at speed 12 it goes 416, 404,
  // 400.
  if (ch.period < ch.portaTarget) ch.period = std::min(ch.period + ch.portaSpeed, ch.portaTarget);
  else if (ch.period > ch.portaTarget) ch.period = std::max(ch.period - ch.portaSpeed, ch.portaTarget);
  if (ch.period == ch.portaTarget) ch.portaTarget = 0;
  // The true period keeps sliding in fine steps; the rounded one goes out through arpPeriod, which
  // Output prefers.
  if (ch.glissando) ch.arpPeriod = Semitones(ch, ch.period, 0);
}

void Player::Vibrato(Channel& ch) {
  // The shift sets the depth: depth 4 swings by up to 1020 >> 7 = 7 period units. Tremolo shifts
  // by 6, for 15 volume steps.
  const int delta = Wave(ch.vibWave, ch.vibPos) * ch.vibDepth >> 7;
  ch.vibDelta = (ch.vibPos & 32) ? -delta : delta;
  ch.vibPos = (ch.vibPos + ch.vibSpeed) & 63;
}

// What a channel's command does on the row's later ticks.
void Player::TickEffects(Channel& ch) {
  const int x = ch.param >> 4, y = ch.param & 0x0F;
  // When both nibbles are set, the upward slide wins.
  auto slideVolume = [&] { ch.volume = std::clamp(x ? ch.volume + x : ch.volume - y, 0, 64); };
  switch (ch.command) {
    case 0x0:
      if (ch.param) {
        // With 047 on period 428 at finetune 0, the ticks cycle through 428, 340 and 286.
        const int step = tick_ % 3;
        ch.arpPeriod = step == 0 ? 0 : Semitones(ch, ch.period, step == 1 ? x : y);
      }
      break;
    case 0x1: ch.period = Clamp(ch.period - ch.param); break;
    case 0x2: ch.period = Clamp(ch.period + ch.param); break;
    case 0x3: TonePortamento(ch); break;
    case 0x4: Vibrato(ch); break;
    case 0x5:
      TonePortamento(ch);
      slideVolume();
      break;
    case 0x6:
      Vibrato(ch);
      slideVolume();
      break;
    case 0x7: {
      const int delta = Wave(ch.tremWave, ch.tremPos) * ch.tremDepth >> 6;
      ch.tremDelta = (ch.tremPos & 32) ? -delta : delta;
      ch.tremPos = (ch.tremPos + ch.tremSpeed) & 63;
      break;
    }
    case 0xA: slideVolume(); break;
    case 0xE:
      if (x == 0x9 && y > 0 && tick_ % y == 0) ch.trigger = true;
      if (x == 0xC && tick_ == y) ch.volume = 0;
      if (x == 0xD && tick_ == y && ch.delayed) Trigger(ch);
      break;
    default: break;
  }
}

void Player::NextRow() {
  // A pattern loop overrides a jump or break on the same row, and those are dropped. When Bxx and
  // Dxx meet, one gives the position and the other the row.
  if (loopJump_) {
    loopJump_ = false;
    jump_ = break_ = false;
    row_ = loopTo_;
    LocateRow();
    return;
  }
  if (jump_ || break_) {
    position_ = jump_ ? jumpTo_ : position_ + 1;
    row_ = break_ ? breakRow_ : 0;
    jump_ = break_ = false;
  } else if (++row_ >= kPatternRows) {
    ++position_;
    row_ = 0;
  } else {
    return;  // rowAt_ already points at the next row
  }
  if (position_ >= orderCount_) position_ = 0;  // after the last position, the first
  // Without this, an E6x in the new pattern could go back to a row marked in the old one.
  for (int c = 0; c < channels_; ++c) channel_[c].loopRow = 0;
  LocateRow();
}

void Player::Output(int c) {
  Channel& ch = channel_[c];
  const int base = ch.arpPeriod ? ch.arpPeriod : ch.period;
  // Vibrato and tremolo are added only to what is sent, so ch.period and ch.volume stay the centre
  // they swing about. Period 0 means no note yet and must not reach SetFrequency as a divisor.
  ch.outPeriod = base ? Clamp(base + ch.vibDelta) : 0;
  if (ch.trigger) {
    ch.trigger = false;
    mixer_.Play(c, ch.sample);
  }
  if (ch.outPeriod) mixer_.SetFrequency(c, clock_, uint32_t(ch.outPeriod));
  mixer_.SetVolume(c, std::clamp(ch.volume + ch.tremDelta, 0, 64));
  mixer_.SetPanning(c, ch.panning);
}

}  // namespace pc::sound
