// SPDX-License-Identifier: MIT
#include "tools/assetgen/Emit.h"

namespace assetgen {

SourceFile::SourceFile(const std::string& path, const std::string& what) {
  file_ = std::fopen(path.c_str(), "w");
  if (!file_) {
    ok_ = false;
    return;
  }
  // REUSE-IgnoreStart (the header written is the generated file's)
  std::fprintf(
      file_,
      "// SPDX-License-Identifier: MIT\n"
      "// Generated at build time by drift_assetgen from %s, the Drift authors' own work. Do not edit.\n"
      "#include \"data/Assets.h\"\n\nnamespace data {\n",
      what.c_str());
  // REUSE-IgnoreEnd
}

SourceFile::~SourceFile() {
  if (file_) std::fclose(file_);
}

void SourceFile::ByteArray(const std::string& name, const std::vector<uint8_t>& bytes,
                           const std::string& comment) {
  if (!file_) return;
  std::fprintf(file_, "\n");
  if (!comment.empty()) std::fprintf(file_, "// %s\n", comment.c_str());
  std::fprintf(file_, "const uint8_t %s[%zu] = {", name.c_str(), bytes.size());
  for (size_t i = 0; i < bytes.size(); ++i) {
    std::fprintf(file_, "%s0x%02X,", i % 16 == 0 ? "\n    " : " ", bytes[i]);
  }
  std::fprintf(file_, "\n};\n");
}

bool SourceFile::Close() {
  if (!file_) return false;
  std::fprintf(file_, "\n}  // namespace data\n");
  ok_ = ok_ && std::ferror(file_) == 0;
  ok_ = std::fclose(file_) == 0 && ok_;
  file_ = nullptr;
  return ok_;
}

}  // namespace assetgen
