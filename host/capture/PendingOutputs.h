// SPDX-License-Identifier: MIT
// The files one run writes, made whole together and each put in place in one step.
//
// Every output is made in a staging folder of its own beside its name
// (".drift-staging.NAME.XXXXXX", private to the user, locked while the run lives, and
// marked as ours by a file made inside it first). A file output is written there as one
// file, a recording as one folder; when every output of the run is complete each is put in
// place by one rename (one exchange where the name holds the old one), so whoever looks sees
// the old output or the new one, never a mix, and no file of an earlier recording stays.
// When any output failed, all of them are given up and the old ones stay as they were.
//
// Nothing is done through a name a second time: the folder each output goes into is opened
// once, at the start, and held; every step after it (making the staging folder, writing,
// exchanging, removing) is made relative to held folders, so no one who can write one of
// those folders can redirect a write, a rename or a removal by renaming or linking a name.
// The path to a folder is walked one name at a time: a symbolic link on the way is followed
// unless it belongs to another user in a sticky or world-writable folder (the kernel's own
// rule for shared folders such as /tmp, which a walk of one's own must keep), and any path
// the folders allow is written, however long.
//
// A name that is a pipe or a character device is written in place, opened once at the start,
// where the output can stream; a file of a recording that leads to one (the page's audio.wav
// leads to /dev/null) is written there too and stays in the new recording as it was. A
// symbolic link to a file, or a recording folder that is a link, is refused: following it
// would let whoever planted it (in a shared folder such as /tmp) choose what is replaced, and
// replacing it would destroy a link the user made; naming the file itself is always possible.
//
// The folders that killed runs left are removed by the next run with the same output: only
// those of this program and this user, proven so by their marker and unlocked (or, of the
// user's and unlocked, holding nothing but the beginning of a marker: a run killed as it made
// it, whose removal removes nothing); a folder it cannot prove to be one of them stays,
// whatever its name.
#pragma once
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace host {

class PendingOutputs {
 public:
  PendingOutputs();
  ~PendingOutputs();
  PendingOutputs(const PendingOutputs&) = delete;
  PendingOutputs& operator=(const PendingOutputs&) = delete;

  // One file given by option; noStream: why it cannot be a pipe or a device (nullptr when it
  // can be written to one). Returns the output's number.
  size_t AddFile(const std::string& option, const std::string& path, const char* noStream = nullptr);
  // A folder of files (the recording): names, and with anyPng every frame-NNNNNN.png.
  size_t AddFolder(const std::string& option, const std::string& dir, std::vector<std::string> names,
                   bool anyPng);

  // Opens the folders the outputs go into, checks the outputs, removes the stale folders of
  // killed runs, makes the missing folders of a recording and one staging folder for each
  // output, and opens the pipes and devices. False with one line and the exit code
  // (kExitUsage for a shared file, kExitCantCreate for a name that cannot be written, 128 +
  // the signal when one came while a pipe waited for its reader); then nothing is left of
  // what it began.
  bool Prepare(std::string& error, int& code);

  // A new file of an output, open for writing: a file output's own (name unused) or the file
  // name of a recording, made in its staging folder; the pipe or device it streams to,
  // opened again. The descriptor (the caller's to close) or -1 with errno.
  int Create(size_t output, const std::string& name = "");
  // Removes what an output has made so far, for a run that starts again from its beginning.
  void Empty(size_t output);
  // The open pipe or device an output streams to, or -1.
  int Stream(size_t output) const { return outputs_[output].stream; }

  // Puts every output that was made in place, in the reverse of the order they were added,
  // each in one step (an output whose file was never made, as in a run that ended before its
  // start moment, is left alone) and closes the streams. When one cannot be put in place,
  // those already put back are given their old files again; false with the reason.
  bool Commit(std::string& error);
  // Removes every file written and the folders made; the old files stay as they were.
  void Abandon();

 private:
  struct Output {
    std::string option, path;
    bool folder = false;             // path is a folder of files
    std::vector<std::string> names;  // a folder's files
    bool anyPng = false;
    const char* noStream = nullptr;
    int dir = -1;                      // the folder the output goes into, held from the start
    std::string name;                  // its name there
    std::vector<std::string> missing;  // the folders below dir still to be made (a recording's)
    int old = -1;                      // a recording's folder as it was at the start, or -1
    dev_t oldDev = 0;
    ino_t oldIno = 0;
    mode_t oldMode = 0;
    uid_t oldUid = 0;
    gid_t oldGid = 0;
    std::vector<std::string> inPlace;  // those of its files that lead to a pipe or a device
    std::vector<int> inPlaceFds;       // and the same, opened
    int stage = -1;                    // the staging folder, open and locked
    std::string stageName;             // its name in dir
    int work = -1;                     // a recording's folder inside it
    int stream = -1;                   // -2: a pipe or device to open once every output is ready
    bool made = false;                 // a file of it was made
    std::vector<std::pair<int, std::string>> madeFolders;  // the folders made for it (in each parent)
    // How it was put in place: not yet, under a free name, exchanged with the old one, or
    // (where no exchange can be made) with the old recording's folder moved aside first.
    enum class Put { No, New, Exchanged, MovedAside } put = Put::No;
  };
  bool Resolve(Output& out, std::string& error);
  bool CheckShared(std::string& error) const;
  bool CheckKind(Output& out, std::string& error, int& code);
  bool Stage(Output& out, std::string& error);
  bool OpenStreams(std::string& error, int& code);
  bool Put(Output& out, std::string& error);
  void TakeBack(Output& out);
  static void GiveBackForeign(Output& out);
  void Release(Output& out);
  static void RemoveMadeFolders(Output& out);
  std::vector<Output> outputs_;
  mode_t umask_ = 022;
};

// The name a staging folder for name starts with (".drift-staging." and name, cut short so
// that the whole stays within the longest name the folder allows).
std::string StagingPrefix(const std::string& name, size_t nameMost);
// The marker file a staging folder holds, and what it says for this program and user.
extern const char kStagingMarker[];
std::string StagingMarkerText();

// Abandons the outputs of every live PendingOutputs without allocating: for a run that must
// end at once (the memory ran out where no exception can unwind).
void AbandonAllOutputs();

}  // namespace host
