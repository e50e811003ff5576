// SPDX-License-Identifier: MIT
// drift_inside_pictures: pictures of the inside view for docs/how-it-works.md, each a 16:9
// frame as the video with --video-inside makes it (the 4:3 picture and the view beside it),
// from a headless run of the demo at 12:00:00.00, without sound or, with --card, with the
// sound menu answered by a card of that name (its output goes nowhere).
//
//   drift_inside_pictures [--card NAME] SONG_DIR OUT_DIR NAME=SCENE+N ...
//
// writes OUT_DIR/NAME.png of the scan-out N frames after SCENE's scene-begin (or frame N of
// the run with no SCENE), 1280 x 720; tools/inside-pictures.sh runs it for the pictures there.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "control/MainSequence.h"
#include "host/capture/Png.h"
#include "host/kit/EvenScale.h"
#include "host/kit/InsideReader.h"
#include "host/kit/InsideView.h"
#include "pc/Host.h"
#include "pc/Machine.h"
#include "state/Demo.h"

namespace {

constexpr int kWidth = 1280, kHeight = 720;

struct Wanted {
  std::string name, scene;
  uint32_t after = 0;
  bool done = false;
};

class Camera : public pc::Host {
 public:
  Camera(std::string out, std::vector<Wanted> wanted) : out_(std::move(out)), wanted_(std::move(wanted)) {}
  void See(const pc::Machine* m, const demo::Demo* d) { machine_ = m, demo_ = d; }
  bool Done() const {
    for (const Wanted& w : wanted_)
      if (!w.done) return false;
    return true;
  }
  bool failed = false;

  void Frame(const pc::ScanOut& scan) override {
    const host::InsideFrame f = reader_.Read(*machine_, demo_, scan);
    for (Wanted& w : wanted_) {
      if (w.done || w.scene != scene_ || scan.frame != begin_ + w.after) continue;
      w.done = true;
      Write(w, scan, f);
    }
  }
  void Audio(const int16_t*, size_t) override {}
  void Event(pc::Time, uint32_t frame, std::string_view event, std::string_view detail) override {
    if (event == "scene-begin") scene_ = std::string(detail), begin_ = frame;
  }
  void Sync(pc::Machine&) override {
    if (Done()) throw pc::Exit{0};
  }
  bool Interactive() const override { return false; }

 private:
  // The frame as the video makes it: the picture evenly scaled into the 4:3 area on the
  // left, the view beside it.
  void Write(const Wanted& w, const pc::ScanOut& scan, const host::InsideFrame& f) {
    const int pictureWidth = kHeight * 4 / 3, viewWidth = host::InsideWidthBeside(kWidth, kHeight);
    std::vector<uint8_t> rgba(size_t(pictureWidth) * kHeight * 4), view(size_t(viewWidth) * kHeight * 3);
    host::EvenScale scale;
    scale.Scale(scan.rgb.data(), scan.width, scan.height, rgba.data(), pictureWidth, kHeight);
    host::DrawInside(f, view.data(), viewWidth, kHeight);
    std::vector<uint8_t> frame(size_t(kWidth) * kHeight * 3);
    for (int y = 0; y < kHeight; ++y) {
      uint8_t* row = frame.data() + size_t(y) * kWidth * 3;
      for (int x = 0; x < pictureWidth; ++x)
        for (int c = 0; c < 3; ++c) row[3 * x + c] = rgba[(size_t(y) * pictureWidth + x) * 4 + c];
      std::copy_n(view.data() + size_t(y) * viewWidth * 3, viewWidth * 3, row + pictureWidth * 3);
    }
    const std::string path = out_ + "/" + w.name + ".png";
    if (!host::WritePng(path, frame.data(), kWidth, kHeight)) {
      std::fprintf(stderr, "drift_inside_pictures: cannot write %s\n", path.c_str());
      failed = true;
    }
  }

  std::string out_;
  std::vector<Wanted> wanted_;
  const pc::Machine* machine_ = nullptr;
  const demo::Demo* demo_ = nullptr;
  host::InsideReader reader_;
  std::string scene_;
  uint32_t begin_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  std::string card;
  if (argc > 2 && std::string(argv[1]) == "--card") {
    card = argv[2];
    argc -= 2, argv += 2;
  }
  if (argc < 4) {
    std::fprintf(stderr, "usage: drift_inside_pictures [--card NAME] SONG_DIR OUT_DIR NAME=SCENE+N ...\n");
    return 64;
  }
  std::vector<Wanted> wanted;
  for (int i = 3; i < argc; ++i) {
    const std::string a = argv[i];
    const size_t eq = a.find('='), plus = a.find('+');
    if (eq == std::string::npos || plus == std::string::npos || plus < eq) {
      std::fprintf(stderr, "drift_inside_pictures: %s is no NAME=SCENE+N\n", a.c_str());
      return 64;
    }
    wanted.push_back(
        {a.substr(0, eq), a.substr(eq + 1, plus - eq - 1), uint32_t(std::stoul(a.substr(plus + 1)))});
  }
  Camera camera(argv[2], wanted);
  pc::Config config;
  config.directory = argv[1];
  config.sound = card.empty() ? pc::SoundChoice::None : pc::SoundChoice::Default;
  if (!card.empty()) config.audioOutputs = {card};
  config.meterVoices = true;
  pc::Machine machine(config, camera);
  try {
    demo::Demo d(machine);
    camera.See(&machine, &d);
    demo::MainSequence(d);
  } catch (const pc::Exit&) {}
  if (!camera.Done()) {
    std::fprintf(stderr, "drift_inside_pictures: the run ended before every picture was taken\n");
    return 1;
  }
  return camera.failed ? 1 : 0;
}
