// SPDX-License-Identifier: MIT
// Plays a module through the sound kit on a virtual PC and the recorder, and reports on
// what came out: peak, loudness (ITU-R BS.1770, gated), clipped samples, the length of one
// round of the song, and a waveform and a spectrogram as PNG files.
//
// usage: drift_song_report MODULE DIR [SECONDS [FROM TO [TOP_HZ]]]
// (the pictures show FROM..TO seconds, the spectrogram up to TOP_HZ; the whole by default)
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "host/capture/Png.h"
#include "host/capture/Recorder.h"
#include "music/Module.h"
#include "pc/Machine.h"
#include "pc/sound/SoundCard.h"
#include "state/Demo.h"

namespace {

// Runs a module file on an emulated PC in steps of 10 ms, then measures the sound that came out.
// The machine delivers audio to ReportHost, which passes it to the recorder and keeps a copy in
// samples. Once the machine is destroyed and the recorder finished, main takes the peak, RMS and
// loudness from that copy and hands a slice of it to Pictures. Filters, time offsets and
// spectrogram rows all take the samples to be at kRate.
constexpr double kRate = 44100;

// Holds the recorder by reference, so the recorder has to outlive this host.
class ReportHost : public pc::Host {
 public:
  explicit ReportHost(host::Recorder& r) : recorder(r) {}
  void Frame(const pc::ScanOut&) override {}
  void Audio(const int16_t* stereo, size_t frames) override {
    recorder.Audio(stereo, frames);
    // A frame is a left and a right value, so 441 frames append 882 values, interleaved.
    samples.insert(samples.end(), stereo, stereo + 2 * frames);
  }
  void Event(pc::Time, uint32_t, std::string_view, std::string_view) override {}
  void Sync(pc::Machine&) override {}
  bool Interactive() const override { return false; }
  bool ShowsPictures() const override { return false; }
  host::Recorder& recorder;
  std::vector<int16_t> samples;
};

// A biquad from the cookbook formulas.
struct Biquad {
  // The two makers below fill b0 to a2 by position, already divided by a0; reordering these fields
  // would silently change the filters.
  double b0, b1, b2, a1, a2, x1 = 0, x2 = 0, y1 = 0, y2 = 0;
  double operator()(double x) {
    const double y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
    // The older value moves on first: x2 takes x1 before x1 is overwritten, and likewise for y.
    x2 = x1, x1 = x, y2 = y1, y1 = y;
    return y;
  }
};
Biquad HighShelf(double f0, double gainDb, double q) {
  // a is the square root of the linear gain, hence 40 and not 20: 4 dB gives 1.259, and the shelf
  // rises to a * a = 1.585.
  const double a = std::pow(10, gainDb / 40), w = 2 * M_PI * f0 / kRate, alpha = std::sin(w) / (2 * q);
  const double c = std::cos(w), s = 2 * std::sqrt(a) * alpha;
  const double a0 = (a + 1) - (a - 1) * c + s;
  return {a * ((a + 1) + (a - 1) * c + s) / a0, -2 * a * ((a - 1) + (a + 1) * c) / a0,
          a * ((a + 1) + (a - 1) * c - s) / a0, 2 * ((a - 1) - (a + 1) * c) / a0,
          ((a + 1) - (a - 1) * c - s) / a0};
}
Biquad HighPass(double f0, double q) {
  const double w = 2 * M_PI * f0 / kRate, alpha = std::sin(w) / (2 * q), c = std::cos(w);
  const double a0 = 1 + alpha;
  return {(1 + c) / 2 / a0, -(1 + c) / a0, (1 + c) / 2 / a0, -2 * c / a0, (1 - alpha) / a0};
}

// Integrated loudness of stereo samples in LUFS.
double Loudness(const std::vector<int16_t>& s, size_t from) {
  std::vector<double> power;  // K-weighted mean square per 100 ms
  // One filter per channel, since each carries the history of its own signal.
  Biquad shelf[2] = {HighShelf(1681.97, 4.0, 0.7072), HighShelf(1681.97, 4.0, 0.7072)};
  Biquad high[2] = {HighPass(38.14, 0.5003), HighPass(38.14, 0.5003)};
  const size_t step = size_t(kRate / 10);
  double sum = 0;
  size_t n = 0;
  for (size_t i = from; i + 1 < s.size(); i += 2) {
    for (int c = 0; c < 2; ++c) {
      const double y = high[c](shelf[c](s[i + size_t(c)] / 32768.0));
      sum += y * y;
    }
    if (++n == step) {
      // Divided by the 4410 frames, not by the 8820 values, so the powers of the two channels add
      // up. A last stretch shorter than 100 ms is dropped.
      power.push_back(sum / double(step));
      sum = 0;
      n = 0;
    }
  }
  std::vector<double> blocks;  // 400 ms, overlapping by 75 %
  for (size_t i = 0; i + 4 <= power.size(); ++i)
    blocks.push_back((power[i] + power[i + 1] + power[i + 2] + power[i + 3]) / 4);
  auto lufs = [](double p) { return -0.691 + 10 * std::log10(std::max(p, 1e-20)); };
  auto gatedMean = [&](double gate) {
    double total = 0;
    int count = 0;
    for (double b : blocks)
      if (lufs(b) > gate) total += b, ++count;
    return count ? total / count : 1e-20;
  };
  // Two passes: the mean of the blocks above -70 sets the second gate 10 lower, so a first result
  // of -14 then counts blocks above -24.
  const double relative = lufs(gatedMean(-70)) - 10;
  return lufs(gatedMean(relative));
}

// In-place radix-2 transform; the size must be a power of two. The result is not scaled by n.
void Fft(std::vector<std::complex<double>>& a) {
  const size_t n = a.size();
  // j counts with its bits reversed: for n = 8, i = 1, 2, 3 gives j = 4, 2, 6. Swapping only when
  // i < j keeps a pair from being swapped back.
  for (size_t i = 1, j = 0; i < n; ++i) {
    size_t bit = n >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) std::swap(a[i], a[j]);
  }
  for (size_t len = 2; len <= n; len <<= 1) {
    const std::complex<double> w = std::polar(1.0, -2 * M_PI / double(len));
    for (size_t i = 0; i < n; i += len) {
      std::complex<double> u = 1;
      for (size_t k = 0; k < len / 2; ++k, u *= w) {
        const auto x = a[i + k], y = a[i + k + len / 2] * u;
        a[i + k] = x + y;
        a[i + k + len / 2] = x - y;
      }
    }
  }
}

void Pictures(const std::vector<int16_t>& s, const std::string& dir, double topHz) {
  const int width = 1600, height = 300;
  const size_t frames = s.size() / 2;
  std::vector<uint8_t> wave(size_t(width) * height * 3, 16);
  for (int x = 0; x < width; ++x) {
    // Each column ends where the next begins, so no frame is lost to rounding. With fewer than
    // 1600 frames some columns are empty and show just the centre line.
    const size_t a = frames * size_t(x) / width, b = frames * size_t(x + 1) / width;
    int lo = 0, hi = 0;
    double sq = 0;
    for (size_t i = a; i < b; ++i) {
      const int v = (s[2 * i] + s[2 * i + 1]) / 2;
      lo = std::min(lo, v), hi = std::max(hi, v);
      sq += double(v) * v;
    }
    const double rms = b > a ? std::sqrt(sq / double(b - a)) : 0;
    auto y = [&](double v) {
      // Zero lands on row 150 and 16384 on row 75; -32768 would give row 300, which the clamp
      // brings back to 299.
      return std::clamp(int(height / 2 - v / 32768.0 * (height / 2)), 0, height - 1);
    };
    for (int yy = y(hi); yy <= y(lo); ++yy) {
      uint8_t* p = &wave[(size_t(yy) * width + x) * 3];
      const bool inner = yy >= y(rms) && yy <= y(-rms);
      p[0] = inner ? 120 : 60, p[1] = inner ? 200 : 120, p[2] = inner ? 255 : 200;
    }
  }
  host::WritePng(dir + "/waveform.png", wave.data(), width, height);

  // Spectrogram: 2048-point windows, 0 to topHz upward, log magnitude.
  const int sh = 512;
  const size_t n = 2048;
  std::vector<uint8_t> image(size_t(width) * sh * 3, 0);
  for (int x = 0; x < width; ++x) {
    const size_t centre = frames * size_t(x) / width;
    std::vector<std::complex<double>> a(n);
    for (size_t i = 0; i < n; ++i) {
      // The window starts at centre and runs forward; past the last frame it is filled with zeros.
      const size_t k = centre + i;
      const double v = k < frames ? (s[2 * k] + s[2 * k + 1]) / 65536.0 : 0;
      a[i] = v * (0.5 - 0.5 * std::cos(2 * M_PI * double(i) / double(n)));
    }
    Fft(a);
    for (int y = 0; y < sh; ++y) {
      // Row 0 is the highest frequency. At 11025 Hz the 512 rows match bins 511 down to 0, one bin
      // of about 21.5 Hz per row.
      const size_t bin = size_t(double(sh - 1 - y) / sh * topHz / kRate * double(n));
      // dB against a full-scale sine (a Hann window keeps a quarter of n)
      const double db = 20 * std::log10(std::abs(a[bin]) / (double(n) / 4) + 1e-12);
      // -96 dB maps to 0, -51 dB to 0.5, and -6 dB or more to 1.
      const double t = std::clamp((db + 96) / 90, 0.0, 1.0);
      uint8_t* p = &image[(size_t(y) * width + x) * 3];
      // Blue rises first, then red, then green as blue fades: t = 1 gives 255, 204, 0.
      p[0] = uint8_t(255 * std::clamp(t * 1.6 - 0.3, 0.0, 1.0));
      p[1] = uint8_t(255 * std::clamp(t * 1.6 - 0.8, 0.0, 1.0));
      p[2] = uint8_t(255 * std::clamp(t < 0.5 ? t * 2 : 2 - t * 2.2, 0.0, 1.0));
    }
  }
  host::WritePng(dir + "/spectrogram.png", image.data(), width, sh);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s MODULE DIR [SECONDS]\n", argv[0]);
    return 2;
  }
  const double seconds = argc > 3 ? std::atof(argv[3]) : 200;
  std::ifstream in(argv[1], std::ios::binary);
  std::vector<char> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // A file that can't be opened reads as empty and ends here too. Bytes beyond kModuleBytes are
  // ignored.
  if (file.size() < demo::kModuleBytes) {
    std::fprintf(stderr, "%s: not a whole module\n", argv[1]);
    return 1;
  }
  mkdir(argv[2], 0777);  // the recorder writes into a folder that is there
  host::Recorder recorder(host::Recorder::InFolder(argv[2]), argv[2], {});
  ReportHost host(recorder);
  pc::Config config;
  config.sound = pc::SoundChoice::None;
  double roundSeconds = 0;
  {
    pc::Machine machine(config, host);
    demo::Demo d(machine);
    try {
      machine.sound.SoundSetupMenu();
      machine.sound.SoundInit();
      uint16_t segment = *machine.heap.Allocate(demo::kModuleBytes);
      std::memcpy(machine.memory.Span(pc::Linear(segment, 0), demo::kModuleBytes), file.data(),
                  demo::kModuleBytes);
      const pc::FarPtr module = demo::PrepareModule(d, {segment, 0}, pc::sound::SoundKit::PlayerDescriptor);
      machine.sound.SoundPlay(module, 0);
      int last = 0;
      // tenth counts hundredths of a second: 200 seconds make 20000 steps.
      for (int tenth = 1; tenth <= int(seconds * 100); ++tenth) {
        // The target is computed from the start each time, so rounding doesn't add up over the
        // steps.
        machine.RunUntil(pc::Time(tenth) * pc::kPicosPerSecond / 100);
        const int position = machine.sound.Card()->player.Position();
        // The first drop in position marks the end of a round, to within 10 ms; without one the
        // length stays 0.
        if (position < last && roundSeconds == 0) roundSeconds = tenth / 100.0;
        last = position;
      }
      machine.sound.SoundStop(module);
      demo::ReleaseModule(d, module);
      machine.sound.SoundClose();
    } catch (const pc::Exit& e) {
      // The text left on the emulated screen serves as the error message.
      for (const std::string& line : machine.bios.ScreenLines())
        if (!line.empty()) std::fprintf(stderr, "%s\n", line.c_str());
      return 1;
    }
  }
  recorder.Finish();
  const std::vector<int16_t>& s = host.samples;
  int peak = 0;
  size_t clipped = 0;
  double sq = 0;
  for (int16_t v : s) {
    // Widened to int first, because 32768, the magnitude of -32768, doesn't fit in int16_t.
    peak = std::max(peak, std::abs(int(v)));
    if (v == 32767 || v == -32768) ++clipped;
    sq += double(v) * v;
  }
  std::printf("length of one round: %.2f s\n", roundSeconds);
  std::printf("peak: %d (%.2f dBFS), clipped samples: %zu\n", peak, 20 * std::log10(peak / 32768.0), clipped);
  std::printf("RMS: %.2f dBFS, loudness: %.1f LUFS\n",
              10 * std::log10(sq / double(s.size()) / (32768.0 * 32768.0)), Loudness(s, 0));
  const double from = argc > 5 ? std::atof(argv[4]) : 0, to = argc > 5 ? std::atof(argv[5]) : seconds;
  // Whole frames are taken before doubling, so the slice starts on a left value: 1.5 s is frame
  // 66150, index 132300.
  const size_t a = std::min(s.size(), size_t(from * kRate) * 2),
               b = std::min(s.size(), size_t(to * kRate) * 2);
  Pictures(std::vector<int16_t>(s.begin() + long(a), s.begin() + long(b)), argv[2],
           argc > 6 ? std::atof(argv[6]) : 11025);
  return 0;
}
