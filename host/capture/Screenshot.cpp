// SPDX-License-Identifier: MIT
// F12's picture file: written whole under a temporary name of its own, made with O_EXCL
// and O_NOFOLLOW in the folder held open, then given the first free number by a rename
// that refuses to replace (or, where the file system has no such rename, a hard link,
// which never replaces either). A name that is taken in any way, a planted link among
// them, is passed over and left as it is.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include "host/Quote.h"
#include "host/capture/Png.h"

namespace host {
namespace {

constexpr int kMostPictures = 9999;  // drift-0001.png to drift-9999.png

class Descriptor {
 public:
  explicit Descriptor(int fd = -1) : fd_(fd) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() { Close(); }
  int Get() const { return fd_; }
  void Reset(int fd) {
    Close();
    fd_ = fd;
  }
  int Close() {
    const int closed = fd_ < 0 ? 0 : close(fd_);
    fd_ = -1;
    return closed;
  }

 private:
  int fd_;
};

bool WriteAll(int fd, const std::vector<uint8_t>& bytes) {
  for (size_t at = 0; at < bytes.size();) {
    const ssize_t n = write(fd, bytes.data() + at, bytes.size() - at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    at += size_t(n);
  }
  return true;
}

// Gives the file at temp the name, unless something has that name already (EEXIST).
bool TakeName(int dir, const char* temp, const char* name) {
  if (renameat2(dir, temp, dir, name, RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
  if (linkat(dir, temp, dir, name, 0) != 0) return false;
  unlinkat(dir, temp, 0);
  return true;
}

}  // namespace

std::string SaveScreenshot(const std::string& folder, const uint8_t* rgb, int width, int height,
                           std::string& error) {
  auto failed = [&](const std::string& what) {
    error = what + ": " + std::strerror(errno ? errno : EIO);
    return std::string();
  };
  const std::vector<uint8_t> png = PngFile(rgb, width, height);
  if (png.empty()) {
    error = "cannot compress the picture";
    return "";
  }
  const std::string shownFolder = Shown(folder, kPathMost);
  const Descriptor dir(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.Get() < 0) return failed("cannot open the folder " + shownFolder);

  std::random_device seed;
  std::mt19937 random(seed());
  char temp[32] = "";
  Descriptor file;
  for (int tries = 0; file.Get() < 0; ++tries) {
    std::snprintf(temp, sizeof temp, ".drift-picture.%08x", unsigned(random()));
    file.Reset(openat(dir.Get(), temp, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (file.Get() < 0 && (errno != EEXIST || tries == 100))
      return failed("cannot make a picture file in " + shownFolder);
  }
  if (!WriteAll(file.Get(), png) || file.Close() != 0) {
    const int e = errno;
    unlinkat(dir.Get(), temp, 0);
    errno = e;
    return failed("cannot write a picture file in " + shownFolder);
  }
  for (int n = 1; n <= kMostPictures; ++n) {
    char name[32];
    std::snprintf(name, sizeof name, "drift-%04d.png", n);
    if (TakeName(dir.Get(), temp, name)) return name;
    if (errno == EEXIST) continue;
    const int e = errno;
    unlinkat(dir.Get(), temp, 0);
    errno = e;
    return failed("cannot name the picture " + Shown(name) + " in " + shownFolder);
  }
  unlinkat(dir.Get(), temp, 0);
  error = "no picture saved: drift-0001.png to drift-9999.png are all taken in " + shownFolder;
  return "";
}

}  // namespace host
