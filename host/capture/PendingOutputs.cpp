// SPDX-License-Identifier: MIT
#include "host/capture/PendingOutputs.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <random>

#include "host/ExitCodes.h"
#include "host/Interrupt.h"
#include "host/Quote.h"

namespace host {

const char kStagingMarker[] = ".drift-staging";

namespace {

constexpr char kPrefix[] = ".drift-staging.";
constexpr size_t kSuffixLength = 6;             // six letters or digits after the prefix and name
constexpr char kFileStaging[] = "output";       // a file output's file in its staging folder
constexpr char kFolderStaging[] = "recording";  // a folder output's folder in it
constexpr char kPrevious[] = "previous";        // the old recording, where no exchange can be made
constexpr int kOpenFolder = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
constexpr int kCreateFile = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;

std::string Said(const std::string& path, int error) {
  return "cannot write " + Shown(path, kPathMost) + ": " + std::strerror(error);
}

// The folder a name is in and its last part ("." for a name without a folder).
std::pair<std::string, std::string> Split(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {".", path};
  return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

std::string Join(const std::string& folder, const std::string& name) {
  return folder.empty() || folder.back() == '/' ? folder + name : folder + "/" + name;
}

void Close(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

// renameat2 where the C library or the system lacks it: what a plain rename can do (no
// exchange; no refusal to replace, which the callers check first).
int Rename(int fromDir, const char* from, int toDir, const char* to, unsigned flags) {
#if defined(SYS_renameat2) && !defined(__EMSCRIPTEN__)
  const long r = syscall(SYS_renameat2, fromDir, from, toDir, to, flags);
  if (r == 0 || errno != ENOSYS) return int(r);
#endif
  if (flags & 2u) {  // RENAME_EXCHANGE
    errno = EINVAL;
    return -1;
  }
  struct stat st {};
  if ((flags & 1u) && fstatat(toDir, to, &st, AT_SYMLINK_NOFOLLOW) == 0) {  // RENAME_NOREPLACE
    errno = EEXIST;
    return -1;
  }
  return renameat(fromDir, from, toDir, to);
}
constexpr unsigned kNoReplace = 1, kExchange = 2;

// Calls each(name, type) for every entry of the folder but . and .., without allocating
// (an abandon that follows the memory running out must still remove what it made).
template <typename Each>
void ForEachEntry(int folder, Each each) {
#if defined(SYS_getdents64) && !defined(__EMSCRIPTEN__)
  const int fd = openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  alignas(8) char buffer[8192];
  for (;;) {
    const long n = syscall(SYS_getdents64, fd, buffer, sizeof buffer);
    if (n <= 0) break;
    for (long at = 0; at < n;) {
      struct Entry {
        uint64_t ino;
        int64_t off;
        unsigned short reclen;
        unsigned char type;
        char name[1];
      };
      const auto* e = reinterpret_cast<const Entry*>(buffer + at);
      at += e->reclen;
      if (std::strcmp(e->name, ".") != 0 && std::strcmp(e->name, "..") != 0) each(e->name);
    }
  }
  close(fd);
#else
  const int fd = openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* d = fd < 0 ? nullptr : fdopendir(fd);
  if (!d) {
    if (fd >= 0) close(fd);
    return;
  }
  while (const dirent* e = readdir(d))
    if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) each(e->d_name);
  closedir(d);
#endif
}

bool IsPngName(const char* name) {  // frame-NNNNNN.png
  if (std::strlen(name) != 16 || std::strncmp(name, "frame-", 6) != 0 || std::strcmp(name + 12, ".png") != 0)
    return false;
  for (size_t i = 6; i < 12; ++i)
    if (name[i] < '0' || name[i] > '9') return false;
  return true;
}

// frame-SCENE+NNNNNN.png, an image counted from a scene's first frame.
bool IsScenePngName(const char* name) {
  const size_t length = std::strlen(name);
  if (length < 6 + 1 + 1 + 6 + 4 || std::strncmp(name, "frame-", 6) != 0 ||
      std::strcmp(name + length - 4, ".png") != 0)
    return false;
  const char* plus = name + length - 4 - 6 - 1;
  if (*plus != '+') return false;
  for (const char* c = name + 6; c < plus; ++c)
    if (!((*c >= 'a' && *c <= 'z') || (*c >= '0' && *c <= '9'))) return false;
  for (const char* c = plus + 1; c < name + length - 4; ++c)
    if (*c < '0' || *c > '9') return false;
  return true;
}

// A file a recording is made of: what a staging folder's recording may hold of ours.
bool IsRecordingFile(const char* name) {
  return std::strcmp(name, "frames.tsv") == 0 || std::strcmp(name, "events.tsv") == 0 ||
         std::strcmp(name, "audio.wav") == 0 || IsPngName(name) || IsScenePngName(name);
}

bool Contains(const std::vector<std::string>& names, const char* name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// Removes the recording's files from a folder (files and links only; nothing else).
void ClearRecording(int rec) {
  // Removing while reading the folder may hide an entry from the reading: read again until a
  // reading removes nothing.
  for (bool removed = true; removed;) {
    removed = false;
    ForEachEntry(rec, [&](const char* name) {
      struct stat f {};
      if (IsRecordingFile(name) && fstatat(rec, name, &f, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISDIR(f.st_mode) &&
          unlinkat(rec, name, 0) == 0)
        removed = true;
    });
  }
}

// Removes from an open staging folder what a run of ours puts there, and nothing else: its
// file, the recording's files (an old recording's too, once exchanged), the marker last. A
// folder that holds anything more keeps it, and stays.
void Clear(int stage) {
  struct stat st {};
  if (fstatat(stage, kFileStaging, &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISDIR(st.st_mode))
    unlinkat(stage, kFileStaging, 0);
  for (const char* folder : {kFolderStaging, kPrevious}) {
    const int rec = openat(stage, folder, kOpenFolder);
    if (rec < 0) continue;
    ClearRecording(rec);
    close(rec);
    unlinkat(stage, folder, AT_REMOVEDIR);
  }
  // The marker goes only with the rest: a folder that keeps something is still known as ours.
  bool empty = true;
  ForEachEntry(stage, [&](const char* name) { empty = empty && std::strcmp(name, kStagingMarker) == 0; });
  if (empty) unlinkat(stage, kStagingMarker, 0);
}

// The marker text as this program writes it for its user, into buffer; its length.
size_t MarkerText(char* buffer, size_t size) {
  const int n =
      std::snprintf(buffer, size, "drift: the staging folder of a run of user %u\n", unsigned(geteuid()));
  return n > 0 ? size_t(n) : 0;
}

bool HasOurMarker(int stage) {
  const int fd = openat(stage, kStagingMarker, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  char want[96], got[96];
  const size_t length = MarkerText(want, sizeof want);
  struct stat st {};
  const bool plain =
      fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid() && st.st_size == off_t(length);
  const ssize_t n = plain ? read(fd, got, sizeof got) : -1;
  close(fd);
  return n == ssize_t(length) && std::memcmp(want, got, length) == 0;
}

// Whether name is one of the staging folders of prefix: the prefix and six letters or digits.
bool IsStaging(const char* name, const std::string& prefix) {
  const size_t length = std::strlen(name);
  if (length != prefix.size() + kSuffixLength || std::strncmp(name, prefix.c_str(), prefix.size()) != 0)
    return false;
  for (const char* c = name + prefix.size(); *c; ++c)
    if (!((*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z') || (*c >= '0' && *c <= '9'))) return false;
  return true;
}

// A staging folder left by a run that was killed (SIGKILL, a power cut) is held by no lock;
// one of a live run is, to its end. flock's lock goes with its process, so no reused process
// number makes a live run's folder look stale or a stale one look live. Only a folder of the
// user's, private, holding the marker this program makes for this user, is cleared; one on a
// file system without locks is never taken for stale.
// The files of a recording that are not its own: the user's, or one that leads to a device.
bool IsForeign(const char* name, const std::vector<std::string>& inPlace) {
  return !IsRecordingFile(name) || Contains(inPlace, name);
}

// Moves what a folder holds that is not of the recording into another (RENAME_NOREPLACE).
void MoveForeign(int from, int to, const std::vector<std::string>& inPlace);

// Whether a staging folder is one a run was killed in as it made it, before its marker was
// whole: it holds nothing, or nothing but a marker that is a beginning of ours. Removing such
// a folder removes nothing of anyone's.
bool UnfinishedStaging(int stage) {
  bool onlyMarker = true;
  ForEachEntry(stage,
               [&](const char* name) { onlyMarker = onlyMarker && std::strcmp(name, kStagingMarker) == 0; });
  if (!onlyMarker) return false;
  const int fd = openat(stage, kStagingMarker, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT;
  char want[96], got[96];
  const size_t length = MarkerText(want, sizeof want);
  struct stat st {};
  const bool plain =
      fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid() && st.st_size < off_t(length);
  const ssize_t n = plain ? read(fd, got, sizeof got) : -1;
  close(fd);
  return n >= 0 && n == st.st_size && std::memcmp(want, got, size_t(n)) == 0;
}

void RemoveIfStale(int parent, const char* name, int recording) {
  const int fd = openat(parent, name, kOpenFolder);
  if (fd < 0) return;
  struct stat st {
  }, now{};
  const bool ours = fstat(fd, &st) == 0 && st.st_uid == geteuid() && (st.st_mode & 07777) == 0700;
  if (ours && flock(fd, LOCK_EX | LOCK_NB) == 0 && fstatat(parent, name, &now, AT_SYMLINK_NOFOLLOW) == 0 &&
      now.st_dev == st.st_dev && now.st_ino == st.st_ino && HasOurMarker(fd)) {
    // A run killed as it put its recording in place may have left the user's files of the
    // old one here: they go back into the recording's folder.
    for (const char* folder : {kFolderStaging, kPrevious}) {
      const int rec = recording >= 0 ? openat(fd, folder, kOpenFolder) : -1;
      if (rec >= 0) {
        MoveForeign(rec, recording, {});
        close(rec);
      }
    }
    Clear(fd);
    unlinkat(parent, name, AT_REMOVEDIR);
  } else if (ours && flock(fd, LOCK_EX | LOCK_NB) == 0 &&
             fstatat(parent, name, &now, AT_SYMLINK_NOFOLLOW) == 0 && now.st_dev == st.st_dev &&
             now.st_ino == st.st_ino && UnfinishedStaging(fd)) {
    unlinkat(fd, kStagingMarker, 0);
    unlinkat(parent, name, AT_REMOVEDIR);
  }
  close(fd);
}

void RemoveStale(int folder, const std::string& prefix, int recording) {
  std::vector<std::string> stale;
  ForEachEntry(folder, [&](const char* name) {
    if (IsStaging(name, prefix)) stale.emplace_back(name);
  });
  for (const std::string& name : stale) RemoveIfStale(folder, name.c_str(), recording);
}

void MoveForeign(int from, int to, const std::vector<std::string>& inPlace) {
  for (bool moved = true; moved;) {
    moved = false;
    ForEachEntry(from, [&](const char* name) {
      if (IsForeign(name, inPlace) && Rename(from, name, to, name, kNoReplace) == 0) moved = true;
    });
  }
}

// Six letters or digits no other run is likely to take.
std::string Suffix() {
  static const char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  static std::mt19937_64 random{std::random_device{}() ^ uint64_t(getpid()) << 32};
  std::string suffix;
  for (size_t i = 0; i < kSuffixLength; ++i) suffix += kChars[random() % (sizeof kChars - 1)];
  return suffix;
}

// Why a link on the way is not followed: it belongs to another user (neither this one nor
// the folder's owner) in a folder that others can write.
bool SharedLink(int folder, const struct stat& link) {
  struct stat st {};
  if (fstat(folder, &st) != 0) return true;
  const bool shared = (st.st_mode & S_ISVTX) || (st.st_mode & S_IWOTH);
  return shared && link.st_uid != geteuid() && link.st_uid != st.st_uid;
}

// Opens the folder named by path one name at a time, each relative to the one before, as
// the kernel would resolve it (links followed, at most 40) except that a link of another
// user in a shared folder is refused. With missing given, the names past the deepest folder
// that exists are put there instead of failing. The folder, or -1 with the reason.
int OpenFolder(const std::string& path, std::vector<std::string>* missing, std::string& why) {
  // The names still to walk, the next one last: a link's names go before the rest.
  std::vector<std::string> names;
  auto push = [&](const std::string& text) {
    const size_t before = names.size();
    for (size_t at = 0; at <= text.size();) {
      const size_t slash = std::min(text.find('/', at), text.size());
      if (slash > at) names.push_back(text.substr(at, slash - at));
      at = slash + 1;
    }
    std::reverse(names.begin() + ptrdiff_t(before), names.end());
  };
  push(path);
  int fd = open(path.starts_with("/") ? "/" : ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) fd = open(path.starts_with("/") ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC);
  int links = 0;
  auto fail = [&](int e) {
    why = std::strerror(e);
    Close(fd);
    errno = e;
    return -1;
  };
  if (fd < 0) return fail(errno);
  while (!names.empty()) {
    const std::string name = std::move(names.back());
    names.pop_back();
    if (name == ".") continue;
    if (missing && !missing->empty()) {
      if (name == "..") return fail(ENOENT);
      missing->push_back(name);
      continue;
    }
    struct stat st {};
    if (fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno == ENOENT && missing && name != "..") {
        missing->push_back(name);
        continue;
      }
      return fail(errno);
    }
    if (S_ISLNK(st.st_mode)) {
      if (++links > 40) return fail(ELOOP);
      if (SharedLink(fd, st)) {
        why = Shown(name) + " is a symbolic link of another user in a folder others can write, not followed";
        Close(fd);
        errno = EACCES;
        return -1;
      }
      std::string text(size_t(st.st_size) + 1, '\0');
      const ssize_t n = readlinkat(fd, name.c_str(), text.data(), text.size());
      if (n < 0 || size_t(n) >= text.size()) return fail(n < 0 ? errno : ELOOP);
      text.resize(size_t(n));
      push(text);
      if (text.starts_with("/")) {
        Close(fd);
        fd = open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) return fail(errno);
      }
      continue;
    }
    if (!S_ISDIR(st.st_mode)) return fail(ENOTDIR);
    int next = openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (next < 0 && errno == EACCES)  // a folder one may pass through but not read
      next = openat(fd, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (next < 0 && (errno == ELOOP || errno == ENOTDIR) && ++links <= 40) {  // changed meanwhile
      names.push_back(name);
      continue;
    }
    if (next < 0) return fail(errno);
    close(fd);
    fd = next;
  }
  return fd;
}

// Where a name leads, as the file system resolves it: the file itself where it exists,
// else the deepest folder above it that exists and the names below that.
struct Place {
  dev_t dev = 0;
  ino_t ino = 0;
  std::string rest;
  bool operator==(const Place&) const = default;
};

Place Locate(int folder, const std::vector<std::string>& missing, const std::string& name) {
  struct stat st {};
  std::string rest;
  for (const std::string& m : missing) rest += "/" + m;
  if (missing.empty() && !name.empty() && fstatat(folder, name.c_str(), &st, 0) == 0)
    return {st.st_dev, st.st_ino, ""};
  fstat(folder, &st);
  return {st.st_dev, st.st_ino, name.empty() ? rest : rest + "/" + name};
}

// Where a file of a recording leads: inside its folder as it is, or below where it will be.
Place LocateIn(int folder, const std::vector<std::string>& missing, const std::string& name, int old,
               const std::string& file) {
  if (old >= 0) return Locate(old, {}, file);
  std::vector<std::string> below = missing;
  below.push_back(name);
  return Locate(folder, below, file);
}

}  // namespace

std::string StagingPrefix(const std::string& name, size_t nameMost) {
  const size_t fixed = sizeof kPrefix - 1 + 1 + kSuffixLength;
  const size_t room = nameMost > fixed ? nameMost - fixed : 1;
  size_t keep = std::min(name.size(), room);
  // Cut between characters, not inside one of UTF-8's.
  while (keep > 0 && keep < name.size() && (uint8_t(name[keep]) & 0xC0) == 0x80) --keep;
  std::string prefix;  // built in place: gcc 12 at -O3 misreads "." + a temporary (-Wrestrict)
  prefix.reserve(fixed + keep);
  prefix.append(kPrefix);
  prefix.append(name, 0, keep);
  prefix.push_back('.');
  return prefix;
}

std::string StagingMarkerText() {
  char text[96];
  return std::string(text, MarkerText(text, sizeof text));
}

// The live PendingOutputs, for an abandon that cannot unwind.
namespace {
constexpr size_t kMostLive = 16;
PendingOutputs* live[kMostLive] = {};
}  // namespace

PendingOutputs::PendingOutputs() {
  for (PendingOutputs*& slot : live)
    if (!slot) {
      slot = this;
      break;
    }
}

PendingOutputs::~PendingOutputs() {
  Abandon();
  for (Output& out : outputs_) Close(out.dir);
  for (PendingOutputs*& slot : live)
    if (slot == this) slot = nullptr;
}

void AbandonAllOutputs() {
  for (PendingOutputs* outputs : live)
    if (outputs) outputs->Abandon();
}

size_t PendingOutputs::AddFile(const std::string& option, const std::string& path, const char* noStream) {
  Output out;
  out.option = option;
  out.path = path;
  out.noStream = noStream;
  outputs_.push_back(std::move(out));
  return outputs_.size() - 1;
}

size_t PendingOutputs::AddFolder(const std::string& option, const std::string& dir,
                                 std::vector<std::string> names, bool anyPng) {
  Output out;
  out.option = option;
  out.path = dir;
  out.folder = true;
  out.names = std::move(names);
  out.anyPng = anyPng;
  outputs_.push_back(std::move(out));
  return outputs_.size() - 1;
}

// Opens and holds the folder the output goes into (a recording: the folder above its own,
// its missing folders noted to be made).
bool PendingOutputs::Resolve(Output& out, std::string& error) {
  Close(out.dir);
  out.missing.clear();
  const auto [folder, name] = Split(out.path);
  out.name = name;
  if (name.empty() || name == "." || name == ".." || name == "/") {
    error =
        "cannot write " + Shown(out.path, kPathMost) +
        (out.folder ? ": a recording is put in place under a name of its own (name its folder, not . or ..)"
                    : ": " + std::string(std::strerror(EISDIR)));
    return false;
  }
  std::string why;
  out.dir = OpenFolder(folder, out.folder ? &out.missing : nullptr, why);
  if (out.dir < 0) {
    error = "cannot write " + Shown(out.path, kPathMost) + ": " + why;
    return false;
  }
  return true;
}

// Two outputs that lead to one file would replace each other: refused, naming both.
bool PendingOutputs::CheckShared(std::string& error) const {
  struct Named {
    size_t output;
    std::string label, path;
    Place place, folder;
    std::string name;
  };
  std::vector<Named> all;
  std::vector<Place> folders(outputs_.size());
  for (size_t i = 0; i < outputs_.size(); ++i) {
    const Output& o = outputs_[i];
    if (!o.folder) {
      all.push_back({i, o.option, o.path, Locate(o.dir, {}, o.name), Locate(o.dir, {}, ""), o.name});
      continue;
    }
    int old = -1;
    if (o.missing.empty()) old = openat(o.dir, o.name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    folders[i] = old >= 0 ? Locate(old, {}, "") : LocateIn(o.dir, o.missing, o.name, -1, "");
    for (const std::string& name : o.names)
      all.push_back({i, o.option + "'s " + name, Join(o.path, name),
                     LocateIn(o.dir, o.missing, o.name, old, name), folders[i], name});
    if (old >= 0) close(old);
  }
  for (size_t a = 0; a < all.size(); ++a) {
    for (size_t b = a + 1; b < all.size(); ++b) {
      if (all[a].output == all[b].output || !(all[a].place == all[b].place)) continue;
      error = all[a].label + " and " + all[b].label + " name the same file, " + Shown(all[b].path, kPathMost);
      return false;
    }
  }
  // Every frame-NNNNNN.png of a recording that keeps them all.
  for (size_t i = 0; i < outputs_.size(); ++i) {
    const Output& o = outputs_[i];
    if (!o.folder || !o.anyPng) continue;
    for (const Named& n : all) {
      if (n.output == i || !IsPngName(n.name.c_str()) || !(n.folder == folders[i])) continue;
      error =
          o.option + "'s " + n.name + " and " + n.label + " name the same file, " + Shown(n.path, kPathMost);
      return false;
    }
  }
  return true;
}

// What the name is now: nothing or a plain file (made whole beside it and put in its place),
// a pipe or a device (written in place, where the output can stream), or what cannot be
// replaced. A recording's folder is held as it is, to be exchanged whole.
bool PendingOutputs::CheckKind(Output& out, std::string& error, int& code) {
  code = kExitCantCreate;
  out.inPlace.clear();
  Close(out.old);
  int folder = out.dir;
  if (out.folder && out.missing.empty()) {
    struct stat st {};
    if (fstatat(out.dir, out.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
      if (S_ISLNK(st.st_mode)) {
        error = "cannot write " + Shown(out.path, kPathMost) +
                ": a symbolic link, which is neither followed nor replaced (name the folder itself)";
        return false;
      }
      out.old = openat(out.dir, out.name.c_str(), kOpenFolder);
      if (out.old < 0 || fstat(out.old, &st) != 0) {
        error = Said(out.path, errno);
        return false;
      }
      out.oldDev = st.st_dev, out.oldIno = st.st_ino, out.oldMode = st.st_mode & 07777;
      out.oldUid = st.st_uid, out.oldGid = st.st_gid;
    } else if (errno != ENOENT) {
      error = Said(out.path, errno);
      return false;
    }
  }
  if (out.folder) folder = out.old;
  if (folder < 0) return true;  // a recording whose folder is still to be made
  for (size_t i = 0; i < (out.folder ? out.names.size() : 1); ++i) {
    const std::string& name = out.folder ? out.names[i] : out.name;
    const std::string path = out.folder ? Join(out.path, name) : out.path;
    struct stat st {};
    if (fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno == ENOENT) continue;
      error = Said(path, errno);
      return false;
    }
    if (S_ISREG(st.st_mode)) continue;
    if (S_ISDIR(st.st_mode)) {
      error = Said(path, EISDIR);
      return false;
    }
    struct stat named {};
    const bool streams =
        fstatat(folder, name.c_str(), &named, 0) == 0 && (S_ISFIFO(named.st_mode) || S_ISCHR(named.st_mode));
    if (streams && out.folder) {  // as the page's audio.wav leads to /dev/null
      out.inPlace.push_back(name);
      continue;
    }
    if (streams && out.noStream) {
      error = "cannot write " + Shown(path, kPathMost) + ": " + out.noStream;
      return false;
    }
    if (streams) {
      out.stream = -2;  // opened once every output is ready
      continue;
    }
    error = "cannot write " + Shown(path, kPathMost) +
            (S_ISLNK(st.st_mode) ? ": a symbolic link, which is neither followed nor replaced (name the file "
                                   "itself)"
                                 : ": not a plain file");
    return false;
  }
  return true;
}

// The output's own folder beside its name, private, locked while this run lives, and marked
// as ours; a recording's missing folders made first.
bool PendingOutputs::Stage(Output& out, std::string& error) {
  for (const std::string& m : out.missing) {
    const bool made = mkdirat(out.dir, m.c_str(), 0777) == 0;
    if (!made && errno != EEXIST) {
      error = "cannot create " + Shown(out.path, kPathMost) + ": " + std::strerror(errno);
      return false;
    }
    const int next = openat(out.dir, m.c_str(), kOpenFolder);
    if (next < 0) {
      error = "cannot create " + Shown(out.path, kPathMost) + ": " + std::strerror(errno);
      return false;
    }
    // The parent is kept open to remove the folder by, if this run made it ("" if another did).
    out.madeFolders.emplace_back(out.dir, made ? m : "");
    out.dir = next;
  }
  out.missing.clear();
  long most = fpathconf(out.dir, _PC_NAME_MAX);
  const std::string prefix = StagingPrefix(out.name, most > 0 ? size_t(most) : NAME_MAX);
  RemoveStale(out.dir, prefix, out.old);
  // Someone else who can write the folder may rename the new folder away before it is open:
  // then another is made, a few times.
  for (int attempt = 0;; ++attempt) {
    const std::string name = prefix + Suffix();
    if (mkdirat(out.dir, name.c_str(), 0700) == 0) {
      out.stage = openat(out.dir, name.c_str(), kOpenFolder);
      struct stat st {};
      if (out.stage >= 0 && fstat(out.stage, &st) == 0 && st.st_uid == geteuid() && S_ISDIR(st.st_mode)) {
        out.stageName = name;
        break;
      }
      Close(out.stage);
      errno = EEXIST;
    }
    if ((errno != EEXIST && errno != ENOTDIR && errno != ELOOP) || attempt == 8) {
      error = Said(out.path, errno);
      return false;
    }
  }
  flock(out.stage, LOCK_EX);  // without locks on this file system, unguarded
  fchmod(out.stage, 0700);    // whatever the umask
  char text[96];
  const size_t length = MarkerText(text, sizeof text);
  const int marker = openat(out.stage, kStagingMarker, kCreateFile, 0600);
  const bool marked = marker >= 0 && write(marker, text, length) == ssize_t(length);
  const int e = errno;
  if (marker >= 0) close(marker);
  if (!marked) {
    error = Said(out.path, e ? e : EIO);
    return false;
  }
  if (out.folder) {
    if (mkdirat(out.stage, kFolderStaging, 0700) != 0 ||
        (out.work = openat(out.stage, kFolderStaging, kOpenFolder)) < 0) {
      error = Said(out.path, errno);
      return false;
    }
  }
  return true;
}

// Last, since a pipe waits for its reader. A name that was a pipe or a device is opened
// where it leads and must still be one once open: no file in its place is written.
bool PendingOutputs::OpenStreams(std::string& error, int& code) {
  auto open = [&](int folder, const std::string& name, const std::string& path, int& fd) {
    // O_NONBLOCK tells whether a pipe has a reader yet; then it is written as usual.
    fd = openat(folder, name.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0 && errno == ENXIO) {
      std::fprintf(stderr, "drift: waiting for a reader of %s\n", Shown(path, kPathMost).c_str());
      fd = openat(folder, name.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    }
    struct stat st {};
    if (fd >= 0 && (fstat(fd, &st) != 0 || !(S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode)))) {
      Close(fd);
      errno = EEXIST;  // something else took its name meanwhile
    }
    if (fd < 0) {
      const int e = errno;
      code = e == EINTR && Interrupted() ? InterruptedExit() : kExitCantCreate;
      error = e == EINTR && Interrupted() ? "" : Said(path, e);
      return false;
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return true;
  };
  for (Output& out : outputs_) {
    if (out.stream == -2 && !open(out.dir, out.name, out.path, out.stream)) return false;
    for (const std::string& name : out.inPlace) {
      int fd = -1;
      if (!open(out.old, name, Join(out.path, name), fd)) return false;
      out.inPlaceFds.push_back(fd);
    }
  }
  return true;
}

bool PendingOutputs::Prepare(std::string& error, int& code) {
  {
    const mode_t mask = umask(022);
    umask(mask);
    umask_ = mask;
  }
  code = kExitCantCreate;
  for (Output& out : outputs_) {
    out.stream = -1;
    out.made = false;
    out.put = Output::Put::No;
    if (!Resolve(out, error)) {
      Abandon();
      return false;
    }
  }
  code = kExitUsage;
  if (!CheckShared(error)) {
    Abandon();
    return false;
  }
  for (Output& out : outputs_)
    if (!CheckKind(out, error, code) || (out.stream == -1 && !Stage(out, error))) {
      code = kExitCantCreate;
      Abandon();
      return false;
    }
  if (!OpenStreams(error, code)) {
    Abandon();
    return false;
  }
  return true;
}

int PendingOutputs::Create(size_t output, const std::string& name) {
  Output& out = outputs_[output];
  if (out.folder) {
    for (size_t i = 0; i < out.inPlace.size(); ++i)
      if (out.inPlace[i] == name) return fcntl(out.inPlaceFds[i], F_DUPFD_CLOEXEC, 0);
    if (name.empty() || name.find('/') != std::string::npos || !IsRecordingFile(name.c_str())) {
      errno = EINVAL;
      return -1;
    }
  }
  if (out.stream >= 0) return fcntl(out.stream, F_DUPFD_CLOEXEC, 0);
  const int fd =
      openat(out.folder ? out.work : out.stage, out.folder ? name.c_str() : kFileStaging, kCreateFile, 0666);
  if (fd >= 0) out.made = true;
  return fd;
}

void PendingOutputs::Empty(size_t output) {
  Output& out = outputs_[output];
  if (out.work >= 0) ClearRecording(out.work);
  else if (out.stage >= 0) unlinkat(out.stage, kFileStaging, 0);
  out.made = false;
}

// One output into its place: renamed where the name is free, else exchanged with what holds
// it, which must be what it replaces (a plain file; a recording's folder as it was).
bool PendingOutputs::Put(Output& out, std::string& error) {
  const char* what = out.folder ? kFolderStaging : kFileStaging;
  if (out.folder) {  // a folder's owner and permissions, as they were or as a new one has them
    if (out.old >= 0 && (out.oldUid != geteuid() || out.oldGid != getegid()))
      if (fchown(out.work, out.oldUid, out.oldGid) != 0) {  // only root can give it to another
      }
    fchmod(out.work, out.old >= 0 ? out.oldMode : (0777 & ~umask_));
  }
  for (int attempt = 0; attempt < 8; ++attempt) {
    if (Rename(out.stage, what, out.dir, out.name.c_str(), kNoReplace) == 0) {
      out.put = Output::Put::New;
      return true;
    }
    if (errno != EEXIST) break;
    if (Rename(out.stage, what, out.dir, out.name.c_str(), kExchange) != 0) {
      if (errno == ENOENT) continue;  // gone meanwhile: renamed at the next attempt
      if (errno != EINVAL) break;
      // No exchange on this file system: a file replaced as rename does; a recording's old
      // folder moved aside first, then the new one into its place.
      if (!out.folder) {
        if (renameat(out.stage, what, out.dir, out.name.c_str()) != 0) break;
        out.put = Output::Put::New;
        return true;
      }
      if (renameat(out.dir, out.name.c_str(), out.stage, kPrevious) != 0) break;
      out.put = Output::Put::MovedAside;
      if (Rename(out.stage, what, out.dir, out.name.c_str(), kNoReplace) != 0) {
        const int e = errno;
        renameat(out.stage, kPrevious, out.dir, out.name.c_str());
        out.put = Output::Put::No;
        errno = e;
        break;
      }
    } else {
      out.put = Output::Put::Exchanged;
    }
    const char* replaced = out.put == Output::Put::MovedAside ? kPrevious : what;
    struct stat st {};
    const bool got = fstatat(out.stage, replaced, &st, AT_SYMLINK_NOFOLLOW) == 0;
    const bool same = out.folder ? got && S_ISDIR(st.st_mode) && out.old >= 0 && st.st_dev == out.oldDev &&
                                       st.st_ino == out.oldIno
                                 : got && S_ISREG(st.st_mode);
    if (same) return true;
    TakeBack(out);
    error = "cannot write " + Shown(out.path, kPathMost) +
            (got && S_ISLNK(st.st_mode) ? ": it became a symbolic link during the run, which is not replaced"
                                        : ": another file took its name during the run");
    return false;
  }
  error = Said(out.path, errno);
  return false;
}

// Undoes an output's Put: the old one back under its name, the new one back in its staging folder.
void PendingOutputs::TakeBack(Output& out) {
  const char* what = out.folder ? kFolderStaging : kFileStaging;
  if (out.put == Output::Put::Exchanged) Rename(out.stage, what, out.dir, out.name.c_str(), kExchange);
  if (out.put == Output::Put::New || out.put == Output::Put::MovedAside)
    Rename(out.dir, out.name.c_str(), out.stage, what, kNoReplace);
  if (out.put == Output::Put::MovedAside) renameat(out.stage, kPrevious, out.dir, out.name.c_str());
  out.put = Output::Put::No;
}

// Once a recording's folder has taken the old one's place: what the old folder held that is
// not of the recording (the user's own files, a file that leads to a device) is moved into
// the new one, and the old recording's files stay behind to be removed.
void PendingOutputs::GiveBackForeign(Output& out) {
  if ((out.put == Output::Put::Exchanged || out.put == Output::Put::MovedAside) && out.old >= 0)
    MoveForeign(out.old, out.work, out.inPlace);
}

void PendingOutputs::Release(Output& out) {
  Close(out.work);
  Close(out.old);
  if (out.stage >= 0) {
    Clear(out.stage);
    unlinkat(out.dir, out.stageName.c_str(), AT_REMOVEDIR);
  }
  Close(out.stage);
  if (out.stream >= 0) close(out.stream);
  out.stream = -1;
  for (int& fd : out.inPlaceFds) Close(fd);
  out.inPlaceFds.clear();
}

void PendingOutputs::RemoveMadeFolders(Output& out) {
  for (auto it = out.madeFolders.rbegin(); it != out.madeFolders.rend(); ++it) {
    if (!it->second.empty()) unlinkat(it->first, it->second.c_str(), AT_REMOVEDIR);  // only while empty
    if (out.dir >= 0) close(out.dir);
    out.dir = it->first;
  }
  out.madeFolders.clear();
}

bool PendingOutputs::Commit(std::string& error) {
  bool ok = true;
  for (auto it = outputs_.rbegin(); it != outputs_.rend() && ok; ++it)
    if (it->stage >= 0 && it->made && !Put(*it, error)) ok = false;
  if (!ok)
    for (Output& out : outputs_) TakeBack(out);
  for (Output& out : outputs_) {
    if (ok) GiveBackForeign(out);
    const bool kept = out.put != Output::Put::No;
    Release(out);
    if (kept) {
      for (auto& [parent, name] : out.madeFolders) close(parent);
      out.madeFolders.clear();
    }
    RemoveMadeFolders(out);
  }
  return ok;
}

void PendingOutputs::Abandon() {
  for (Output& out : outputs_) {
    if (out.put != Output::Put::No) continue;  // put in place: it is the run's now
    Release(out);
    RemoveMadeFolders(out);
  }
}

}  // namespace host
