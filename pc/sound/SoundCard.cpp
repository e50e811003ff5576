// SPDX-License-Identifier: MIT
#include "pc/sound/SoundCard.h"

#include <algorithm>

namespace pc::sound {
namespace {
constexpr size_t kChunkFrames = 256;
}

SoundCard::SoundCard(Memory& memory, const SoundSettings& s)
    : player(memory, mixer), rate_(s.mixRate), sixteenBit_(s.sixteenBit), stereo_(s.stereo) {
  mixer.Open(rate_, 0);
}

// Cuts the output at tick boundaries, so each tick's changes begin on their exact frame even when
// a tick spans several calls.
void SoundCard::MixAtRate(int16_t* out, size_t frames) {
  while (frames > 0) {
    if (player.Running() && untilTick_ == 0) {
      player.Tick();
      // At least one frame per tick, so the loop always advances.
      untilTick_ = std::max<uint32_t>(1, player.NextTickFrames(rate_));
    }
    const size_t n = player.Running() ? std::min<size_t>(frames, untilTick_) : frames;
    mixer.Mix(out, n);
    // The output mode: one channel heard on both sides; 8-bit steps of the 16-bit value.
    for (size_t i = 0; i < (stereo_ && sixteenBit_ ? 0 : n); ++i) {
      int16_t* f = out + 2 * i;
      if (!stereo_) f[0] = f[1] = int16_t((f[0] + f[1]) >> 1);
      if (!sixteenBit_) {
        // Clearing the low byte rounds downwards: 1234h becomes 1200h and -1 becomes -256.
        f[0] = int16_t(f[0] & ~0xFF);
        f[1] = int16_t(f[1] & ~0xFF);
      }
    }
    if (player.Running()) untilTick_ -= uint32_t(n);
    out += 2 * n;
    frames -= n;
  }
}

void SoundCard::NextCardFrame() {
  // An empty chunk also takes this path, so the first call fills it.
  if (chunkAt_ >= chunk_.size()) {
    chunk_.resize(kChunkFrames * 2);
    MixAtRate(chunk_.data(), kChunkFrames);
    chunkAt_ = 0;
  }
  previous_[0] = next_[0];
  previous_[1] = next_[1];
  next_[0] = chunk_[chunkAt_];
  next_[1] = chunk_[chunkAt_ + 1];
  chunkAt_ += 2;
}

// phase_ is the place between the previous and next card frames, in 44,100ths. At 22,050 Hz it
// grows by half a step per output frame, so a card frame is fetched every second time.
void SoundCard::Render(int16_t* stereo, size_t frames) {
  if (rate_ == Machine::kAudioRate) {
    MixAtRate(stereo, frames);
    return;
  }
  // Another mixing rate: the card's frames, joined by straight lines, heard at 44,100 Hz.
  for (size_t i = 0; i < frames; ++i) {
    // A loop, since a rate above 44,100 Hz can need several card frames for one output frame.
    while (phase_ >= uint32_t(Machine::kAudioRate)) {
      phase_ -= Machine::kAudioRate;
      NextCardFrame();
    }
    for (int side = 0; side < 2; ++side)
      stereo[2 * i + side] =
          int16_t(previous_[side] + int64_t(next_[side] - previous_[side]) * phase_ / Machine::kAudioRate);
    phase_ += uint32_t(rate_);
  }
}

}  // namespace pc::sound
