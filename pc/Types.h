// SPDX-License-Identifier: MIT
// Basic types of the virtual PC: virtual time, far pointers, register sets, and the two
// ways a run ends early (a program's own termination and a machine fault).
#pragma once
#include <cstdint>
#include <stdexcept>
#include <string>

namespace pc {

// Virtual time in picoseconds since the machine was switched on.
using Time = int64_t;
constexpr Time kPicosPerSecond = 1'000'000'000'000;
constexpr Time kPicosPerMicro = 1'000'000;

// Real-mode linear address of segment:offset.
constexpr uint32_t Linear(uint16_t segment, uint16_t offset) { return uint32_t(segment) * 16 + offset; }

struct FarPtr {
  uint16_t segment = 0;
  uint16_t offset = 0;
  constexpr uint32_t LinearAddress() const { return Linear(segment, offset); }
  constexpr bool operator==(const FarPtr&) const = default;
};

// The general registers a routine is called with, as on a real-mode 8086 call.
struct Regs {
  uint16_t ax = 0, bx = 0, cx = 0, dx = 0, si = 0, di = 0, bp = 0, es = 0, ds = 0;
  bool carry = false;
  uint8_t ah() const { return uint8_t(ax >> 8); }
  uint8_t al() const { return uint8_t(ax); }
  uint8_t bh() const { return uint8_t(bx >> 8); }
  uint8_t bl() const { return uint8_t(bx); }
  void set_ah(uint8_t v) { ax = uint16_t((ax & 0x00FF) | (v << 8)); }
  void set_al(uint8_t v) { ax = uint16_t((ax & 0xFF00) | v); }
  void set_bl(uint8_t v) { bx = uint16_t((bx & 0xFF00) | v); }
};

// Thrown when the program terminates (DOS function 4Ch, a run-time error, the host closing
// the window). It unwinds to the host, which owns the run.
struct Exit {
  int code;
};

// A fault of the virtual machine: an access outside what exists, a segment limit
// violation, a wait that can never end. It ends the run with a clear message.
struct Fault : std::runtime_error {
  using std::runtime_error::runtime_error;
};
// The program waits for a key, and no front end can give one (headless, no scripted key).
struct NoKeyComing : Fault {
  using Fault::Fault;
};

}  // namespace pc
