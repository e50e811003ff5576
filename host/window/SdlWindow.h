// SPDX-License-Identifier: MIT
// The window through SDL2: SdlWindow.cpp the window, its pictures and keys; SdlAudio.cpp its
// audio output; GlLook the CRT look through OpenGL; DisplayWatch and QuietAlsa what SDL's
// libraries would otherwise do to the run.
#pragma once
#include <SDL.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "host/kit/AudioDrain.h"
#include "host/kit/CrtLook.h"
#include "host/kit/EvenScale.h"
#include "host/kit/InsideView.h"
#include "host/kit/RealClock.h"
#include "host/kit/WatchControls.h"
#include "host/window/BackgroundLook.h"
#include "host/window/GlLook.h"
#include "host/window/QuietAlsa.h"
#include "host/window/Window.h"

namespace host {

// The window through SDL2.
class SdlWindow : public Window {
 public:
  // Opens the window (the audio starts when the sound needs it); returns null with a message
  // if there is no display.
  static std::unique_ptr<SdlWindow> Open(const Options& options, std::string& error);
  ~SdlWindow() override;

  std::vector<std::string> AudioOutputs() const override;
  void RunStarts(const StartAt& at) override;
  void Frame(const pc::ScanOut& frame) override;
  void Event(pc::Time t, uint32_t frame, std::string_view event, std::string_view detail) override;
  void AwaitingUser() override { watch_.AwaitingUser(); }
  void Audio(const int16_t* stereo, size_t frames) override;
  bool OpenAudioOutput(const std::string& name) override;
  void CloseAudioOutput() override;
  void Sync(pc::Machine& machine) override;
  void HoldFinalScreen() override;
  std::optional<RunAgain> LoopAgain(const StartAt& at) override {
    if (closed_) return std::nullopt;
    return watch_.Again(at);
  }
  bool WantsInside() const override { return inside_; }
  void Inside(const InsideFrame& f) override;

 private:
  SdlWindow() = default;
  void Present();
  void PresentRendered();   // through the renderer
  bool StartAudio() const;  // SDL's audio, ALSA quiet; false: why is printed
  void SayNoSound() const;
  void DrainAudio();  // closes the output once its last sound has played
  void HandleEvent(const SDL_Event& e, pc::Machine* machine);
  bool TakeOwnKey(const SDL_KeyboardEvent& key, pc::Machine* machine);  // true: the window's own
  [[noreturn]] void PlayAgain(RunAgain again);                          // throws it
  void SetPaused(bool paused);
  void SwitchLook();                      // sharp or crt
  void HoldPaused(pc::Machine& machine);  // returns on a step or when resumed
  void ShowTitle();
  void DrawStatus();
  SDL_Rect PictureRect() const;
  void DrawPicture(const SDL_Rect& dst);
  void DrawScaled(const SDL_Rect& dst);
  void DrawModelled(const SDL_Rect& dst);
  bool CreateRenderer(std::string& error);
  void DropRenderer();
  void Upload();   // the picture into the renderer's texture
  void UseLook();  // draws the look on the graphics processor, or leaves it
  void OutputSize(int& w, int& h) const;
  void ToggleInside();
  void DrawInsideView(int ww, int wh);
  void Screenshot();

  bool integer_ = false;
  Look look_ = Look::Sharp;
  Look crtLook_ = Look::Crt;  // the CRT look C switches to
  bool closed_ = false;
  bool holding_ = false;   // on the final screen
  bool software_ = false;  // the renderer draws on the processor: the picture is scaled here
  AudioDrain drain_;
  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* texture_ = nullptr;
  SDL_Texture* enlarged_ = nullptr;  // the picture enlarged by whole numbers, reduced smoothly
  bool enlargedStale_ = true;        // it holds an older picture than texture_
  // Drawn in software: the picture scaled to its place's pixels, as the page does it.
  SDL_Texture* scaled_ = nullptr;
  int scaledWidth_ = 0, scaledHeight_ = 0;
  pc::SharedBytes onScreen_;  // the scan-out scaled_ holds, at its own size
  int onScreenWidth_ = 0, onScreenHeight_ = 0;
  std::vector<uint8_t> pixels_;  // the scaled picture, 4 bytes a pixel
  EvenScale scale_;
  // The CRT look drawn on the processor, at the place's pixels.
  std::unique_ptr<BackgroundLook> background_;
  uint64_t askedPicture_ = 0;  // the scan-out picture asked of it (0: none, or redraw)
  int askedWidth_ = 0, askedHeight_ = 0;
  std::vector<uint8_t> modelledPixels_;
  SDL_Texture* modelled_ = nullptr;
  int modelledWidth_ = 0, modelledHeight_ = 0;
  uint64_t modelledPicture_ = 0;  // the scan-out picture it holds
  int beamLines_ = 0;             // of the last scan-out
  std::unique_ptr<GlLook> gl_;    // the CRT look through OpenGL, in place of the renderer
  std::string glWhy_;             // why the processor draws the look, or empty: OpenGL does
  bool saidWhy_ = false;          // the window has said so
  bool fresh_ = false;            // gl_ has not had the picture yet
  int textureWidth_ = 0, textureHeight_ = 0;
  mutable std::unique_ptr<QuietAlsa> alsa_;  // from the audio's start to SDL_Quit
  mutable bool audioTried_ = false;
  mutable bool saidNoSound_ = false;
  SDL_AudioDeviceID audio_ = 0;
  bool audioPlaying_ = false;   // unpaused once enough sound is queued
  int width_ = 0, height_ = 0;  // of the texture
  bool havePicture_ = false;
  uint64_t texturePicture_ = 0;  // the scan-out picture the texture holds
  bool stale_ = false;           // the window does not show the texture's picture yet
  pc::SharedBytes shown_;        // the last scan-out's pixels, for F12
  int shownWidth_ = 0, shownHeight_ = 0;
  uint64_t lastPresentTicks_ = 0;  // SDL's performance counter at the last present
  double presentIntervalSeconds_ = 1.0 / 60;
  RealClock clock_;

  // The inside view (I): drawn beside the picture in the window's own pixels.
  bool inside_ = false;
  InsideFrame insideFrame_;
  bool haveInside_ = false, viewStale_ = true;
  SDL_Texture* view_ = nullptr;
  int viewWidth_ = 0, viewHeight_ = 0;  // of viewRgb_, and of view_ where it is made
  std::vector<uint8_t> viewRgb_;
  int grownBy_ = 0;  // window columns added for the view

  // Watching: pause and step, the status line, runs played again.
  WatchControls watch_;
  bool showStatus_ = false;
  bool restarting_ = false;  // the run is being dropped for another
  uint32_t shownFrame_ = 0;  // the last scan-out given to the window
  pc::Time now_ = 0;         // the virtual time at the last Sync
  int presents_ = 0;         // since fpsSinceSeconds_
  int late_ = 0;             // scan-outs that came a whole one after they were due
  double fpsSinceSeconds_ = 0, fps_ = 0;
};

}  // namespace host
