// SPDX-License-Identifier: MIT
// The music section of the inside view: where the song is, the rows of its pattern around
// the one playing as a tracker shows them, each channel as it sounds (its instrument, the
// note, volume and panning, its command in plain words, a meter of what the mixer mixed for
// it since the last scan-out, and the waveform of its sample with the repeat span and where
// the channel is in it), and the card as the sound menu set it up.
#include <cstdio>

#include "host/kit/InsideCanvas.h"
#include "pc/sound/SoundKit.h"

namespace host::inside {
namespace {

std::string Hex2(int v) {
  char s[4];
  std::snprintf(s, sizeof s, "%02X", v & 0xFF);
  return s;
}

// One channel's entry in a row at the widest of three forms that fits: "C-2 01 A04",
// "C-2 01" or "C-2".
std::string Cell(const MusicEntry& e, int form) {
  std::string s = StoredNoteName(e.note);
  char c[16];
  if (form >= 1) {
    if (e.instrument) std::snprintf(c, sizeof c, " %02X", e.instrument & 0xFF);
    else std::snprintf(c, sizeof c, " ..");
    s.append(c);
  }
  if (form >= 2) {
    if (e.command >= 0) std::snprintf(c, sizeof c, " %X%02X", e.command & 15, e.param & 0xFF);
    else std::snprintf(c, sizeof c, " ...");
    s.append(c);
  }
  return s;
}

std::string RowText(const MusicRow& r, int form) {
  char row[8];
  std::snprintf(row, sizeof row, "%02d", r.row & 63);
  std::string s = row;
  for (const MusicEntry& e : r.entries) s.append(" ").append(Cell(e, form));
  return s;
}

void Pattern(Flow& f, const InsideMusic& m, int rows) {
  if (m.rows.empty() || rows <= 0) return;
  const int chars = f.Chars(f.k);
  const int form = int(RowText(m.rows.front(), 2).size()) <= chars   ? 2
                   : int(RowText(m.rows.front(), 1).size()) <= chars ? 1
                                                                     : 0;
  if (int(RowText(m.rows.front(), form).size()) > chars) return;
  // The rows around the one playing: as many above as below where the pattern allows.
  size_t current = 0;
  for (size_t i = 0; i < m.rows.size(); ++i)
    if (m.rows[i].row == m.row) current = i;
  const int above = std::min<int>(int(current), (rows - 1) / 2);
  const size_t first = current - size_t(above);
  const size_t last = std::min(m.rows.size(), first + size_t(rows));
  const int line = 9 * f.k;
  if (!f.Room(int(last - first) * line)) return;
  f.c.Note("pattern", f.left, f.y, f.Width(), int(last - first) * line);
  for (size_t i = first; i < last; ++i) {
    const bool now = i == current;
    const std::string text = RowText(m.rows[i], form);
    if (now) {
      const Rgb back{100, 0, 0};
      f.c.Fill(f.left, f.y, f.Width(), 8 * f.k, back);
      f.c.Text(f.left, f.y, text, f.k, kWhite, &back);
      f.c.Note("current row", f.left, f.y, 0, 0, 0, text);
    } else {
      f.c.Text(f.left, f.y, text, f.k, kGrey);
    }
    f.y += line;
  }
  f.y += f.k;
}

// The channel's number and instrument, and beside them a meter of what was mixed for it
// (from -48 dB, one step, to full scale) and the waveform of its sample with the repeat
// span under it and the channel's place in it.
void Voice(Flow& f, const MusicChannel& ch, const std::string& who, const std::string& shorter) {
  const int h = 8 * f.k;
  // The instrument's name where it leaves half the line to the meter and the waveform.
  const std::string& said = Canvas::TextWidth(who, f.k) <= f.Width() / 2 ? who : shorter;
  const int name = Canvas::TextWidth(said, f.k);
  if (!f.Room(h)) return;
  f.c.Text(f.left, f.y, said, f.k, kWhite);
  const int x = f.left + name + 8 * f.k, width = f.right - x;
  const int meter = std::max(4 * f.k, width / 4), gap = f.k;
  if (width - meter - gap < 8) {
    f.y += h + f.k;
    return;
  }
  f.c.Frame(x, f.y, meter, h, 1, kDarkGrey);
  int lit = 0;
  if (ch.level > 0) {
    // 6 dB a doubling: the level's bits from 8192 (full) down 8 doublings (-48 dB).
    int bits = 0;
    while ((ch.level >> bits) > 1) ++bits;
    lit = std::clamp((bits - 5) * (meter - 2) / 8, 1, meter - 2);
  }
  f.c.Fill(x + 1, f.y + 1, lit, h - 2, ch.level > 4096 ? kYellow : kGreen);
  f.c.Note("meter", x, f.y, meter, h, 0, Num(ch.level));
  const int wx = x + meter + gap, ww = f.right - wx;
  const MusicSample& s = ch.sample;
  f.c.Frame(wx, f.y, ww, h, 1, kDarkGrey);
  f.c.Note("waveform", wx, f.y, ww, h);
  if (!s.bytes.empty() && !f.c.Measuring()) {
    const int inner = ww - 2, top = f.y + 1, rows = h - 3;  // the last row marks the repeat span
    const size_t n = s.bytes.size();
    for (int q = 0; q < inner; ++q) {
      const size_t a = n * size_t(q) / size_t(inner), b = std::max(a + 1, n * size_t(q + 1) / size_t(inner));
      int lo = 255, hi = 0;
      for (size_t i = a; i < b && i < n; ++i)
        lo = std::min<int>(lo, s.bytes[i]), hi = std::max<int>(hi, s.bytes[i]);
      const int y0 = top + (255 - hi) * (rows - 1) / 255, y1 = top + (255 - lo) * (rows - 1) / 255;
      f.c.Fill(wx + 1 + q, y0, 1, y1 - y0 + 1, kGrey);
    }
    if (s.loop) {
      const int x0 = int(int64_t(s.loopStart) * inner / int64_t(n)),
                x1 = int(int64_t(s.loopEnd) * inner / int64_t(n));
      f.c.Fill(wx + 1 + x0, top + rows, std::max(1, x1 - x0), 1, kYellow);
    }
    if (s.position >= 0 && uint64_t(s.position) < n)
      f.c.Fill(wx + 1 + int(s.position * inner / int64_t(n)), top, 1, rows, kRed);
  }
  f.y += h + f.k;
}

}  // namespace

void Music(Flow& f, const InsideMusic& m, int patternRows) {
  if (!m.card) {
    f.Line("no sound card is open: the music is not playing", kGrey, f.k);
    return;
  }
  if (m.device == pc::sound::kNoSound) f.Line("No Sound: the song plays unheard", kYellow, f.k);
  if (!m.playing) {
    f.Line("the card is open; the song is not playing", kGrey, f.k);
  } else {
    f.Items({{"order", "Position", Num(m.position) + "/" + Num(m.orders)},
             {"pattern", "", Num(m.pattern)},
             {"", "Row", Num(m.row)},
             {"tick", "", Num(m.tick)},
             {"of", "Speed", Num(m.speed)},
             {"bpm", "Tempo", Num(m.tempo)}});
    Pattern(f, m, patternRows);
  }
  for (size_t c = 0; c < m.channels.size() && !f.full; ++c) {
    const MusicChannel& ch = m.channels[c];
    std::string number = Num(long(c) + 1);
    if (ch.instrument) number.append(" ").append(Hex2(ch.instrument));
    std::string named = number;
    if (!ch.name.empty()) named.append(" ").append(ch.name);
    Voice(f, ch, named, number);
    const std::string words = CommandWords(ch.command, ch.param);
    f.Items({{"", "", ch.period ? NoteName(ch.period) + " period " + Num(ch.period) : "no note"},
             {"volume", "", Num(ch.volume)},
             {"pan", "", Num(ch.panning)},
             {"", "", words.empty() ? "no command" : words}});
  }
  f.Items({{"card", "", m.device},
           {"mixing", "", Num(m.mixRate) + " Hz"},
           {"", "", m.sixteenBit ? "16-bit" : "8-bit"},
           {"", "", m.stereo ? "stereo" : "mono"}});
}

}  // namespace host::inside
