// SPDX-License-Identifier: MIT
#include "pc/Bios.h"

#include <cstring>
#include <utility>

#include "pc/Machine.h"
#include "pc/VgaFonts.h"

namespace pc {
namespace {

// BIOS data area.
constexpr uint32_t kBufferHead = 0x41A, kBufferTail = 0x41C;
// The ring is 32 bytes, 16 key words, and the end offset is exclusive: a pointer that reaches 3Eh
// goes back to 1Eh.
constexpr uint16_t kBufferStart = 0x1E, kBufferEnd = 0x3E;  // offsets in segment 40h
constexpr uint32_t kVideoModeByte = 0x449, kColumns = 0x44A, kCursorPos = 0x450;

// Set-1 make codes 00h..39h: the character without and with shift (US layout).
constexpr char kPlain[] =
    "\0\x1b"
    "1234567890-=\b\t"
    "qwertyuiop[]\r\0"
    "asdfghjkl;'`\0\\"
    "zxcvbnm,./\0*\0 ";
// Indexed by the same codes as kPlain: 02h gives '!' here and '1' there. A zero marks a code
// without a character, such as Ctrl at 1Dh.
constexpr char kShifted[] =
    "\0\x1b"
    "!@#$%^&*()_+\b\t"
    "QWERTYUIOP{}\r\0"
    "ASDFGHJKL:\"~\0|"
    "ZXCVBNM<>?\0*\0 ";
// The extra 1 is the literal's closing zero. A character left out would shift every code after it,
// and this stops the build.
static_assert(sizeof kPlain == 0x3A + 1 && sizeof kShifted == 0x3A + 1);

}  // namespace

// The fonts are copied into virtual memory because FontInfo and the interrupt 43h vector hand out
// addresses there. Equal head and tail mean an empty ring. Store and ReadKey use the constants, so
// changing the bounds at 480h and 482h does not move the ring.
void Bios::Boot() {
  Memory& mem = m_.memory;
  std::memcpy(mem.Span(kFont8x8.LinearAddress(), sizeof kFont8x8), pc::kFont8x8, sizeof pc::kFont8x8);
  std::memcpy(mem.Span(kFont8x16.LinearAddress(), sizeof kFont8x16), pc::kFont8x16, sizeof pc::kFont8x16);
  mem.Write16(kBufferHead, kBufferStart);
  mem.Write16(kBufferTail, kBufferStart);
  mem.Write16(0x480, kBufferStart);
  mem.Write16(0x482, kBufferEnd);
  SetMode(3);
}

// One slot stays free so that full and empty differ: with head at 1Eh and tail at 3Ch, 15 keys
// wait, the next tail would equal the head, and the key is dropped.
void Bios::Store(uint16_t key) {
  Memory& mem = m_.memory;
  const uint16_t tail = mem.Read16(kBufferTail);
  uint16_t next = uint16_t(tail + 2);
  if (next == kBufferEnd) next = kBufferStart;
  if (next == mem.Read16(kBufferHead)) return;  // buffer full: the key is lost (a beep)
  mem.Write16(0x400 + tail, key);
  mem.Write16(kBufferTail, next);
}

void Bios::KeyboardInterrupt() {
  const uint8_t code = m_.In8(0x60);
  // The prefix comes as a byte and an interrupt of its own, so it is remembered until the next
  // code, which uses it up whether press or release.
  if (code == 0xE0) {
    extended_ = true;
  } else {
    const bool extended = extended_;
    extended_ = false;
    const bool release = code & 0x80;
    const uint8_t make = code & 0x7F;
    if (make == 0x2A || make == 0x36) {
      // Keyboards send a prefixed shift code around some grey keys; taking it as a real shift
      // would upset the state of the held key.
      if (!extended) shift_ = !release;
    } else if (make == 0x1D) {
      ctrl_ = !release;
    } else if (make == 0x38) {
      alt_ = !release;
    } else if (!release) {
      uint8_t ch = 0;
      if (extended) {
        ch = make == 0x1C ? '\r' : make == 0x35 ? '/' : 0xE0;  // grey keys
      } else if (make < 0x3A) {
        ch = uint8_t(shift_ ? kShifted[make] : kPlain[make]);
        // Ctrl with 'c' gives 3. Alt then clears the character and leaves the scan code, so Alt
        // with 'x' is stored as 2D00h.
        if (ctrl_ && ch >= 'a' && ch <= 'z') ch = uint8_t(ch - 'a' + 1);
        if (alt_) ch = 0;
      }
      Store(uint16_t(make << 8 | ch));
    }
  }
  // Every path ends here, prefix and release included; without the end of interrupt the controller
  // would hold back the next key.
  m_.Out8(0x20, 0x20);
}

bool Bios::KeyWaiting() const { return m_.memory.Read16(kBufferHead) != m_.memory.Read16(kBufferTail); }

int Bios::KeysBuffered() const {
  const int head = m_.memory.Read16(kBufferHead), tail = m_.memory.Read16(kBufferTail);
  // Adding the ring's size keeps the difference from going negative after a wrap: head 3Ah and
  // tail 20h give (32 - 58 + 32) % 32 = 6 bytes, 3 keys.
  return ((tail - head + (kBufferEnd - kBufferStart)) % (kBufferEnd - kBufferStart)) / 2;
}

// Waiting means running the machine on, so that the keyboard interrupt can fill the buffer. With
// no key pending and no user present the loop could not end, so it throws instead.
uint16_t Bios::ReadKey() {
  while (!KeyWaiting()) {
    if (!m_.keyboard.HasPending()) {
      if (!m_.host.Interactive())
        throw NoKeyComing("the program waits for a key, and none will come (script one with --keys)");
      m_.host.AwaitingUser();
    }
    m_.RunToNextEvent();
  }
  Memory& mem = m_.memory;
  const uint16_t head = mem.Read16(kBufferHead);
  const uint16_t key = mem.Read16(0x400 + head);
  uint16_t next = uint16_t(head + 2);
  if (next == kBufferEnd) next = kBufferStart;
  mem.Write16(kBufferHead, next);
  return key;
}

void Bios::SetMode(uint8_t mode) {
  // Bit 7 of a BIOS mode number asks to keep the screen memory and is dropped here: 93h acts as
  // 13h. Any mode other than 13h becomes 3.
  mode &= 0x7F;
  m_.vga.SetMode(mode == 0x13 ? 0x13 : 3);
  Memory& mem = m_.memory;
  mem.Write8(kVideoModeByte, mode == 0x13 ? 0x13 : 3);
  mem.Write16(kColumns, mode == 0x13 ? 40 : 80);
  for (int page = 0; page < 8; ++page) mem.Write16(kCursorPos + 2 * page, 0);
  // The graphics character set (interrupt 43h) is the 8 x 8 one after either mode set.
  mem.Write16(0x43 * 4, kFont8x8.offset);
  mem.Write16(0x43 * 4 + 2, kFont8x8.segment);
  SetCursor(0, 0);
}

uint8_t Bios::VideoMode() const { return m_.memory.Read8(kVideoModeByte); }

FarPtr Bios::FontInfo(uint8_t which, uint16_t* bytesPerChar) {
  FarPtr p;
  uint16_t height = 8;
  switch (which) {
    case 0x00: p = m_.dos.GetVector(0x1F); break;
    case 0x01: p = m_.dos.GetVector(0x43); break;
    case 0x02:
    case 0x06:
      p = kFont8x16;
      height = 16;
      break;
    default: p = kFont8x8; break;
  }
  // Vector 43h can be pointed elsewhere, so the height follows the pointer; an address that is not
  // the 8 x 16 font is reported as 8 high.
  if (which == 0x01 && p == kFont8x16) height = 16;
  if (bytesPerChar) *bytesPerChar = height;
  return p;
}

void Bios::SetCursor(int row, int column) {
  m_.memory.Write8(kCursorPos, uint8_t(column));
  m_.memory.Write8(kCursorPos + 1, uint8_t(row));
  // Each word write carries the register index low and its value high. Row 12, column 40 is cell
  // 1000 (03E8h), sent as 030Eh and E80Fh.
  const uint16_t cell = uint16_t(row * 80 + column);
  m_.Out16(0x3D4, uint16_t(0x0E | (cell & 0xFF00)));
  m_.Out16(0x3D4, uint16_t(0x0F | (cell & 0x00FF) << 8));
}

int Bios::CursorRow() const { return m_.memory.Read8(kCursorPos + 1); }
int Bios::CursorColumn() const { return m_.memory.Read8(kCursorPos); }

void Bios::WriteText(std::string_view text, uint8_t attribute) {
  if (VideoMode() == 0x13) return;  // the program writes text only in text mode
  uint8_t* screen = m_.memory.Span(kTextMemory, 80 * 25 * 2);
  int row = CursorRow(), column = CursorColumn();
  // The new bottom row is blanked with attribute 07h, whatever attribute the text has.
  auto scroll = [&] {
    std::memmove(screen, screen + 160, 160 * 24);
    for (int i = 0; i < 80; ++i) {
      screen[160 * 24 + 2 * i] = ' ';
      screen[160 * 24 + 2 * i + 1] = 0x07;
    }
    row = 24;
  };
  for (const char c : text) {
    if (c == '\r') {
      column = 0;
    } else if (c == '\n') {
      if (++row > 24) scroll();
    } else {
      screen[(row * 80 + column) * 2] = uint8_t(c);
      screen[(row * 80 + column) * 2 + 1] = attribute;
      // The wrap happens at once, so 80 characters followed by CR LF leave an empty row below
      // them.
      if (++column == 80) {
        column = 0;
        if (++row > 24) scroll();
      }
    }
  }
  SetCursor(row, column);
}

std::vector<std::string> Bios::ScreenLines() const {
  std::vector<std::string> lines;
  if (!m_.vga.TextMode()) return lines;
  const uint8_t* screen = std::as_const(m_.memory).Span(kTextMemory, 80 * 25 * 2);
  for (int row = 0; row < 25; ++row) {
    std::string line;
    for (int c = 0; c < 80; ++c) line += char(screen[(row * 80 + c) * 2]);
    // On a blank row the search returns npos, and npos + 1 is 0, so the whole line is erased but
    // still counts as one of the 25.
    line.erase(line.find_last_not_of(' ') + 1);
    lines.push_back(line);
  }
  return lines;
}

}  // namespace pc
