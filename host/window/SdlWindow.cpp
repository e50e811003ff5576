// SPDX-License-Identifier: MIT
// The window through SDL2, the only file of ours that includes SDL.
#include <SDL.h>
#ifdef __linux__
#include <dlfcn.h>
#endif

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "host/ExitCodes.h"
#include "host/Interrupt.h"
#include "host/capture/Png.h"
#include "host/kit/AudioDrain.h"
#include "host/kit/AudioProbe.h"
#include "host/kit/InsideView.h"
#include "host/kit/KeyMap.h"
#include "host/kit/PictureFit.h"
#include "host/kit/RealClock.h"
#include "host/kit/WatchControls.h"
#include "host/window/Window.h"
#include "pc/Machine.h"
#include "pc/VgaFonts.h"

// Last: it brings Xlib's header, whose macros would rename words of ours.
#include <SDL_syswm.h>
#undef None
#undef Status

namespace host {
namespace {

double Seconds() { return double(SDL_GetPerformanceCounter()) / double(SDL_GetPerformanceFrequency()); }

// Why there is no window, and what to do instead.
std::string NoWindowBecause(const std::string& why) {
  return why + "; to record the demo instead, run: " + kRecordInstead;
}

// Whether the machine has a graphics processor that OpenGL could use: a render node of
// the kernel's graphics drivers, or NVIDIA's own device. Elsewhere than on Linux, assume so.
bool HasGraphicsDevice() {
#ifdef __linux__
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/dev/dri", ec))
    if (entry.path().filename().string().rfind("renderD", 0) == 0) return true;
  return std::filesystem::exists("/dev/nvidia0", ec);
#else
  return true;
#endif
}

// Whether the renderer draws through an OpenGL that is a software rasteriser.
bool RasterisesInSoftware(SDL_Renderer* renderer) {
  SDL_RendererInfo info;
  if (SDL_GetRendererInfo(renderer, &info) != 0 || SDL_strncmp(info.name, "opengl", 6) != 0) return false;
  using GetString = const unsigned char* (*)(unsigned int);
  constexpr unsigned int kGlRenderer = 0x1F01;
  const auto getString = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
  const unsigned char* name = getString ? getString(kGlRenderer) : nullptr;
  if (!name) return false;
  const char* text = reinterpret_cast<const char*>(name);
  for (const char* soft : {"llvmpipe", "softpipe", "swrast", "Software Rasterizer"})
    if (SDL_strstr(text, soft)) return true;
  return false;
}

// When the X server goes away, Xlib's handlers print a line and end the program with exit
// code 1, leaving the run's outputs unfinished. Handlers of ours (libX11 1.7 on) note it
// instead and return, Xlib's calls do nothing from then on, and the run ends as at a hangup:
// its recording and its replay completed, kExitProtocol. The functions are taken from the
// Xlib SDL has loaded, so a program that never opens a window never loads it.
bool displayLost = false;

int OnDisplayLost(void*) {
  if (!displayLost) {
    displayLost = true;
    std::fprintf(stderr, "drift: the display went away; the run ends\n");
    Interrupt(kExitProtocol);
  }
  return 0;
}
void KeepRunning(void*, void*) {}

void WatchDisplay(SDL_Window* window) {
#if defined(SDL_VIDEO_DRIVER_X11) && defined(__linux__)
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return;
  void* xlib = dlopen("libX11.so.6", RTLD_NOW | RTLD_NOLOAD);
  if (!xlib) return;
  using SetHandler = void* (*)(int (*)(void*));
  using SetExitHandler = void (*)(void*, void (*)(void*, void*), void*);
  const auto setHandler = reinterpret_cast<SetHandler>(dlsym(xlib, "XSetIOErrorHandler"));
  const auto setExitHandler = reinterpret_cast<SetExitHandler>(dlsym(xlib, "XSetIOErrorExitHandler"));
  if (setHandler && setExitHandler) {  // the older Xlib ends the program whatever its handler does
    setHandler(OnDisplayLost);
    setExitHandler(info.info.x11.display, KeepRunning, nullptr);
  }
  dlclose(xlib);  // SDL holds it still
#else
  (void)window;
#endif
}

// ALSA's library prints its errors on standard error unless it is given a handler; SDL loads
// it when its audio starts and gives none, so on a machine without a sound card the probe of
// the outputs, which expects to fail there, would print a page of it. Loaded here first, the
// library is the one SDL then loads; while this lives its messages go to a handler that drops
// them (SDL's own error says in one line why no output opens).
class QuietAlsa {
 public:
  QuietAlsa() {
#ifdef __linux__
    library_ = dlopen("libasound.so.2", RTLD_NOW | RTLD_LOCAL);
    if (library_) setHandler_ = reinterpret_cast<SetHandler>(dlsym(library_, "snd_lib_error_set_handler"));
    if (setHandler_) setHandler_(&Drop);
#endif
  }
  ~QuietAlsa() {
#ifdef __linux__
    if (setHandler_) setHandler_(nullptr);  // ALSA's own again
    if (library_) dlclose(library_);
#endif
  }
  QuietAlsa(const QuietAlsa&) = delete;
  QuietAlsa& operator=(const QuietAlsa&) = delete;

 private:
  using Handler = void (*)(const char* file, int line, const char* function, int err, const char* format,
                           ...);
  using SetHandler = int (*)(Handler);
  static void Drop(const char*, int, const char*, int, const char*, ...) {}

  void* library_ = nullptr;
  SetHandler setHandler_ = nullptr;
};

}  // namespace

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
  bool WantsInside() const override { return inside_; }
  void Inside(const InsideFrame& f) override;

 private:
  SdlWindow() = default;
  void Present();
  bool StartAudio() const;  // SDL's audio, ALSA quiet; false: why is printed
  void SayNoSound() const;
  void DrainAudio();  // closes the output once its last sound has played
  void HandleEvent(const SDL_Event& e, pc::Machine* machine);
  bool TakeOwnKey(const SDL_KeyboardEvent& key, pc::Machine* machine);  // true: the window's own
  [[noreturn]] void PlayAgain(RunAgain again);                          // throws it
  void SetPaused(bool paused);
  void HoldPaused(pc::Machine& machine);  // returns on a step or when resumed
  void ShowTitle();
  void DrawStatus();
  SDL_Rect PictureRect() const;
  void DrawPicture(const SDL_Rect& dst);
  void ToggleInside();
  void DrawInsideView(int ww, int wh);
  void Screenshot();

  bool integer_ = false;
  bool closed_ = false;
  AudioDrain drain_;
  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* texture_ = nullptr;
  SDL_Texture* enlarged_ = nullptr;          // the picture enlarged by whole numbers, reduced smoothly
  bool enlargedStale_ = true;                // it holds an older picture than texture_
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
  int viewWidth_ = 0, viewHeight_ = 0;  // of view_
  std::vector<uint8_t> viewRgb_;
  int grownBy_ = 0;  // window columns added for the view

  // Watching: pause and step, the status line, runs played again.
  WatchControls watch_;
  bool showStatus_ = false;
  bool restarting_ = false;  // the run is being dropped for another
  uint32_t shownFrame_ = 0;  // the last scan-out given to the window
  pc::Time now_ = 0;         // the virtual time at the last Sync
  int presents_ = 0;         // since fpsSinceSeconds_
  double fpsSinceSeconds_ = 0, fps_ = 0;
};

std::unique_ptr<SdlWindow> SdlWindow::Open(const Options& options, std::string& error) {
  auto set = [](const char* name) {
    const char* v = SDL_getenv(name);
    return v && *v;
  };
  if (!set("DISPLAY") && !set("WAYLAND_DISPLAY") && !set("SDL_VIDEODRIVER")) {
    error = NoWindowBecause("no display to open a window on");
    return nullptr;
  }
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");  // Ctrl+C ends the run as headless does
  if (SDL_Init(SDL_INIT_VIDEO) != 0) {
    error = NoWindowBecause(std::string("no display to open a window on (") + SDL_GetError() + ")");
    return nullptr;
  }
  // SDL falls back to an invisible "offscreen" driver when there is no display at all;
  // nobody would see that window, so it counts as no display unless asked for by name.
  const char* driver = SDL_GetCurrentVideoDriver();
  if (driver && !set("SDL_VIDEODRIVER") &&
      (SDL_strcmp(driver, "offscreen") == 0 || SDL_strcmp(driver, "dummy") == 0)) {
    SDL_Quit();
    error = NoWindowBecause("no display to open a window on");
    return nullptr;
  }
  std::unique_ptr<SdlWindow> w(new SdlWindow);
  w->integer_ = options.integerScaling;
  SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "0");  // nearest neighbour
  Uint32 flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
  if (options.fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
  w->window_ = SDL_CreateWindow("Drift", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 960, 720, flags);
  if (!w->window_) {
    error = NoWindowBecause(std::string("cannot open a window (") + SDL_GetError() + ")");
    return nullptr;
  }
  // OpenGL without a graphics processor (Mesa's llvmpipe, say) spends many times what SDL's
  // own software renderer does on the same nearest-neighbour copy, and takes 80 ms to start:
  // without a graphics device the window's pixels go straight to the window system.
  const bool software = !set("SDL_RENDER_DRIVER") && !HasGraphicsDevice();
  if (!software) {
    w->renderer_ = SDL_CreateRenderer(w->window_, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC);
    if (!w->renderer_) w->renderer_ = SDL_CreateRenderer(w->window_, -1, SDL_RENDERER_PRESENTVSYNC);
    if (!w->renderer_) w->renderer_ = SDL_CreateRenderer(w->window_, -1, 0);
  }
  if (software || (w->renderer_ && !set("SDL_RENDER_DRIVER") && RasterisesInSoftware(w->renderer_))) {
    if (w->renderer_) SDL_DestroyRenderer(w->renderer_);
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    w->renderer_ = SDL_CreateRenderer(w->window_, -1, SDL_RENDERER_SOFTWARE);
  }
  if (!w->renderer_) {
    error = std::string("cannot draw in the window (") + SDL_GetError() + ")";
    return nullptr;
  }
  WatchDisplay(w->window_);
  SDL_DisplayMode mode;
  if (SDL_GetCurrentDisplayMode(0, &mode) == 0 && mode.refresh_rate > 0)
    w->presentIntervalSeconds_ = 1.0 / mode.refresh_rate;
  SDL_SetRenderDrawColor(w->renderer_, 0, 0, 0, 255);
  SDL_RenderClear(w->renderer_);
  SDL_RenderPresent(w->renderer_);
  if (options.inside) w->ToggleInside();
  return w;
}

SdlWindow::~SdlWindow() {
  if (audio_) SDL_CloseAudioDevice(audio_);
  if (displayLost) return;  // nothing of the window is there to be undone
  if (enlarged_) SDL_DestroyTexture(enlarged_);
  if (view_) SDL_DestroyTexture(view_);
  if (texture_) SDL_DestroyTexture(texture_);
  if (renderer_) SDL_DestroyRenderer(renderer_);
  if (window_) SDL_DestroyWindow(window_);
  SDL_Quit();
}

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

// The texture is in the renderer's own 32-bit format, written in place; a scan-out that
// shows the picture already there changes nothing.
void SdlWindow::Frame(const pc::ScanOut& f) {
  shownFrame_ = f.frame;
  shown_ = f.rgb;
  shownWidth_ = f.width;
  shownHeight_ = f.height;
  if (f.picture != 0 && f.picture == texturePicture_ && f.width == width_ && f.height == height_) return;
  if (!texture_ || f.width != width_ || f.height != height_) {
    if (texture_) SDL_DestroyTexture(texture_);
    texture_ =
        SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING, f.width, f.height);
    width_ = f.width;
    height_ = f.height;
  }
  void* pixels = nullptr;
  int pitch = 0;
  if (!texture_ || SDL_LockTexture(texture_, nullptr, &pixels, &pitch) != 0) return;
  const uint8_t* src = f.rgb.data();
  for (int y = 0; y < f.height; ++y) {
    uint32_t* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(pixels) + size_t(y) * pitch);
    for (int x = 0; x < f.width; ++x, src += 3) row[x] = uint32_t(src[0]) << 16 | src[1] << 8 | src[2];
  }
  SDL_UnlockTexture(texture_);
  enlargedStale_ = true;
  texturePicture_ = f.picture;
  havePicture_ = true;
  stale_ = true;
}

// F12: the picture on screen at its own resolution, as drift-0001.png, drift-0002.png...
void SdlWindow::Screenshot() {
  if (shown_.empty()) return;
  for (int n = 1; n <= 9999; ++n) {
    char name[32];
    std::snprintf(name, sizeof name, "drift-%04d.png", n);
    std::error_code error;
    if (std::filesystem::exists(name, error)) continue;
    if (WritePng(name, shown_.data(), shownWidth_, shownHeight_))
      std::fprintf(stderr, "drift: saved %s\n", name);
    else std::fprintf(stderr, "drift: cannot write %s\n", name);
    return;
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

SDL_Rect SdlWindow::PictureRect() const {
  int ww = 0, wh = 0;
  SDL_GetRendererOutputSize(renderer_, &ww, &wh);
  const Area a = inside_ ? SplitForInside(ww, wh).picture : Area{0, 0, ww, wh};
  const Placement p = FitPicture(a.width, a.height, width_, height_, integer_);
  return {a.x + p.x, a.y + p.y, p.width, p.height};
}

// I: the view on or off. A window that is neither full screen nor maximised grows by the
// view's width (a 16:9 frame for a picture of its height), so that the picture keeps its
// place and size, and shrinks back.
void SdlWindow::ToggleInside() {
  inside_ = !inside_;
  viewStale_ = true;
  stale_ = true;
  if (SDL_GetWindowFlags(window_) &
      (SDL_WINDOW_FULLSCREEN | SDL_WINDOW_FULLSCREEN_DESKTOP | SDL_WINDOW_MAXIMIZED))
    return;
  int w = 0, h = 0;
  SDL_GetWindowSize(window_, &w, &h);
  if (inside_) {
    const Placement p = FitPicture(w, h, 4, 3, false);
    grownBy_ = p.height * 4 / 9;
    SDL_SetWindowSize(window_, w + grownBy_, h);
  } else if (grownBy_ > 0) {
    SDL_SetWindowSize(window_, std::max(w - grownBy_, 160), h);
    grownBy_ = 0;
  }
}

void SdlWindow::Inside(const InsideFrame& f) {
  insideFrame_ = f;
  haveInside_ = true;
  viewStale_ = true;
  stale_ = true;
}

// The view beside the picture, pixel for pixel.
void SdlWindow::DrawInsideView(int ww, int wh) {
  const Area a = SplitForInside(ww, wh).view;
  if (!haveInside_ || a.width <= 0 || a.height <= 0) return;
  if (!view_ || viewWidth_ != a.width || viewHeight_ != a.height) {
    if (view_) SDL_DestroyTexture(view_);
    view_ =
        SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGB24, SDL_TEXTUREACCESS_STREAMING, a.width, a.height);
    viewWidth_ = a.width;
    viewHeight_ = a.height;
    viewStale_ = true;
  }
  if (!view_) return;
  if (viewStale_) {
    viewRgb_.resize(size_t(a.width) * a.height * 3);
    DrawInside(insideFrame_, viewRgb_.data(), a.width, a.height);
    SDL_UpdateTexture(view_, nullptr, viewRgb_.data(), a.width * 3);
    viewStale_ = false;
  }
  const SDL_Rect dst{a.x, a.y, a.width, a.height};
  SDL_RenderCopy(renderer_, view_, nullptr, &dst);
}

// Every pixel of the picture covers the same area of the window: enlarged by whole numbers
// (nearest neighbour) to at least the picture's place, then reduced smoothly to it, as the
// video writer scales. A place that is a whole multiple, or --integer-scaling, needs only
// the first step.
void SdlWindow::DrawPicture(const SDL_Rect& dst) {
  const int n = (dst.w + width_ - 1) / width_, m = (dst.h + height_ - 1) / height_;
  if (integer_ || (width_ * n == dst.w && height_ * m == dst.h)) {
    SDL_RenderCopy(renderer_, texture_, nullptr, &dst);
    return;
  }
  int w = 0, h = 0;
  if (enlarged_) SDL_QueryTexture(enlarged_, nullptr, nullptr, &w, &h);
  if (!enlarged_ || w != width_ * n || h != height_ * m) {
    if (enlarged_) SDL_DestroyTexture(enlarged_);
    enlarged_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_TARGET, width_ * n,
                                  height_ * m);
    if (enlarged_) SDL_SetTextureScaleMode(enlarged_, SDL_ScaleModeLinear);
    enlargedStale_ = true;
  }
  if (enlarged_ && enlargedStale_ && SDL_SetRenderTarget(renderer_, enlarged_) == 0) {
    SDL_RenderCopy(renderer_, texture_, nullptr, nullptr);
    SDL_SetRenderTarget(renderer_, nullptr);
    enlargedStale_ = false;
  }
  // Without render targets the picture goes straight to its place.
  SDL_RenderCopy(renderer_, enlarged_ && !enlargedStale_ ? enlarged_ : texture_, nullptr, &dst);
}

void SdlWindow::Present() {
  stale_ = false;
  SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
  SDL_RenderClear(renderer_);
  if (havePicture_) { DrawPicture(PictureRect()); }
  if (inside_) {
    int ww = 0, wh = 0;
    SDL_GetRendererOutputSize(renderer_, &ww, &wh);
    DrawInsideView(ww, wh);
  }
  if (showStatus_) DrawStatus();
  SDL_RenderPresent(renderer_);
  lastPresentTicks_ = SDL_GetPerformanceCounter();
  ++presents_;
  const double now = Seconds();
  if (now - fpsSinceSeconds_ >= 1.0) {
    fps_ = presents_ / (now - fpsSinceSeconds_);
    presents_ = 0;
    fpsSinceSeconds_ = now;
  }
}

// The status line, over the picture in the window's own pixels: the VGA's 8 x 8 glyphs,
// white on a dimmed band, as large as the window allows in whole steps.
void SdlWindow::DrawStatus() {
  char fps[16];
  std::snprintf(fps, sizeof fps, "%.0f", fps_);
  std::string text = ClockText(now_) + "  ";
  const std::string& scene = watch_.Scene();
  text += scene.empty() || shownFrame_ < watch_.SceneFirst()
              ? std::string("-")
              : scene + " frame " + std::to_string(shownFrame_ - watch_.SceneFirst());
  text += std::string("  ") + fps + " fps";
  if (watch_.Paused()) text += "  paused";
  int ww = 0, wh = 0;
  SDL_GetRendererOutputSize(renderer_, &ww, &wh);
  const int scale = std::max(1, std::min(wh / 240, ww / int(8 * text.size() + 16)));
  SDL_SetRenderDrawBlendMode(renderer_, SDL_BLENDMODE_BLEND);
  SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 176);
  const SDL_Rect band = {0, 0, int(text.size() * 8 + 8) * scale, 12 * scale};
  SDL_RenderFillRect(renderer_, &band);
  std::vector<SDL_Rect> dots;
  for (size_t i = 0; i < text.size(); ++i) {
    const uint8_t* glyph = &pc::kFont8x8[uint8_t(text[i]) * 8];
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 8; ++x)
        if (glyph[y] & (0x80 >> x))
          dots.push_back({(4 + int(i) * 8 + x) * scale, (2 + y) * scale, scale, scale});
  }
  SDL_SetRenderDrawColor(renderer_, 255, 255, 255, 255);
  SDL_RenderFillRects(renderer_, dots.data(), int(dots.size()));
  SDL_SetRenderDrawBlendMode(renderer_, SDL_BLENDMODE_NONE);
}

void SdlWindow::ShowTitle() {
  if (!watch_.Paused()) {
    SDL_SetWindowTitle(window_, "Drift");
    return;
  }
  const std::string title =
      "Drift - paused at frame " + std::to_string(shownFrame_) + " (" + ClockText(now_) + ")";
  SDL_SetWindowTitle(window_, title.c_str());
}

void SdlWindow::SetPaused(bool paused) {
  const bool stale = host::SetPaused(watch_, clock_, paused);
  if (audio_ && audioPlaying_) SDL_PauseAudioDevice(audio_, paused ? 1 : 0);
  if (stale && audio_) {  // it was the sound before the scan-outs stepped through
    SDL_ClearQueuedAudio(audio_);
    SDL_PauseAudioDevice(audio_, 1);
    audioPlaying_ = false;
  }
  ShowTitle();
  stale_ = true;
}

// F12 saves the picture, Pause (or P) stops and resumes, the period steps one scan-out while
// paused, Tab shows the status line, Home plays the run again from the beginning and Page
// Down from the next scene, I shows the inside view beside the picture. A run played again goes unseen from
// the very beginning with the same settings and the keys the user gave, so that every frame is the one an
// uninterrupted run shows.
bool SdlWindow::TakeOwnKey(const SDL_KeyboardEvent& key, pc::Machine* machine) {
  const bool down = key.type == SDL_KEYDOWN;
  if (key.keysym.scancode == SDL_SCANCODE_F12) {
    if (down && !key.repeat) Screenshot();
    return true;
  }
  const WatchKey watch = WatchKeyByUsage(key.keysym.scancode);
  if (watch == WatchKey::None) return false;
  if (watch == WatchKey::Step) {  // held, it steps on at the key's repeat rate
    if (down) watch_.Step();
    return true;
  }
  if (!down || key.repeat || !machine) return true;
  switch (watch) {
    case WatchKey::Pause: SetPaused(!watch_.Paused()); break;
    case WatchKey::Status:
      showStatus_ = !showStatus_;
      stale_ = true;
      break;
    case WatchKey::Restart: PlayAgain(watch_.Restart());
    case WatchKey::NextScene:
      if (auto next = watch_.NextScene(machine->Now())) PlayAgain(*next);
      break;
    case WatchKey::Inside: ToggleInside(); break;
    default: break;
  }
  return true;
}

void SdlWindow::HandleEvent(const SDL_Event& e, pc::Machine* machine) {
  if (e.type == SDL_QUIT) {
    closed_ = true;
    return;
  }
  if (e.type == SDL_WINDOWEVENT &&
      (e.window.event == SDL_WINDOWEVENT_EXPOSED || e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED)) {
    stale_ = true;  // the window system lost what was shown, or the window has a new size
    return;
  }
  if (e.type != SDL_KEYDOWN && e.type != SDL_KEYUP) return;
  if (TakeOwnKey(e.key, machine)) return;
  const bool down = e.type == SDL_KEYDOWN;
  if (down && e.key.keysym.scancode == SDL_SCANCODE_RETURN && (e.key.keysym.mod & KMOD_ALT)) {
    if (!e.key.repeat) {
      const bool full = SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN_DESKTOP;
      SDL_SetWindowFullscreen(window_, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
    }
    return;
  }
  if (!machine) return;
  const uint16_t code = ScanCodeByUsage(e.key.keysym.scancode);  // SDL's scancodes are USB usages
  if (!code) return;
  uint8_t bytes[2];
  const int n = ScanBytes(code, down, bytes);
  for (int i = 0; i < n; ++i) watch_.PostKey(*machine, bytes[i]);
}

// The run again from its very beginning, unseen up to its start, with the keys the user
// gave, so that it takes the same course.
void SdlWindow::PlayAgain(RunAgain again) {
  restarting_ = true;
  throw again;
}

void SdlWindow::RunStarts(const StartAt&) {
  restarting_ = false;
  watch_.RunStarts();
  stale_ = true;
}

void SdlWindow::Event(pc::Time, uint32_t frame, std::string_view event, std::string_view detail) {
  watch_.Event(frame, event, detail);
}

void SdlWindow::Sync(pc::Machine& machine) {
  now_ = machine.Now();
  double real = Seconds();
  const double target = clock_.Due(now_, machine.FramesShown(), real);
  while (!watch_.StepAsked() && real < target) {
    SDL_Delay(Uint32(std::max(1.0, (target - real) * 1000 - 0.5)));
    real = Seconds();
  }
  watch_.StepDone();
  watch_.Synced();
  SDL_Event e;
  while (SDL_PollEvent(&e)) HandleEvent(e, &machine);
  if (closed_) throw pc::Exit{kExitOk};
  if (watch_.Paused()) {
    HoldPaused(machine);
    return;
  }
  // Only a new picture (or a window that lost it, or a status line to update) is presented.
  // Presentation waits for the display's own refresh; a picture that comes too soon after
  // the last one is left for the next frame, so the demo's clock never waits for the monitor.
  if (!stale_ && !showStatus_) return;
  const double since =
      double(SDL_GetPerformanceCounter() - lastPresentTicks_) / double(SDL_GetPerformanceFrequency());
  if (since >= presentIntervalSeconds_ * 0.85) Present();
}

// Paused: the picture of the last scan-out stays up, the title says so, and nothing runs
// until the user resumes or steps.
void SdlWindow::HoldPaused(pc::Machine& machine) {
  ShowTitle();
  Present();
  SDL_Event e;
  while (watch_.Holding()) {
    if (SDL_WaitEventTimeout(&e, 100)) HandleEvent(e, &machine);
    if (closed_) throw pc::Exit{kExitOk};
    if (Interrupted()) throw pc::Exit{InterruptedExit()};
    if (stale_) Present();
  }
}

void SdlWindow::HoldFinalScreen() {
  if (closed_) return;
  Present();
  SDL_Event e;
  for (;;) {
    DrainAudio();
    if (Interrupted()) return;
    if (!SDL_WaitEventTimeout(&e, 20)) continue;
    if (e.type == SDL_QUIT) return;
    if (e.type == SDL_KEYDOWN && WatchKeyByUsage(e.key.keysym.scancode) == WatchKey::Restart)
      PlayAgain(watch_.Restart());
    if (e.type == SDL_KEYDOWN && !(e.key.keysym.mod & KMOD_ALT) && e.key.keysym.scancode != SDL_SCANCODE_F12)
      return;
    HandleEvent(e, nullptr);
    if (stale_) Present();
  }
}

std::unique_ptr<Window> OpenWindow(const Options& options, std::string& error) {
  return SdlWindow::Open(options, error);
}

}  // namespace host
