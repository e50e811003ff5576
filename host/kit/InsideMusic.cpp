// SPDX-License-Identifier: MIT
#include "host/kit/InsideMusic.h"

#include <algorithm>
#include <cstdio>

#include "pc/Machine.h"
#include "pc/sound/ModuleLayout.h"
#include "pc/sound/SoundCard.h"

namespace host {
namespace {

constexpr const char* kSemitones[12] = {"C-", "C#", "D-", "D#", "E-", "F-",
                                        "F#", "G-", "G#", "A-", "A#", "B-"};

// The remainder picks the semitone and the quotient the octave, so 27 gives 3 and 2, "D#2". A
// negative index must leave first, as its remainder would point before the table.
std::string Named(int index) {
  if (index < 0) return "---";
  return std::string(kSemitones[index % 12]) + char('0' + index / 12 % 10);
}

// The instrument's name in the record's first 32 bytes, printable characters only.
std::string InstrumentName(const pc::Machine& m, uint32_t record) {
  std::string name;
  // The sum is taken in 64 bits, since a record near the top of the 32-bit range would wrap and
  // pass the check. A zero record means no name.
  if (!record || uint64_t(record) + 32 > m.memory.Size()) return name;
  for (uint32_t i = 0; i < 32; ++i) {
    const uint8_t c = m.memory.Read8(record + i);
    if (c == 0) break;
    name += c >= 32 && c < 127 ? char(c) : '.';
  }
  while (!name.empty() && name.back() == ' ') name.pop_back();
  return name;
}

}  // namespace

std::string NoteName(int period) {
  if (period <= 0) return "---";
  int best = 0;
  // Tries all 72 notes of six octaves. The strict comparison leaves a period halfway between two
  // notes with the lower index.
  for (int n = 1; n < 6 * 12; ++n)
    if (std::abs(pc::sound::Player::NotePeriod(n, 0) - period) <
        std::abs(pc::sound::Player::NotePeriod(best, 0) - period))
      best = n;
  return Named(best);
}

std::string StoredNoteName(int note) {
  if (note <= 0) return "---";
  // The high digit is the octave and the low one the semitone: 0x23 becomes 2 * 12 + 3 = 27,
  // "D#2". Both are capped, so 0x7E still lands on 71, "B-5".
  return Named(std::min(note >> 4, 5) * 12 + std::min(note & 15, 11));
}

std::string CommandWords(int command, int param) {
  const int x = param >> 4, y = param & 15;
  // The words, with %d for one number in them.
  const char* words = "";
  // The whole parameter is the default number; cases that use one hex digit or a shifted value
  // replace it.
  int number = param;
  switch (command) {
    case 0x0: words = param ? "arpeggio" : ""; break;
    case 0x1: words = "slide up by %d"; break;
    case 0x2: words = "slide down by %d"; break;
    case 0x3: words = "slide to note"; break;
    case 0x4: words = "vibrato"; break;
    case 0x5: words = x ? "slide to note, volume up" : "slide to note, volume down"; break;
    case 0x6: words = x ? "vibrato, volume up" : "vibrato, volume down"; break;
    case 0x7: words = "tremolo"; break;
    // Shown relative to the centre: 0 becomes -64, 64 becomes 0 and 128 becomes 64.
    case 0x8: words = param <= 128 ? "set panning %d" : "panning (none)", number = param - 64; break;
    case 0x9: words = "sample offset (none here)"; break;
    // When both digits are set the upper one wins, so 0x35 reads as up by 3.
    case 0xA: words = x ? "volume slide up by %d" : "volume slide down by %d", number = x ? x : y; break;
    case 0xB: words = "jump to order %d"; break;
    case 0xC: words = "set volume %d", number = std::min(param, 64); break;
    // The two digits are read as decimal: 0x12 is row 12, not 18.
    case 0xD: words = "break to row %d", number = x * 10 + y; break;
    case 0xE: {
      static constexpr const char* kExtended[16] = {
          "(no effect here)",    "fine slide up by %d", "fine slide down by %d", "glissando %d",
          "vibrato wave",        "finetune %d",         "loop %d times",         "tremolo wave",
          "(no effect here)",    "retrigger every %d",  "fine volume up by %d",  "fine volume down by %d",
          "note cut at tick %d", "note delay %d ticks", "row delay %d rows",     "(no effect here)"};
      words = x == 6 && y == 0 ? "loop start" : kExtended[x];
      number = y;
      break;
    }
    case 0xF: words = param == 0 ? "(no effect)" : param <= 32 ? "speed %d" : "tempo %d"; break;
    default: break;
  }
  char s[48];
  // Words without %d simply leave the number unused; snprintf ignores surplus arguments.
  std::snprintf(s, sizeof s, words, number);
  return s;
}

// Each call uses up the meter difference since the previous one, so a second reader needs its own
// MusicReader.
InsideMusic MusicReader::Read(const pc::Machine& m, int rowsAround) {
  InsideMusic music;
  const pc::sound::SoundKit& kit = m.sound;
  const pc::sound::SoundCard* card = kit.Card();
  if (!card) {
    // Forgetting the card makes the next one start from zeroed meters, even if it is created at
    // the same address.
    card_ = nullptr;
    return music;
  }
  music.card = true;
  const pc::sound::SoundSettings& s = kit.Settings();
  const std::vector<std::string> devices = kit.Devices();
  music.device = s.device >= 0 && size_t(s.device) < devices.size() ? devices[size_t(s.device)] : "";
  music.mixRate = s.mixRate;
  music.sixteenBit = s.sixteenBit;
  music.stereo = s.stereo;

  // The meters: what was mixed since the last scan-out, per frame mixed and side.
  const pc::sound::Mixer& mixer = card->mixer;
  // A frame count below the remembered one means the counter restarted; the unsigned subtraction
  // below would otherwise wrap.
  if (card_ != card || mixer.FramesMixed() < frames_) {
    card_ = card;
    frames_ = 0;
    mixed_.fill(0);
  }
  const uint64_t frames = mixer.FramesMixed() - frames_;
  frames_ = mixer.FramesMixed();
  const pc::sound::Player& player = card->player;
  music.playing = player.Running();
  const int count = music.playing ? player.Channels() : mixer.Channels();
  // Runs over every mixer channel, shown or not, so that a channel that comes into view later
  // doesn't report all it mixed meanwhile as new.
  for (int c = 0; c < pc::sound::Mixer::kMaxChannels; ++c) {
    const uint64_t now = mixer.Mixed(c), added = now >= mixed_[size_t(c)] ? now - mixed_[size_t(c)] : now;
    mixed_[size_t(c)] = now;
    if (c >= count) continue;
    MusicChannel ch;
    ch.metered = mixer.Metering();
    // Divides by two sides per frame: 1,470,000 added over 735 frames gives 1000. The lower bound
    // of 1 keeps very quiet sound distinct from silence, and the inner max avoids dividing by
    // zero.
    ch.level =
        added == 0 ? 0 : int(std::clamp<uint64_t>(added / std::max<uint64_t>(1, 2 * frames), 1, 32767));
    if (const pc::sound::Sample* sample = mixer.Playing(c)) {
      // Copied, so the result holds its own bytes.
      ch.sample.bytes.assign(sample->data, sample->data + sample->length);
      ch.sample.loop = sample->loop;
      ch.sample.loopStart = sample->loopStart;
      ch.sample.loopEnd = sample->loopEnd;
      ch.sample.position = mixer.Position(c);
    }
    if (music.playing) {
      const pc::sound::Player::ChannelState st = player.State(c);
      ch.instrument = st.instrument;
      ch.name = InstrumentName(m, player.InstrumentRecord(st.instrument));
      ch.period = st.period;
      ch.volume = st.volume;
      ch.panning = st.panning;
      ch.command = st.command;
      ch.param = st.param;
    }
    music.channels.push_back(std::move(ch));
  }
  if (!music.playing) return music;

  const pc::sound::Player::Place& at = player.Playing();
  music.position = at.position;
  music.orders = player.OrderCount();
  music.pattern = at.pattern;
  music.row = at.row;
  music.tick = at.tick;
  music.speed = player.Speed();
  music.tempo = player.Tempo();
  music.channelCount = player.Channels();
  // The pattern's rows, walked from its first as the player walks them.
  uint32_t address = player.PatternRows(at.pattern);
  if (!address) return music;
  const uint32_t size = m.memory.Size();
  // Addresses past the end of memory read as 0.
  const auto read = [&m, size](uint32_t a) -> uint8_t { return a < size ? m.memory.Read8(a) : 0; };
  // Each row's address comes from decoding the one before, so the walk starts at row 0 even when
  // early rows are dropped. With row 20 playing and 8 around, rows 0 to 28 are decoded and 12 to
  // 28 kept.
  for (int r = 0; r < pc::sound::kPatternRows && r <= at.row + rowsAround; ++r) {
    pc::sound::RowEntry entries[32];
    int n = 0;
    address = pc::sound::ReadRow(read, address, player.Channels(), entries, n);
    if (r < at.row - rowsAround) continue;
    // Starts with an empty entry per channel, since a row may name only some of them.
    MusicRow row{r, std::vector<MusicEntry>(size_t(player.Channels()))};
    for (int i = 0; i < n; ++i) {
      const pc::sound::RowEntry& e = entries[i];
      if (e.channel >= player.Channels()) continue;
      MusicEntry& to = row.entries[size_t(e.channel)];
      to.note = e.note;
      to.instrument = e.instrument;
      // Without a command the entry stays at -1, which keeps it apart from command 0.
      if (e.hasCommand) to.command = e.command & 15, to.param = e.param;
    }
    music.rows.push_back(std::move(row));
  }
  return music;
}

}  // namespace host
