// SPDX-License-Identifier: MIT
// The CRT look on the graphics processor, through WebGL2: the passes of the program's shader
// (host/kit/CrtLook.glsl, which the window's OpenGL draws too) from the picture at its own
// size to the canvas at its place's device pixels. The numbers of a size come from the
// program's model (drift_crt_params), so both draw the same picture.
const kPasses = ['LINEAR', 'ALONG', 'CELLS', 'GLOW_ACROSS', 'GLOW_DOWN', 'WEIGHTS', 'BEAM'];

export class CrtGl {
  // null where the browser has no WebGL2 that can draw light in half floats.
  static open(canvas, shader, params) {
    const gl = canvas.getContext('webgl2', { alpha: false, antialias: false, preserveDrawingBuffer: true });
    if (!gl || !gl.getExtension('EXT_color_buffer_float')) return null;
    const look = new CrtGl(gl, params);
    return look.build(shader) ? look : null;
  }

  constructor(gl, params) {
    this.gl = gl;
    this.params = params;  // (width, height, beamLines, w, h) => the model's numbers of that size
    this.programs = {};
    this.targets = {};
    this.size = '';  // of the weights drawn
    this.picture = '';
  }

  build(shader) {
    const gl = this.gl;
    const compile = (kind, choice) => {
      const s = gl.createShader(kind);
      gl.shaderSource(s, `#version 300 es\n#define ${choice}\n${shader}`);
      gl.compileShader(s);
      if (!gl.getShaderParameter(s, gl.COMPILE_STATUS)) {
        console.warn(`drift: the CRT look's shader: ${gl.getShaderInfoLog(s)}`);
        return null;
      }
      return s;
    };
    const vertex = compile(gl.VERTEX_SHADER, 'VERTEX');
    if (!vertex) return false;
    for (const pass of kPasses) {
      const fragment = compile(gl.FRAGMENT_SHADER, pass);
      if (!fragment) return false;
      const p = gl.createProgram();
      gl.attachShader(p, vertex);
      gl.attachShader(p, fragment);
      gl.linkProgram(p);
      if (!gl.getProgramParameter(p, gl.LINK_STATUS)) return false;
      gl.useProgram(p);
      gl.uniform1i(gl.getUniformLocation(p, 'uInput'), 0);
      gl.uniform1i(gl.getUniformLocation(p, 'uGlow'), 1);
      gl.uniform1i(gl.getUniformLocation(p, 'uWeights'), 2);
      this.programs[pass] = p;
    }
    gl.bindVertexArray(gl.createVertexArray());
    this.source = gl.createTexture();
    return true;
  }

  // A texture of light in half floats, and the framebuffer that draws into it.
  target(name, width, height) {
    const gl = this.gl;
    let t = this.targets[name];
    if (t && t.width === width && t.height === height) return t;
    if (!t) t = this.targets[name] = { texture: gl.createTexture(), framebuffer: gl.createFramebuffer() };
    gl.bindTexture(gl.TEXTURE_2D, t.texture);
    gl.texImage2D(gl.TEXTURE_2D, 0, gl.RGBA16F, width, height, 0, gl.RGBA, gl.HALF_FLOAT, null);
    gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_MIN_FILTER, gl.NEAREST);
    gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_MAG_FILTER, gl.NEAREST);
    gl.bindFramebuffer(gl.FRAMEBUFFER, t.framebuffer);
    gl.framebufferTexture2D(gl.FRAMEBUFFER, gl.COLOR_ATTACHMENT0, gl.TEXTURE_2D, t.texture, 0);
    gl.bindFramebuffer(gl.FRAMEBUFFER, null);
    t.width = width;
    t.height = height;
    return t;
  }

  uniforms(pass) {
    const gl = this.gl, p = this.programs[pass], u = (name) => gl.getUniformLocation(p, name);
    const { width, height, beamLines, w, h, m } = this.now;
    gl.useProgram(p);
    gl.uniform2i(u('uSource'), width, height);
    gl.uniform3i(u('uOutput'), w, h, beamLines);
    gl.uniform1f(u('uRise'), m.rise);
    gl.uniform2f(u('uSpots'), m.dimSpot, m.brightSpot);
    gl.uniform2f(u('uGlowSpread'), m.glowX, m.glowY);
    gl.uniform2f(u('uMask'), m.mask, m.maskRows);
    gl.uniform1i(u('uMaskDot'), m.maskDot);
    gl.uniform1i(u('uSnap'), m.snap);
    gl.uniform1f(u('uHalation'), m.halation);
    gl.uniform1f(u('uReach'), m.reach);
    gl.uniform1i(u('uTaps'), this.taps);
    gl.uniform3i(u('uPlace'), 0, 0, 1);
  }

  run(pass, input, into) {
    const gl = this.gl;
    this.uniforms(pass);
    gl.activeTexture(gl.TEXTURE0);
    gl.bindTexture(gl.TEXTURE_2D, input);
    gl.bindFramebuffer(gl.FRAMEBUFFER, into ? into.framebuffer : null);
    gl.viewport(0, 0, into ? into.width : this.now.w, into ? into.height : this.now.h);
    gl.drawArrays(gl.TRIANGLES, 0, 3);
  }

  // rgba: the picture, width × height opaque RGBA pixels (null: the last again), drawn w × h.
  draw(rgba, width, height, beamLines, w, h) {
    const gl = this.gl, canvas = gl.canvas;
    if (canvas.width !== w || canvas.height !== h) {
      canvas.width = w;
      canvas.height = h;
    }
    const size = `${width}x${height}x${beamLines} ${w}x${h}`;
    this.now = { width, height, beamLines, w, h, m: this.params(width, height, beamLines, w, h) };
    if (size !== this.size) {  // per output row, the source rows that reach it
      const { m } = this.now;
      const reach = m.reach * m.brightSpot;
      this.taps = 1;
      for (let y = 0; y < h; y++) {
        const u0 = y * beamLines / h, u1 = (y + 1) * beamLines / h;
        const i0 = Math.max(0, Math.floor(u0 - reach)), i1 = Math.min(beamLines - 1, Math.ceil(u1 + reach));
        this.taps = Math.max(this.taps, Math.floor(i1 * height / beamLines) - Math.floor(i0 * height / beamLines) + 2);
      }
      this.run('WEIGHTS', null, this.target('weights', this.taps, h));
    }
    if (rgba || size !== this.size) {
      if (rgba) {
        gl.bindTexture(gl.TEXTURE_2D, this.source);
        gl.pixelStorei(gl.UNPACK_ALIGNMENT, 1);
        gl.texImage2D(gl.TEXTURE_2D, 0, gl.RGBA8, width, height, 0, gl.RGBA, gl.UNSIGNED_BYTE,
                      new Uint8Array(rgba.buffer, rgba.byteOffset, width * height * 4));
        gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_MIN_FILTER, gl.NEAREST);
        gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_MAG_FILTER, gl.NEAREST);
      }
      const linear = this.target('linear', width, height);
      this.run('LINEAR', this.source, linear);
      this.run('ALONG', linear.texture, this.target('along', w, height));
      const cellsWide = (width + 1) >> 1, cellsHigh = (height + 1) >> 1;  // of 2 x 2 pixels
      const cells = this.target('cells', cellsWide, cellsHigh);
      this.run('CELLS', linear.texture, cells);
      const across = this.target('across', cellsWide, cellsHigh);
      this.run('GLOW_ACROSS', cells.texture, across);
      this.run('GLOW_DOWN', across.texture, this.target('glow', cellsWide, cellsHigh));
    }
    this.size = size;
    gl.activeTexture(gl.TEXTURE1);
    gl.bindTexture(gl.TEXTURE_2D, this.targets.glow.texture);
    gl.activeTexture(gl.TEXTURE2);
    gl.bindTexture(gl.TEXTURE_2D, this.targets.weights.texture);
    this.run('BEAM', this.targets.along.texture, null);
  }
}
