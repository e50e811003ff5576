// SPDX-License-Identifier: MIT
// The song's places in plain POSIX calls: the names are joined, tidied and resolved as
// std::filesystem does (operator/, lexically_normal, weakly_canonical), which the page's
// build would otherwise carry in whole for these few lines.
#include "host/SongPlaces.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string>
#include <vector>

#include "host/kit/ProgramFolder.h"

namespace host {
namespace {

// a / b: b itself when it is absolute, else b after a and one slash.
std::string Joined(const std::string& a, const std::string& b) {
  if (a.empty() || (!b.empty() && b[0] == '/')) return b;
  return a.back() == '/' ? a + b : a + "/" + b;
}

// The name with "." and "name/.." taken out and runs of slashes made one; a name that ended
// in a folder ("a/", "a/.", "a/b/..") keeps its last slash.
std::string Tidied(const std::string& path) {
  if (path.empty()) return path;
  const bool rooted = path[0] == '/';
  std::vector<std::string> parts;
  bool slashed = false;  // the name ends as a folder: a trailing slash, "." or a removed ".."
  for (size_t at = 0; at <= path.size();) {
    size_t next = path.find('/', at);
    if (next == std::string::npos) next = path.size();
    const std::string part = path.substr(at, next - at);
    at = next + 1;
    if (part.empty()) {
      if (!parts.empty()) slashed = true;  // "a/" (a run of slashes inside is undone by the next name)
      continue;
    }
    if (part == ".") {
      slashed = true;
    } else if (part == "..") {
      if (!parts.empty() && parts.back() != "..") {
        parts.pop_back();
        slashed = true;
      } else if (rooted) {
        slashed = true;  // nothing is above the root
      } else {
        parts.push_back(part);
        slashed = false;
      }
    } else {
      parts.push_back(part);
      slashed = false;
    }
  }
  std::string out = rooted ? "/" : "";
  for (size_t i = 0; i < parts.size(); ++i) out += (i ? "/" : "") + parts[i];
  if (!parts.empty() && slashed && parts.back() != "..") out += "/";
  return out.empty() ? "." : out;
}

bool Missing(int error) { return error == ENOENT || error == ENOTDIR; }

// The real name of what exists, or false with errno.
bool RealName(const std::string& path, std::string& out) {
  char real[PATH_MAX];
  if (!realpath(path.c_str(), real)) return false;
  out = real;
  return true;
}

// The real name of the longest part of the path that exists, the rest after it, tidied;
// false when the system would not say (not merely that it is missing).
bool WeaklyCanonical(const std::string& path, std::string& out) {
  struct stat st;
  if (stat(path.c_str(), &st) == 0) return RealName(path, out);
  if (!Missing(errno)) return false;
  // The path's parts as std::filesystem walks them: the root, then each name, then an
  // empty one for a trailing slash.
  std::vector<std::string> parts;
  size_t at = 0;
  if (!path.empty() && path[0] == '/') {
    parts.push_back("/");
    at = path.find_first_not_of('/');
    if (at == std::string::npos) at = path.size();
  }
  while (at < path.size()) {
    size_t next = path.find('/', at);
    if (next == std::string::npos) next = path.size();
    parts.push_back(path.substr(at, next - at));
    at = path.find_first_not_of('/', next);
    if (at == std::string::npos) {
      if (next < path.size()) parts.push_back("");
      break;
    }
  }
  std::string found;
  size_t i = 0;
  for (; i < parts.size(); ++i) {
    const std::string longer = Joined(found, parts[i]);
    if (stat(longer.c_str(), &st) != 0) {
      if (!Missing(errno)) return false;
      break;
    }
    found = longer;
  }
  if (!found.empty() && !RealName(found, found)) return false;
  for (; i < parts.size(); ++i) found = Joined(found, parts[i]);
  out = Tidied(found);
  return true;
}

}  // namespace

std::vector<std::string> SongPlaces(const std::string& working, const std::string& program) {
  std::vector<std::string> places = {working};
  if (!program.empty()) {
    places.push_back(program);
    places.push_back(Tidied(Joined(program, DRIFT_DATA_FROM_BIN)));
  }
  places.push_back(DRIFT_DATA_DIR);
  return places;
}

std::vector<std::string> HostSongPlaces() {
  char working[PATH_MAX];
  return SongPlaces(getcwd(working, sizeof working) ? working : ".", ProgramFolder());
}

SongSearch FindSong(const std::vector<std::string>& places, const std::string& file) {
  SongSearch search;
  std::vector<std::string> looked;
  for (const std::string& place : places) {
    std::string name;
    if (!WeaklyCanonical(place, name)) name = place;
    if (std::find(looked.begin(), looked.end(), name) != looked.end()) continue;
    looked.push_back(name);
    struct stat st;
    if (stat(Joined(place, file).c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
      search.directory = place;
      return search;
    }
  }
  search.missing = file + " is not in any of the places looked at:";
  for (size_t i = 0; i < looked.size(); ++i) search.missing += (i ? ", " : " ") + looked[i];
  return search;
}

}  // namespace host
