// SPDX-License-Identifier: MIT
// Module preparation: the file's regions are found one after the other, the header's and
// records' reference slots are filled, the samples are delta-decoded where they lie and
// handed to the sound device, which plays them from this buffer.
#include "music/Module.h"

#include <bitset>

#include "pc/sound/Errors.h"
#include "pc/sound/ModuleLayout.h"
#include "pc/sound/Player.h"

namespace demo {
namespace {

using namespace pc::sound;

// Validates a module image, turns it in place into the form the player reads, and later gives back
// what that took. CheckModule walks the regions in file order (header, order list, instrument
// records, patterns, used flags, samples) and changes nothing. PrepareModule runs it first, then
// repeats the walk relying on the limits just proved, and writes far pointers and device handles
// into the image. ReleaseModule finds what to free through those written slots, so it needs a
// module that PrepareModule has finished.
uint16_t Word(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

uint32_t Far(pc::FarPtr p) { return uint32_t(p.segment) << 16 | p.offset; }

// The segment stays fixed and the sum is cut to 16 bits, so an offset of FFF0h plus 20h gives
// 0010h in the same segment, not the next one.
pc::FarPtr At(pc::FarPtr base, uint32_t offset) {
  return pc::FarPtr{base.segment, uint16_t(base.offset + offset)};
}

}  // namespace

int CheckModule(const uint8_t* m, uint32_t size) {
  if (size < kHeaderBytes) return kInvalidModule;
  const uint32_t orders = Word(m + kOrderCountAt), instruments = Word(m + kInstrumentCountAt),
                 patterns = Word(m + kPatternCountAt), channels = Word(m + kChannelCountAt);
  if (orders == 0 || channels == 0 || channels > uint32_t(kMaxChannels)) return kInvalidModule;
  // The position is 64 bits wide so that sums of counts and lengths from the file cannot wrap
  // round and pass the comparisons with size.
  uint64_t pos = kHeaderBytes;
  const uint32_t orderTable = uint32_t(pos);
  pos += orders;
  const uint32_t instrumentTable = uint32_t(pos);
  pos += uint64_t(kRecordBytes) * instruments;
  if (pos > size) return kInvalidModule;
  // With at least one order required above, this also turns away a module of no patterns, since no
  // entry can be below 0.
  for (uint32_t i = 0; i < orders; ++i)
    if (m[orderTable + i] >= patterns) return kInvalidModule;

  // Every pattern's 64 rows lie inside the file and name only channels and instruments
  // the module has, with notes of octaves 0 to 5 and commands 0 to Fh.
  int error = kOk;
  uint32_t limit = 0;
  // ReadRow gets its bytes through this reader, which cannot stop it: past the limit it answers 0
  // and leaves the error for the caller to test after the row.
  const auto read = [&](uint32_t a) -> uint8_t {
    if (a >= limit) {
      error = kInvalidPatternData;
      return 0;
    }
    return m[a];
  };
  for (uint32_t p = 0; p < patterns; ++p) {
    if (pos + 2 > size) return kInvalidModule;
    const uint32_t start = uint32_t(pos);
    // The leading word counts the bytes after itself, so a word of 0100h puts the next pattern 258
    // bytes on.
    pos += 2 + Word(m + start);
    if (pos > size) return kInvalidModule;
    limit = size;
    uint32_t at = start + 2;
    for (int row = 0; row < kPatternRows; ++row) {
      RowEntry entries[32];
      int count = 0;
      at = ReadRow(read, at, int(channels), entries, count);
      if (error) return error;
      std::bitset<32> seen;
      for (int i = 0; i < count; ++i) {
        const RowEntry& e = entries[i];
        // The channel is compared with the count before it indexes the set of channels seen; a
        // channel named twice in one row is an error too.
        if ((e.flag & kEntryReserved) || uint32_t(e.channel) >= channels || seen[size_t(e.channel)])
          return kInvalidPatternData;
        seen[size_t(e.channel)] = true;
        // The high four bits are the octave and the low four the semitone: 5Bh passes, 5Ch and 60h
        // do not.
        if ((e.note >> 4) > 5 || (e.note & 0x0F) > 11) return kInvalidPatternData;
        // The count itself is accepted: with 10 instruments, 0 to 10 pass.
        if (uint32_t(e.instrument) > instruments) return kInvalidInstrument;
        if (e.command > 0x0F) return kInvalidPatternData;
      }
    }
  }
  const uint32_t usedTable = uint32_t(pos);
  pos += instruments;
  if (pos > size) return kInvalidModule;
  for (uint32_t i = 0; i < instruments; ++i) {
    const uint8_t* record = m + instrumentTable + kRecordBytes * i;
    // Only a flag of exactly 1 has sample bytes in the file. PrepareModule must apply the same
    // test, or every later sample would be taken from the wrong place.
    if (m[usedTable + i] == 1) pos += Word(record + kSampleLengthAt);
  }
  return pos > size ? kInvalidModule : kOk;
}

pc::FarPtr PrepareModule(Demo& d, pc::FarPtr image, pc::FarPtr player) {
  pc::Memory& mem = d.pc.memory;
  pc::sound::SoundKit& kit = d.pc.sound;
  const uint32_t base = image.LinearAddress();
  if (int error = CheckModule(mem.Span(base, kModuleBytes), kModuleBytes)) kit.SoundFail(error);
  uint8_t* m = mem.Span(base, kModuleBytes);
  const uint16_t orders = Word(m + kOrderCountAt), instruments = Word(m + kInstrumentCountAt),
                 patterns = Word(m + kPatternCountAt);

  // 1-3: the player, the order list, the instruments.
  mem.Write32(base + kPlayerLinkAt, Far(player));
  const pc::FarPtr orderTable = At(image, kHeaderBytes);
  const pc::FarPtr instrumentTable = At(orderTable, orders);
  mem.Write32(base + kOrderTableAt, Far(orderTable));
  mem.Write32(base + kInstrumentTableAt, Far(instrumentTable));
  uint32_t pos = kHeaderBytes + orders + kRecordBytes * instruments;

  // 4-5: the pattern start table, from the kit's memory.
  pc::FarPtr table;
  if (int error = kit.SoundAlloc(4u * patterns, &table)) kit.SoundFail(error);
  mem.Write32(base + kPatternTableAt, Far(table));
  for (uint32_t p = 0; p < patterns; ++p) {
    mem.Write32(table.LinearAddress() + 4 * p, Far(At(image, pos)));
    pos += 2 + Word(m + pos);
  }

  // 6: the used flags.
  const uint32_t usedTable = pos;
  mem.Write32(base + kUsedTableAt, Far(At(image, usedTable)));
  pos += instruments;

  // 7: each used sample is decoded in place (a running 8-bit sum of the stored differences)
  // and registered; the device plays it from here.
  for (uint32_t i = 0; i < instruments; ++i) {
    const uint32_t record = kHeaderBytes + orders + kRecordBytes * i;
    uint8_t* r = m + record;
    const uint16_t length = Word(r + kSampleLengthAt);
    // A skipped instrument leaves the position alone, and its handle of 0 is what tells
    // ReleaseModule that there is nothing to free.
    if (m[usedTable + i] != 1 || length == 0) {
      mem.Write16(base + record + kDeviceHandleAt, 0);
      continue;
    }
    const pc::FarPtr sample = At(image, pos);
    mem.Write32(base + record + kSampleDataAt, Far(sample));
    uint8_t sum = 0;
    // Stored bytes 05h, 03h, FFh become 05h, 08h, 07h. The differences are overwritten, so
    // preparing the same image a second time would sum the decoded values again.
    for (uint32_t k = 0; k < length; ++k) m[pos + k] = sum = uint8_t(sum + m[pos + k]);
    pos += length;
    uint16_t handle = 0;
    if (int error = kit.DeviceLoadSample(sample, 1, length, Word(r + kRepeatStartAt), Word(r + kRepeatEndAt),
                                         r[kDefaultVolumeAt], r[kRepeatOnAt], 0, &handle))
      kit.SoundFail(error);
    mem.Write16(base + record + kDeviceHandleAt, handle);
  }
  return image;
}

void ReleaseModule(Demo& d, pc::FarPtr module) {
  pc::Memory& mem = d.pc.memory;
  pc::sound::SoundKit& kit = d.pc.sound;
  const uint32_t base = module.LinearAddress();
  const uint32_t table = mem.Read32(base + kPatternTableAt);
  if (int error = kit.SoundFree(pc::FarPtr{uint16_t(table >> 16), uint16_t(table)})) kit.SoundFail(error);
  const uint32_t records = mem.Read32(base + kInstrumentTableAt);
  // The slot holds segment and offset, not a linear address: 12340010h stands for 12340h + 10h =
  // 12350h.
  const uint32_t first = (records >> 16) * 16 + (records & 0xFFFF);
  for (uint32_t i = 0, n = mem.Read16(base + kInstrumentCountAt); i < n; ++i) {
    const uint16_t handle = mem.Read16(first + kRecordBytes * i + kDeviceHandleAt);
    if (handle != 0)
      if (int error = kit.DeviceFreeSample(handle)) kit.SoundFail(error);
  }
}

}  // namespace demo
