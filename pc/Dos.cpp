// SPDX-License-Identifier: MIT
#include "pc/Dos.h"

#include <cstdio>

#include "pc/Machine.h"

namespace pc {

// Serves the program's DOS calls from the host: handles map to C files in the configured
// directory, vectors live in the machine's memory, and the clock follows virtual time. File calls
// return 0 or an error code, while Terminate and RunError leave by throwing Exit. Files the
// program never closed are closed here.
Dos::~Dos() {
  for (auto& [handle, file] : files_) std::fclose(file);
}

uint16_t Dos::Open(std::string_view name, uint16_t* handle) {
  const std::string path = m_.config.directory + "/" + std::string(name);
  std::FILE* file = std::fopen(path.c_str(), "rb");
  // Any failure to open is reported as file not found, and the caller's handle is left as it was.
  if (!file) return kFileNotFound;
  *handle = nextHandle_++;
  files_[*handle] = file;
  return 0;
}

uint16_t Dos::Read(uint16_t handle, uint32_t address, uint16_t count, uint16_t* read) {
  auto it = files_.find(handle);
  if (it == files_.end()) return kInvalidHandle;
  *read = uint16_t(std::fread(m_.memory.Span(address, count), 1, count, it->second));
  return 0;
}

uint16_t Dos::Close(uint16_t handle) {
  auto it = files_.find(handle);
  if (it == files_.end()) return kInvalidHandle;
  std::fclose(it->second);
  files_.erase(it);
  return 0;
}

FarPtr Dos::GetVector(uint8_t vector) const {
  // A vector is four bytes, offset first: 43h has its offset at 10Ch and its segment at 10Eh.
  return FarPtr{m_.memory.Read16(vector * 4u + 2), m_.memory.Read16(vector * 4u)};
}

void Dos::SetVector(uint8_t vector, FarPtr routine) {
  m_.memory.Write16(vector * 4u, routine.offset);
  m_.memory.Write16(vector * 4u + 2, routine.segment);
}

TimeOfDay Dos::GetTime() {
  const TimeOfDay& s = m_.config.startTime;
  const int64_t start = ((s.hours * 60 + s.minutes) * 60 + s.seconds) * 100 + s.hundredths;
  // Counted in hundredths and wrapped at midnight: a start of 23:59:59.50 plus one second gives
  // 00:00:00.50.
  const int64_t now = (start + m_.Now() / (kPicosPerSecond / 100)) % (24 * 60 * 60 * 100);
  TimeOfDay t;
  t.hundredths = uint8_t(now % 100);
  t.seconds = uint8_t(now / 100 % 60);
  t.minutes = uint8_t(now / 6000 % 60);
  t.hours = uint8_t(now / 360000);
  char text[16];
  std::snprintf(text, sizeof text, "%02u:%02u:%02u.%02u", t.hours, t.minutes, t.seconds, t.hundredths);
  m_.Note("time-of-day", text);
  return t;
}

void Dos::WriteString(std::string_view text) { m_.bios.WriteText(text, 0x07); }

// The sound kit's exit procedure runs on every way out of the program, a run-time error
// included: its timer interrupt and the card go with the program.
void Dos::Terminate(int code) {
  // This must come before the throw, since nothing after it runs.
  m_.sound.Shutdown();
  throw Exit{code};
}

void Dos::RunError(int code, FarPtr at) {
  char text[64];
  std::snprintf(text, sizeof text, "Runtime error %d at %04X:%04X.\r\n", code, at.segment, at.offset);
  // WriteText draws nothing in mode 13h, so the message appears only if a text mode is already
  // set.
  WriteString(text);
  Terminate(code);
}

}  // namespace pc
