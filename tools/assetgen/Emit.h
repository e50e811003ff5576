// SPDX-License-Identifier: MIT
// Writes generated data as C++ source: byte arrays in the data namespace.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace assetgen {

class SourceFile {
 public:
  // Opens path for writing and puts the header; what names the readable source it came from.
  SourceFile(const std::string& path, const std::string& what);
  ~SourceFile();
  SourceFile(const SourceFile&) = delete;
  SourceFile& operator=(const SourceFile&) = delete;

  // const uint8_t name[size] = {...}; with an optional comment line above it.
  void ByteArray(const std::string& name, const std::vector<uint8_t>& bytes, const std::string& comment = "");
  bool Close();  // false when anything could not be written

 private:
  std::FILE* file_ = nullptr;
  bool ok_ = true;
};

}  // namespace assetgen
