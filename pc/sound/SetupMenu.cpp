// SPDX-License-Identifier: MIT
#include "pc/sound/SetupMenu.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "pc/Machine.h"

namespace pc::sound {
namespace {

// Colours: a light-blue-on-blue stipple behind white-on-blue windows, a cyan bar on the
// chosen line, black-on-grey bars at the top and bottom, dark shadows.
constexpr uint8_t kBackdrop = 0x19, kWindow = 0x1F, kTitle = 0x1E, kBar = 0x30, kShade = 0x70, kShadow = 0x08;
// The frame characters are indexed as top left, top right, bottom left, bottom right, horizontal,
// vertical.
constexpr uint8_t kStipple = 0xB0, kFrame[6] = {0xC9, 0xBB, 0xC8, 0xBC, 0xCD, 0xBA};

// Scan codes of the keys the menu knows.
constexpr uint8_t kEsc = 0x01, kEnter = 0x1C, kUp = 0x48, kDown = 0x50, kHome = 0x47, kEnd = 0x4F,
                  kPageUp = 0x49, kPageDown = 0x51;

// Writes straight into text memory, where each cell is a character byte followed by an attribute
// byte. Anything outside 80 x 25 is dropped, so callers can draw over the edges without checks.
class Screen {
 public:
  explicit Screen(Machine& m) : m_(m) {}
  void Put(int row, int column, uint8_t ch, uint8_t attr) {
    if (row < 0 || row >= 25 || column < 0 || column >= 80) return;
    // Row 1, column 2 lies at byte (80 + 2) * 2 = 164; the attribute goes into the word's high
    // byte.
    m_.memory.Write16(kTextMemory + (row * 80 + column) * 2, uint16_t(ch | attr << 8));
  }
  void Text(int row, int column, const std::string& s, uint8_t attr) {
    for (size_t i = 0; i < s.size(); ++i) Put(row, column + int(i), uint8_t(s[i]), attr);
  }
  void Fill(int row, int column, int width, uint8_t ch, uint8_t attr) {
    for (int i = 0; i < width; ++i) Put(row, column + i, ch, attr);
  }
  void Shade(int row, int column) {  // a shadow keeps the character and darkens it
    if (row < 0 || row >= 25 || column < 0 || column >= 80) return;
    m_.memory.Write8(kTextMemory + (row * 80 + column) * 2 + 1, kShadow);
  }

 private:
  Machine& m_;
};

// Covers the whole screen, which also removes the previous step's window and shadow.
void DrawBackdrop(Screen& s, const char* step) {
  s.Fill(0, 0, 80, ' ', kShade);
  s.Text(0, 2, "MIDAS Sound System setup", kShade);
  // Right-aligned so that the text ends at column 77.
  s.Text(0, 78 - int(std::strlen(step)), step, kShade);
  for (int row = 1; row < 24; ++row) s.Fill(row, 0, 80, kStipple, kBackdrop);
  s.Fill(24, 0, 80, ' ', kShade);
  s.Text(24, 2, "\x18\x19 Select    Enter Accept    Esc Cancel", kShade);
}

// A 60-character name clipped to 56 keeps 53 characters and the dots. The width must be at least
// 3, or the unsigned subtraction wraps.
std::string Clip(const std::string& name, size_t width) {
  return name.size() <= width ? name : name.substr(0, width - 3) + "...";
}

// One list in a framed window; returns the chosen line, or -1 for Esc.
int PickFromList(Machine& m, const char* step, const char* title, const char* prompt,
                 const std::vector<std::string>& items, int chosen) {
  Screen s(m);
  DrawBackdrop(s, step);
  constexpr size_t kMaxItem = 56;
  size_t inner = std::max(std::strlen(prompt), std::strlen(title) + 4);
  for (const std::string& item : items) inner = std::max(inner, std::min(item.size(), kMaxItem) + 4);
  // The width fits the longest of prompt, title and clipped items. An item of 56 or more
  // characters gives 56 + 4 + 4 = 64 inside, so the framed window is at most 66 wide for such a
  // list.
  inner = std::max<size_t>(inner + 4, 36);
  const int visible = std::min<int>(int(items.size()), 14);
  const int width = int(inner) + 2, height = visible + 6;
  // At the full 14 lines the height is 20 and the top row 2, so the window ends at row 21 and its
  // shadow at row 22, clear of the bottom bar.
  const int left = (80 - width) / 2, top = std::max(2, (25 - height) / 2);
  int first = 0;
  // A default outside the list is moved to its nearest end.
  chosen = std::clamp(chosen, 0, int(items.size()) - 1);
  for (;;) {
    // The window: frame, title in the top edge, the prompt, the list, a shadow.
    for (int r = 0; r < height; ++r) {
      const bool edge = r == 0 || r == height - 1;
      s.Put(top + r, left, edge ? kFrame[r == 0 ? 0 : 2] : kFrame[5], kWindow);
      s.Fill(top + r, left + 1, width - 2, edge ? kFrame[4] : ' ', kWindow);
      s.Put(top + r, left + width - 1, edge ? kFrame[r == 0 ? 1 : 3] : kFrame[5], kWindow);
      // The shadow falls one row down and two columns to the right. It sets a fixed attribute, so
      // redrawing it on every key does not darken it further.
      s.Shade(top + r + 1, left + width);
      s.Shade(top + r + 1, left + width + 1);
    }
    for (int c = 2; c < width + 2; ++c) s.Shade(top + height, left + c);
    const std::string heading = std::string(" ") + title + " ";
    s.Text(top, left + (width - int(heading.size())) / 2, heading, kTitle);
    s.Text(top + 2, left + 3, prompt, kWindow);
    if (chosen < first) first = chosen;
    if (chosen >= first + visible) first = chosen - visible + 1;
    for (int i = 0; i < visible; ++i) {
      const int item = first + i;
      const uint8_t attr = item == chosen ? kBar : kWindow;
      s.Fill(top + 4 + i, left + 2, width - 4, ' ', attr);
      s.Text(top + 4 + i, left + 4, Clip(items[size_t(item)], kMaxItem), attr);
    }
    // Markers at the right show that the list goes on above or below the visible part.
    if (first > 0) s.Put(top + 3, left + width - 3, 0x1E, kWindow);
    if (first + visible < int(items.size())) s.Put(top + 4 + visible, left + width - 3, 0x1F, kWindow);

    // The high byte is the scan code, which also identifies keys without a character, such as the
    // arrows.
    const uint8_t key = uint8_t(m.bios.ReadKey() >> 8);
    const int last = int(items.size()) - 1;
    switch (key) {
      case kEsc: return -1;
      case kEnter: return chosen;
      // Up and Down wrap around at the ends; Page Up and Page Down go straight to the first and
      // last line.
      case kUp: chosen = chosen > 0 ? chosen - 1 : last; break;
      case kDown: chosen = chosen < last ? chosen + 1 : 0; break;
      case kHome:
      case kPageUp: chosen = 0; break;
      case kEnd:
      case kPageDown: chosen = last; break;
      default: break;
    }
  }
}

}  // namespace

// Each step stores its choice before the next list opens, so Esc in a later step returns 0 but
// leaves the earlier choices in `settings`.
int RunSetupMenu(Machine& m, const std::vector<std::string>& devices, SoundSettings& settings) {
  m.bios.SetMode(3);
  m.Out8(0x3D4, 0x0A);  // cursor start register: bit 5 hides the cursor
  m.Out8(0x3D5, 0x20);

  const int device = PickFromList(m, "Step 1 of 3", "Sound Device",
                                  "Select the sound device to use:", devices, settings.device);
  if (device < 0) return 0;
  settings.device = device;
  // Without a sound device the rate and output mode are not asked for and keep their defaults.
  if (devices[size_t(device)] == kNoSound) return 1;

  std::vector<std::string> rates;
  // Stays at the first rate when the current setting is not in the list.
  int rate = 0;
  for (size_t i = 0; i < std::size(kMixRates); ++i) {
    char text[16];
    std::snprintf(text, sizeof text, "%d Hz", kMixRates[i]);
    rates.push_back(text);
    if (kMixRates[i] == settings.mixRate) rate = int(i);
  }
  rate = PickFromList(m, "Step 2 of 3", "Mixing Rate", "Select the mixing rate:", rates, rate);
  if (rate < 0) return 0;
  settings.mixRate = kMixRates[rate];

  const std::vector<std::string> modes = {"16-bit stereo", "16-bit mono", "8-bit stereo", "8-bit mono"};
  // The index follows the order of `modes`: 2 is added for 8-bit and 1 for mono, so 8-bit stereo
  // is 2. The lines after the pick undo the same sum, so the list and both formulas must change
  // together.
  int mode = (settings.sixteenBit ? 0 : 2) + (settings.stereo ? 0 : 1);
  mode = PickFromList(m, "Step 3 of 3", "Output Mode", "Select the output mode:", modes, mode);
  if (mode < 0) return 0;
  settings.sixteenBit = mode < 2;
  settings.stereo = mode % 2 == 0;
  return 1;
}

}  // namespace pc::sound
