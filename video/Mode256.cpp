// SPDX-License-Identifier: MIT
// SetMode256: mode 13h, then the register table applied strictly in its order with the
// CRTC write protection lifted around it.
#include "video/Mode256.h"

#include "data/Assets.h"

namespace demo {
namespace {

constexpr uint16_t kCrtcIndex = 0x3D4;
constexpr uint16_t kAttributeController = 0x3C0;
constexpr uint8_t kVerticalRetraceEnd = 0x11;
constexpr uint8_t kProtect = 0x80;        // bit 7 of 11h: CRTC registers 0..7 read-only
constexpr uint8_t kPaletteSource = 0x20;  // attribute index bit 5: keep the display on

// Reads CRTC register 11h and writes it back with the protection bit set or cleared, as
// one 16-bit write (index in the low byte, value in the high byte).
void SetCrtcProtection(Demo& d, bool on) {
  d.pc.Out8(kCrtcIndex, kVerticalRetraceEnd);
  uint8_t v = d.pc.In8(kCrtcIndex + 1);
  v = on ? uint8_t(v | kProtect) : uint8_t(v & ~kProtect);
  d.pc.Out16(kCrtcIndex, uint16_t(kVerticalRetraceEnd | v << 8));
}

}  // namespace

void SetMode256(Demo& d) {
  d.pc.bios.SetMode(0x13);
  SetCrtcProtection(d, false);
  // Entries 0..7 (protected) come before entry 11, whose value turns the protection on.
  for (const data::ModeQEntry& e : data::ModeQTable) {
    const bool attribute = e.port == kAttributeController;
    d.pc.Out8(e.port, attribute ? uint8_t(e.index + kPaletteSource) : e.index);
    d.pc.Out8(uint16_t(e.port + 1), e.value);
  }
  SetCrtcProtection(d, true);
}

}  // namespace demo
