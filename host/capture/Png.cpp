// SPDX-License-Identifier: MIT
#include "host/capture/Png.h"

#ifdef DRIFT_HAVE_ISAL
#include <isa-l/crc.h>
#endif
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cstdio>
#include <vector>

namespace host {
namespace {

// Shifts from the top byte down, so a width of 320 (0x140) goes out as 00 00 01 40.
void Put32(std::vector<uint8_t>& out, uint32_t v) {  // big-endian, as PNG wants
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(uint8_t(v >> shift));
}

// The length counts the data alone, while the CRC covers the four type letters and the data but
// not the length. With size 0, as for IEND, data may be null.
void Chunk(std::vector<uint8_t>& out, const char* type, const uint8_t* data, size_t size) {
  Put32(out, uint32_t(size));
  const size_t start = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data, data + size);
  Put32(out, Crc32(out.data() + start, out.size() - start));
}

}  // namespace

// ISA-L's reflected IEEE CRC-32 is zlib's, computed with the processor's carry-less
// multiply on 64 bytes at a time; without ISA-L, zlib's own (in pieces its uInt can count).
#ifdef DRIFT_HAVE_ISAL
uint32_t Crc32(const uint8_t* data, size_t size) { return crc32_gzip_refl(0, data, size); }
#else
uint32_t Crc32(const uint8_t* data, size_t size) {
  constexpr size_t kPiece = 1 << 30;
  uLong crc = crc32(0, Z_NULL, 0);
  // Each call continues from the CRC so far, so the pieces give the same value as one pass. The
  // last piece, of at most kPiece bytes, is left to the return.
  for (; size > kPiece; size -= kPiece, data += kPiece) crc = crc32(crc, data, uInt(kPiece));
  return uint32_t(crc32(crc, data, uInt(size)));
}
#endif

std::vector<uint8_t> PngFile(const uint8_t* rgb, int width, int height) {
  std::vector<uint8_t> raw;
  // One filter byte goes before each row: 320x200 takes 200 * 961 = 192200 bytes.
  raw.reserve(size_t(height) * (width * 3 + 1));
  for (int y = 0; y < height; ++y) {
    raw.push_back(0);  // filter: none
    raw.insert(raw.end(), rgb + size_t(y) * width * 3, rgb + size_t(y + 1) * width * 3);
  }
  uLongf packedSize = compressBound(uLong(raw.size()));
  std::vector<uint8_t> packed(packedSize);
  // packedSize goes in as the room available and comes back as the length used, so IDAT below
  // takes it and not packed.size().
  if (compress2(packed.data(), &packedSize, raw.data(), uLong(raw.size()), 6) != Z_OK) return {};

  std::vector<uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<uint8_t> header;
  Put32(header, uint32_t(width));
  Put32(header, uint32_t(height));
  header.insert(header.end(), {8, 2, 0, 0, 0});  // 8-bit RGB, deflate, no interlace
  Chunk(out, "IHDR", header.data(), header.size());
  Chunk(out, "IDAT", packed.data(), packedSize);
  Chunk(out, "IEND", nullptr, 0);
  return out;
}

bool WritePng(int fd, const uint8_t* rgb, int width, int height) {
  const std::vector<uint8_t> out = PngFile(rgb, width, height);
  bool ok = !out.empty();
  if (!ok) errno = ENOMEM;  // zlib had not the memory to compress it
  // A write may take only part of the bytes, so the rest is offered again from at.
  for (size_t at = 0; ok && at < out.size();) {
    const ssize_t n = write(fd, out.data() + at, out.size() - at);
    if (n < 0 && errno == EINTR) continue;
    if (n == 0) errno = EIO;
    ok = n > 0;
    if (ok) at += size_t(n);
  }
  // Kept because close may overwrite the errno of the failed write.
  const int e = errno;
  const bool closed = close(fd) == 0;
  if (ok) return closed;
  errno = e;
  return false;
}

bool WritePng(const std::string& path, const uint8_t* rgb, int width, int height) {
  const std::vector<uint8_t> out = PngFile(rgb, width, height);
  // Checked before fopen, whose "wb" would empty a file already there.
  if (out.empty()) return false;
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool ok = std::fwrite(out.data(), 1, out.size(), f) == out.size();
  // fclose comes first so that it runs even after a short write; it also flushes, so its failure
  // counts.
  return std::fclose(f) == 0 && ok;
}

}  // namespace host
