// SPDX-License-Identifier: MIT
// Keyboard capture: while the hook is installed every byte from the keyboard lands in
// LastScanCode and nothing reaches the BIOS buffer.
#include "state/Keyboard.h"

namespace demo {
namespace {

// The interrupt routine: read the byte, acknowledge the interrupt controller, return.
// It does not chain to the BIOS routine.
void KeyboardHook(Demo& d) {
  d.LastScanCode = d.pc.In8(0x60);
  d.pc.Out8(0x20, 0x20);  // non-specific end of interrupt
}

}  // namespace

void HookKeyboard(Demo& d) {
  if (d.KeyboardHookAddress == pc::FarPtr{})
    d.KeyboardHookAddress = d.pc.RegisterRoutine([&d] { KeyboardHook(d); });
  d.SavedKeyboardVector = d.pc.dos.GetVector(0x09);  // DOS function 35h
  d.pc.dos.SetVector(0x09, d.KeyboardHookAddress);   // DOS function 25h
}

void UnhookKeyboard(Demo& d) { d.pc.dos.SetVector(0x09, d.SavedKeyboardVector); }

uint8_t PortScanCode(Demo& d) { return d.pc.In8(0x60); }

bool KeyWaiting(Demo& d) { return d.pc.bios.KeyWaiting(); }

}  // namespace demo
