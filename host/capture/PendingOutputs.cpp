// SPDX-License-Identifier: MIT
#include "host/capture/PendingOutputs.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <tuple>

#include "host/ExitCodes.h"
#include "host/Interrupt.h"
#include "host/Quote.h"

namespace host {
namespace {

constexpr char kSuffix[] = "XXXXXX";  // mkdtemp's six characters
constexpr size_t kSuffixLength = sizeof kSuffix - 1;
constexpr char kFolderStaging[] = "recording";  // a folder output's staging name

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

// Where a name leads, as the file system resolves it: the file itself where it exists,
// else the deepest folder above it that exists and the names below that.
struct Place {
  dev_t dev = 0;
  ino_t ino = 0;
  std::string rest;
  bool operator==(const Place&) const = default;
};

Place Locate(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) == 0) return {st.st_dev, st.st_ino, ""};
  const auto [folder, name] = Split(path);
  if (name.empty() || folder == path) return {0, 0, path};
  Place place = Locate(folder);
  place.rest += "/" + name;
  return place;
}

bool IsPngName(const std::string& name) {  // frame-NNNNNN.png
  if (name.size() != 16 || !name.starts_with("frame-") || !name.ends_with(".png")) return false;
  for (size_t i = 6; i < 12; ++i)
    if (name[i] < '0' || name[i] > '9') return false;
  return true;
}

size_t NameMost(const std::string& folder) {
  const long most = pathconf(folder.c_str(), _PC_NAME_MAX);
  return most > 0 ? size_t(most) : NAME_MAX;
}

bool IsFolder(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The folder and those above it that are missing, as `mkdir -p`, noting those it made; 0
// or the errno.
int MakeFolders(const std::string& dir, std::vector<std::string>& made) {
  if (dir.empty()) return ENOENT;
  if (IsFolder(dir)) return 0;
  std::vector<std::string> chain;  // the folder and those above it, innermost first
  for (std::string d = dir; !d.empty() && !IsFolder(d);) {
    chain.push_back(d);
    const auto [up, name] = Split(d);
    if (up == d || up == ".") break;
    d = up;
  }
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    if (mkdir(it->c_str(), 0777) == 0) made.push_back(*it);
    else if (errno != EEXIST) return errno;
    else if (!IsFolder(*it)) return ENOTDIR;
  }
  return 0;
}

// Whether name is one of the staging folders of prefix: the prefix and mkdtemp's characters.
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
// user's, private as mkdtemp makes it, holding nothing but plain files and links, is
// removed; one on a file system without locks is never taken for stale.
void RemoveIfStale(int parent, const char* name) {
  const int fd = openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return;
  struct stat st {
  }, now{};
  const bool ours = fstat(fd, &st) == 0 && st.st_uid == geteuid() && (st.st_mode & 07777) == 0700;
  if (!ours || flock(fd, LOCK_EX | LOCK_NB) != 0 || fstatat(parent, name, &now, AT_SYMLINK_NOFOLLOW) != 0 ||
      now.st_dev != st.st_dev || now.st_ino != st.st_ino) {
    close(fd);
    return;
  }
  const int listing = dup(fd);
  DIR* d = listing < 0 ? nullptr : fdopendir(listing);
  if (!d) {
    if (listing >= 0) close(listing);
    close(fd);
    return;
  }
  std::vector<std::string> files;
  bool plain = true;
  while (const dirent* e = readdir(d)) {
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    struct stat f {};
    if (fstatat(fd, e->d_name, &f, AT_SYMLINK_NOFOLLOW) != 0 || !(S_ISREG(f.st_mode) || S_ISLNK(f.st_mode)))
      plain = false;
    files.emplace_back(e->d_name);
  }
  closedir(d);
  if (plain) {
    for (const std::string& file : files) unlinkat(fd, file.c_str(), 0);
    unlinkat(parent, name, AT_REMOVEDIR);
  }
  close(fd);
}

void RemoveStale(const std::string& folder, const std::string& prefix) {
  const int parent = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (parent < 0) return;
  const int listing = dup(parent);
  DIR* d = listing < 0 ? nullptr : fdopendir(listing);
  if (!d) {
    if (listing >= 0) close(listing);
    close(parent);
    return;
  }
  std::vector<std::string> stale;
  while (const dirent* e = readdir(d))
    if (IsStaging(e->d_name, prefix)) stale.emplace_back(e->d_name);
  closedir(d);
  for (const std::string& name : stale) RemoveIfStale(parent, name.c_str());
  close(parent);
}

std::string Absolute(const std::string& path) {
  if (path.starts_with("/")) return path;
  char here[PATH_MAX];
  return getcwd(here, sizeof here) ? Join(here, path) : path;
}

// The files a staging folder holds.
std::vector<std::string> FilesIn(const std::string& folder) {
  std::vector<std::string> files;
  if (DIR* d = opendir(folder.c_str())) {
    while (const dirent* e = readdir(d))
      if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
        files.emplace_back(e->d_name);
    closedir(d);
  }
  return files;
}

}  // namespace

std::string StagingPrefix(const std::string& name, size_t nameMost) {
  const size_t room = nameMost > kSuffixLength + 2 ? nameMost - kSuffixLength - 2 : 1;
  size_t keep = std::min(name.size(), room);
  // Cut between characters, not inside one of UTF-8's.
  while (keep > 0 && keep < name.size() && (uint8_t(name[keep]) & 0xC0) == 0x80) --keep;
  std::string prefix;  // built in place: gcc 12 at -O3 misreads "." + a temporary (-Wrestrict)
  prefix.reserve(keep + 2);
  prefix.push_back('.');
  prefix.append(name, 0, keep);
  prefix.push_back('.');
  return prefix;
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

// Two outputs that lead to one file would replace each other: refused, naming both.
bool PendingOutputs::CheckShared(std::string& error) const {
  struct Named {
    size_t output;
    std::string label, path;
    Place place, folder;
    std::string name;
  };
  std::vector<Named> all;
  for (size_t i = 0; i < outputs_.size(); ++i) {
    const Output& o = outputs_[i];
    if (!o.folder) {
      const auto [folder, name] = Split(o.path);
      all.push_back({i, o.option, o.path, Locate(o.path), Locate(folder), name});
      continue;
    }
    for (const std::string& name : o.names) {
      const std::string path = Join(o.path, name);
      all.push_back({i, o.option + "'s " + name, path, Locate(path), Locate(o.path), name});
    }
  }
  for (size_t a = 0; a < all.size(); ++a) {
    for (size_t b = a + 1; b < all.size(); ++b) {
      if (all[a].output == all[b].output || !(all[a].place == all[b].place)) continue;
      error = all[a].label + " and " + all[b].label + " name the same file, " + Shown(all[b].path, kPathMost);
      return false;
    }
  }
  // Every frame-NNNNNN.png of a recording that keeps them all.
  for (const Output& o : outputs_) {
    if (!o.folder || !o.anyPng) continue;
    const Place folder = Locate(o.path);
    for (const Named& n : all) {
      if (&outputs_[n.output] == &o || !IsPngName(n.name) || !(n.folder == folder)) continue;
      error =
          o.option + "'s " + n.name + " and " + n.label + " name the same file, " + Shown(n.path, kPathMost);
      return false;
    }
  }
  return true;
}

// What the name is now: nothing or a plain file (written beside it and renamed into place),
// a pipe or a device (written in place, where the output can stream), or what cannot be
// replaced.
bool PendingOutputs::CheckKind(Output& out, std::string& error, int& code) {
  code = kExitCantCreate;
  for (size_t i = 0; i < (out.folder ? out.names.size() : 1); ++i) {
    const std::string path = out.folder ? Join(out.path, out.names[i]) : out.path;
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0) {
      if (errno == ENOENT || (out.folder && errno == ENOTDIR)) continue;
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
        stat(path.c_str(), &named) == 0 && (S_ISFIFO(named.st_mode) || S_ISCHR(named.st_mode));
    if (streams && out.folder) {  // as the page's audio.wav leads to /dev/null
      out.inPlace.push_back(out.names[i]);
      continue;
    }
    if (streams && out.noStream) {
      error = "cannot write " + Shown(path, kPathMost) + ": " + out.noStream;
      return false;
    }
    if (streams) {
      out.writePath.clear();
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

// The output's own folder beside its name, private, locked while this run lives.
bool PendingOutputs::Stage(Output& out, std::string& error) {
  std::string folder = out.path, name = kFolderStaging;
  if (out.folder) {
    if (const int e = MakeFolders(out.path, out.madeFolders)) {
      error = "cannot create " + Shown(out.path, kPathMost) + ": " + std::strerror(e);
      return false;
    }
  } else {
    std::tie(folder, name) = Split(out.path);
  }
  const std::string prefix = StagingPrefix(name, NameMost(folder));
  RemoveStale(folder, prefix);
  // A run that removes stale folders may come upon this one between its making and its
  // lock: it is made again until it is still there once locked.
  for (int attempt = 0; attempt < 8; ++attempt) {
    std::string pattern = Join(folder, prefix + kSuffix);
    if (!mkdtemp(pattern.data())) {
      error = Said(out.path, errno);
      return false;
    }
    const int fd = open(pattern.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
      error = Said(out.path, errno);
      rmdir(pattern.c_str());
      return false;
    }
    flock(fd, LOCK_EX);  // without locks on this file system, unguarded
    struct stat st {
    }, now{};
    if (fstat(fd, &st) == 0 && lstat(pattern.c_str(), &now) == 0 && st.st_ino == now.st_ino &&
        st.st_dev == now.st_dev) {
      out.staging = pattern;
      out.lock = fd;
      out.writePath = out.folder ? pattern : Join(pattern, name);
      // A file of the folder that leads to a pipe or a device is written there, through a
      // link in the staging folder to its name, and has nothing to be renamed at the end.
      for (const std::string& file : out.inPlace) {
        if (symlink(Absolute(Join(out.path, file)).c_str(), Join(pattern, file).c_str()) != 0) {
          error = Said(Join(out.path, file), errno);
          return false;
        }
      }
      return true;
    }
    close(fd);
  }
  error = Said(out.path, EEXIST);
  return false;
}

bool PendingOutputs::Prepare(std::string& error, int& code) {
  for (Output& out : outputs_) {  // as they are now, when made ready again after a commit
    out.inPlace.clear();
    out.writePath.clear();
  }
  code = kExitUsage;
  if (!CheckShared(error)) return false;
  for (Output& out : outputs_)
    if (!CheckKind(out, error, code) || (out.stream == -1 && !Stage(out, error))) {
      code = kExitCantCreate;
      Abandon();
      return false;
    }
  // Last, since a pipe waits for its reader.
  for (Output& out : outputs_) {
    if (out.stream != -2) continue;
    // O_NONBLOCK tells whether a pipe has a reader yet; then it is written as usual.
    int fd = open(out.path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0 && errno == ENXIO) {
      std::fprintf(stderr, "drift: waiting for a reader of %s\n", Shown(out.path, kPathMost).c_str());
      fd = open(out.path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    }
    if (fd < 0) {
      const int e = errno;
      code = e == EINTR && Interrupted() ? InterruptedExit() : kExitCantCreate;
      error = e == EINTR && Interrupted() ? "" : Said(out.path, e);
      Abandon();
      return false;
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    out.stream = fd;
  }
  return true;
}

void PendingOutputs::Release(Output& out) {
  if (!out.staging.empty()) {
    for (const std::string& file : FilesIn(out.staging)) unlink(Join(out.staging, file).c_str());
    rmdir(out.staging.c_str());
    out.staging.clear();
  }
  if (out.lock >= 0) close(out.lock);
  if (out.stream >= 0) close(out.stream);
  out.lock = out.stream = -1;
}

void PendingOutputs::RemoveMadeFolders(Output& out) {
  for (auto it = out.madeFolders.rbegin(); it != out.madeFolders.rend(); ++it) rmdir(it->c_str());
  out.madeFolders.clear();
}

bool PendingOutputs::Commit(std::string& error) {
  bool ok = true;
  for (Output& out : outputs_) {
    bool made = false;
    if (!out.staging.empty()) {
      for (const std::string& file : FilesIn(out.staging)) {
        if (std::find(out.inPlace.begin(), out.inPlace.end(), file) != out.inPlace.end()) continue;
        const std::string to = out.folder ? Join(out.path, file) : out.path;
        if (ok && std::rename(Join(out.staging, file).c_str(), to.c_str()) != 0) {
          error = Said(to, errno);
          ok = false;
        }
        made = true;
      }
    }
    Release(out);
    if (made) out.madeFolders.clear();  // else the folders made for it go too
    RemoveMadeFolders(out);
  }
  return ok;
}

void PendingOutputs::Abandon() {
  for (Output& out : outputs_) {
    Release(out);
    RemoveMadeFolders(out);
  }
}

}  // namespace host
