// SPDX-License-Identifier: MIT
#pragma once

namespace host {

// ALSA's library prints its errors on standard error unless it is given a handler; SDL loads
// it when its audio starts and gives none, so on a machine without a sound card the probe of
// the outputs, which expects to fail there, would print a page of it. Loaded here first, the
// library is the one SDL then loads; while this lives its messages go to a handler that drops
// them (SDL's own error says in one line why no output opens).
class QuietAlsa {
 public:
  QuietAlsa();
  ~QuietAlsa();
  QuietAlsa(const QuietAlsa&) = delete;
  QuietAlsa& operator=(const QuietAlsa&) = delete;

 private:
  using Handler = void (*)(const char* file, int line, const char* function, int err, const char* format,
                           ...);
  using SetHandler = int (*)(Handler);
  static void Drop(const char*, int, const char*, int, const char*, ...) {}

  void* library_ = nullptr;
  SetHandler setHandler_ = nullptr;
};

}  // namespace host
