// SPDX-License-Identifier: MIT
#include "host/kit/AudioProbe.h"

namespace host {

// Tries the names one by one through Opens; the result is empty when none opens.
std::vector<std::string> UsableOutputs(AudioDriver& driver) {
  std::vector<std::string> names = driver.Names();
  // The placeholder must pass Opens like any listed name.
  if (names.empty()) names.emplace_back(kDefaultOutput);
  std::vector<std::string> usable;
  for (const std::string& name : names)
    if (driver.Opens(name)) usable.push_back(name);
  return usable;
}

}  // namespace host
