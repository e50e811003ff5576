// SPDX-License-Identifier: MIT
// drift_assetgen: writes the demo's built-in assets as C++ source, each file saying that it
// is the Drift authors' own work under the MIT licence (Emit.cpp).
//   drift_assetgen palette OUT.cpp
//   drift_assetgen bitmaps ARTDIR OUT.cpp
//   drift_assetgen picture OUT.cpp
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>

#include "tools/assetgen/Assets.h"
#include "tools/assetgen/Emit.h"

namespace {

// Returns 64, so a wrong command line can be told apart from the 1 given for a failed generation
// or write.
int Usage() {
  std::fprintf(stderr, "usage: drift_assetgen palette OUT.cpp | bitmaps ARTDIR OUT.cpp | picture OUT.cpp\n");
  return 64;
}

// Closes explicitly because the destructor ignores the result of fclose. Close also returns false
// if the file never opened, so this one check covers opening, writing and closing.
int Finish(assetgen::SourceFile& out, const std::string& path) {
  if (out.Close()) return 0;
  std::fprintf(stderr, "drift_assetgen: cannot write %s\n", path.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return Usage();
  const std::string what = argv[1];
  // The output path comes last in each mode, and the check above ensures that it is not the mode
  // word itself.
  const std::string path = argv[argc - 1];
  if (what == "palette" && argc == 3) {
    assetgen::SourceFile out(path, "tools/assetgen/TexturePalette.cpp");
    out.ByteArray("TexturePalette", assetgen::MakeTexturePalette(),
                  "The tumbling letter's palette, 6-bit components.");
    return Finish(out, path);
  }
  if (what == "bitmaps" && argc == 4) {
    std::vector<assetgen::NamedBytes> bitmaps;
    bool fitted = false;
    // The bitmaps are made before the output is opened, so an exception leaves an existing file at
    // that path untouched.
    try {
      fitted = assetgen::MakeBitmaps(argv[2], bitmaps);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "drift_assetgen: %s\n", e.what());
      return 1;
    }
    assetgen::SourceFile out(path,
                             "tools/assetgen/Bitmaps.cpp and data/art/ (its lettering set in the VGA "
                             "character sets of pc/VgaFonts.cpp)");
    for (const assetgen::NamedBytes& b : bitmaps) out.ByteArray(b.name, b.bytes);
    const int written = Finish(out, path);
    // A bitmap that misses its extent is still written out, but the exit status is 1 even when the
    // write succeeded.
    return fitted ? written : 1;
  }
  if (what == "picture" && argc == 3) {
    std::vector<uint8_t> file;
    const bool fitted = assetgen::MakePicture(file);
    assetgen::SourceFile out(path, "tools/assetgen/Picture.cpp");
    out.ByteArray("PictureData", file, "The full-screen picture, a complete PCX file.");
    const int written = Finish(out, path);
    return fitted ? written : 1;
  }
  // Reached for an unknown mode and also for a known one with the wrong argument count, such as
  // bitmaps without ARTDIR.
  return Usage();
}
