// SPDX-License-Identifier: MIT
#include "pc/sound/Errors.h"

namespace pc::sound {
namespace {

// Turns the sound kit's numeric error codes into fixed English text by direct indexing, so an
// entry's position is its code: "Out of instrument handles" sits at index 12, the value of
// kOutOfInstrumentHandles. Insert or reorder entries only together with the enum. One string too
// many fails to compile, but one too few leaves a null pointer at the end.
const char* const kMessages[kErrorCount] = {
    "OK",
    "Undefined error",
    "Out of conventional memory",
    "Conventional memory heap corrupted",
    "Invalid conventional memory block",
    "Out of EMS memory",
    "EMS memory heap corrupted",
    "Invalid EMS memory block",
    "Expanded Memory Manager failure",
    "Out of soundcard memory",
    "Soundcard memory heap corrupted",
    "Invalid soundcard memory block",
    "Out of instrument handles",
    "Unable to open file",
    "Unable to read file",
    "Invalid module file",
    "Invalid instrument in module",
    "Invalid pattern data in module",
    "Invalid channel number",
    "Invalid instrument handle",
    "Sound Device channels not open",
    "Sound Device hardware failure",
    "Invalid function arguments",
    "File does not exist",
    "Invalid file handle",
    "Access denied",
    "File exists",
    "Too many open files",
    "Disk full",
    "Unexpected end of file",
    "Invalid path",
    "Unable to write file",
    "Unable to lock Virtual DMA buffer",
    "Unable to use Virtual DMA Services",
    "Invalid Virtual DMA Service version",
    "DPMI failure",
    "Invalid segment descriptor",
    "Out of system resources",
};

}  // namespace

// The range test runs before the lookup, so -1 or 38 reads slot 1. The result points to a string
// literal, which callers must not free.
const char* ErrorMessage(int code) {
  return code >= 0 && code < kErrorCount ? kMessages[code] : kMessages[kUndefined];
}

}  // namespace pc::sound
