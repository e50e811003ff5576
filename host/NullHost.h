// A front end that shows nothing and keeps nothing: for benchmarks and fuzzers, which only
// want the machine to run.
#pragma once
#include "pc/Host.h"

namespace host {

class NullHost : public pc::Host {
 public:
  void Frame(const pc::ScanOut&) override {}
  void Audio(const int16_t*, size_t) override {}
  void Event(pc::Time, uint32_t, std::string_view, std::string_view) override {}
  void Sync(pc::Machine&) override {}
  bool Interactive() const override { return false; }
  bool ShowsPictures() const override { return false; }
};

}  // namespace host
