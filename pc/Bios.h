// SPDX-License-Identifier: MIT
// The BIOS services the program and the sound kit use: the keyboard routine behind
// interrupt 9 with its type-ahead buffer, interrupt 16h, the video BIOS mode set, the
// font-information service and text output at the cursor.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "pc/Types.h"

namespace pc {

class Machine;

class Bios {
 public:
  explicit Bios(Machine& m) : m_(m) {}
  void Boot();

  // Interrupt 9: the BIOS keyboard routine (reads port 60h, fills the buffer, EOI).
  void KeyboardInterrupt();
  static constexpr FarPtr kKeyboardRoutine{0xF000, 0xE987};

  // Interrupt 16h: function 01h (is a key waiting? it stays in the buffer) and function 00h
  // (take the next key, waiting for one; high byte scan code, low byte character).
  bool KeyWaiting() const;
  uint16_t ReadKey();
  int KeysBuffered() const;

  // Interrupt 10h.
  void SetMode(uint8_t mode);  // AH = 00h
  uint8_t VideoMode() const;
  FarPtr FontInfo(uint8_t which, uint16_t* bytesPerChar = nullptr);  // AX = 1130h, BH
  void SetCursor(int row, int column);
  int CursorRow() const;
  int CursorColumn() const;
  // Writes text at the cursor with an attribute, as a DOS console would: CR, LF, scrolling.
  void WriteText(std::string_view text, uint8_t attribute);

  // The text screen's rows, trailing blanks trimmed (empty when not in a text mode).
  std::vector<std::string> ScreenLines() const;

  // Where the ROM character sets live in the virtual memory.
  static constexpr FarPtr kFont8x8{0xC000, 0x4000};
  static constexpr FarPtr kFont8x16{0xC000, 0x4800};

 private:
  void Store(uint16_t key);
  Machine& m_;
  bool shift_ = false, ctrl_ = false, alt_ = false, extended_ = false;
};

}  // namespace pc
