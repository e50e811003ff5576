// SPDX-License-Identifier: MIT
// The sound kit's error codes and their messages.
#pragma once

namespace pc::sound {

enum Error : int {
  kOk = 0,
  kUndefined = 1,
  kOutOfMemory = 2,
  kHeapCorrupted = 3,
  kInvalidBlock = 4,
  kOutOfInstrumentHandles = 12,
  kInvalidModule = 15,
  kInvalidInstrument = 16,
  kInvalidPatternData = 17,
  kInvalidChannel = 18,
  kInvalidInstrumentHandle = 19,
  kChannelsNotOpen = 20,
  kHardwareFailure = 21,
  kInvalidArguments = 22,
  kOutOfResources = 37,
};

constexpr int kErrorCount = 38;

// The errors that say the module itself is bad: the kit refuses to play it.
constexpr bool IsModuleError(int code) {
  return code == kInvalidModule || code == kInvalidInstrument || code == kInvalidPatternData;
}

// The message of a code; codes outside 0..37 get the message of "Undefined error".
const char* ErrorMessage(int code);

}  // namespace pc::sound
