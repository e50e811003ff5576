// SPDX-License-Identifier: MIT
// What the music section of the inside view shows, read after a scan-out from the sound
// card's player and mixer (through their const views) and from the module in the machine's
// memory: where the song is, the rows of its pattern around the one playing, each channel
// as it sounds with the sample it plays and what the mixer mixed for it since the last
// scan-out, and the card's settings as the sound menu chose them.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace pc {
class Machine;
}

namespace host {

// One entry of a pattern row as a tracker shows it (note 0: none; instrument 0: none).
struct MusicEntry {
  int note = 0;  // octave * 16 + semitone, as stored
  int instrument = 0;
  int command = -1, param = 0;  // -1: no command
};

struct MusicRow {
  int row = 0;
  std::vector<MusicEntry> entries;  // one per channel
};

// The sample a channel plays: its bytes (unsigned, 128 the zero level), its repeat span
// and where in it the channel is.
struct MusicSample {
  std::vector<uint8_t> bytes;
  bool loop = false;
  uint32_t loopStart = 0, loopEnd = 0;
  int64_t position = -1;  // the sample frame the mixer is at; -1 silent
};

struct MusicChannel {
  int instrument = 0;  // the last one named; 0 none
  std::string name;    // the instrument's name as the module keeps it
  int period = 0;      // 0: none yet
  int volume = 0, panning = 0;
  int command = 0, param = 0;
  // What the mixer mixed for this channel since the last scan-out: the mean magnitude of
  // the values it added to each side, 0..32767; 0 exactly when it mixed nothing but silence.
  int level = 0;
  bool metered = false;  // the mixer keeps its meters (it does when the view may be shown)
  MusicSample sample;
};

struct InsideMusic {
  // The card: none before the kit is set up and after it is closed.
  bool card = false;
  std::string device;  // the sound menu's choice: an output's name, or "No Sound"
  int mixRate = 0;
  bool sixteenBit = false, stereo = false;
  // The song: only while the player runs.
  bool playing = false;
  int position = 0, orders = 0, pattern = -1, row = 0, tick = 0, speed = 0, tempo = 0;
  int channelCount = 0;
  std::vector<MusicRow> rows;  // the pattern's rows around the one playing, top to bottom
  std::vector<MusicChannel> channels;
};

// Reads the music scan-out after scan-out; it remembers the mixer's meters at the last one.
class MusicReader {
 public:
  // rowsAround: rows shown above and below the one playing.
  InsideMusic Read(const pc::Machine& machine, int rowsAround = 8);

 private:
  const void* card_ = nullptr;
  uint64_t frames_ = 0;
  std::array<uint64_t, 32> mixed_{};
};

// The note a period sounds nearest to, as a tracker writes it ("C-2", "F#3"); "---" for none.
std::string NoteName(int period);
// A stored note (octave * 16 + semitone) as a tracker writes it; "---" for 0.
std::string StoredNoteName(int note);
// A command with its parameter in plain words ("vibrato", "slide to note"); "" for none.
std::string CommandWords(int command, int param);

}  // namespace host
