// SPDX-License-Identifier: MIT
// The SDL2 front end: the scan-out in a resizable window as a 4:3 picture, sound through
// the audio device, the user's keys as set-1 scan codes, virtual time held to the real
// clock. The window's own keys (pause, step, restart, next scene, status line) never reach
// the demo.
#pragma once
#include <SDL.h>

#include <memory>
#include <string>
#include <vector>

#include "host/Run.h"
#include "host/kit/RealClock.h"
#include "host/kit/WatchControls.h"

namespace host {

class SdlWindow : public Display {
 public:
  // Opens the window and the audio device; returns null with a message if there is no display.
  static std::unique_ptr<SdlWindow> Open(const Options& options, std::string& error);
  ~SdlWindow() override;

  // The names of the audio outputs SDL offers that open now.
  std::vector<std::string> AudioOutputs() const;

  void RunStarts(const StartAt& at) override;
  void Frame(const pc::ScanOut& frame) override;
  void Event(pc::Time t, uint32_t frame, std::string_view event, std::string_view detail) override;
  void AwaitingUser() override { watch_.AwaitingUser(); }
  void Audio(const int16_t* stereo, size_t frames) override;
  bool OpenAudioOutput(const std::string& name) override;
  void CloseAudioOutput() override;
  void Sync(pc::Machine& machine) override;
  void HoldFinalScreen() override;

 private:
  SdlWindow() = default;
  void Present();
  void DrainAudio();  // closes the output once its last sound has played
  void HandleEvent(const SDL_Event& e, pc::Machine* machine);
  bool HostKey(const SDL_KeyboardEvent& key, pc::Machine* machine);  // true: the window's own
  [[noreturn]] void PlayAgain(RunAgain again);                       // throws it
  void SetPaused(bool paused);
  void HoldPaused(pc::Machine& machine);  // returns on a step or when resumed
  void ShowTitle();
  void DrawStatus();
  SDL_Rect PictureRect() const;
  void Screenshot();

  bool integer_ = false;
  bool closed_ = false;
  bool draining_ = false;
  Uint32 drainBytes_ = 0;  // of the machine's closing glide still to be queued
  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* texture_ = nullptr;
  SDL_AudioDeviceID audio_ = 0;
  bool audioPlaying_ = false;   // unpaused once enough sound is queued
  int width_ = 0, height_ = 0;  // of the texture
  bool havePicture_ = false;
  uint64_t texturePicture_ = 0;  // the scan-out picture the texture holds
  bool stale_ = false;           // the window does not show the texture's picture yet
  pc::SharedBytes shown_;        // the last scan-out's pixels, for F12
  int shownWidth_ = 0, shownHeight_ = 0;
  uint64_t lastPresent_ = 0;
  double presentInterval_ = 1.0 / 60;
  RealClock clock_;

  // Watching: pause and step, the status line, runs played again.
  WatchControls watch_;
  bool stepped_ = false;  // the sound queued before the pause no longer fits
  bool showStatus_ = false;
  bool restarting_ = false;  // the run is being dropped for another
  uint32_t shownFrame_ = 0;  // the last scan-out given to the window
  pc::Time now_ = 0;         // the virtual time at the last Sync
  int presents_ = 0;         // since fpsSince_
  double fpsSince_ = 0, fps_ = 0;
};

}  // namespace host
