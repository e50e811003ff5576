// SPDX-License-Identifier: MIT
// The DOS services the program uses: files (relative to the current directory), interrupt
// vectors, the time of day, console output, termination, and the run-time error report of
// the program's language library.
#pragma once
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <string_view>

#include "pc/Types.h"

namespace pc {

class Machine;

struct TimeOfDay {
  uint8_t hours = 0, minutes = 0, seconds = 0, hundredths = 0;
};

class Dos {
 public:
  static constexpr uint16_t kFileNotFound = 2;
  static constexpr uint16_t kInvalidHandle = 6;

  explicit Dos(Machine& m) : m_(m) {}
  ~Dos();

  // Function 3Dh: open for reading; 0 or a DOS error code.
  uint16_t Open(std::string_view name, uint16_t* handle);
  // Function 3Fh: read up to count bytes to a linear address; 0 or an error code.
  uint16_t Read(uint16_t handle, uint32_t address, uint16_t count, uint16_t* read);
  // Function 3Eh.
  uint16_t Close(uint16_t handle);

  // Functions 35h and 25h.
  FarPtr GetVector(uint8_t vector) const;
  void SetVector(uint8_t vector, FarPtr routine);

  // Function 2Ch.
  TimeOfDay GetTime();

  // Function 40h on the console.
  void WriteString(std::string_view text);

  // Function 4Ch.
  [[noreturn]] void Terminate(int code);
  // The run-time error report ("Runtime error 203 at 0000:0000."), then termination.
  [[noreturn]] void RunError(int code, FarPtr at = {});

 private:
  Machine& m_;
  std::map<uint16_t, std::FILE*> files_;
  uint16_t nextHandle_ = 5;
};

}  // namespace pc
