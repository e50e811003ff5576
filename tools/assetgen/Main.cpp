// drift_assetgen: writes the demo's built-in assets as C++ source.
//   drift_assetgen palette OUT.cpp
#include <cstdio>
#include <cstring>
#include <string>

#include "tools/assetgen/Assets.h"
#include "tools/assetgen/Emit.h"

namespace {

int Usage() {
  std::fprintf(stderr, "usage: drift_assetgen palette OUT.cpp\n");
  return 64;
}

int Finish(assetgen::SourceFile& out, const std::string& path) {
  if (out.Close()) return 0;
  std::fprintf(stderr, "drift_assetgen: cannot write %s\n", path.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return Usage();
  const std::string what = argv[1];
  const std::string path = argv[argc - 1];
  if (what == "palette" && argc == 3) {
    assetgen::SourceFile out(path, "tools/assetgen/TexturePalette.cpp");
    out.ByteArray("TexturePalette", assetgen::MakeTexturePalette(),
                  "The tumbling letter's palette, 6-bit components.");
    return Finish(out, path);
  }
  return Usage();
}
