// SPDX-License-Identifier: MIT
// The window's audio output: the machine's sound queued to an SDL audio device.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "host/kit/AudioProbe.h"
#include "host/window/SdlWindow.h"
#include "pc/Machine.h"

namespace host {

namespace {

// The machine's sound as the device plays it: 44,100 Hz, 16-bit stereo.
SDL_AudioDeviceID OpenOutput(const std::string& name) {
  if (!SDL_WasInit(SDL_INIT_AUDIO)) return 0;
  SDL_AudioSpec want{}, have{};
  want.freq = pc::Machine::kAudioRate;
  want.format = AUDIO_S16SYS;
  want.channels = 2;
  want.samples = 1024;
  return SDL_OpenAudioDevice(name == kDefaultOutput ? nullptr : name.c_str(), 0, &want, &have, 0);
}

class SdlAudioDriver : public AudioDriver {
 public:
  std::vector<std::string> Names() override {
    std::vector<std::string> names;
    if (!SDL_WasInit(SDL_INIT_AUDIO)) return names;
    for (int i = 0, n = SDL_GetNumAudioDevices(0); i < n; ++i)
      if (const char* name = SDL_GetAudioDeviceName(i, 0)) names.emplace_back(name);
    return names;
  }
  bool Opens(const std::string& name) override {
    const SDL_AudioDeviceID device = OpenOutput(name);
    if (device) SDL_CloseAudioDevice(device);
    return device != 0;
  }
};

}  // namespace

// A machine without sound says so in one line, with SDL's reason, once in the program's life.
void SdlWindow::SayNoSound() const {
  if (!saidNoSound_) std::fprintf(stderr, "drift: no audio output opens here (%s)\n", SDL_GetError());
  saidNoSound_ = true;
}

bool SdlWindow::StartAudio() const {
  if (SDL_WasInit(SDL_INIT_AUDIO)) return true;
  if (audioTried_) return false;
  audioTried_ = true;
  alsa_ = std::make_unique<QuietAlsa>();
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) == 0) return true;
  SayNoSound();
  return false;
}

std::vector<std::string> SdlWindow::AudioOutputs() const {
  if (!StartAudio()) return {};
  SdlAudioDriver driver;
  std::vector<std::string> usable = UsableOutputs(driver);
  if (usable.empty()) SayNoSound();
  return usable;
}

bool SdlWindow::OpenAudioOutput(const std::string& name) {
  StartAudio();
  if (audio_) SDL_CloseAudioDevice(audio_);
  drain_.Stop();
  audio_ = OpenOutput(name);
  // A replay may name an output this machine lacks: its sound plays on the default one.
  if (!audio_ && name != kDefaultOutput) audio_ = OpenOutput(kDefaultOutput);
  if (!audio_ && SDL_WasInit(SDL_INIT_AUDIO)) SayNoSound();
  audioPlaying_ = false;
  return audio_ != 0;
}

// The program's sound ends here, but the device still holds what was queued, and the
// machine's glide to silence is still to come: the device takes it too and is closed once
// it has played it all.
void SdlWindow::CloseAudioOutput() {
  if (audio_ && restarting_) {  // the run is dropped: its sound with it
    SDL_CloseAudioDevice(audio_);
    audio_ = 0;
    audioPlaying_ = false;
    drain_.Stop();
    return;
  }
  if (!audio_ || drain_.Draining()) return;
  drain_.Start();
}

void SdlWindow::DrainAudio() {
  if (!audio_ || !drain_.Draining()) return;
  if (!audioPlaying_) {
    SDL_PauseAudioDevice(audio_, 0);
    audioPlaying_ = true;
  }
  if (drain_.Given() && SDL_GetQueuedAudioSize(audio_) == 0) {
    SDL_CloseAudioDevice(audio_);
    audio_ = 0;
    audioPlaying_ = false;
    drain_.Stop();
  }
}

// The device plays what the machine has mixed so far; it starts (and after running dry
// starts again) only once 70 ms are queued, so that it never waits for the next frame.
// Paused, the device holds its sound; the scan-outs stepped through play none.
void SdlWindow::Audio(const int16_t* stereo, size_t frames) {
  if (!audio_ || restarting_ || watch_.Paused()) return;
  if (drain_.Draining()) {
    SDL_QueueAudio(audio_, stereo, Uint32(drain_.Take(frames) * 4));
    DrainAudio();
    return;
  }
  constexpr Uint32 kLead = 3072 * 4;  // bytes of 16-bit stereo
  if (audioPlaying_ && SDL_GetQueuedAudioSize(audio_) == 0) {
    SDL_PauseAudioDevice(audio_, 1);
    audioPlaying_ = false;
  }
  SDL_QueueAudio(audio_, stereo, Uint32(frames * 4));
  if (!audioPlaying_ && SDL_GetQueuedAudioSize(audio_) >= kLead) {
    SDL_PauseAudioDevice(audio_, 0);
    audioPlaying_ = true;
  }
}

}  // namespace host
