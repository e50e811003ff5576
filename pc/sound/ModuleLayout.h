// SPDX-License-Identifier: MIT
// The sound kit's in-memory module layout: a header, the order list, 64-byte instrument
// records, packed patterns, the used flags and the samples, one after the other. The
// header and the records carry 4-byte reference slots (far pointers: offset, then
// segment) that the loader fills in place.
#pragma once
#include <cstdint>

namespace pc::sound {

constexpr uint32_t kHeaderBytes = 105;
constexpr uint32_t kPlayerLinkAt = 6;
constexpr uint32_t kOrderCountAt = 42;
constexpr uint32_t kInstrumentCountAt = 44;
constexpr uint32_t kPatternCountAt = 46;
constexpr uint32_t kChannelCountAt = 48;
constexpr uint32_t kModuleFlagsAt = 50;
constexpr uint32_t kChannelPanAt = 57;  // 32 signed bytes, -64 left .. 64 right
constexpr uint32_t kOrderTableAt = 89;
constexpr uint32_t kInstrumentTableAt = 93;
constexpr uint32_t kPatternTableAt = 97;
constexpr uint32_t kUsedTableAt = 101;

constexpr uint16_t kExtendedOctaves = 0x0200;  // ModuleFlags: periods 28..1712

constexpr uint32_t kRecordBytes = 64;
constexpr uint32_t kSampleDataAt = 45;
constexpr uint32_t kSampleLengthAt = 49;
constexpr uint32_t kRepeatStartAt = 51;
constexpr uint32_t kRepeatEndAt = 53;
constexpr uint32_t kRepeatOnAt = 55;
constexpr uint32_t kDefaultVolumeAt = 56;
constexpr uint32_t kFineTuneAt = 61;
constexpr uint32_t kDeviceHandleAt = 62;

constexpr int kMaxChannels = 32;
constexpr int kPatternRows = 64;

// Channel entries of a packed row: the flag byte, then a note-and-instrument pair, then a
// command with its parameter (or the command byte and parameter when no pair came).
constexpr uint8_t kEntryChannel = 0x1F;
constexpr uint8_t kEntryNote = 0x20;
constexpr uint8_t kEntryCommand = 0x40;
constexpr uint8_t kEntryReserved = 0x80;

}  // namespace pc::sound
