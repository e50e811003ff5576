// SPDX-License-Identifier: MIT
// The song it writes is the Drift authors' own work, under the same MIT licence.
// song_3.mm: "Drift" by Tamlock of Halfbyte, composed here in code. Four channels
// (drums, bass, chords, lead) in A minor at 125 beats per minute, six ticks to the row
// and sixteen rows to the bar. It opens on swelling chords, builds into a groove with
// offbeat stabs, states its theme and a soaring chorus, drops to a dark break over
// D minor - A minor - F - E, climbs back with a snare roll, takes a bridge, and slows to a
// close on A minor before it starts again from the top.
//
// usage: drift_song_generator OUTPUT
#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tools/ModuleWriter.h"
#include "tools/SongSynth.h"

namespace {

using tools::Entry;
using tools::Pattern;

constexpr size_t kFileBytes = 22012;
constexpr int kRowsPerBar = 16;

enum Channel { kDrums = 0, kBass = 1, kChords = 2, kLead = 3 };
enum Instrument { kKick = 1, kSnare, kHiHat, kBassSynth, kPadMajor, kPadMinor, kLeadSynth, kSquare };

// Commands.
constexpr int kArpeggio = 0x0, kPorta = 0x3, kVibrato = 0x4, kVolumeSlide = 0xA, kVolume = 0xC,
              kBreakTo = 0xD, kExtended = 0xE, kSpeed = 0xF;
constexpr int kCutAfter = 0xC0, kRetrigger = 0x90;  // ECx, E9x

// A MIDI pitch (60 = C4) as a note of the module, for an instrument whose C-2 sounds `c2`.
int Note(int midi, int c2) {
  const int n = midi - c2 + 24;
  if (n < 12 || n >= 48) {
    std::fprintf(stderr, "pitch %d outside the three octaves\n", midi);
    std::exit(1);
  }
  return (n / 12) * 16 + n % 12;
}
constexpr int kBassC2 = 36, kPadC2 = 48, kLeadC2 = 60, kSquareC2 = 60;

// "A4", "G#5", "Eb3" as MIDI pitches.
int Pitch(const std::string& name) {
  static const std::map<char, int> kSteps = {{'C', 0}, {'D', 2}, {'E', 4}, {'F', 5},
                                             {'G', 7}, {'A', 9}, {'B', 11}};
  size_t i = 0;
  int p = kSteps.at(name[i++]);
  if (name[i] == '#') ++p, ++i;
  else if (name[i] == 'b') --p, ++i;
  return p + 12 * (std::stoi(name.substr(i)) + 1);
}

struct Chord {
  int bass, pad, square;  // roots for the three instruments, MIDI
  bool minor;
};
const std::map<std::string, Chord> kChordTable = {
    {"Am", {33, 57, 69, true}}, {"F", {29, 53, 65, false}}, {"C", {36, 60, 72, false}},
    {"G", {31, 55, 67, false}}, {"Em", {28, 52, 64, true}}, {"E", {28, 52, 64, false}},
    {"Dm", {38, 62, 74, true}},
};

std::vector<Chord> Bars(const std::string& names) {
  std::vector<Chord> bars;
  std::istringstream in(names);
  std::string name;
  while (in >> name) bars.push_back(kChordTable.at(name));
  return bars;
}

// Puts an entry on a row; a later note or command on the same channel and row joins it.
void Put(Pattern& p, int row, int channel, int note, int instrument, int command = -1, int param = 0) {
  std::vector<Entry>& entries = p.rows.at(size_t(row));
  for (Entry& e : entries) {
    if (e.channel != channel) continue;
    if (note) e.note = note;
    if (instrument) e.instrument = instrument;
    if (command >= 0) e.command = command, e.param = param;
    return;
  }
  entries.push_back(Entry{channel, note, instrument, command, param});
}

// Drums, one bar per string of 16 steps: K kick, k soft kick, S snare, s ghost snare,
// R snare rolled in 32nds, H hi-hat, h soft hi-hat, '.' nothing.
void Drums(Pattern& p, const std::vector<std::string>& bars) {
  for (size_t b = 0; b < bars.size(); ++b) {
    for (int step = 0; step < kRowsPerBar; ++step) {
      const int row = int(b) * kRowsPerBar + step;
      switch (bars[b][size_t(step)]) {
        case 'K': Put(p, row, kDrums, Note(36, 36), kKick); break;
        case 'k': Put(p, row, kDrums, Note(36, 36), kKick, kVolume, 40); break;
        case 'S': Put(p, row, kDrums, Note(48, 36), kSnare); break;
        case 's': Put(p, row, kDrums, Note(48, 36), kSnare, kVolume, 18); break;
        case 'R': Put(p, row, kDrums, Note(48, 36), kSnare, kExtended, kRetrigger | 3); break;
        case 'H': Put(p, row, kDrums, Note(48, 36), kHiHat); break;
        case 'h': Put(p, row, kDrums, Note(48, 36), kHiHat, kVolume, 20); break;
        default: break;
      }
    }
  }
}

// The bass, one rhythm for every bar: L root, O octave, F fifth (held until the next
// note), lower case the same cut short.
void Bassline(Pattern& p, const std::vector<Chord>& chords, const std::string& rhythm, int volume = -1) {
  for (size_t b = 0; b < chords.size(); ++b) {
    for (int step = 0; step < kRowsPerBar; ++step) {
      const char c = rhythm[size_t(step)];
      const int row = int(b) * kRowsPerBar + step;
      int offset;
      switch (c | 0x20) {
        case 'l': offset = 0; break;
        case 'o': offset = 12; break;
        case 'f': offset = 7; break;
        default: continue;
      }
      const int note = Note(chords[b].bass + offset, kBassC2);
      if (c >= 'a') Put(p, row, kBass, note, kBassSynth, kExtended, kCutAfter | 3);
      else if (volume >= 0) Put(p, row, kBass, note, kBassSynth, kVolume, volume);
      else Put(p, row, kBass, note, kBassSynth);
    }
  }
}

int PadInstrument(const Chord& c) { return c.minor ? kPadMinor : kPadMajor; }

// Held chords, one per bar, swelling up from `from` when it is given.
void Pads(Pattern& p, const std::vector<Chord>& chords, int from = -1) {
  for (size_t b = 0; b < chords.size(); ++b) {
    const int row = int(b) * kRowsPerBar;
    const int note = Note(chords[b].pad, kPadC2);
    if (from < 0) {
      Put(p, row, kChords, note, PadInstrument(chords[b]));
    } else {
      Put(p, row, kChords, note, PadInstrument(chords[b]), kVolume, from);
      for (int r = 2; r <= 12; r += 2) Put(p, row + r, kChords, 0, 0, kVolumeSlide, 0x10);
    }
  }
}

// Short chord stabs on the steps marked X.
void Stabs(Pattern& p, const std::vector<Chord>& chords, const std::string& rhythm) {
  for (size_t b = 0; b < chords.size(); ++b)
    for (int step = 0; step < kRowsPerBar; ++step)
      if (rhythm[size_t(step)] == 'X')
        Put(p, int(b) * kRowsPerBar + step, kChords, Note(chords[b].pad, kPadC2), PadInstrument(chords[b]),
            kExtended, kCutAfter | 3);
}

// The chord as a fast arpeggio of the square, struck anew on the steps marked X.
void Arpeggio(Pattern& p, const std::vector<Chord>& chords, const std::string& rhythm) {
  for (size_t b = 0; b < chords.size(); ++b) {
    const int param = chords[b].minor ? 0x37 : 0x47;
    for (int step = 0; step < kRowsPerBar; ++step) {
      const int row = int(b) * kRowsPerBar + step;
      if (rhythm[size_t(step)] == 'X') Put(p, row, kChords, Note(chords[b].square, kSquareC2), kSquare);
      Put(p, row, kChords, 0, 0, kArpeggio, param);
    }
  }
}

// A melody: "NOTE:steps" with NOTE a pitch name, r a rest, ~ before a pitch a glide into
// it; bars separated by |, which is only for the reader. Notes of six steps or more get
// vibrato after their first three.
void Melody(Pattern& p, const std::string& text, int volume = -1) {
  std::istringstream in(text);
  std::string token;
  int row = 0;
  while (in >> token) {
    if (token == "|") continue;
    const size_t colon = token.find(':');
    std::string name = token.substr(0, colon);
    const int steps = std::stoi(token.substr(colon + 1));
    if (name == "r") {
      Put(p, row, kLead, 0, 0, kVolume, 0);
    } else {
      const bool glide = name[0] == '~';
      if (glide) name.erase(0, 1);
      const int note = Note(Pitch(name), kLeadC2);
      if (glide) Put(p, row, kLead, note, kLeadSynth, kPorta, 0x18);
      else if (volume >= 0) Put(p, row, kLead, note, kLeadSynth, kVolume, volume);
      else Put(p, row, kLead, note, kLeadSynth);
      if (steps >= 6)
        for (int r = 3; r < steps; ++r) Put(p, row + r, kLead, 0, 0, kVibrato, r == 3 ? 0x52 : 0x00);
    }
    row += steps;
  }
  if (row % kRowsPerBar || row > 64) {
    std::fprintf(stderr, "melody of %d steps: %s\n", row, text.c_str());
    std::exit(1);
  }
}

// The score.
const char* const kThemeA =
    "E5:4 A4:2 C5:2 E5:3 D5:1 C5:2 B4:2 | A4:6 C5:2 F5:4 E5:2 C5:2 | "
    "G5:4 E5:2 C5:2 D5:3 E5:1 G5:2 E5:2 | D5:6 B4:2 G4:4 r:4";
const char* const kThemeAnswer =
    "E5:4 A4:2 C5:2 E5:3 G5:1 A5:4 | A5:4 G5:2 F5:2 E5:2 F5:2 E5:2 C5:2 | "
    "E5:4 D5:2 C5:2 G4:4 C5:2 D5:2 | B4:4 C5:2 D5:2 B4:8";
const char* const kChorus =
    "A5:6 G5:2 F5:4 C5:4 | G5:6 A5:2 B5:4 A5:2 G5:2 | G5:4 E5:4 B4:4 E5:2 G5:2 | A5:8 E5:4 C5:4";
const char* const kChorusAnswer =
    "A5:6 G5:2 F5:4 A5:4 | B5:6 A5:2 G5:4 D5:4 | G#5:6 E5:2 D5:4 B4:4 | C5:2 E5:2 A5:8 r:4";
const char* const kBreak = "F5:12 E5:2 D5:2 | E5:12 C5:4 | C5:8 A4:4 C5:4 | B4:12 G#4:4";
const char* const kClimb = "r:16 | B4:4 D5:4 E5:4 G#5:4";
const char* const kBridge =
    "G4:2 C5:2 E5:4 D5:2 C5:2 D5:4 | B4:2 D5:2 G5:6 F5:2 E5:2 D5:2 | F5:6 E5:2 D5:4 A4:4 | "
    "C5:4 E5:4 ~A5:8";
const char* const kBridgeAnswer =
    "A5:6 G5:2 F5:4 C5:4 | E5:6 D5:2 C5:4 G4:4 | G5:4 F5:2 D5:2 B4:4 D5:4 | B4:4 E5:4 ~G#5:8";
const char* const kEcho = "E5:2 r:2 A5:2 r:2 E5:2 r:6 | C5:2 r:2 F5:2 r:2 C5:2 r:6 | D5:2 r:2 B4:2 r:2 G4:8";
const char* const kFarewell =
    "E5:2 r:2 A5:2 r:2 E5:2 r:6 | C5:2 r:2 F5:2 r:2 C5:2 r:6 | G5:2 r:2 E5:2 r:2 C5:2 r:6 | "
    "D5:2 r:2 B4:2 r:2 G4:8";

const std::string kFull = "K.h.S.h.K.hKS.hH", kFullB = "K.H.S.h.K.H.S.hh", kFill = "K.h.S.h.K.S.SsSS";
const std::string kEighths = "L.o.L.o.L.o.L.o.", kDriving = "L.o.L.oLL.o.L.oL";
const std::string kOffbeats = "..X...X...X...X.", kTwice = "X.......X.......";

tools::Module Compose() {
  tools::Module m;
  m.title = "Drift - Tamlock/Halfbyte";
  m.channels = 4;
  const int8_t pans[4] = {-8, 8, -30, 30};
  for (int c = 0; c < 4; ++c) m.panning[c] = pans[c];
  m.instruments = {song::Kick(),     song::Snare(),    song::HiHat(), song::Bass(),
                   song::PadMajor(), song::PadMinor(), song::Lead(),  song::Square()};

  const auto verse = Bars("Am F C G"), chorus = Bars("F G Em Am"), chorusEnd = Bars("F G E Am");
  const auto dark = Bars("Dm Am F E"), bridge = Bars("C G Dm Am"), bridgeEnd = Bars("F C G E");
  const auto last = Bars("Am F G Am");
  std::map<std::string, int> number;
  auto add = [&](const std::string& name, Pattern p) {
    number[name] = int(m.patterns.size());
    m.patterns.push_back(std::move(p));
  };

  {  // the opening: chords swell out of silence; speed and tempo set for every round
    Pattern p;
    Put(p, 0, kDrums, 0, 0, kSpeed, 6);
    Put(p, 0, kBass, 0, 0, kSpeed, 125);
    Pads(p, verse, 12);
    Drums(p, {"................", "................", "................", "........h.h.hhhh"});
    add("intro", p);
  }
  {  // bass and hi-hats come in, the lead echoes the theme's first notes; three bars
    Pattern p;
    const auto bars = Bars("Am F G");
    Pads(p, bars);
    Bassline(p, bars, "L...............", 40);
    Drums(p, {"..h...h...h...h.", "..h...h...h...h.", "..h...h...h.SsSS"});
    Melody(p, kEcho, 28);
    Put(p, 47, kChords, 0, 0, kBreakTo, 0x00);
    add("echo", p);
  }
  {  // the groove
    Pattern p;
    Stabs(p, verse, kOffbeats);
    Bassline(p, verse, kEighths);
    Drums(p, {kFull, kFull, kFull, kFullB});
    add("groove", p);
  }
  {
    Pattern p;
    Arpeggio(p, verse, kTwice);
    Bassline(p, verse, kEighths);
    Drums(p, {kFull, kFull, kFull, kFill});
    add("groove2", p);
  }
  auto theme = [&](const char* melody, bool arpeggio, const std::string& lastBar) {
    Pattern p;
    if (arpeggio) Arpeggio(p, verse, kTwice);
    else Stabs(p, verse, kOffbeats);
    Bassline(p, verse, "L.o.L.o.L.o.F.o.");
    Drums(p, {kFull, kFullB, kFull, lastBar});
    Melody(p, melody);
    return p;
  };
  add("theme", theme(kThemeA, false, kFullB));
  add("answer", theme(kThemeAnswer, false, kFill));
  add("theme2", theme(kThemeA, true, kFullB));
  add("answer2", theme(kThemeAnswer, true, kFill));
  {
    Pattern p;
    Arpeggio(p, chorus, kTwice);
    Bassline(p, chorus, kDriving);
    Drums(p, {kFull, kFullB, kFull, kFullB});
    Melody(p, kChorus);
    add("chorus", p);
  }
  {
    Pattern p;
    Arpeggio(p, chorusEnd, kTwice);
    Bassline(p, chorusEnd, kDriving);
    Drums(p, {kFull, kFullB, kFull, kFill});
    Melody(p, kChorusAnswer);
    add("chorus2", p);
  }
  {  // the break: held chords, a kick on each bar, long notes
    Pattern p;
    Pads(p, dark);
    Bassline(p, dark, "L.......L.......", 44);
    Drums(p, {"K...h...h...h...", "K...h...h...h...", "K...h...h...h...", "K...h...h...h.h."});
    Melody(p, kBreak, 38);
    add("break", p);
  }
  {  // and the climb out of it, two bars: the snare gathers to a roll
    Pattern p;
    const auto bars = Bars("F E");
    Arpeggio(p, bars, "X.......X.......");
    Bassline(p, bars, "L.L.L.L.L.L.L.L.");
    Drums(p, {"s.s.s.s.S.S.S.S.", "SSSSSSSSRRRRRRRR"});
    Melody(p, kClimb);
    Put(p, 31, kBass, 0, 0, kBreakTo, 0x00);
    add("climb", p);
  }
  {  // the bridge, at half time
    Pattern p;
    Pads(p, bridge);
    Bassline(p, bridge, "L.....L...F.....");
    Drums(p, {"K.h.h.h.S.h.h.hK", "K.h.h.h.S.h.h.h.", "K.h.h.h.S.h.h.hK", "K.h.h.h.S.h.S.SS"});
    Melody(p, kBridge);
    add("bridge", p);
  }
  {
    Pattern p;
    Pads(p, bridgeEnd);
    Bassline(p, bridgeEnd, "L.....L...F.....");
    Drums(p, {"K.h.h.h.S.h.h.hK", "K.h.h.h.S.h.h.h.", "K.h.h.h.S.h.h.hK", "K.h.S.h.S.S.SSSS"});
    Melody(p, kBridgeAnswer);
    add("bridge2", p);
  }
  {  // the close: thinning out
    Pattern p;
    Pads(p, verse);
    Bassline(p, verse, "L.......L.......", 40);
    Drums(p, {"K...h...K...h...", "K...h...K...h...", "K...h.......h...", "........h......."});
    Melody(p, kFarewell, 24);
    add("fade", p);
  }
  {  // slowing to the last chord, which fades away
    Pattern p;
    Pads(p, last);
    Bassline(p, last, "L...............", 36);
    Put(p, 40, kDrums, 0, 0, kSpeed, 7);
    Put(p, 48, kDrums, 0, 0, kSpeed, 8);
    Put(p, 56, kDrums, 0, 0, kSpeed, 10);
    for (int r = 50; r < 64; r += 2) {
      Put(p, r, kChords, 0, 0, kVolumeSlide, 0x02);
      Put(p, r, kBass, 0, 0, kVolumeSlide, 0x02);
    }
    add("end", p);
  }

  // The first minute goes with the scenes of a run at the usual pace: the opening under
  // the letter, the echo under the title, the groove for the flight, the theme for the
  // picture, the break for the spotlight and the credits, the climb and the chorus for the
  // melting screens. The rest plays when the run takes longer.
  for (const char* name :
       {"intro",   "echo",   "groove",  "theme",  "break",   "climb",  "chorus",  "chorus2",
        "groove2", "theme2", "answer2", "chorus", "chorus2", "bridge", "bridge2", "break",
        "climb",   "chorus", "chorus2", "answer", "fade",    "end"})
    m.orders.push_back(uint8_t(number.at(name)));
  return m;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUTPUT\n", argv[0]);
    return 2;
  }
  std::vector<uint8_t> bytes;
  try {
    bytes = tools::WriteModule(Compose(), kFileBytes);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  std::FILE* f = std::fopen(argv[1], "wb");
  if (!f) return 1;
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && ok ? 0 : 1;
}
