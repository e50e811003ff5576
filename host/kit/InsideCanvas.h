// SPDX-License-Identifier: MIT
// The pieces the inside view is drawn with, shared by its sections: a canvas of RGB pixels
// with the VGA's 8 x 8 characters at whole scales, and the column being filled top to
// bottom, which never cuts a word: a line that is wider than the column is wrapped at its
// spaces, and what does not fit below is left out whole.
#pragma once
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "host/kit/InsideView.h"
#include "pc/VgaFonts.h"

namespace host::inside {

struct Rgb {
  uint8_t r = 0, g = 0, b = 0;
};
// The demo's own colours: the VGA's default red, yellow, white and greys, and the warm grey
// of the credits' trails.
constexpr Rgb kBlack{0, 0, 0}, kWhite{255, 255, 255}, kRed{170, 0, 0}, kYellow{255, 255, 85};
constexpr Rgb kGrey{170, 170, 170}, kDarkGrey{85, 85, 85}, kWarm{125, 125, 61}, kGreen{85, 255, 85};

inline Rgb Entry(const uint8_t* dac, int i) {
  auto expand = [](uint8_t v) { return uint8_t((v << 2) | (v >> 4)); };
  return {expand(dac[3 * i] & 63), expand(dac[3 * i + 1] & 63), expand(dac[3 * i + 2] & 63)};
}

class Canvas {
 public:
  Canvas(uint8_t* rgb, int w, int h, std::vector<InsidePlaced>* placed)
      : rgb_(rgb), w_(w), h_(h), placed_(placed) {}
  int section = -1;  // the section being drawn, for what is noted
  void Note(const char* what, int x, int y, int w, int h, int scale = 0, std::string_view text = {}) {
    if (placed_) placed_->push_back({what, x, y, w, h, scale, std::string(text), section});
  }
  // A canvas without pixels only lays out (and notes) what would be drawn.
  bool Measuring() const { return !rgb_; }
  void Put(int x, int y, Rgb c) {
    if (!rgb_ || x < 0 || y < 0 || x >= w_ || y >= h_) return;
    uint8_t* p = rgb_ + (size_t(y) * w_ + x) * 3;
    p[0] = c.r, p[1] = c.g, p[2] = c.b;
  }
  void Fill(int x, int y, int w, int h, Rgb c) {
    if (!rgb_) return;
    const int x0 = std::max(x, 0), y0 = std::max(y, 0), x1 = std::min(x + w, w_), y1 = std::min(y + h, h_);
    for (int r = y0; r < y1; ++r)
      for (int q = x0; q < x1; ++q) Put(q, r, c);
  }
  void Frame(int x, int y, int w, int h, int t, Rgb c) {
    Fill(x, y, w, t, c);
    Fill(x, y + h - t, w, t, c);
    Fill(x, y, t, h, c);
    Fill(x + w - t, y, t, h, c);
  }
  // A line of square dots t pixels wide, clipped to the box (bx, by, bw, bh).
  void Line(double x0, double y0, double x1, double y1, int t, Rgb c, int bx, int by, int bw, int bh) {
    const int n = int(std::max(std::abs(x1 - x0), std::abs(y1 - y0))) + 1;
    for (int i = 0; i <= n; ++i) {
      const int x = int(std::floor(x0 + (x1 - x0) * i / n)), y = int(std::floor(y0 + (y1 - y0) * i / n));
      for (int dy = 0; dy < t; ++dy)
        for (int dx = 0; dx < t; ++dx)
          if (x + dx >= bx && x + dx < bx + bw && y + dy >= by && y + dy < by + bh) Put(x + dx, y + dy, c);
    }
  }
  static int TextWidth(std::string_view s, int scale) { return int(s.size()) * 8 * scale; }
  void Text(int x, int y, std::string_view s, int scale, Rgb c, const Rgb* back = nullptr) {
    Note("text", x, y, TextWidth(s, scale), 8 * scale, scale, s);
    if (!rgb_) return;
    for (size_t i = 0; i < s.size(); ++i) {
      const uint8_t* glyph = &pc::kFont8x8[uint8_t(s[i]) * 8];
      for (int r = 0; r < 8; ++r)
        for (int b = 0; b < 8; ++b) {
          const bool ink = glyph[r] >> (7 - b) & 1;
          if (!ink && !back) continue;
          Fill(x + (int(i) * 8 + b) * scale, y + r * scale, scale, scale, ink ? c : *back);
        }
    }
  }

 private:
  uint8_t* rgb_;
  int w_, h_;
  std::vector<InsidePlaced>* placed_;
};

// A value with what it is: a few plain words, the name the code gives it, and the value.
struct Item {
  std::string_view label, name;  // words the program holds for its whole run
  std::string value;
};
inline std::string Num(long v) { return std::to_string(v); }

// The column being filled, top to bottom, in units of k pixels; an element that would not
// fit above the bottom is left out, and so is everything after it.
struct Flow {
  Canvas& c;
  int k, left, right, y, bottom;
  bool full = false;

  int Width() const { return right - left; }
  int Chars(int scale) const { return Width() / (8 * scale); }
  bool Room(int h) {
    if (full || y + h > bottom) full = true;
    return !full;
  }
  void Gap(int units) { y += units * k; }

  // Words wrapped at their spaces into lines of the column's width.
  std::vector<std::string> Wrap(std::string_view s, int scale) const {
    std::vector<std::string> lines;
    const size_t chars = size_t(std::max(0, Chars(scale)));
    std::string line;
    size_t at = 0;
    while (at < s.size()) {
      size_t end = s.find(' ', at);
      if (end == std::string_view::npos) end = s.size();
      const std::string word(s.substr(at, end - at));
      at = end + 1;
      if (word.empty()) continue;
      if (word.size() > chars) return {};  // a word wider than the column: none of it
      if (!line.empty() && line.size() + 1 + word.size() > chars) lines.push_back(line), line.clear();
      line += (line.empty() ? "" : " ") + word;
    }
    if (!line.empty()) lines.push_back(line);
    return lines;
  }
  int LinesHeight(std::string_view s, int scale) const {
    return int(Wrap(s, scale).size()) * (8 * scale + k);
  }
  // The words, wrapped; all of them or none.
  bool Line(std::string_view s, Rgb colour, int scale) {
    const std::vector<std::string> lines = Wrap(s, scale);
    if (lines.empty() || !Room(int(lines.size()) * (8 * scale + k))) return false;
    for (const std::string& l : lines) {
      c.Text(left, y, l, scale, colour);
      y += 8 * scale + k;
    }
    return true;
  }
  // A section's heading on a red band.
  static int BarHeight(int k) { return 12 * k; }
  bool Bar(std::string_view s) {
    const int h = 10 * k;
    if (Canvas::TextWidth(s, k) + 2 * k > Width() || !Room(h)) return false;
    c.Fill(left, y, Width(), h, kRed);
    c.Note("bar", left, y, Width(), h);
    const Rgb red = kRed;
    c.Text(left + k, y + k, s, k, kWhite, &red);
    y += h + 2 * k;
    return true;
  }

  // Items side by side, as many to a line as fit, in the order given; an item too wide for
  // a line of its own has its words on one line and its name and value on the next; one
  // whose name and value alone are too wide is left out.
  static std::string Both(const Item& i) {
    return i.name.empty() ? i.value : std::string(i.name) + " " + i.value;
  }
  static std::string Whole(const Item& i) {
    return i.label.empty() ? Both(i) : std::string(i.label) + " " + Both(i);
  }
  int LayItems(const std::vector<Item>& items, bool paint) {
    const int line = 9 * k, gap = 2 * 8 * k;
    int h = 0, x = -1;  // the height of the lines closed; x: where the open line goes on, -1 none
    auto fits = [&](int lines) { return y + h + (lines - 1) * line + 8 * k <= bottom; };
    auto draw = [&](int at, int row, const Item& i, bool split) {
      if (!i.label.empty()) {
        c.Text(at, row, i.label, k, kGrey);
        if (split) row += line;
        else at += Canvas::TextWidth(i.label, k) + 8 * k;
      }
      if (!i.name.empty()) c.Text(at, row, i.name, k, kWarm);
      if (!i.value.empty())
        c.Text(at + (i.name.empty() ? 0 : Canvas::TextWidth(i.name, k) + 8 * k), row, i.value, k, kWhite);
    };
    for (const Item& i : items) {
      const int whole = Canvas::TextWidth(Whole(i), k), both = Canvas::TextWidth(Both(i), k);
      const bool split = whole > Width();
      if (split && (both > Width() || Canvas::TextWidth(i.label, k) > Width())) continue;
      if (x >= 0 && (split || x + whole > Width())) h += line, x = -1;
      if (paint && !fits(split ? 2 : 1)) {
        full = true;
        break;
      }
      if (split) {
        if (paint) draw(left, y + h, i, true);
        h += 2 * line;
        continue;
      }
      if (x < 0) x = 0;
      if (paint) draw(left + x, y + h, i, false);
      x += whole + gap;
    }
    if (x >= 0) h += line;
    if (paint) y += h;
    return h;
  }
  int ItemsHeight(const std::vector<Item>& items) { return LayItems(items, false); }
  void Items(const std::vector<Item>& items) {
    if (!full) LayItems(items, true);
  }
};

// The music section, drawn into the column (InsideMusicView.cpp).
void Music(Flow& f, const InsideMusic& music, int patternRows);

}  // namespace host::inside
