// SPDX-License-Identifier: MIT
// The three ways the scenes read the keyboard: the interrupt hook and its LastScanCode,
// a direct read of the controller's data port, and the BIOS "is a key waiting" test.
#pragma once
#include <cstdint>

#include "state/Demo.h"

namespace demo {

constexpr uint8_t kScanEsc = 0x01;

void HookKeyboard(Demo& d);
void UnhookKeyboard(Demo& d);
// One read of port 60h: the last byte the keyboard sent.
uint8_t PortScanCode(Demo& d);
// Interrupt 16h function 01h: a key is waiting in the BIOS buffer (it stays there).
bool KeyWaiting(Demo& d);

}  // namespace demo
