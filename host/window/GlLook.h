// SPDX-License-Identifier: MIT
// The window's CRT look through OpenGL: the passes of host/kit/CrtLook.glsl in a context of
// the window's own.
#pragma once
#include <SDL.h>
#include <SDL_opengl.h>  // OpenGL's types and constants; its functions come through SDL

#include <cstdint>
#include <memory>
#include <string>

#include "host/kit/CrtLook.h"
#include "host/kit/PictureFit.h"

namespace host {

// The CRT look on the graphics processor: an OpenGL context of the window's own (OpenGL ES
// 3.0, else OpenGL 3.3 core) and the passes of host/kit/CrtLook.glsl. The picture's passes
// along the lines and its glow run once per picture, at the source's height; the beam lines
// run for every present at the place's own pixels, so the processor's work does not grow
// with the window.
class GlLook {
 public:
  // Null, with the reason, where the window has no OpenGL that can draw the look.
  static std::unique_ptr<GlLook> Open(SDL_Window* window, CrtMask mask, std::string& why);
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
  CrtMask mask_ = CrtMask::Shadow;
  int w_ = 0, h_ = 0;  // the picture's place that along_ was drawn for
  bool havePicture_ = false;
};

}  // namespace host
