// SPDX-License-Identifier: MIT
#include "host/kit/ProgramFolder.h"

#include <unistd.h>

#include <vector>

namespace host {

std::string ProgramFolder() {
  // Plain readlink rather than std::filesystem, which would double the page's share of libc++.
  std::vector<char> name(256);
  for (;;) {
    const ssize_t got = readlink("/proc/self/exe", name.data(), name.size());
    if (got < 0) return {};
    if (size_t(got) < name.size()) {
      const std::string exe(name.data(), size_t(got));
      const size_t slash = exe.rfind('/');
      if (slash == std::string::npos) return {};
      return slash == 0 ? "/" : exe.substr(0, slash);
    }
    name.resize(name.size() * 2);
  }
}

}  // namespace host
