// SPDX-License-Identifier: MIT
// Writes a module in the sound kit's file layout: header, order list, 64-byte instrument
// records, patterns of packed rows, used flags and delta-coded samples, padded to a
// given size. Used by the song generator and by the tests that build small modules.
#pragma once
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "pc/sound/ModuleLayout.h"

namespace tools {

struct Instrument {
  std::string name;             // kept in the record's unread bytes
  std::vector<uint8_t> sample;  // unsigned 8-bit PCM, 128 the zero level; empty: none
  uint16_t repeatStart = 0, repeatEnd = 0;
  bool repeatOn = false;
  uint8_t defaultVolume = 64;
  uint8_t fineTune = 0;
  uint8_t usedFlag = 1;  // 1: the sample is stored
};

// One channel entry: note 0 none (else octave * 16 + semitone), instrument 0 none,
// command -1 none.
struct Entry {
  int channel = 0;
  int note = 0;
  int instrument = 0;
  int command = -1;
  int param = 0;
};
using Row = std::vector<Entry>;

struct Pattern {
  std::vector<Row> rows = std::vector<Row>(pc::sound::kPatternRows);
};

struct Module {
  std::string title;
  int channels = 4;
  uint16_t flags = 0;
  int8_t panning[32] = {};
  std::vector<uint8_t> orders;
  std::vector<Instrument> instruments;
  std::vector<Pattern> patterns;
};

inline void PutWord(std::vector<uint8_t>& out, size_t at, uint32_t v) {
  out[at] = uint8_t(v);
  out[at + 1] = uint8_t(v >> 8);
}

// A row as stored: the entries, then a 0 byte unless every channel has an entry.
inline std::vector<uint8_t> PackRow(const Row& row, int channels) {
  std::vector<uint8_t> out;
  for (const Entry& e : row) {
    const bool pair = e.note || e.instrument;
    const bool command = e.command >= 0;
    out.push_back(
        uint8_t(e.channel | (pair ? pc::sound::kEntryNote : 0) | (command ? pc::sound::kEntryCommand : 0)));
    if (pair) {
      out.push_back(uint8_t(e.note << 1 | (e.instrument >> 4)));
      out.push_back(uint8_t((e.instrument & 15) << 4 | (command ? e.command & 15 : 0)));
      if (command) out.push_back(uint8_t(e.param));
    } else if (command) {
      out.push_back(uint8_t(e.command));
      out.push_back(uint8_t(e.param));
    }
  }
  if (int(row.size()) != channels) out.push_back(0);
  return out;
}

inline std::vector<uint8_t> PackPattern(const Pattern& p, int channels) {
  std::vector<uint8_t> out;
  for (const Row& row : p.rows) {
    const std::vector<uint8_t> bytes = PackRow(row, channels);
    out.insert(out.end(), bytes.begin(), bytes.end());
  }
  return out;
}

// The whole file, padded with zeros to `size` bytes (0: no padding); throws if it is longer.
inline std::vector<uint8_t> WriteModule(const Module& m, size_t size = 0) {
  using namespace pc::sound;
  std::vector<uint8_t> out(kHeaderBytes, 0);
  std::memcpy(out.data() + 10, m.title.data(), std::min<size_t>(m.title.size(), 32));
  PutWord(out, kOrderCountAt, uint32_t(m.orders.size()));
  PutWord(out, kInstrumentCountAt, uint32_t(m.instruments.size()));
  PutWord(out, kPatternCountAt, uint32_t(m.patterns.size()));
  PutWord(out, kChannelCountAt, uint32_t(m.channels));
  PutWord(out, kModuleFlagsAt, m.flags);
  for (int c = 0; c < 32; ++c) out[kChannelPanAt + c] = uint8_t(m.panning[c]);
  out.insert(out.end(), m.orders.begin(), m.orders.end());
  for (const Instrument& in : m.instruments) {
    std::vector<uint8_t> r(kRecordBytes, 0);
    std::memcpy(r.data(), in.name.data(), std::min<size_t>(in.name.size(), 32));
    PutWord(r, kSampleLengthAt, uint32_t(in.sample.size()));
    PutWord(r, kRepeatStartAt, in.repeatStart);
    PutWord(r, kRepeatEndAt, in.repeatEnd);
    r[kRepeatOnAt] = in.repeatOn ? 1 : 0;
    r[kDefaultVolumeAt] = in.defaultVolume;
    r[kFineTuneAt] = in.fineTune;
    out.insert(out.end(), r.begin(), r.end());
  }
  for (const Pattern& p : m.patterns) {
    const std::vector<uint8_t> rows = PackPattern(p, m.channels);
    const size_t at = out.size();
    out.resize(at + 2);
    PutWord(out, at, uint32_t(rows.size()));
    out.insert(out.end(), rows.begin(), rows.end());
  }
  for (const Instrument& in : m.instruments) out.push_back(in.usedFlag);
  for (const Instrument& in : m.instruments) {
    if (in.usedFlag != 1) continue;
    uint8_t previous = 0;  // each byte stored as its difference from the one before
    for (uint8_t b : in.sample) {
      out.push_back(uint8_t(b - previous));
      previous = b;
    }
  }
  if (size) {
    if (out.size() > size)
      throw std::length_error("module of " + std::to_string(out.size()) + " bytes, more than " +
                              std::to_string(size));
    out.resize(size, 0);
  }
  return out;
}

}  // namespace tools
