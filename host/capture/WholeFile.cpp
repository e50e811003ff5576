// SPDX-License-Identifier: MIT
#include "host/capture/WholeFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "host/Quote.h"

namespace host {

int WholeFile::Create(const std::string& path, std::string& error) {
  Discard();
  path_ = path;
  auto fail = [&](const std::string& name) {
    error = "cannot write " + Shown(name, kPathMost) + ": " + std::strerror(errno);
    return -1;
  };
  struct stat st {};
  if (stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    return fd < 0 ? fail(path) : fd;
  }
  // A link to a plain file: the file it names is replaced, the link stays.
  struct stat link {};
  if (lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
    if (char* real = realpath(path.c_str(), nullptr)) {
      path_ = real;
      std::free(real);
    }
  }
  const size_t slash = path_.rfind('/');
  const std::string folder = slash == std::string::npos ? "" : path_.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? path_ : path_.substr(slash + 1);
  std::string pattern = folder + "." + name + ".XXXXXX";
  std::vector<char> text(pattern.begin(), pattern.end());
  text.push_back('\0');
  const int fd = mkostemp(text.data(), O_CLOEXEC);
  if (fd < 0) {
    // Said of the name asked for: the folder is missing or not writable.
    return fail(path);
  }
  temporary_ = text.data();
  // mkstemp makes it private; a file made by the program has the usual permissions.
  const mode_t mask = umask(0);
  umask(mask);
  fchmod(fd, 0666 & ~mask);
  return fd;
}

bool WholeFile::Commit(std::string& error) {
  if (temporary_.empty()) return true;
  if (std::rename(temporary_.c_str(), path_.c_str()) != 0) {
    error = "cannot write " + Shown(path_, kPathMost) + ": " + std::strerror(errno);
    Discard();
    return false;
  }
  temporary_.clear();
  return true;
}

void WholeFile::Discard() {
  if (temporary_.empty()) return;
  unlink(temporary_.c_str());
  temporary_.clear();
}

}  // namespace host
