// SPDX-License-Identifier: MIT
// Register values of the 256 x 256 chained mode, applied in this order over mode 13h.
// Entries 0-7 are the write-protected CRTC registers; entry 11 switches the protection
// back on, so the order matters.
#include "data/Assets.h"

namespace data {

const ModeQEntry ModeQTable[23] = {
    {0x3D4, 0x00, 0x5F},  // horizontal total
    {0x3D4, 0x01, 0x3F},  // horizontal display end: 64 character clocks, 256 pixels
    {0x3D4, 0x02, 0x40},  // start horizontal blanking
    {0x3D4, 0x03, 0x82},  // end horizontal blanking
    {0x3D4, 0x04, 0x4E},  // start horizontal retrace
    {0x3D4, 0x05, 0x9A},  // end horizontal retrace
    {0x3D4, 0x06, 0x23},  // vertical total, low 8 bits
    {0x3D4, 0x07, 0xB2},  // overflow
    {0x3D4, 0x08, 0x00},  // preset row scan
    {0x3D4, 0x09, 0x61},  // maximum scan line: each row scanned twice
    {0x3D4, 0x10, 0x0A},  // vertical retrace start, low 8 bits
    {0x3D4, 0x11, 0xAC},  // vertical retrace end; bit 7 protects registers 0-7 again
    {0x3D4, 0x12, 0xFF},  // vertical display end, low 8 bits
    {0x3D4, 0x13, 0x20},  // offset: 256 bytes per row
    {0x3D4, 0x14, 0x40},  // underline location: double-word addressing
    {0x3D4, 0x15, 0x07},  // start vertical blanking, low 8 bits
    {0x3D4, 0x16, 0x17},  // end vertical blanking
    {0x3D4, 0x17, 0xA3},  // mode control
    {0x3C4, 0x01, 0x01},  // sequencer clocking mode: 8-dot characters
    {0x3C4, 0x04, 0x0E},  // sequencer memory mode: chain-4
    {0x3CE, 0x05, 0x40},  // graphics mode: 256-colour shift
    {0x3CE, 0x06, 0x05},  // miscellaneous: graphics, memory at A000h for 64 KB
    {0x3C0, 0x10, 0x41},  // attribute mode control: graphics, 8-bit colour
};

}  // namespace data
