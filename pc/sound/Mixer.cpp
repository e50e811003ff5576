// SPDX-License-Identifier: MIT
#include "pc/sound/Mixer.h"

#include <algorithm>
#include <cstdlib>

namespace pc::sound {

void Mixer::Open(int rate, int channels) {
  Close();
  rate_ = rate;
  channels_ = std::clamp(channels, 0, kMaxChannels);
  glideFrames_ = std::max(8, rate / 500);  // 2 ms
}

void Mixer::Close() {
  for (Channel& c : channel_) c = Channel{};
  channels_ = 0;
}

void Mixer::Targets(const Channel& c, int32_t& left, int32_t& right) const {
  // Linear panning: the centre gives each side half; 64 x 256 is full scale on one side.
  left = c.volume * (64 - c.panning) * 2;
  right = c.volume * (64 + c.panning) * 2;
}

void Mixer::Retarget(Voice& v, int32_t left, int32_t right) {
  const int32_t t[2] = {left << 16, right << 16};
  if (t[0] == v.target[0] && t[1] == v.target[1]) return;
  for (int side = 0; side < 2; ++side) {
    v.target[side] = t[side];
    v.delta[side] = (t[side] - v.gain[side]) / glideFrames_;
  }
  v.glide = glideFrames_;
}

void Mixer::Play(int channel, const Sample* sample) {
  if (channel < 0 || channel >= channels_) return;
  Channel& c = channel_[channel];
  if (!sample || sample->length == 0) {
    Stop(channel);
    return;
  }
  Voice& v = c.voice;
  if (v.sample) {
    c.tail = v;
    Retarget(c.tail, 0, 0);
  }
  const uint64_t step = v.step;
  v = Voice{};
  v.sample = sample;
  v.step = step;
  int32_t left, right;
  Targets(c, left, right);
  Retarget(v, left, right);
}

void Mixer::Stop(int channel) {
  if (channel < 0 || channel >= channels_) return;
  Channel& c = channel_[channel];
  if (!c.voice.sample) return;
  c.tail = c.voice;
  Retarget(c.tail, 0, 0);
  c.voice.sample = nullptr;
}

void Mixer::SetFrequency(int channel, uint32_t numerator, uint32_t denominator) {
  if (channel < 0 || channel >= channels_ || denominator == 0) return;
  channel_[channel].voice.step = (uint64_t(numerator) << 32) / (uint64_t(denominator) * uint64_t(rate_));
}

void Mixer::SetVolume(int channel, int volume) {
  if (channel < 0 || channel >= channels_) return;
  Channel& c = channel_[channel];
  c.volume = std::clamp(volume, 0, 64);
  int32_t left, right;
  Targets(c, left, right);
  Retarget(c.voice, left, right);
}

void Mixer::SetPanning(int channel, int panning) {
  if (channel < 0 || channel >= channels_) return;
  Channel& c = channel_[channel];
  c.panning = std::clamp(panning, -64, 64);
  int32_t left, right;
  Targets(c, left, right);
  Retarget(c.voice, left, right);
}

void Mixer::Forget(const Sample* sample) {
  for (Channel& c : channel_) {
    if (c.voice.sample == sample) c.voice.sample = nullptr;
    if (c.tail.sample == sample) c.tail.sample = nullptr;
  }
}

int64_t Mixer::Position(int channel) const {
  if (channel < 0 || channel >= channels_ || !channel_[channel].voice.sample) return -1;
  return int64_t(channel_[channel].voice.pos >> 32);
}

const Sample* Mixer::Playing(int channel) const {
  return channel < 0 || channel >= channels_ ? nullptr : channel_[channel].voice.sample;
}

uint64_t Mixer::Mixed(int channel) const {
  return channel < 0 || channel >= kMaxChannels ? 0 : mixed_[channel];
}

// Adds a voice to the accumulator. The inner loop runs over stretches in which the next
// byte lies inside the sample and the gains are steady or gliding; the byte at the end of
// the sample or loop, whose neighbour is the loop start (or silence), is mixed on its own.
template <bool kMeter>
void Mixer::Render(Voice& v, int32_t* acc, size_t frames, uint64_t& mixed) {
  size_t k = 0;
  while (k < frames && v.sample) {
    const Sample& s = *v.sample;
    const uint8_t* d = s.data;
    const uint32_t end = s.loop ? s.loopEnd : s.length;
    uint32_t i = uint32_t(v.pos >> 32);
    if (i >= end) {
      if (!s.loop) {
        v.sample = nullptr;
        break;
      }
      const uint32_t span = s.loopEnd - s.loopStart;
      i = s.loopStart + (i - s.loopStart) % span;
      v.pos = uint64_t(i) << 32 | (v.pos & 0xFFFFFFFFu);
    }
    size_t run = frames - k;
    if (v.step > 0) {
      const uint64_t limit = uint64_t(end - 1) << 32;  // below it, byte i + 1 is in the sample
      run = v.pos < limit ? std::min<uint64_t>(run, (limit - v.pos + v.step - 1) / v.step) : 0;
    } else if (i + 1 >= end) {
      run = 0;
    }
    if (v.glide > 0) run = std::min<size_t>(run, size_t(v.glide));
    int32_t gl = v.gain[0], gr = v.gain[1];
    const int32_t dl = v.glide > 0 ? v.delta[0] : 0, dr = v.glide > 0 ? v.delta[1] : 0;
    int32_t* out = acc + 2 * k;
    if (run == 0) {
      // The last byte before the end: interpolate toward the loop start or toward silence.
      const int32_t a = d[i] - 128;
      const int32_t b = s.loop ? d[s.loopStart] - 128 : 0;
      const int32_t f = int32_t((v.pos >> 17) & 0x7FFF);
      const int32_t x = (a << 8) + (((b - a) * f) >> 7);
      gl += dl;
      gr += dr;
      const int32_t l = (x * (gl >> 16)) >> 15, r = (x * (gr >> 16)) >> 15;
      out[0] += l;
      out[1] += r;
      if constexpr (kMeter) mixed += uint32_t(std::abs(l + r));  // l and r share x's sign
      v.pos += v.step;
      run = 1;
    } else {
      // x = byte i + (byte i+1 - byte i) * fraction, as a 16-bit value.
      uint64_t pos = v.pos;
      uint64_t sum = 0;
      for (size_t n = 0; n < run; ++n) {
        const uint32_t j = uint32_t(pos >> 32);
        const int32_t a = d[j] - 128, b = d[j + 1] - 128;
        const int32_t f = int32_t((pos >> 17) & 0x7FFF);
        const int32_t x = (a << 8) + (((b - a) * f) >> 7);
        gl += dl;  // a glide's first frame already moves toward its target
        gr += dr;
        const int32_t l = (x * (gl >> 16)) >> 15, r = (x * (gr >> 16)) >> 15;
        out[0] += l;
        out[1] += r;
        if constexpr (kMeter) sum += uint32_t(std::abs(l + r));  // l and r share x's sign
        out += 2;
        pos += v.step;
      }
      v.pos = pos;
      if constexpr (kMeter) mixed += sum;
    }
    v.gain[0] = gl;
    v.gain[1] = gr;
    if (v.glide > 0) {
      v.glide -= int32_t(run);
      if (v.glide <= 0) {
        v.glide = 0;
        v.gain[0] = v.target[0];
        v.gain[1] = v.target[1];
      }
    }
    k += run;
  }
}

void Mixer::Mix(int16_t* out, size_t frames) {
  acc_.assign(frames * 2, 0);
  for (int c = 0; c < channels_; ++c) {
    Channel& ch = channel_[c];
    if (metering_) {
      Render<true>(ch.voice, acc_.data(), frames, mixed_[c]);
      Render<true>(ch.tail, acc_.data(), frames, mixed_[c]);
    } else {
      Render<false>(ch.voice, acc_.data(), frames, mixed_[c]);
      Render<false>(ch.tail, acc_.data(), frames, mixed_[c]);
    }
    if (ch.tail.sample && ch.tail.glide == 0 && ch.tail.gain[0] == 0 && ch.tail.gain[1] == 0)
      ch.tail.sample = nullptr;
  }
  for (size_t i = 0; i < frames * 2; ++i) out[i] = int16_t(std::clamp(acc_[i], -32768, 32767));
  framesMixed_ += frames;
}

}  // namespace pc::sound
