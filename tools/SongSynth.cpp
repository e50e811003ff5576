// SPDX-License-Identifier: MIT
#include "tools/SongSynth.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace song {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kClock = 3546895.0;  // the player's clock with four channels
constexpr int kC2 = 2 * 16, kC3 = 3 * 16;

// A repeatable noise source.
struct Noise {
  uint32_t state;
  explicit Noise(uint32_t seed) : state(seed) {}
  double Next() {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return double(state) / 2147483648.0 - 1.0;
  }
};

// One-pole filters.
struct LowPass {
  double a, y = 0;
  LowPass(double cutoff, double rate) : a(1 - std::exp(-2 * kPi * cutoff / rate)) {}
  double operator()(double x) { return y += a * (x - y); }
};
struct HighPass {
  LowPass low;
  HighPass(double cutoff, double rate) : low(cutoff, rate) {}
  double operator()(double x) { return x - low(x); }
};

// Scales to `peak` of full scale and turns into unsigned 8-bit bytes.
std::vector<uint8_t> ToBytes(std::vector<double> x, double peak) {
  double top = 1e-9;
  for (double v : x) top = std::max(top, std::fabs(v));
  std::vector<uint8_t> out;
  out.reserve(x.size());
  for (double v : x)
    out.push_back(uint8_t(128 + std::clamp(std::lround(v / top * peak * 127.0), -127L, 127L)));
  return out;
}

// A short fade at both ends, so that a one-shot sample starts and stops at the zero level.
void Fade(std::vector<double>& x, double rate, double in, double out) {
  const size_t a = size_t(in * rate), b = size_t(out * rate);
  for (size_t i = 0; i < a && i < x.size(); ++i) x[i] *= double(i) / double(a);
  for (size_t i = 0; i < b && i < x.size(); ++i) x[x.size() - 1 - i] *= double(i) / double(b);
}

tools::Instrument OneShot(const char* name, std::vector<uint8_t> bytes, uint8_t volume) {
  tools::Instrument in;
  in.name = name;
  in.sample = std::move(bytes);
  in.defaultVolume = volume;
  return in;
}

tools::Instrument Looped(const char* name, std::vector<uint8_t> bytes, size_t loopStart, uint8_t volume) {
  tools::Instrument in = OneShot(name, std::move(bytes), volume);
  in.repeatOn = true;
  in.repeatStart = uint16_t(loopStart);
  in.repeatEnd = uint16_t(in.sample.size());
  return in;
}

}  // namespace

double PlaybackRate(int note) {
  const int n = (note >> 4) * 12 + (note & 15);
  return kClock / double(std::lround(1712.0 * std::pow(2.0, -n / 12.0)));
}

// A sine swept down from 160 Hz to 45 Hz with a click of filtered noise on top, a little
// saturated.
tools::Instrument Kick() {
  const double rate = PlaybackRate(kC2);
  std::vector<double> x(size_t(0.17 * rate));
  Noise noise(0x1234567);
  LowPass click(2500, rate);
  double phase = 0;
  for (size_t n = 0; n < x.size(); ++n) {
    const double t = double(n) / rate;
    const double body = std::sin(phase) * std::exp(-t / 0.075);
    phase += 2 * kPi * (45 + 115 * std::exp(-t / 0.028)) / rate;
    const double c = click(noise.Next()) * std::exp(-t / 0.002) * 0.6;
    x[n] = std::tanh(1.8 * (body + c));
  }
  Fade(x, rate, 0.0006, 0.02);
  return OneShot("kick", ToBytes(x, 0.98), 64);
}

// Two damped sines for the drum's body and band-passed noise for the wires.
tools::Instrument Snare() {
  const double rate = PlaybackRate(kC3);
  std::vector<double> x(size_t(0.135 * rate));
  Noise noise(0xBADC0DE);
  HighPass high(1100, rate);
  LowPass low(7000, rate);
  for (size_t n = 0; n < x.size(); ++n) {
    const double t = double(n) / rate;
    const double body = 0.55 * std::sin(2 * kPi * 185 * t) * std::exp(-t / 0.035) +
                        0.25 * std::sin(2 * kPi * 330 * t) * std::exp(-t / 0.02);
    const double wires = low(high(noise.Next())) * std::exp(-t / 0.05) * 1.3;
    x[n] = std::tanh(1.4 * (body + wires));
  }
  Fade(x, rate, 0.0004, 0.02);
  return OneShot("snare", ToBytes(x, 0.97), 50);
}

// High-passed noise, gone in a few tens of milliseconds.
tools::Instrument HiHat() {
  const double rate = PlaybackRate(kC3);
  std::vector<double> x(size_t(0.05 * rate));
  Noise noise(0xC0FFEE);
  HighPass a(6000, rate), b(6000, rate);
  for (size_t n = 0; n < x.size(); ++n) {
    const double t = double(n) / rate;
    x[n] = b(a(noise.Next())) * std::exp(-t / 0.013);
  }
  Fade(x, rate, 0.0003, 0.01);
  return OneShot("hihat", ToBytes(x, 0.9), 34);
}

// A soft sawtooth with a strong fundamental; the first three cycles are brighter and
// settle into the looped three.
tools::Instrument Bass() {
  constexpr size_t kLoop = 380, kAttack = 380;
  constexpr double kCycles = 3;  // in kLoop samples: 65.4 Hz at C-2
  std::vector<double> x(kAttack + kLoop, 0.0);
  for (size_t n = 0; n < x.size(); ++n) {
    const double bright = n < kAttack ? std::pow(1.0 - double(n) / kAttack, 2.0) : 0.0;
    const double cutoff = 3.2 + 11.0 * bright;
    const double phase = 2 * kPi * kCycles * double(n) / kLoop;
    double v = 0.6 * std::sin(phase);
    for (int k = 1; k <= 28; ++k) v += std::sin(k * phase) / k / (1 + std::pow(k / cutoff, 4));
    x[n] = v;
  }
  std::vector<uint8_t> bytes = ToBytes(x, 0.97);
  bytes[0] = 128;
  return Looped("bass", std::move(bytes), kAttack, 46);
}

// Three soft sawtooth voices in just intonation, each with whole cycles in the loop, and
// the root an octave up; random phases keep the peaks low.
std::vector<uint8_t> Chord(size_t length, const int (&cycles)[4], uint32_t seed) {
  std::vector<double> x(length, 0.0);
  const double rate = PlaybackRate(kC2);
  Noise phases(seed);
  const double level[4] = {1.0, 0.85, 0.85, 0.45};
  for (int v = 0; v < 4; ++v) {
    for (int k = 1; cycles[v] * k * rate / double(length) < 3400; ++k) {
      const double w = level[v] / k * std::exp(-(k - 1) / 2.6);
      const double phase = kPi * phases.Next();
      for (size_t n = 0; n < length; ++n)
        x[n] += w * std::sin(2 * kPi * cycles[v] * k * double(n) / double(length) + phase);
    }
  }
  return ToBytes(x, 0.96);
}

tools::Instrument PadMajor() {
  constexpr int kCycles[4] = {8, 10, 12, 16};  // 4 : 5 : 6 and the octave, C3 at C-2
  return Looped("pad major", Chord(507, kCycles, 0xA11CE), 0, 40);
}

tools::Instrument PadMinor() {
  constexpr int kCycles[4] = {10, 12, 15, 20};  // 10 : 12 : 15 and the octave
  return Looped("pad minor", Chord(634, kCycles, 0xB0B), 0, 40);
}

// Sawtooth and square mixed (odd harmonics stronger); bright for six cycles, then the
// six looped ones mellower.
tools::Instrument Lead() {
  constexpr size_t kLoop = 190, kAttack = 190;
  constexpr double kCycles = 6;  // in kLoop samples: C5 at C-3
  std::vector<double> x(kAttack + kLoop, 0.0);
  for (size_t n = 0; n < x.size(); ++n) {
    const double bright = n < kAttack ? 1.0 - double(n) / kAttack : 0.0;
    const double cutoff = 5.0 + 8.0 * bright;
    const double phase = 2 * kPi * kCycles * double(n) / kLoop;
    double v = 0;
    for (int k = 1; k <= 14; ++k)
      v += std::sin(k * phase) / k * (k % 2 ? 1.0 : 0.45) / (1 + (k / cutoff) * (k / cutoff));
    x[n] = v;
  }
  std::vector<uint8_t> bytes = ToBytes(x, 0.95);
  bytes[0] = 128;
  return Looped("lead", std::move(bytes), kAttack, 42);
}

// A band-limited pulse of a quarter duty, for arpeggios.
tools::Instrument Square() {
  constexpr size_t kLoop = 190;
  constexpr double kCycles = 6;  // C4 at C-2
  std::vector<double> x(kLoop, 0.0);
  for (size_t n = 0; n < kLoop; ++n) {
    const double phase = 2 * kPi * kCycles * double(n) / kLoop;
    double v = 0;
    for (int k = 1; k <= 14; ++k)
      v += std::sin(kPi * k / 4) / k / (1 + (k / 8.0) * (k / 8.0)) * std::cos(k * phase);
    x[n] = v;
  }
  return Looped("square", ToBytes(x, 0.9), 0, 26);
}

}  // namespace song
