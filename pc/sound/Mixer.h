// SPDX-License-Identifier: MIT
// The mixing sound device: up to 32 channels, each playing an 8-bit sample at its own
// frequency, volume and panning, mixed into 16-bit stereo at the mixing rate. Samples are
// read with linear interpolation (across the loop point, so a seamless loop stays
// seamless); changes of volume and panning, note starts and stops glide over a couple of
// milliseconds instead of jumping; the sum saturates at the 16-bit limits.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace pc::sound {

// A sample as the device holds it: unsigned 8-bit bytes, 128 the zero level.
struct Sample {
  const uint8_t* data = nullptr;  // the caller's bytes, or `copy`
  std::vector<uint8_t> copy;
  uint32_t length = 0;
  uint32_t loopStart = 0, loopEnd = 0;  // loopStart < loopEnd <= length when `loop`
  bool loop = false;
  uint8_t volume = 64;
};

class Mixer {
 public:
  static constexpr int kMaxChannels = 32;

  void Open(int rate, int channels);
  void Close();
  int Rate() const { return rate_; }
  int Channels() const { return channels_; }

  // Channel controls; they take effect at the next mixed frame.
  void Play(int channel, const Sample* sample);  // from the sample's first byte
  void Stop(int channel);
  // Bytes per second = numerator / denominator (a clock over a period).
  void SetFrequency(int channel, uint32_t numerator, uint32_t denominator);
  void SetVolume(int channel, int volume);    // 0..64
  void SetPanning(int channel, int panning);  // -64 left .. 64 right
  // Stops every channel that plays `sample` (it is going away).
  void Forget(const Sample* sample);

  // Mixes `frames` stereo frames (left, right) into `out`.
  void Mix(int16_t* out, size_t frames);

  // The sample frame a channel plays, or -1 when it is silent.
  int64_t Position(int channel) const;
  // The sample a channel plays, or null when it is silent.
  const Sample* Playing(int channel) const;
  // Whether the mixer keeps Mixed (it costs the mixing a few percent; off at first).
  void SetMetering(bool on) { metering_ = on; }
  bool Metering() const { return metering_; }
  // What the mixer added to the output for a channel while metering, its voice and the
  // voice fading out after a cut alike: the sum of the magnitudes of every value added to
  // either side. It grows exactly when something other than silence was mixed for it.
  uint64_t Mixed(int channel) const;
  // Stereo frames mixed since the mixer was made.
  uint64_t FramesMixed() const { return framesMixed_; }

 private:
  struct Voice {
    const Sample* sample = nullptr;  // null: silent
    uint64_t pos = 0;                // 32.32 fixed point, in sample bytes
    uint64_t step = 0;
    int32_t gain[2] = {0, 0};   // current left and right gain, 16.16 fixed point
    int32_t delta[2] = {0, 0};  // per frame while gliding
    int32_t glide = 0;          // frames left to glide
    int32_t target[2] = {0, 0};
  };
  struct Channel {
    Voice voice;
    Voice tail;  // a voice that was cut off, fading out
    int volume = 64, panning = 0;
  };

  void Retarget(Voice& v, int32_t left, int32_t right);
  void Targets(const Channel& c, int32_t& left, int32_t& right) const;
  template <bool kMeter>
  void Render(Voice& v, int32_t* acc, size_t frames, uint64_t& mixed);

  int rate_ = 44100;
  int channels_ = 0;
  int32_t glideFrames_ = 64;
  bool metering_ = false;
  Channel channel_[kMaxChannels];
  uint64_t mixed_[kMaxChannels] = {};
  uint64_t framesMixed_ = 0;
  std::vector<int32_t> acc_;
};

}  // namespace pc::sound
