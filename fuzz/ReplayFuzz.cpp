// SPDX-License-Identifier: MIT
// A replay is a stranger's file. Whatever its bytes, reading it must either accept it or
// refuse it with one clean line (fuzz/Refusal.h), never crash or read out of bounds; and a
// replay it accepts, written again, reads back to the same run.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "fuzz/Refusal.h"
#include "host/Replay.h"

namespace {

std::vector<std::pair<pc::Time, uint8_t>> Bytes(const host::Options& o) {
  std::vector<std::pair<pc::Time, uint8_t>> keys;
  for (const host::ScriptedKey& key : o.keys)
    for (uint8_t byte : key.bytes) keys.emplace_back(key.t, byte);
  return keys;
}

std::string Written(const host::Options& o) {
  pc::Config config = o.machine;
  config.startTime = *o.time;
  return host::FormatReplay(config, Bytes(o));
}

bool Read(const std::string& text, host::Options& o, std::string& error) {
  std::FILE* in = fmemopen(const_cast<char*>(text.data()), text.size(), "rb");
  if (!in) return false;
  const bool read = host::ReadReplay(in, "fuzzed.txt", o, error);
  std::fclose(in);
  return read;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;  // fmemopen wants a buffer
  const std::string text(reinterpret_cast<const char*>(data), size);
  host::Options options;
  std::string error;
  if (!Read(text, options, error)) {
    fuzz::CheckRefusal(error);
    return 0;
  }
  const std::string again = Written(options);
  host::Options back;
  if (!Read(again, back, error) || Written(back) != again || Bytes(back) != Bytes(options)) {
    std::fprintf(stderr, "an accepted replay does not read back the same:\n%s\n%s\n", again.c_str(),
                 error.c_str());
    std::abort();
  }
  return 0;
}
