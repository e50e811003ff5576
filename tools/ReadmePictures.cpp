// SPDX-License-Identifier: MIT
// drift_readme_pictures: the README's strip of small pictures, from a headless recording of
// a run that showed the sound menu (frame 0) and then the whole demo; ours, under the MIT
// licence, as the demo they show.
//
//   drift_readme_pictures frames DIR       prints the frames to record as PNG: 0 (the sound
//                                          menu) and the middle frame of every scene, from
//                                          DIR/events.tsv, as a --png list
//   drift_readme_pictures strip DIR OUT    reads those DIR/frame-NNNNNN.png and writes each
//                                          as a 160 x 120 picture (the 4:3 screen) to
//                                          OUT/sound-menu.png and OUT/SCENE.png
//   drift_readme_pictures looks DIR OUT    the same frames of one mode each (the sound menu
//                                          in text mode, the landscape in 13h, the spotlight
//                                          in 256 x 256) drawn in each look on a 4K screen's
//                                          2880 x 2160 and a 1080p screen's 1440 x 1080, and
//                                          a part of each as large as it is there, about the
//                                          same place: OUT/look-MODE-LOOK.png (4K) and
//                                          OUT/look-MODE-LOOK-1080.png
//
// tools/readme-pictures.sh runs both around two recordings.
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "host/capture/Png.h"
#include "host/kit/CrtLook.h"
#include "host/kit/EvenScale.h"

namespace {

constexpr int kWidth = 160, kHeight = 120;  // one picture: the 4:3 screen, small

struct Picture {
  std::string name;
  uint32_t frame;
};

// The sound menu's frame and each scene's middle one, in the order of the run.
std::vector<Picture> Pictures(const std::string& dir) {
  std::vector<Picture> pictures = {{"sound-menu", 0}};
  std::ifstream in(dir + "/events.tsv");
  std::string line;
  std::getline(in, line);  // header
  uint32_t begin = 0;
  while (std::getline(in, line)) {
    std::stringstream row(line);
    std::string time, frame, event, name;
    std::getline(row, time, '\t');
    std::getline(row, frame, '\t');
    std::getline(row, event, '\t');
    std::getline(row, name, ' ');
    if (event == "scene-begin") begin = uint32_t(std::stoul(frame));
    if (event == "scene-end") pictures.push_back({name, (begin + uint32_t(std::stoul(frame))) / 2});
  }
  return pictures;
}

uint32_t Be32(const std::string& s, size_t at) {
  return uint32_t(uint8_t(s[at])) << 24 | uint32_t(uint8_t(s[at + 1])) << 16 |
         uint32_t(uint8_t(s[at + 2])) << 8 | uint8_t(s[at + 3]);
}

int Paeth(int a, int b, int c) {
  const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
}

// An 8-bit RGB, non-interlaced PNG as the recorder writes it; false for anything else.
bool ReadPng(const std::string& path, std::vector<uint8_t>& rgb, int& width, int& height) {
  std::ifstream in(path, std::ios::binary);
  const std::string s((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (s.size() < 33 || s.compare(1, 3, "PNG") != 0) return false;
  width = int(Be32(s, 16));
  height = int(Be32(s, 20));
  if (width <= 0 || height <= 0 || width > 4096 || height > 4096 || s[24] != 8 || s[25] != 2 || s[28] != 0)
    return false;
  std::string packed;
  for (size_t at = 8; at + 8 <= s.size();) {
    const uint32_t length = Be32(s, at);
    if (at + 12 + length > s.size()) return false;
    if (s.compare(at + 4, 4, "IDAT") == 0) packed.append(s, at + 8, length);
    at += 12 + length;
  }
  const size_t stride = size_t(width) * 3;
  std::vector<uint8_t> raw(size_t(height) * (stride + 1));
  uLongf rawSize = uLongf(raw.size());
  if (uncompress(raw.data(), &rawSize, reinterpret_cast<const Bytef*>(packed.data()), uLong(packed.size())) !=
          Z_OK ||
      rawSize != raw.size())
    return false;
  rgb.assign(size_t(height) * stride, 0);
  for (int y = 0; y < height; ++y) {
    const uint8_t filter = raw[y * (stride + 1)];
    const uint8_t* line = &raw[y * (stride + 1) + 1];
    uint8_t* out = &rgb[y * stride];
    const uint8_t* up = y ? out - stride : nullptr;
    for (size_t i = 0; i < stride; ++i) {
      const int a = i >= 3 ? out[i - 3] : 0, b = up ? up[i] : 0, c = up && i >= 3 ? up[i - 3] : 0;
      const int predict = filter == 1   ? a
                          : filter == 2 ? b
                          : filter == 3 ? (a + b) / 2
                          : filter == 4 ? Paeth(a, b, c)
                                        : 0;
      out[i] = uint8_t(line[i] + predict);
    }
  }
  return true;
}

// Each small pixel is the average of the screen area it covers (fractional at the edges).
std::vector<uint8_t> Shrink(const std::vector<uint8_t>& rgb, int width, int height) {
  std::vector<uint8_t> out(size_t(kWidth) * kHeight * 3);
  const double fx = double(width) / kWidth, fy = double(height) / kHeight;
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      double sum[3] = {0, 0, 0}, total = 0;
      for (int sy = int(y * fy); sy < height && sy < (y + 1) * fy; ++sy) {
        const double wy = std::min(sy + 1.0, (y + 1) * fy) - std::max(double(sy), y * fy);
        for (int sx = int(x * fx); sx < width && sx < (x + 1) * fx; ++sx) {
          const double w = wy * (std::min(sx + 1.0, (x + 1) * fx) - std::max(double(sx), x * fx));
          const uint8_t* p = &rgb[(size_t(sy) * width + sx) * 3];
          for (int k = 0; k < 3; ++k) sum[k] += w * p[k];
          total += w;
        }
      }
      for (int k = 0; k < 3; ++k) out[(size_t(y) * kWidth + x) * 3 + k] = uint8_t(sum[k] / total + 0.5);
    }
  return out;
}

// A part of the picture in each look, as it shows on a 4K and on a 1080p screen's 4:3 place.
bool Looks(const std::string& dir, const std::vector<Picture>& pictures, const std::string& outDir) {
  constexpr int kPartW = 400, kPartH = 300;  // the part shown, one pixel a pixel
  struct Mode {
    const char* name;
    const char* scene;
    int partX, partY;  // of the part, in the 2880 x 2160 picture
  };
  const Mode modes[] = {{"text", "sound-menu", 860, 900},
                        {"13h", "landscape", 1240, 1260},
                        {"256x256", "spotlight", 1100, 600}};
  struct Screen {
    int w, h;
    const char* suffix;
    bool grille;  // the aperture grille's too
  };
  const Screen screens[] = {{2880, 2160, "", true}, {1440, 1080, "-1080", false}};
  for (const Mode& mode : modes) {
    uint32_t frame = 0;
    for (const Picture& p : pictures)
      if (p.name == mode.scene) frame = p.frame;
    char name[32];
    std::snprintf(name, sizeof name, "/frame-%06u.png", frame);
    std::vector<uint8_t> rgb;
    int width = 0, height = 0;
    if (!ReadPng(dir + name, rgb, width, height)) {
      std::fprintf(stderr, "drift_readme_pictures: cannot read %s%s\n", dir.c_str(), name);
      return false;
    }
    // The beam lines of the three modes: text mode's 400 rows once each, the graphics modes'
    // rows twice (as the scan-out says of them in a run).
    const int beamLines = std::string(mode.name) == "text" ? height : 2 * height;
    for (const Screen& screen : screens) {
      const int kW = screen.w, kH = screen.h;
      // The part about the same middle as on the 4K screen.
      const int partX = (mode.partX + kPartW / 2) * kW / 2880 - kPartW / 2;
      const int partY = (mode.partY + kPartH / 2) * kH / 2160 - kPartH / 2;
      std::vector<uint8_t> sharp(size_t(kW) * kH * 4), crt(size_t(kW) * kH * 4), grille;
      host::EvenScale().Scale(rgb.data(), width, height, sharp.data(), kW, kH);
      host::CrtLook().Draw(rgb.data(), width, height, beamLines, crt.data(), kW, kH, ptrdiff_t(kW) * 4, 4);
      std::vector<std::pair<const char*, const std::vector<uint8_t>*>> looks = {{"sharp", &sharp},
                                                                                {"crt", &crt}};
      if (screen.grille) {
        grille.resize(crt.size());
        host::CrtLook(host::CrtMask::Grille)
            .Draw(rgb.data(), width, height, beamLines, grille.data(), kW, kH, ptrdiff_t(kW) * 4, 4);
        looks.push_back({"crt-grille", &grille});
      }
      for (const auto& [look, picture] : looks) {
        std::vector<uint8_t> part(size_t(kPartW) * kPartH * 3);
        for (int y = 0; y < kPartH; ++y)
          for (int x = 0; x < kPartW; ++x)
            for (int c = 0; c < 3; ++c)
              part[(size_t(y) * kPartW + x) * 3 + c] =
                  (*picture)[(size_t(partY + y) * kW + partX + x) * 4 + c];
        const std::string out = outDir + "/look-" + mode.name + "-" + look + screen.suffix + ".png";
        if (!host::WritePng(out, part.data(), kPartW, kPartH)) {
          std::fprintf(stderr, "drift_readme_pictures: cannot write %s\n", out.c_str());
          return false;
        }
      }
    }
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (!((mode == "frames" && argc == 3) || ((mode == "strip" || mode == "looks") && argc == 4))) {
    std::fprintf(stderr, "usage: drift_readme_pictures frames DIR | strip DIR OUT | looks DIR OUT\n");
    return 64;
  }
  const std::vector<Picture> pictures = Pictures(argv[2]);
  if (pictures.size() < 2) {
    std::fprintf(stderr, "drift_readme_pictures: no scene in %s/events.tsv\n", argv[2]);
    return 1;
  }
  if (mode == "frames") {
    for (size_t i = 0; i < pictures.size(); ++i) std::printf("%s%u", i ? "," : "", pictures[i].frame);
    std::printf("\n");
    return 0;
  }
  if (mode == "looks") return Looks(argv[2], pictures, argv[3]) ? 0 : 1;
  for (const Picture& p : pictures) {
    char name[32];
    std::snprintf(name, sizeof name, "/frame-%06u.png", p.frame);
    std::vector<uint8_t> rgb;
    int width = 0, height = 0;
    if (!ReadPng(argv[2] + std::string(name), rgb, width, height)) {
      std::fprintf(stderr, "drift_readme_pictures: cannot read %s%s\n", argv[2], name);
      return 1;
    }
    const std::string out = std::string(argv[3]) + "/" + p.name + ".png";
    if (!host::WritePng(out, Shrink(rgb, width, height).data(), kWidth, kHeight)) {
      std::fprintf(stderr, "drift_readme_pictures: cannot write %s\n", out.c_str());
      return 1;
    }
  }
  return 0;
}
