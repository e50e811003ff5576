// SPDX-License-Identifier: MIT
// The window through SDL2, its pictures, keys and pacing.
#include "host/window/SdlWindow.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "host/ExitCodes.h"
#include "host/Interrupt.h"
#include "host/capture/Png.h"
#include "host/kit/KeyMap.h"
#include "host/kit/PictureFit.h"
#include "host/window/BackgroundLook.h"
#include "host/window/DisplayWatch.h"
#include "pc/Machine.h"
#include "pc/VgaFonts.h"

namespace host {
namespace {

// Whether an environment variable is set to something.
bool IsSet(const char* name) {
  const char* v = SDL_getenv(name);
  return v && *v;
}

// The shortest time between two scan-outs (70 Hz): a scan-out that comes this long after it
// was due missed its turn on screen.
constexpr double kScanOutSeconds = 1 / 70.086;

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

// Why the CRT look is not to be drawn through OpenGL here, or empty where it may be: on a
// graphics processor, or where SDL_RENDER_DRIVER names an OpenGL renderer (the user's choice,
// and how the look through OpenGL is tried on a machine without one).
std::string GlLookWithheld() {
  if (IsSet("SDL_RENDER_DRIVER"))
    return SDL_strncmp(SDL_getenv("SDL_RENDER_DRIVER"), "opengl", 6) == 0
               ? ""
               : "SDL_RENDER_DRIVER names no OpenGL";
  return HasGraphicsDevice() ? "" : "no graphics processor";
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

}  // namespace

std::unique_ptr<SdlWindow> SdlWindow::Open(const Options& options, std::string& error) {
  if (!IsSet("DISPLAY") && !IsSet("WAYLAND_DISPLAY") && !IsSet("SDL_VIDEODRIVER")) {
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
  if (driver && !IsSet("SDL_VIDEODRIVER") &&
      (SDL_strcmp(driver, "offscreen") == 0 || SDL_strcmp(driver, "dummy") == 0)) {
    SDL_Quit();
    error = NoWindowBecause("no display to open a window on");
    return nullptr;
  }
  std::unique_ptr<SdlWindow> w(new SdlWindow);
  w->integer_ = options.integerScaling;
  w->look_ = options.look;
  if (IsCrt(options.look)) w->crtLook_ = options.look;
  SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "0");  // nearest neighbour
  Uint32 flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
  if (options.fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
  // With OpenGL from the start wherever the CRT look may be drawn through it, so that C
  // never makes the window again (without, where the system has none).
  w->glWhy_ = GlLookWithheld();
  if (w->glWhy_.empty())
    w->window_ = SDL_CreateWindow("Drift", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 960, 720,
                                  flags | SDL_WINDOW_OPENGL);
  if (!w->window_) {
    if (w->glWhy_.empty()) w->glWhy_ = "the window has no OpenGL";
    w->window_ = SDL_CreateWindow("Drift", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 960, 720, flags);
  }
  if (!w->window_) {
    error = NoWindowBecause(std::string("cannot open a window (") + SDL_GetError() + ")");
    return nullptr;
  }
  if (!w->CreateRenderer(error)) return nullptr;
  WatchDisplay(w->window_);
  SDL_DisplayMode mode;
  if (SDL_GetCurrentDisplayMode(0, &mode) == 0 && mode.refresh_rate > 0)
    w->presentIntervalSeconds_ = 1.0 / mode.refresh_rate;
  SDL_SetRenderDrawColor(w->renderer_, 0, 0, 0, 255);
  SDL_RenderClear(w->renderer_);
  SDL_RenderPresent(w->renderer_);
  w->UseLook();
  if (options.inside) w->ToggleInside();
  return w;
}

bool SdlWindow::CreateRenderer(std::string& error) {
  // OpenGL without a graphics processor (Mesa's llvmpipe, say) spends many times what SDL's
  // own software renderer does on the same nearest-neighbour copy, and takes 80 ms to start:
  // without a graphics device the window's pixels go straight to the window system.
  const bool software = !IsSet("SDL_RENDER_DRIVER") && !HasGraphicsDevice();
  if (!software) {
    renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC);
    if (!renderer_) renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_PRESENTVSYNC);
    if (!renderer_) renderer_ = SDL_CreateRenderer(window_, -1, 0);
  }
  if (software || (renderer_ && !IsSet("SDL_RENDER_DRIVER") && RasterisesInSoftware(renderer_))) {
    if (!software && glWhy_.empty()) glWhy_ = "the window's OpenGL draws in software";
    if (renderer_) SDL_DestroyRenderer(renderer_);
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE);
  }
  if (!renderer_) {
    error = std::string("cannot draw in the window (") + SDL_GetError() + ")";
    return false;
  }
  SDL_RendererInfo info;
  software_ = SDL_GetRendererInfo(renderer_, &info) == 0 && (info.flags & SDL_RENDERER_SOFTWARE);
  return true;
}

void SdlWindow::DropRenderer() {
  for (SDL_Texture** t : {&modelled_, &scaled_, &enlarged_, &texture_, &view_}) {
    if (*t) SDL_DestroyTexture(*t);
    *t = nullptr;
  }
  scaledWidth_ = modelledWidth_ = textureWidth_ = viewWidth_ = 0;
  if (renderer_) SDL_DestroyRenderer(renderer_);
  renderer_ = nullptr;
}

// The CRT look goes to OpenGL where the window has one on a graphics processor, and the sharp
// picture back to the renderer; elsewhere the look is drawn by the processor, which costs
// less than OpenGL drawing in software, and a renderer that cannot be made again leaves the
// window blank but playing. The window itself stays as it is.
void SdlWindow::UseLook() {
  const bool wantGl = IsCrt(look_) && glWhy_.empty();
  if (IsCrt(look_) && !glWhy_.empty() && !saidWhy_) {
    std::fprintf(stderr, "drift: the CRT look is drawn by the processor: %s\n", glWhy_.c_str());
    saidWhy_ = true;
  }
  if (wantGl == bool(gl_)) return;
  std::string why;
  if (wantGl) {
    DropRenderer();
    gl_ = GlLook::Open(window_, MaskOf(look_), why);
    if (gl_) {
      fresh_ = true;
      return;
    }
    glWhy_ = why;
    saidWhy_ = true;
    std::fprintf(stderr, "drift: the CRT look is drawn by the processor: %s\n", why.c_str());
  }
  gl_.reset();
  if (!CreateRenderer(why)) std::fprintf(stderr, "drift: %s\n", why.c_str());
  else if (havePicture_) Upload();
}

void SdlWindow::OutputSize(int& w, int& h) const {
  w = h = 0;
  if (gl_) SDL_GL_GetDrawableSize(window_, &w, &h);
  else if (renderer_) SDL_GetRendererOutputSize(renderer_, &w, &h);
}

SdlWindow::~SdlWindow() {
  if (audio_) SDL_CloseAudioDevice(audio_);
  if (DisplayLost()) {  // nothing of the window is there to be undone, its OpenGL neither
    static_cast<void>(gl_.release());
    return;
  }
  gl_.reset();
  if (modelled_) SDL_DestroyTexture(modelled_);
  if (scaled_) SDL_DestroyTexture(scaled_);
  if (enlarged_) SDL_DestroyTexture(enlarged_);
  if (view_) SDL_DestroyTexture(view_);
  if (texture_) SDL_DestroyTexture(texture_);
  if (renderer_) SDL_DestroyRenderer(renderer_);
  if (window_) SDL_DestroyWindow(window_);
  SDL_Quit();
}

// The texture is in the renderer's own 32-bit format, written in place; a scan-out that
// shows the picture already there changes nothing.
void SdlWindow::Frame(const pc::ScanOut& f) {
  shownFrame_ = f.frame;
  shown_ = f.rgb;
  shownWidth_ = f.width;
  shownHeight_ = f.height;
  beamLines_ = f.beamLines;
  if (f.picture != 0 && f.picture == texturePicture_ && f.width == width_ && f.height == height_) return;
  texturePicture_ = f.picture;
  havePicture_ = true;
  stale_ = true;
  fresh_ = true;
  width_ = f.width;
  height_ = f.height;
  if (!gl_ && !software_) Upload();  // else scaled, or drawn by OpenGL, when presented
}

void SdlWindow::Upload() {
  if (software_ || !renderer_) return;
  if (!texture_ || width_ != textureWidth_ || height_ != textureHeight_) {
    if (texture_) SDL_DestroyTexture(texture_);
    texture_ =
        SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING, width_, height_);
    textureWidth_ = width_;
    textureHeight_ = height_;
  }
  void* pixels = nullptr;
  int pitch = 0;
  if (!texture_ || SDL_LockTexture(texture_, nullptr, &pixels, &pitch) != 0) return;
  const uint8_t* src = std::as_const(shown_).data();
  for (int y = 0; y < height_; ++y) {
    uint32_t* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(pixels) + size_t(y) * pitch);
    for (int x = 0; x < width_; ++x, src += 3) row[x] = uint32_t(src[0]) << 16 | src[1] << 8 | src[2];
  }
  SDL_UnlockTexture(texture_);
  enlargedStale_ = true;
}

// F12: the picture on screen at its own resolution, as drift-0001.png, drift-0002.png...
void SdlWindow::Screenshot() {
  if (shown_.empty()) return;
  std::string error;
  const std::string name = SaveScreenshot(".", shown_.data(), shownWidth_, shownHeight_, error);
  if (!name.empty()) std::fprintf(stderr, "drift: saved %s\n", name.c_str());
  else std::fprintf(stderr, "drift: %s\n", error.c_str());
}

SDL_Rect SdlWindow::PictureRect() const {
  int ww = 0, wh = 0;
  OutputSize(ww, wh);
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

// The view beside the picture, pixel for pixel: drawn again only when it changed (once a
// scan-out at most), through the renderer or with the look's OpenGL.
void SdlWindow::DrawInsideView(int ww, int wh) {
  const Area a = SplitForInside(ww, wh).view;
  if (!haveInside_ || a.width <= 0 || a.height <= 0) return;
  if (viewWidth_ != a.width || viewHeight_ != a.height) {
    if (view_) SDL_DestroyTexture(view_);
    view_ = nullptr;
    viewWidth_ = a.width;
    viewHeight_ = a.height;
    viewStale_ = true;
  }
  const bool redrawn = viewStale_;
  if (redrawn) {
    viewRgb_.resize(size_t(a.width) * a.height * 3);
    DrawInside(insideFrame_, viewRgb_.data(), a.width, a.height);
    viewStale_ = false;
  }
  if (gl_) return gl_->Image(redrawn ? viewRgb_.data() : nullptr, {a.x, a.y, a.width, a.height}, wh);
  const bool made = !view_;
  if (made)
    view_ =
        SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGB24, SDL_TEXTUREACCESS_STREAMING, a.width, a.height);
  if (!view_) return;
  if (made || redrawn) SDL_UpdateTexture(view_, nullptr, viewRgb_.data(), a.width * 3);
  const SDL_Rect dst{a.x, a.y, a.width, a.height};
  SDL_RenderCopy(renderer_, view_, nullptr, &dst);
}

// Every pixel of the picture covers the same area of the window: enlarged by whole numbers
// (nearest neighbour) to at least the picture's place, then reduced smoothly to it, as the
// video writer scales. A place that is a whole multiple, or --integer-scaling, needs only
// the first step. A renderer that draws on the processor would spend more on those two
// steps than the whole demo does: there the picture is scaled once to its place's pixels.
void SdlWindow::DrawPicture(const SDL_Rect& dst) {
  if (IsCrt(look_)) return DrawModelled(dst);
  if (software_) return DrawScaled(dst);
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

// The same area average, to the window's own pixels; at the size drawn already only the
// rectangle that differs from the picture on screen is scaled and put in the texture, which
// is then copied as it is.
void SdlWindow::DrawScaled(const SDL_Rect& dst) {
  if (shown_.empty() || dst.w <= 0 || dst.h <= 0) return;
  const int w = dst.w, h = dst.h;
  int left = 0, top = 0, right = w, bottom = h;
  if (!scaled_ || w != scaledWidth_ || h != scaledHeight_) {
    if (scaled_) SDL_DestroyTexture(scaled_);
    scaled_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING, w, h);
    if (!scaled_) return;
    scaledWidth_ = w;
    scaledHeight_ = h;
    scale_.SetOrder(EvenScale::Order::Bgra);  // the texture's 32-bit 0x00RRGGBB
  } else if (width_ == onScreenWidth_ && height_ == onScreenHeight_) {
    const uint8_t *was = std::as_const(onScreen_).data(), *now = std::as_const(shown_).data();
    const ChangedRect c = was == now ? ChangedRect{}  // the same store
                                     : Changed(was, now, width_, height_);
    std::tie(left, right) = scale_.ColumnsShowing(c.left, c.right, width_, w);
    std::tie(top, bottom) = scale_.RowsShowing(c.top, c.bottom, height_, h);
  }
  if (left < right && top < bottom) {
    // Straight into the texture where its rows lie end to end (as SDL's own software
    // textures do), else through a copy.
    void* pixels = nullptr;
    int pitch = 0;
    if (SDL_LockTexture(scaled_, nullptr, &pixels, &pitch) == 0) {
      if (pitch == w * 4)
        scale_.Scale(std::as_const(shown_).data(), width_, height_, static_cast<uint8_t*>(pixels), w, h, top,
                     bottom);
      SDL_UnlockTexture(scaled_);
    }
    if (pitch != w * 4) {
      pixels_.resize(size_t(w) * size_t(h) * 4);
      scale_.Scale(std::as_const(shown_).data(), width_, height_, pixels_.data(), w, h, top, bottom);
      const SDL_Rect changed = {left, top, right - left, bottom - top};
      SDL_UpdateTexture(scaled_, &changed, pixels_.data() + (size_t(top) * w + left) * 4, w * 4);
    }
  }
  onScreen_ = shown_;
  onScreenWidth_ = width_;
  onScreenHeight_ = height_;
  SDL_RenderCopy(renderer_, scaled_, nullptr, &dst);
}

// The CRT look drawn by the processor at the place's pixels, whole for each new picture, in
// the background: 1440 x 1080 takes some 22 ms on one thread, more than a scan-out, so it is
// drawn in bands on several while the machine runs on, and shown at the first present after
// it is done. Paused, on the final screen or at a new size, the present waits for it.
void SdlWindow::DrawModelled(const SDL_Rect& dst) {
  if (shown_.empty() || dst.w <= 0 || dst.h <= 0) return;
  if (!background_) {
    const int threads = int(std::clamp(std::thread::hardware_concurrency() / 2, 1u, 4u));
    background_ = std::make_unique<BackgroundLook>(MaskOf(crtLook_), threads);
  }
  if (askedPicture_ == 0 || askedPicture_ != texturePicture_ || askedWidth_ != dst.w ||
      askedHeight_ != dst.h) {
    background_->Ask(shown_, shownWidth_, shownHeight_, beamLines_, dst.w, dst.h, texturePicture_);
    askedPicture_ = texturePicture_;
    askedWidth_ = dst.w;
    askedHeight_ = dst.h;
  }
  const bool sized = modelled_ && modelledWidth_ == dst.w && modelledHeight_ == dst.h;
  if (!sized || watch_.Paused() || holding_) background_->Wait();
  int w = 0, h = 0;
  uint64_t picture = 0;
  if (background_->Take(modelledPixels_, w, h, picture)) {
    if (!modelled_ || w != modelledWidth_ || h != modelledHeight_) {
      if (modelled_) SDL_DestroyTexture(modelled_);
      modelled_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING, w, h);
      if (!modelled_) return;
      SDL_SetTextureBlendMode(modelled_, SDL_BLENDMODE_NONE);
      modelledWidth_ = w;
      modelledHeight_ = h;
    }
    SDL_UpdateTexture(modelled_, nullptr, modelledPixels_.data(), w * 4);
    modelledPicture_ = picture;
  }
  if (modelledPicture_ != askedPicture_ || modelledWidth_ != dst.w)
    stale_ = true;  // a later present shows it
  if (modelled_ && modelledWidth_ == dst.w && modelledHeight_ == dst.h)
    SDL_RenderCopy(renderer_, modelled_, nullptr, &dst);
}

void SdlWindow::Present() {
  stale_ = false;
  if (gl_) {
    int ww = 0, wh = 0;
    OutputSize(ww, wh);
    const SDL_Rect dst = PictureRect();
    gl_->Draw(fresh_ ? std::as_const(shown_).data() : nullptr, width_, height_, beamLines_, ww, wh,
              {dst.x, dst.y, dst.w, dst.h});
    fresh_ = false;
    if (inside_) DrawInsideView(ww, wh);
    if (showStatus_) DrawStatus();
    SDL_GL_SwapWindow(window_);
  } else if (!renderer_) {
    return;
  } else {
    PresentRendered();
  }
  lastPresentTicks_ = SDL_GetPerformanceCounter();
  ++presents_;
  const double now = Seconds();
  if (now - fpsSinceSeconds_ >= 1.0) {
    fps_ = presents_ / (now - fpsSinceSeconds_);
    presents_ = 0;
    fpsSinceSeconds_ = now;
  }
}

void SdlWindow::PresentRendered() {
  SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
  if (havePicture_) {
    // Black only around the picture: drawn in software, clearing under it too would cost
    // as much as the picture.
    const SDL_Rect dst = PictureRect();
    int ww = 0, wh = 0;
    SDL_GetRendererOutputSize(renderer_, &ww, &wh);
    const SDL_Rect bars[] = {{0, 0, ww, dst.y},
                             {0, dst.y + dst.h, ww, wh - dst.y - dst.h},
                             {0, dst.y, dst.x, dst.h},
                             {dst.x + dst.w, dst.y, ww - dst.x - dst.w, dst.h}};
    for (const SDL_Rect& bar : bars)
      if (bar.w > 0 && bar.h > 0) SDL_RenderFillRect(renderer_, &bar);
    DrawPicture(dst);
  } else {
    SDL_RenderClear(renderer_);
  }
  if (inside_) {
    int ww = 0, wh = 0;
    SDL_GetRendererOutputSize(renderer_, &ww, &wh);
    DrawInsideView(ww, wh);
  }
  if (showStatus_) DrawStatus();
  SDL_RenderPresent(renderer_);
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
  text += std::string("  ") + fps + " fps  " + std::to_string(late_) + " late";
  if (watch_.Paused()) text += "  paused";
  int ww = 0, wh = 0;
  OutputSize(ww, wh);
  const int scale = std::max(1, std::min(wh / 240, ww / int(8 * text.size() + 16)));
  const SDL_Rect band = {0, 0, int(text.size() * 8 + 8) * scale, 12 * scale};
  std::vector<SDL_Rect> dots;
  for (size_t i = 0; i < text.size(); ++i) {
    const uint8_t* glyph = &pc::kFont8x8[uint8_t(text[i]) * 8];
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 8; ++x)
        if (glyph[y] & (0x80 >> x))
          dots.push_back({(4 + int(i) * 8 + x) * scale, (2 + y) * scale, scale, scale});
  }
  if (gl_) {
    gl_->Fill(band.x, band.y, band.w, band.h, 0, 0, 0, 176 / 255.0f, wh);
    for (const SDL_Rect& d : dots) gl_->Fill(d.x, d.y, d.w, d.h, 1, 1, 1, 1, wh);
    return;
  }
  SDL_SetRenderDrawBlendMode(renderer_, SDL_BLENDMODE_BLEND);
  SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 176);
  SDL_RenderFillRect(renderer_, &band);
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
    case WatchKey::Look: SwitchLook(); break;
    case WatchKey::Restart: PlayAgain(watch_.Restart());
    case WatchKey::NextScene:
      if (auto next = watch_.NextScene(machine->Now())) PlayAgain(*next);
      break;
    case WatchKey::Inside: ToggleInside(); break;
    default: break;
  }
  return true;
}

void SdlWindow::SwitchLook() {
  look_ = IsCrt(look_) ? Look::Sharp : crtLook_;
  askedPicture_ = 0;
  scaledWidth_ = 0;  // drawn sharp again from the whole picture
  UseLook();
  fresh_ = true;
  stale_ = true;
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
  if (real - target > kScanOutSeconds && !watch_.Paused()) ++late_;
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
  holding_ = true;
  Present();
  SDL_Event e;
  for (;;) {
    DrainAudio();
    if (Interrupted()) return;
    if (!SDL_WaitEventTimeout(&e, 20)) continue;
    if (e.type == SDL_QUIT) return;
    if (e.type == SDL_KEYDOWN && WatchKeyByUsage(e.key.keysym.scancode) == WatchKey::Restart)
      PlayAgain(watch_.Restart());
    if (e.type == SDL_KEYDOWN && WatchKeyByUsage(e.key.keysym.scancode) == WatchKey::Look) {
      if (!e.key.repeat) SwitchLook();
      Present();
      continue;
    }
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
