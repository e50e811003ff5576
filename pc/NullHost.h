// SPDX-License-Identifier: MIT
// A front end that shows nothing and keeps nothing: for benchmarks and fuzzers, which only
// want the machine to run.
#pragma once
#include "pc/Host.h"

namespace pc {

class NullHost : public Host {
 public:
  void Frame(const ScanOut&) override {}
  void Audio(const int16_t*, size_t) override {}
  void Event(Time, uint32_t, std::string_view, std::string_view) override {}
  void Sync(Machine&) override {}
  bool Interactive() const override { return false; }
  bool ShowsPictures() const override { return false; }
};

}  // namespace pc
