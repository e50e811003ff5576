// SPDX-License-Identifier: MIT
// A file that appears under its name only when it is whole: it is written under a
// temporary name in the same folder and renamed into place at the end, so that a fault
// never leaves half a file under the name nor destroys the file it was to replace. A name
// that is not a plain file (a device, a pipe, /dev/stdout) is written in place; a symbolic
// link keeps pointing where it did, the file it names is the one replaced.
#pragma once
#include <string>

namespace host {

class WholeFile {
 public:
  WholeFile() = default;
  ~WholeFile() { Discard(); }
  WholeFile(const WholeFile&) = delete;
  WholeFile& operator=(const WholeFile&) = delete;

  // Makes the temporary file (empty, with the permissions a new file gets) and returns its
  // descriptor, open for writing; -1 with the reason in error ("cannot write PATH: ...").
  int Create(const std::string& path, std::string& error);
  // Where the bytes go: the temporary name, or the name itself when written in place.
  const std::string& WritePath() const { return temporary_.empty() ? path_ : temporary_; }
  // Once the file is complete and closed: renames it into place; false with the reason.
  bool Commit(std::string& error);
  // Removes the temporary file (nothing when committed or written in place).
  void Discard();

 private:
  std::string path_;       // the name it is to have (a link's target, resolved)
  std::string temporary_;  // empty when written in place or once committed
};

}  // namespace host
