// SPDX-License-Identifier: MIT
// The sound card as the machine hears it: the mixer at the chosen rate and output mode,
// the player ticked between mixed frames, and the card's output brought to the machine's
// 44,100 Hz stereo.
#pragma once
#include <cstdint>
#include <vector>

#include "pc/Machine.h"
#include "pc/sound/Mixer.h"
#include "pc/sound/Player.h"
#include "pc/sound/SoundKit.h"

namespace pc::sound {

class SoundCard : public AudioSource {
 public:
  SoundCard(Memory& memory, const SoundSettings& settings);
  void Render(int16_t* stereo, size_t frames) override;

  // Mixes `frames` frames at the mixing rate, ticking the player on the way.
  void MixAtRate(int16_t* out, size_t frames);

  Mixer mixer;
  Player player;

 private:
  void NextCardFrame();

  const int rate_;
  const bool sixteenBit_, stereo_;
  uint32_t untilTick_ = 0;  // frames at the mixing rate to the player's next tick
  uint32_t phase_ = 0;      // between the two card frames, in 1/44,100ths
  int32_t previous_[2] = {0, 0}, next_[2] = {0, 0};
  std::vector<int16_t> chunk_;  // card frames mixed ahead, for the rate conversion
  size_t chunkAt_ = 0;
};

}  // namespace pc::sound
