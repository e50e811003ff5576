// SPDX-License-Identifier: MIT
#include "host/window/GlLook.h"

#include <algorithm>
#include <cmath>
#include <type_traits>

#include "CrtShader.h"  // kCrtShader: host/kit/CrtLook.glsl

namespace host {

// Draws the CRT picture with OpenGL as a chain of passes through half-float textures. Open makes
// the context, loads the functions and builds one program a pass; a step that fails gives null and
// the reason in why. Draw uploads a new picture, runs linear, along, cells and the two glow passes
// as needed, then joins along, glow and weights in the window with the beam pass. Image and Fill
// draw over that; they set neither the context nor the vertex array, so they rely on those Build
// or Draw left in place.
std::unique_ptr<GlLook> GlLook::Open(SDL_Window* window, CrtMask mask, std::string& why) {
  if (!(SDL_GetWindowFlags(window) & SDL_WINDOW_OPENGL)) {
    why = "the window has no OpenGL";
    return nullptr;
  }
  std::unique_ptr<GlLook> look(new GlLook);
  look->window_ = window;
  look->mask_ = mask;
  bool es = true;
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_ES);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 0);
  // OpenGL ES 3.0 is tried first, desktop core 3.3 second. The major version stays 3 for both, so
  // only the profile and the minor number change between the tries.
  look->context_ = SDL_GL_CreateContext(window);
  if (!look->context_) {
    es = false;
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    look->context_ = SDL_GL_CreateContext(window);
  }
  // SDL keeps these attributes for the whole program, so they would otherwise shape the next
  // window or context made.
  SDL_GL_ResetAttributes();
  if (!look->context_) {
    why = std::string("no OpenGL ES 3.0 or OpenGL 3.3 (") + SDL_GetError() + ")";
    return nullptr;
  }
  SDL_GL_SetSwapInterval(1);
  // Load goes first, since Build already calls through gl_. On failure the destructor of look
  // frees what was made so far.
  if (!look->Load(why) || !look->Build(es, why)) return nullptr;
  return look;
}

GlLook::~GlLook() {
  if (!context_) return;
  // Also reached when Load failed part way. The GL objects go before the context they live in.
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
    // The pointer's type comes from the member itself, so one lambda serves every signature.
    fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(SDL_GL_GetProcAddress(name));
    if (!fn) {
      // The search goes on after a miss, so why names the last function missing, not the first.
      why = std::string("OpenGL lacks ") + name;
      all = false;
    }
  };
// Makes both the member and the GL name from one word: DRIFT_GL(Clear) fills gl_.Clear from
// "glClear". It needs the context current, as some platforms hand out functions per context.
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
    // #version must come before everything else in a shader, so the version, the choice and the
    // shared source go in as three strings, which GL joins in that order.
    const char* parts[] = {version, choice, kCrtShader};
    gl_.ShaderSource(shader, 3, parts, nullptr);
    gl_.CompileShader(shader);
    GLint ok = 0;
    gl_.GetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (ok) return true;
    char log[512] = "";
    gl_.GetShaderInfoLog(shader, sizeof log, nullptr, log);
    // A driver's log often ends in a newline. The loop below strips it together with the bracket
    // just added, and one bracket is put back, so "error\n)" becomes "error)".
    why = std::string("its shader does not compile (") + log + ")";
    while (!why.empty() && (why.back() == '\n' || why.back() == ')')) why.pop_back();
    why += ")";
    return false;
  };
  // Must stand in the order of the Pass values: programs_[kBeam] is whatever the entry at kBeam
  // built.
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
    // Only marks the shader: GL keeps it while it is attached and frees it with the program. The
    // vertex shader is shared by all the programs, so it is marked after the loop.
    gl_.DeleteShader(fragment);
    GLint ok = 0;
    gl_.GetProgramiv(programs_[p], GL_LINK_STATUS, &ok);
    if (!ok) {
      why = "its shader does not link";
      return false;
    }
    gl_.UseProgram(programs_[p]);
    // Sampler units are kept by the program, so setting them once is enough. Units 0, 1 and 2 must
    // match the ones Draw binds to; a name the pass does not use gives location -1, which GL
    // ignores.
    gl_.Uniform1i(gl_.GetUniformLocation(programs_[p], "uInput"), 0);
    gl_.Uniform1i(gl_.GetUniformLocation(programs_[p], "uGlow"), 1);
    gl_.Uniform1i(gl_.GetUniformLocation(programs_[p], "uWeights"), 2);
  }
  gl_.DeleteShader(vertex);
  gl_.GenVertexArrays(1, &vertices_);
  // A core profile draws nothing without a vertex array bound, even though no vertex attributes
  // are set up here.
  gl_.BindVertexArray(vertices_);
  gl_.GenTextures(1, &source_);
  // Light in half floats needs a target it can draw to: tried once here at a small size.
  Target probe;
  // Draw does not look at what Sized returns, so an unsupported format has to be found here, while
  // Open can still refuse.
  const bool drawable = Sized(probe, 4, 4);
  gl_.DeleteFramebuffers(1, &probe.framebuffer);
  gl_.DeleteTextures(1, &probe.texture);
  if (!drawable) why = "its OpenGL cannot draw to half-float textures";
  return drawable;
}

// Makes t a half-float texture with a framebuffer over it, or keeps it if the size is unchanged. A
// new size replaces the storage but keeps both names, and the old contents are lost. It leaves the
// texture bound and the window's framebuffer selected.
bool GlLook::Sized(Target& t, int width, int height) {
  if (t.texture && t.width == width && t.height == height) return true;
  if (!t.texture) gl_.GenTextures(1, &t.texture);
  if (!t.framebuffer) gl_.GenFramebuffers(1, &t.framebuffer);
  gl_.BindTexture(GL_TEXTURE_2D, t.texture);
  gl_.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA16F, width, height, 0, GL_RGBA, GL_HALF_FLOAT, nullptr);
  // The default filter expects mipmaps, and without them the texture would count as incomplete.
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

// Sets uniforms on the program in use, so UseProgram must come first, and the sizes, params_ and
// taps_ must be up to date.
void GlLook::Uniforms(Pass pass) {
  const GLuint p = programs_[pass];
  gl_.Uniform2i(gl_.GetUniformLocation(p, "uSource"), sourceWidth_, sourceHeight_);
  gl_.Uniform3i(gl_.GetUniformLocation(p, "uOutput"), w_, h_, beamLines_);
  gl_.Uniform1f(gl_.GetUniformLocation(p, "uRise"), float(params_.rise));
  gl_.Uniform2f(gl_.GetUniformLocation(p, "uSpots"), float(params_.dimSpot), float(params_.brightSpot));
  gl_.Uniform2f(gl_.GetUniformLocation(p, "uGlowSpread"), float(params_.glowX), float(params_.glowY));
  gl_.Uniform2f(gl_.GetUniformLocation(p, "uMask"), float(params_.mask), float(params_.maskRows));
  gl_.Uniform1i(gl_.GetUniformLocation(p, "uMaskDot"), params_.maskDot);
  gl_.Uniform1i(gl_.GetUniformLocation(p, "uSnap"), params_.snap ? 1 : 0);
  gl_.Uniform1f(gl_.GetUniformLocation(p, "uHalation"), float(CrtModel::kHalation));
  gl_.Uniform1f(gl_.GetUniformLocation(p, "uReach"), float(CrtModel::kReach));
  gl_.Uniform1i(gl_.GetUniformLocation(p, "uTaps"), taps_);
}

// Fills all of into from input. The two must be different textures, as reading one while drawing
// to it is undefined. Blending and the scissor must be off, which Draw sees to.
void GlLook::Run(Pass pass, GLuint input, Target& into) {
  gl_.UseProgram(programs_[pass]);
  Uniforms(pass);
  gl_.ActiveTexture(GL_TEXTURE0);
  gl_.BindTexture(GL_TEXTURE_2D, input);
  gl_.BindFramebuffer(GL_FRAMEBUFFER, into.framebuffer);
  gl_.Viewport(0, 0, into.width, into.height);
  // Three vertices make one triangle, with no buffer behind them.
  gl_.DrawArrays(GL_TRIANGLES, 0, 3);
}

// A null rgb draws the last picture again, and width, height and beamLines are then ignored.
void GlLook::Draw(const uint8_t* rgb, int width, int height, int beamLines, int windowWidth, int windowHeight,
                  const Placement& place) {
  SDL_GL_MakeCurrent(window_, context_);
  gl_.BindVertexArray(vertices_);
  gl_.Disable(GL_BLEND);
  gl_.Disable(GL_SCISSOR_TEST);
  // Compared before the members below take the new values. The position is left out: a picture
  // that only moves needs just the beam pass.
  const bool resized = place.width != w_ || place.height != h_ ||
                       (rgb && (width != sourceWidth_ || height != sourceHeight_ || beamLines != beamLines_));
  if (rgb) {
    gl_.BindTexture(GL_TEXTURE_2D, source_);
    // Rows are packed: 5 pixels take 15 bytes, where the default alignment of 4 would step 16 and
    // skew the picture.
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
  // Clears the whole window, so what lies around the picture is black, and so is the window when
  // there is nothing to draw.
  gl_.Clear(GL_COLOR_BUFFER_BIT);
  if (!havePicture_ || place.width <= 0 || place.height <= 0) return;
  w_ = place.width;
  h_ = place.height;
  params_ = CrtParamsFor(sourceWidth_, sourceHeight_, beamLines_, w_, h_, mask_);
  if (resized) {  // the weights across the lines: per output row, the source rows that reach it
    const double reach = CrtModel::kReach * params_.brightSpot;
    taps_ = 1;
    for (int y = 0; y < h_; ++y) {
      const double u0 = double(y) * beamLines_ / h_, u1 = double(y + 1) * beamLines_ / h_;
      const int i0 = std::max(0, int(std::floor(u0 - reach))),
                i1 = std::min(beamLines_ - 1, int(std::ceil(u1 + reach)));
      taps_ = std::max(taps_, (i1 * sourceHeight_) / beamLines_ - (i0 * sourceHeight_) / beamLines_ + 2);
    }
    // One column a tap and one row an output row. taps_ must be final here, as Run hands it to the
    // shader.
    Sized(weights_, taps_, h_);
    Run(kWeights, 0, weights_);
  }
  // With the same picture at the same size the textures still hold, and only the beam pass is
  // repeated.
  if (rgb || resized) {
    Sized(linear_, sourceWidth_, sourceHeight_);
    // Already at the output's width but still with the source's rows; the beam pass brings those
    // to the output's height.
    Sized(along_, w_, sourceHeight_);
    // Rounded up so that an odd last column or row has a cell: 5 pixels make 3 cells.
    const int cellsWide = (sourceWidth_ + 1) / 2, cellsHigh = (sourceHeight_ + 1) / 2;  // 2 x 2 pixels
    Sized(cells_, cellsWide, cellsHigh);
    Sized(across_, cellsWide, cellsHigh);
    Sized(glow_, cellsWide, cellsHigh);
    // The order matters: along and cells both read linear, and the glow passes read cells in turn,
    // using across_ in between.
    Run(kLinear, source_, linear_);
    Run(kAlong, linear_.texture, along_);
    Run(kCells, linear_.texture, cells_);
    Run(kGlowAcross, cells_.texture, across_);
    Run(kGlowDown, across_.texture, glow_);
  }
  gl_.UseProgram(programs_[kBeam]);
  Uniforms(kBeam);
  // GL counts rows from the bottom: in a window 600 high, a picture 400 high at y 50 starts at
  // 150.
  const int bottom = windowHeight - place.y - place.height;
  gl_.Uniform3i(gl_.GetUniformLocation(programs_[kBeam], "uPlace"), place.x, bottom, 1);
  gl_.ActiveTexture(GL_TEXTURE1);
  gl_.BindTexture(GL_TEXTURE_2D, glow_.texture);
  gl_.ActiveTexture(GL_TEXTURE2);
  gl_.BindTexture(GL_TEXTURE_2D, weights_.texture);
  // Unit 0 goes last so that it is the active one again when this returns.
  gl_.ActiveTexture(GL_TEXTURE0);
  gl_.BindTexture(GL_TEXTURE_2D, along_.texture);
  gl_.BindFramebuffer(GL_FRAMEBUFFER, 0);
  gl_.Viewport(place.x, bottom, place.width, place.height);
  gl_.DrawArrays(GL_TRIANGLES, 0, 3);
}

// Draws an image pixel for pixel at place, whose size is also the size of rgb. A null rgb draws
// the last one uploaded again.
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
  // A kept image of another size than place is not drawn, nor is an empty one.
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

// Blends a rectangle of one colour over the window, with x and y counted from the top left.
void GlLook::Fill(int x, int y, int w, int h, float r, float g, float b, float a, int windowHeight) {
  gl_.UseProgram(programs_[kSolid]);
  gl_.Uniform4f(gl_.GetUniformLocation(programs_[kSolid], "uColour"), r, g, b, a);
  gl_.Enable(GL_BLEND);
  gl_.BlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  gl_.Enable(GL_SCISSOR_TEST);
  gl_.Scissor(x, windowHeight - y - h, w, h);
  // The scissor cuts the rectangle out; the viewport need only cover it. With x 10 and w 100 it is
  // 111 wide, past the last column, 109.
  gl_.Viewport(0, 0, x + w + 1, windowHeight);
  gl_.DrawArrays(GL_TRIANGLES, 0, 3);
  // Image turns neither of these off itself, so left on they would clip and blend the next image.
  gl_.Disable(GL_SCISSOR_TEST);
  gl_.Disable(GL_BLEND);
}

}  // namespace host
