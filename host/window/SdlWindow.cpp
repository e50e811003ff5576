// SPDX-License-Identifier: MIT
// The window through SDL2, the only file of ours that includes SDL.
#include <SDL.h>
#include <SDL_opengl.h>  // OpenGL's types and constants; its functions come through SDL
#ifdef __linux__
#include <dlfcn.h>
#endif

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "host/ExitCodes.h"
#include "host/Interrupt.h"
#include "host/capture/Png.h"
#include "host/kit/AudioDrain.h"
#include "host/kit/AudioProbe.h"
#include "host/kit/CrtLook.h"
#include "host/kit/EvenScale.h"
#include "host/kit/InsideView.h"
#include "host/kit/KeyMap.h"
#include "host/kit/PictureFit.h"
#include "host/kit/RealClock.h"
#include "host/kit/WatchControls.h"
#include "host/window/Window.h"
#include "pc/Machine.h"
#include "pc/VgaFonts.h"

#include "CrtShader.h"  // kCrtShader: host/kit/CrtLook.glsl

// Last: it brings Xlib's header, whose macros would rename words of ours.
#include <SDL_syswm.h>
#undef None
#undef Status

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

// The CRT look on the graphics processor: an OpenGL context of the window's own (OpenGL ES
// 3.0, else OpenGL 3.3 core) and the passes of host/kit/CrtLook.glsl. The picture's passes
// along the lines and its glow run once per picture, at the source's height; the beam lines
// run for every present at the place's own pixels, so the processor's work does not grow
// with the window.
class GlLook {
 public:
  // Null, with the reason, where the window has no OpenGL that can draw the look.
  static std::unique_ptr<GlLook> Open(SDL_Window* window, std::string& why);
  ~GlLook();
  // Draws the picture (a new one when rgb is not null) at its place in the window, black
  // around it; the caller presents.
  void Draw(const uint8_t* rgb, int width, int height, int beamLines, int windowWidth, int windowHeight,
            const Placement& place);
  // An RGB image (3 bytes a pixel, its top row first) pixel for pixel at its place in the
  // window (the inside view): a new one when rgb is not null, else the last one again.
  void Image(const uint8_t* rgb, const Placement& place, int windowHeight);
  // A rectangle of the window in one colour, blended by its alpha (the status line).
  void Fill(int x, int y, int w, int h, float r, float g, float b, float a, int windowHeight);

 private:
  enum Pass { kLinear, kAlong, kCells, kGlowAcross, kGlowDown, kWeights, kBeam, kSolid, kImage, kPasses };
  struct Target {
    GLuint texture = 0, framebuffer = 0;
    int width = 0, height = 0;
  };
  bool Load(std::string& why);
  bool Build(bool es, std::string& why);
  bool Sized(Target& t, int width, int height);  // false: the half-float target cannot be drawn to
  void Run(Pass pass, GLuint input, Target& into);
  void Uniforms(Pass pass);

  struct {
    PFNGLCREATESHADERPROC CreateShader;
    PFNGLSHADERSOURCEPROC ShaderSource;
    PFNGLCOMPILESHADERPROC CompileShader;
    PFNGLGETSHADERIVPROC GetShaderiv;
    PFNGLGETSHADERINFOLOGPROC GetShaderInfoLog;
    PFNGLDELETESHADERPROC DeleteShader;
    PFNGLCREATEPROGRAMPROC CreateProgram;
    PFNGLATTACHSHADERPROC AttachShader;
    PFNGLLINKPROGRAMPROC LinkProgram;
    PFNGLGETPROGRAMIVPROC GetProgramiv;
    PFNGLGETPROGRAMINFOLOGPROC GetProgramInfoLog;
    PFNGLDELETEPROGRAMPROC DeleteProgram;
    PFNGLUSEPROGRAMPROC UseProgram;
    PFNGLGETUNIFORMLOCATIONPROC GetUniformLocation;
    PFNGLUNIFORM1IPROC Uniform1i;
    PFNGLUNIFORM1FPROC Uniform1f;
    PFNGLUNIFORM2FPROC Uniform2f;
    PFNGLUNIFORM4FPROC Uniform4f;
    PFNGLUNIFORM2IPROC Uniform2i;
    PFNGLUNIFORM3IPROC Uniform3i;
    PFNGLGENVERTEXARRAYSPROC GenVertexArrays;
    PFNGLBINDVERTEXARRAYPROC BindVertexArray;
    PFNGLDELETEVERTEXARRAYSPROC DeleteVertexArrays;
    PFNGLGENFRAMEBUFFERSPROC GenFramebuffers;
    PFNGLBINDFRAMEBUFFERPROC BindFramebuffer;
    PFNGLFRAMEBUFFERTEXTURE2DPROC FramebufferTexture2D;
    PFNGLCHECKFRAMEBUFFERSTATUSPROC CheckFramebufferStatus;
    PFNGLDELETEFRAMEBUFFERSPROC DeleteFramebuffers;
    PFNGLACTIVETEXTUREPROC ActiveTexture;
    void(APIENTRY* GenTextures)(GLsizei, GLuint*);
    void(APIENTRY* DeleteTextures)(GLsizei, const GLuint*);
    void(APIENTRY* BindTexture)(GLenum, GLuint);
    void(APIENTRY* TexParameteri)(GLenum, GLenum, GLint);
    void(APIENTRY* TexImage2D)(GLenum, GLint, GLint, GLsizei, GLsizei, GLint, GLenum, GLenum, const void*);
    void(APIENTRY* PixelStorei)(GLenum, GLint);
    void(APIENTRY* Viewport)(GLint, GLint, GLsizei, GLsizei);
    void(APIENTRY* Scissor)(GLint, GLint, GLsizei, GLsizei);
    void(APIENTRY* Enable)(GLenum);
    void(APIENTRY* Disable)(GLenum);
    void(APIENTRY* BlendFunc)(GLenum, GLenum);
    void(APIENTRY* ClearColor)(GLfloat, GLfloat, GLfloat, GLfloat);
    void(APIENTRY* Clear)(GLbitfield);
    void(APIENTRY* DrawArrays)(GLenum, GLint, GLsizei);
    const GLubyte*(APIENTRY* GetString)(GLenum);
  } gl_{};

  SDL_Window* window_ = nullptr;
  SDL_GLContext context_ = nullptr;
  GLuint programs_[kPasses] = {};
  GLuint vertices_ = 0;  // the vertex array the draws need bound, empty
  GLuint source_ = 0;
  GLuint image_ = 0;
  int imageWidth_ = 0, imageHeight_ = 0;
  int sourceWidth_ = 0, sourceHeight_ = 0, beamLines_ = 0;
  Target linear_, along_, cells_, across_, glow_, weights_;
  int taps_ = 0;  // weights_'s width
  CrtParams params_{};
  int w_ = 0, h_ = 0;  // the picture's place that along_ was drawn for
  bool havePicture_ = false;
};

std::unique_ptr<GlLook> GlLook::Open(SDL_Window* window, std::string& why) {
  if (!(SDL_GetWindowFlags(window) & SDL_WINDOW_OPENGL)) {
    why = "the window has no OpenGL";
    return nullptr;
  }
  std::unique_ptr<GlLook> look(new GlLook);
  look->window_ = window;
  bool es = true;
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_ES);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 0);
  look->context_ = SDL_GL_CreateContext(window);
  if (!look->context_) {
    es = false;
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    look->context_ = SDL_GL_CreateContext(window);
  }
  SDL_GL_ResetAttributes();
  if (!look->context_) {
    why = std::string("no OpenGL ES 3.0 or OpenGL 3.3 (") + SDL_GetError() + ")";
    return nullptr;
  }
  SDL_GL_SetSwapInterval(1);
  if (!look->Load(why) || !look->Build(es, why)) return nullptr;
  return look;
}

GlLook::~GlLook() {
  if (!context_) return;
  if (gl_.DeleteProgram) {
    for (GLuint p : programs_)
      if (p) gl_.DeleteProgram(p);
    for (Target* t : {&linear_, &along_, &cells_, &across_, &glow_, &weights_}) {
      if (t->framebuffer) gl_.DeleteFramebuffers(1, &t->framebuffer);
      if (t->texture) gl_.DeleteTextures(1, &t->texture);
    }
    if (source_) gl_.DeleteTextures(1, &source_);
    if (image_) gl_.DeleteTextures(1, &image_);
    if (vertices_) gl_.DeleteVertexArrays(1, &vertices_);
  }
  SDL_GL_DeleteContext(context_);
}

bool GlLook::Load(std::string& why) {
  bool all = true;
  auto get = [&](auto& fn, const char* name) {
    fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(SDL_GL_GetProcAddress(name));
    if (!fn) {
      why = std::string("OpenGL lacks ") + name;
      all = false;
    }
  };
#define DRIFT_GL(name) get(gl_.name, "gl" #name)
  DRIFT_GL(CreateShader), DRIFT_GL(ShaderSource), DRIFT_GL(CompileShader), DRIFT_GL(GetShaderiv);
  DRIFT_GL(GetShaderInfoLog), DRIFT_GL(DeleteShader), DRIFT_GL(CreateProgram), DRIFT_GL(AttachShader);
  DRIFT_GL(LinkProgram), DRIFT_GL(GetProgramiv), DRIFT_GL(GetProgramInfoLog), DRIFT_GL(DeleteProgram);
  DRIFT_GL(UseProgram), DRIFT_GL(GetUniformLocation), DRIFT_GL(Uniform1i), DRIFT_GL(Uniform1f);
  DRIFT_GL(Uniform2f), DRIFT_GL(Uniform4f), DRIFT_GL(Uniform2i), DRIFT_GL(Uniform3i);
  DRIFT_GL(GenVertexArrays), DRIFT_GL(BindVertexArray), DRIFT_GL(DeleteVertexArrays),
      DRIFT_GL(GenFramebuffers);
  DRIFT_GL(BindFramebuffer), DRIFT_GL(FramebufferTexture2D), DRIFT_GL(CheckFramebufferStatus);
  DRIFT_GL(DeleteFramebuffers), DRIFT_GL(ActiveTexture), DRIFT_GL(GenTextures), DRIFT_GL(DeleteTextures);
  DRIFT_GL(BindTexture), DRIFT_GL(TexParameteri), DRIFT_GL(TexImage2D), DRIFT_GL(PixelStorei);
  DRIFT_GL(Viewport), DRIFT_GL(Scissor), DRIFT_GL(Enable), DRIFT_GL(Disable), DRIFT_GL(BlendFunc);
  DRIFT_GL(ClearColor), DRIFT_GL(Clear), DRIFT_GL(DrawArrays), DRIFT_GL(GetString);
#undef DRIFT_GL
  return all;
}

// Each pass is the shader source after its #version and the one line that chooses it.
bool GlLook::Build(bool es, std::string& why) {
  const char* version = es ? "#version 300 es\n" : "#version 330 core\n";
  auto compile = [&](GLenum kind, const char* choice, GLuint& shader) {
    shader = gl_.CreateShader(kind);
    const char* parts[] = {version, choice, kCrtShader};
    gl_.ShaderSource(shader, 3, parts, nullptr);
    gl_.CompileShader(shader);
    GLint ok = 0;
    gl_.GetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (ok) return true;
    char log[512] = "";
    gl_.GetShaderInfoLog(shader, sizeof log, nullptr, log);
    why = std::string("its shader does not compile (") + log + ")";
    while (!why.empty() && (why.back() == '\n' || why.back() == ')')) why.pop_back();
    why += ")";
    return false;
  };
  const char* choices[kPasses] = {"#define LINEAR\n",      "#define ALONG\n",     "#define CELLS\n",
                                  "#define GLOW_ACROSS\n", "#define GLOW_DOWN\n", "#define WEIGHTS\n",
                                  "#define BEAM\n",        "#define SOLID\n",     "#define IMAGE\n"};
  GLuint vertex = 0;
  if (!compile(GL_VERTEX_SHADER, "#define VERTEX\n", vertex)) return false;
  for (int p = 0; p < kPasses; ++p) {
    GLuint fragment = 0;
    if (!compile(GL_FRAGMENT_SHADER, choices[p], fragment)) return false;
    programs_[p] = gl_.CreateProgram();
    gl_.AttachShader(programs_[p], vertex);
    gl_.AttachShader(programs_[p], fragment);
    gl_.LinkProgram(programs_[p]);
    gl_.DeleteShader(fragment);
    GLint ok = 0;
    gl_.GetProgramiv(programs_[p], GL_LINK_STATUS, &ok);
    if (!ok) {
      why = "its shader does not link";
      return false;
    }
    gl_.UseProgram(programs_[p]);
    gl_.Uniform1i(gl_.GetUniformLocation(programs_[p], "uInput"), 0);
    gl_.Uniform1i(gl_.GetUniformLocation(programs_[p], "uGlow"), 1);
    gl_.Uniform1i(gl_.GetUniformLocation(programs_[p], "uWeights"), 2);
  }
  gl_.DeleteShader(vertex);
  gl_.GenVertexArrays(1, &vertices_);
  gl_.BindVertexArray(vertices_);
  gl_.GenTextures(1, &source_);
  // Light in half floats needs a target it can draw to: tried once here at a small size.
  Target probe;
  const bool drawable = Sized(probe, 4, 4);
  gl_.DeleteFramebuffers(1, &probe.framebuffer);
  gl_.DeleteTextures(1, &probe.texture);
  if (!drawable) why = "its OpenGL cannot draw to half-float textures";
  return drawable;
}

bool GlLook::Sized(Target& t, int width, int height) {
  if (t.texture && t.width == width && t.height == height) return true;
  if (!t.texture) gl_.GenTextures(1, &t.texture);
  if (!t.framebuffer) gl_.GenFramebuffers(1, &t.framebuffer);
  gl_.BindTexture(GL_TEXTURE_2D, t.texture);
  gl_.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA16F, width, height, 0, GL_RGBA, GL_HALF_FLOAT, nullptr);
  gl_.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  gl_.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  gl_.BindFramebuffer(GL_FRAMEBUFFER, t.framebuffer);
  gl_.FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, t.texture, 0);
  const bool complete = gl_.CheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
  gl_.BindFramebuffer(GL_FRAMEBUFFER, 0);
  t.width = width;
  t.height = height;
  return complete;
}

void GlLook::Uniforms(Pass pass) {
  const GLuint p = programs_[pass];
  gl_.Uniform2i(gl_.GetUniformLocation(p, "uSource"), sourceWidth_, sourceHeight_);
  gl_.Uniform3i(gl_.GetUniformLocation(p, "uOutput"), w_, h_, beamLines_);
  gl_.Uniform1f(gl_.GetUniformLocation(p, "uRise"), float(params_.rise));
  gl_.Uniform2f(gl_.GetUniformLocation(p, "uSpots"), float(params_.dimSpot), float(params_.brightSpot));
  gl_.Uniform2f(gl_.GetUniformLocation(p, "uGlowSpread"), float(params_.glowX), float(params_.glowY));
  gl_.Uniform1f(gl_.GetUniformLocation(p, "uMask"), float(params_.mask));
  gl_.Uniform1f(gl_.GetUniformLocation(p, "uHalation"), float(CrtModel::kHalation));
  gl_.Uniform1f(gl_.GetUniformLocation(p, "uReach"), float(CrtModel::kReach));
  gl_.Uniform1i(gl_.GetUniformLocation(p, "uTaps"), taps_);
}

void GlLook::Run(Pass pass, GLuint input, Target& into) {
  gl_.UseProgram(programs_[pass]);
  Uniforms(pass);
  gl_.ActiveTexture(GL_TEXTURE0);
  gl_.BindTexture(GL_TEXTURE_2D, input);
  gl_.BindFramebuffer(GL_FRAMEBUFFER, into.framebuffer);
  gl_.Viewport(0, 0, into.width, into.height);
  gl_.DrawArrays(GL_TRIANGLES, 0, 3);
}

void GlLook::Draw(const uint8_t* rgb, int width, int height, int beamLines, int windowWidth, int windowHeight,
                  const Placement& place) {
  SDL_GL_MakeCurrent(window_, context_);
  gl_.BindVertexArray(vertices_);
  gl_.Disable(GL_BLEND);
  gl_.Disable(GL_SCISSOR_TEST);
  const bool resized = place.width != w_ || place.height != h_ ||
                       (rgb && (width != sourceWidth_ || height != sourceHeight_ || beamLines != beamLines_));
  if (rgb) {
    gl_.BindTexture(GL_TEXTURE_2D, source_);
    gl_.PixelStorei(GL_UNPACK_ALIGNMENT, 1);
    gl_.TexImage2D(GL_TEXTURE_2D, 0, GL_RGB8, width, height, 0, GL_RGB, GL_UNSIGNED_BYTE, rgb);
    gl_.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    gl_.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    sourceWidth_ = width;
    sourceHeight_ = height;
    beamLines_ = beamLines;
    havePicture_ = true;
  }
  gl_.BindFramebuffer(GL_FRAMEBUFFER, 0);
  gl_.Viewport(0, 0, windowWidth, windowHeight);
  gl_.ClearColor(0, 0, 0, 1);
  gl_.Clear(GL_COLOR_BUFFER_BIT);
  if (!havePicture_ || place.width <= 0 || place.height <= 0) return;
  w_ = place.width;
  h_ = place.height;
  params_ = CrtParamsFor(sourceWidth_, sourceHeight_, beamLines_, w_, h_);
  if (resized) {  // the weights across the lines: per output row, the source rows that reach it
    const double reach = CrtModel::kReach * params_.brightSpot;
    taps_ = 1;
    for (int y = 0; y < h_; ++y) {
      const double u0 = double(y) * beamLines_ / h_, u1 = double(y + 1) * beamLines_ / h_;
      const int i0 = std::max(0, int(std::floor(u0 - reach))),
                i1 = std::min(beamLines_ - 1, int(std::ceil(u1 + reach)));
      taps_ = std::max(taps_, (i1 * sourceHeight_) / beamLines_ - (i0 * sourceHeight_) / beamLines_ + 2);
    }
    Sized(weights_, taps_, h_);
    Run(kWeights, 0, weights_);
  }
  if (rgb || resized) {
    Sized(linear_, sourceWidth_, sourceHeight_);
    Sized(along_, w_, sourceHeight_);
    const int cellsWide = (sourceWidth_ + 1) / 2, cellsHigh = (sourceHeight_ + 1) / 2;  // 2 x 2 pixels
    Sized(cells_, cellsWide, cellsHigh);
    Sized(across_, cellsWide, cellsHigh);
    Sized(glow_, cellsWide, cellsHigh);
    Run(kLinear, source_, linear_);
    Run(kAlong, linear_.texture, along_);
    Run(kCells, linear_.texture, cells_);
    Run(kGlowAcross, cells_.texture, across_);
    Run(kGlowDown, across_.texture, glow_);
  }
  gl_.UseProgram(programs_[kBeam]);
  Uniforms(kBeam);
  const int bottom = windowHeight - place.y - place.height;
  gl_.Uniform3i(gl_.GetUniformLocation(programs_[kBeam], "uPlace"), place.x, bottom, 1);
  gl_.ActiveTexture(GL_TEXTURE1);
  gl_.BindTexture(GL_TEXTURE_2D, glow_.texture);
  gl_.ActiveTexture(GL_TEXTURE2);
  gl_.BindTexture(GL_TEXTURE_2D, weights_.texture);
  gl_.ActiveTexture(GL_TEXTURE0);
  gl_.BindTexture(GL_TEXTURE_2D, along_.texture);
  gl_.BindFramebuffer(GL_FRAMEBUFFER, 0);
  gl_.Viewport(place.x, bottom, place.width, place.height);
  gl_.DrawArrays(GL_TRIANGLES, 0, 3);
}

void GlLook::Image(const uint8_t* rgb, const Placement& place, int windowHeight) {
  if (!image_) gl_.GenTextures(1, &image_);
  gl_.ActiveTexture(GL_TEXTURE0);
  gl_.BindTexture(GL_TEXTURE_2D, image_);
  if (rgb) {
    gl_.PixelStorei(GL_UNPACK_ALIGNMENT, 1);
    gl_.TexImage2D(GL_TEXTURE_2D, 0, GL_RGB8, place.width, place.height, 0, GL_RGB, GL_UNSIGNED_BYTE, rgb);
    gl_.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    gl_.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    imageWidth_ = place.width;
    imageHeight_ = place.height;
  }
  if (imageWidth_ != place.width || imageHeight_ != place.height || place.width <= 0 || place.height <= 0)
    return;
  gl_.UseProgram(programs_[kImage]);
  gl_.Uniform2i(gl_.GetUniformLocation(programs_[kImage], "uSource"), place.width, place.height);
  const int bottom = windowHeight - place.y - place.height;
  gl_.Uniform3i(gl_.GetUniformLocation(programs_[kImage], "uPlace"), place.x, bottom, 0);
  gl_.BindFramebuffer(GL_FRAMEBUFFER, 0);
  gl_.Viewport(place.x, bottom, place.width, place.height);
  gl_.DrawArrays(GL_TRIANGLES, 0, 3);
}

void GlLook::Fill(int x, int y, int w, int h, float r, float g, float b, float a, int windowHeight) {
  gl_.UseProgram(programs_[kSolid]);
  gl_.Uniform4f(gl_.GetUniformLocation(programs_[kSolid], "uColour"), r, g, b, a);
  gl_.Enable(GL_BLEND);
  gl_.BlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  gl_.Enable(GL_SCISSOR_TEST);
  gl_.Scissor(x, windowHeight - y - h, w, h);
  gl_.Viewport(0, 0, x + w + 1, windowHeight);
  gl_.DrawArrays(GL_TRIANGLES, 0, 3);
  gl_.Disable(GL_SCISSOR_TEST);
  gl_.Disable(GL_BLEND);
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
  bool MakeGlWindow();
  void OutputSize(int& w, int& h) const;
  void ToggleInside();
  void DrawInsideView(int ww, int wh);
  void Screenshot();

  bool integer_ = false;
  Look look_ = Look::Sharp;
  bool closed_ = false;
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
  CrtLook crt_;
  SDL_Texture* modelled_ = nullptr;
  int modelledWidth_ = 0, modelledHeight_ = 0;
  uint64_t modelledPicture_ = 0;  // the scan-out picture it holds (0: none, or redraw)
  int beamLines_ = 0;             // of the last scan-out
  std::unique_ptr<GlLook> gl_;    // the CRT look through OpenGL, in place of the renderer
  bool glRefused_ = false;        // the window's OpenGL cannot draw it: the processor does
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
  SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "0");  // nearest neighbour
  Uint32 flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
  if (options.fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
  // With OpenGL for the CRT look (without, where the system has none); a window that starts
  // sharp is made again with it when the look is switched on.
  if (w->look_ == Look::Crt)
    w->window_ = SDL_CreateWindow("Drift", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 960, 720,
                                  flags | SDL_WINDOW_OPENGL);
  if (!w->window_)
    w->window_ = SDL_CreateWindow("Drift", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 960, 720, flags);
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

// The CRT look goes to OpenGL where the window has one that draws it, and the sharp picture
// back to the renderer; where OpenGL cannot, the look is drawn by the processor, and a
// renderer that cannot be made again leaves the window blank but playing.
void SdlWindow::UseLook() {
  const bool wantGl = look_ == Look::Crt && !glRefused_;
  if (wantGl == bool(gl_)) return;
  std::string why;
  if (wantGl) {
    DropRenderer();
    MakeGlWindow();
    gl_ = GlLook::Open(window_, why);
    if (gl_) {
      fresh_ = true;
      return;
    }
    glRefused_ = true;
    std::fprintf(stderr, "drift: the CRT look is drawn by the processor: %s\n", why.c_str());
  }
  gl_.reset();
  if (!CreateRenderer(why)) std::fprintf(stderr, "drift: %s\n", why.c_str());
  else if (havePicture_) Upload();
}

// SDL gives a window OpenGL only when it makes it: one without is replaced by one with, of
// the same place, size and title. False where there is none.
bool SdlWindow::MakeGlWindow() {
  const Uint32 flags = SDL_GetWindowFlags(window_);
  if (flags & SDL_WINDOW_OPENGL) return true;
  int x = 0, y = 0, w = 0, h = 0;
  SDL_GetWindowPosition(window_, &x, &y);
  SDL_GetWindowSize(window_, &w, &h);
  const std::string title = SDL_GetWindowTitle(window_);
  const Uint32 kept = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI | SDL_WINDOW_FULLSCREEN_DESKTOP;
  SDL_Window* made = SDL_CreateWindow(title.c_str(), x, y, w, h, (flags & kept) | SDL_WINDOW_OPENGL);
  if (!made) return false;
  SDL_DestroyWindow(window_);
  window_ = made;
  SDL_RaiseWindow(window_);
  return true;
}

void SdlWindow::OutputSize(int& w, int& h) const {
  w = h = 0;
  if (gl_) SDL_GL_GetDrawableSize(window_, &w, &h);
  else if (renderer_) SDL_GetRendererOutputSize(renderer_, &w, &h);
}

SdlWindow::~SdlWindow() {
  if (audio_) SDL_CloseAudioDevice(audio_);
  if (displayLost) {  // nothing of the window is there to be undone, its OpenGL neither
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
  if (look_ == Look::Crt) return DrawModelled(dst);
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

// The CRT look drawn by the processor at the place's pixels, whole for each new picture.
void SdlWindow::DrawModelled(const SDL_Rect& dst) {
  if (shown_.empty() || dst.w <= 0 || dst.h <= 0) return;
  if (!modelled_ || dst.w != modelledWidth_ || dst.h != modelledHeight_) {
    if (modelled_) SDL_DestroyTexture(modelled_);
    modelled_ =
        SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGBA32, SDL_TEXTUREACCESS_STREAMING, dst.w, dst.h);
    if (!modelled_) return;
    SDL_SetTextureBlendMode(modelled_, SDL_BLENDMODE_NONE);
    modelledWidth_ = dst.w;
    modelledHeight_ = dst.h;
    modelledPicture_ = 0;
  }
  if (modelledPicture_ == 0 || modelledPicture_ != texturePicture_) {
    void* pixels = nullptr;
    int pitch = 0;
    if (SDL_LockTexture(modelled_, nullptr, &pixels, &pitch) == 0) {
      crt_.Draw(std::as_const(shown_).data(), shownWidth_, shownHeight_, beamLines_,
                static_cast<uint8_t*>(pixels), dst.w, dst.h, pitch, 4);
      SDL_UnlockTexture(modelled_);
    }
    modelledPicture_ = texturePicture_;
  }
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
  look_ = look_ == Look::Crt ? Look::Sharp : Look::Crt;
  modelledPicture_ = 0;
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
