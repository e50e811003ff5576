// SPDX-License-Identifier: MIT
// The files one run writes, made whole together. Each output is written into a folder of
// its own beside its name (".NAME.XXXXXX", private to the user and locked while the run
// lives) and its files are renamed into place only when every output of the run is
// complete; when any of them failed, all of them are given up, and the files they were to
// replace stay as they were. Before anything is opened the outputs are held against one
// another (two that name the same file are refused) and against what their names are now,
// and the folders that killed runs left beside them are removed.
//
// A name that is a pipe or a character device is written in place, opened once at the start,
// where the output can stream; a file of a folder output that leads to one (the page's
// audio.wav leads to /dev/null) is written there too. A symbolic link to a file is refused: following it
// would let whoever planted it (in a shared folder such as /tmp) choose the file replaced, and renaming over
// it would destroy a link the user made; naming the file itself is always possible. (Should one be put there
// during the run, the rename replaces the link itself, never the file it names.) A link to a pipe or a
// device, as /dev/stdout is, is opened through it, so the kernel's own rules on links in shared folders still
// apply.
#pragma once
#include <sys/types.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace host {

class PendingOutputs {
 public:
  PendingOutputs() = default;
  ~PendingOutputs() { Abandon(); }
  PendingOutputs(const PendingOutputs&) = delete;
  PendingOutputs& operator=(const PendingOutputs&) = delete;

  // One file given by option; noStream: why it cannot be a pipe or a device (nullptr when it
  // can be written to one). Returns the output's number.
  size_t AddFile(const std::string& option, const std::string& path, const char* noStream = nullptr);
  // A folder of files (the recording): names, and with anyPng every frame-NNNNNN.png.
  size_t AddFolder(const std::string& option, const std::string& dir, std::vector<std::string> names,
                   bool anyPng);

  // Checks the outputs, removes the stale folders of killed runs, makes the missing folders
  // and one folder for each output's files, and opens the pipes and devices. False with one
  // line and the exit code (kExitUsage for a shared file, kExitCantCreate for a name that
  // cannot be written, 128 + the signal when one came while a pipe waited for its reader);
  // then nothing is left of what it began.
  bool Prepare(std::string& error, int& code);

  // Where an output's bytes go: the file to write (a folder's: the folder to write its files
  // in), or "" when it streams.
  const std::string& WritePath(size_t output) const { return outputs_[output].writePath; }
  // The open pipe or device an output streams to, or -1.
  int Stream(size_t output) const { return outputs_[output].stream; }

  // Gives the files that were written their names (an output whose file was never made,
  // as in a run that ended before its start moment, is left alone) and closes the streams;
  // false with the reason of the first rename that failed.
  bool Commit(std::string& error);
  // Removes every file written and the folders made; the old files stay as they were.
  void Abandon();

 private:
  struct Output {
    std::string option, path;
    bool folder = false;               // path is a folder of files
    std::vector<std::string> names;    // a folder's files
    std::vector<std::string> inPlace;  // those of its files that lead to a pipe or a device
    bool anyPng = false;
    const char* noStream = nullptr;
    std::string writePath;
    std::string staging;  // the output's own folder, while it exists
    int lock = -1;        // the staging folder, open and locked
    int stream = -1;
    std::vector<std::string> madeFolders;  // the missing folders made for it, outermost first
  };
  bool CheckShared(std::string& error) const;
  bool CheckKind(Output& out, std::string& error, int& code);
  bool Stage(Output& out, std::string& error);
  void Release(Output& out);
  static void RemoveMadeFolders(Output& out);
  std::vector<Output> outputs_;
};

// The name a staging folder for name starts with ("." and name, cut short so that the
// whole stays within the longest name the folder allows).
std::string StagingPrefix(const std::string& name, size_t nameMost);

}  // namespace host
