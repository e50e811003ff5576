// SPDX-License-Identifier: MIT
// The command line (and so the page's settings, which go through it) is outside input.
// The input is split at NUL bytes into arguments, as argv would hold them; parsing must
// either accept them or refuse with one clean line (fuzz/Refusal.h), never crash or read
// out of bounds.
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/Refusal.h"
#include "host/Options.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> args = {"drift"};
  std::string arg;
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == 0) {
      args.push_back(arg);
      arg.clear();
    } else {
      arg += char(data[i]);
    }
  }
  if (size) args.push_back(arg);
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  host::Options options;
  std::string error;
  if (!host::ParseOptions(int(args.size()), argv.data(), options, error)) fuzz::CheckRefusal(error);
  return 0;
}
