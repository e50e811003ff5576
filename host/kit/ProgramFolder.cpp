// SPDX-License-Identifier: MIT
#include "host/kit/ProgramFolder.h"

#include <system_error>

namespace host {

std::filesystem::path ProgramFolder() {
  std::error_code error;
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::filesystem::path() : exe.parent_path();
}

}  // namespace host
