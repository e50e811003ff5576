// SPDX-License-Identifier: MIT
#include "video/Text8.h"

namespace demo {
namespace {
constexpr uint8_t kInk = 31;
constexpr int kPitch = 320;
constexpr uint32_t kFontBytes = 256 * 8;  // 256 characters of 8 rows
}  // namespace

void GetRomFont(Demo& d) { d.FontPtr = d.pc.bios.FontInfo(0x01); }

void DrawText8(Demo& d, int16_t x, int16_t y, std::string_view text, uint16_t segment) {
  if (text.empty()) return;
  // FontPtr must already hold the table's address, which GetRomFont stores.
  const uint8_t* font = d.pc.memory.Span(d.FontPtr.LinearAddress(), kFontBytes);
  uint8_t* frame = d.Bytes(segment, kPitch * 200);
  for (size_t i = 1; i <= text.size(); ++i) {
    // The cast keeps characters above 127 from becoming negative offsets where char is signed;
    // code 65 starts at byte 520.
    const uint8_t* glyph = font + 8 * uint8_t(text[i - 1]);
    for (int r = 0; r < 8; ++r) {
      const int16_t row = int16_t(y + r);  // 16-bit, as the coordinates are
      if (row <= 0 || row >= 199) continue;
      for (int b = 0; b < 8; ++b) {
        // Bit 7 is the leftmost pixel; clear bits write nothing, so the picture behind the text
        // stays visible.
        if (!(glyph[r] & (0x80 >> b))) continue;
        const int16_t column = int16_t(x + 8 * i + b);
        if (column > 0 && column < 319) frame[kPitch * row + column] = kInk;
      }
    }
  }
}

}  // namespace demo
