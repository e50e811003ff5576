// SPDX-License-Identifier: MIT
// The picture, so that every one of its pixels covers the same area on screen, edges stay
// hard and no column is wider than another: enlarged by whole numbers, then reduced
// smoothly to the 4:3 place the program gives it. Two ways to the same result:
// - with a graphics processor, the page gets the picture at its own size, draws it on the
//   canvas enlarged by whole numbers, and the browser reduces the canvas to its place;
// - where the browser draws in software (no graphics processor, or headless), reducing a
//   large canvas costs more than the whole demo, so the program scales the picture to its
//   place's device pixels (the same area average) and the canvas is shown as it is.
// Nothing is drawn unless the picture or its size changed; a move only moves the canvas.
// The CRT look is drawn at the place's device pixels: by WebGL2 on a canvas of its own from
// the picture at its own size, or where the browser draws in software (or has no WebGL2
// that can) by the program.
import { CrtGl } from './crt.js';

export class Screen {
  constructor(canvas) {
    this.canvas = canvas;
    this.atPlace = drawsInSoftware();
    this.context = canvas.getContext('2d', { alpha: false, willReadFrequently: this.atPlace });
    // Drawn at its place's size, the canvas is a layer of its own: a new picture then only
    // replaces its pixels, where WebKit would paint again all of the page it covers, at every
    // device pixel (at a ratio of 3 that halved the pictures shown).
    if (this.atPlace) canvas.style.willChange = 'transform';
    this.small = null;  // with a graphics processor: the picture at its own size
    this.image = null;  // the last picture given, as the page has it
    this.place = null;  // device pixels: x, y, w, h
    this.shown = 0;     // pictures drawn so far
    this.program = null;  // what the program shows, for a look at the picture (source)
    this.view = null;     // the stage's size, while it keeps it
    this.crt = false;     // the look of a VGA monitor
    this.crtGl = undefined;  // WebGL2's look once asked for (null: none), on its own canvas
    this.lookParams = null;  // the program's numbers of the model, for WebGL2
    this.lookShader = '';
    this.beamLines = 0;
  }

  // Whether the page draws the look (WebGL2), made ready when first asked while it is on.
  drawsLook() {
    if (!this.crt || this.atPlace || !this.lookParams) return false;
    if (this.crtGl === undefined) {
      const canvas = document.createElement('canvas');
      canvas.id = 'crt-screen';
      canvas.hidden = true;
      this.canvas.after(canvas);
      this.crtGl = CrtGl.open(canvas, this.lookShader, this.lookParams);
      if (!this.crtGl) canvas.remove();
    }
    return this.crtGl !== null;
  }

  // The canvas that shows, and where.
  showCanvas(crtGl) {
    const gl = this.crtGl?.gl.canvas;
    if (!gl) return;
    gl.hidden = !crtGl;
    this.canvas.hidden = crtGl;
    if (crtGl) for (const side of ['left', 'top', 'width', 'height']) gl.style[side] = this.canvas.style[side];
  }

  // The stage's size in device pixels, where the picture is fitted; read once a size (the
  // program asks at every animation frame, and a read can cost a layout).
  viewSize() {
    const stage = this.canvas.parentElement;
    const scale = window.devicePixelRatio || 1;
    this.view ??= [Math.round(stage.clientWidth * scale), Math.round(stage.clientHeight * scale)];
    return this.view;
  }
  forgetView() { this.view = null; }

  // The picture on screen at its own size, in a canvas of its own: for a look at what the
  // page shows (its tests read it), made when asked.
  get source() {
    const canvas = document.createElement('canvas');
    const picture = this.program?.();
    if (!picture) return canvas;
    canvas.width = picture.width;
    canvas.height = picture.height;
    const rgba = new ImageData(picture.width, picture.height);
    for (let i = 0, o = 0; i < picture.rgb.length; i += 3, o += 4) {
      rgba.data[o] = picture.rgb[i];
      rgba.data[o + 1] = picture.rgb[i + 1];
      rgba.data[o + 2] = picture.rgb[i + 2];
      rgba.data[o + 3] = 255;
    }
    canvas.getContext('2d').putImageData(rgba, 0, 0);
    return canvas;
  }

  // The size the program scales the picture to: its place's, or its own.
  drawSize(width, height) {
    const program = this.atPlace || (this.crt && !this.drawsLook());
    return program && this.place ? [this.place.w, this.place.h] : [width, height];
  }

  // A new picture: rgba is width × height RGBA pixels, row by row, at drawSize's size, of
  // which what differs from the last lies in `changed` (left, top, right, bottom).
  picture(rgba, width, height, changed, beamLines) {
    this.image = new ImageData(rgba, width, height);
    this.beamLines = beamLines;
    const { left, top, right, bottom } = changed;
    this.showCanvas(this.drawsLook());
    if (this.drawsLook()) {
      if (this.place) this.crtGl.draw(rgba, width, height, beamLines, this.place.w, this.place.h);
      this.shown++;
      return;
    }
    if (this.atPlace || this.crt) {
      this.resize(width, height);
      this.context.putImageData(this.image, 0, 0, left, top, right - left, bottom - top);
      this.shown++;
      return;
    }
    this.small ??= document.createElement('canvas');
    if (this.small.width !== width || this.small.height !== height) {
      this.small.width = width;
      this.small.height = height;
    }
    this.small.getContext('2d', { alpha: false }).putImageData(this.image, 0, 0, left, top, right - left, bottom - top);
    this.enlarge();
  }

  // Where the picture goes on the page (device pixels). Enlarged by the page, a new size may
  // need other whole multiples; scaled by the program, it gives a new picture.
  placeAt(x, y, w, h) {
    this.place = { x, y, w, h };
    const scale = window.devicePixelRatio || 1;
    const style = this.canvas.style;
    style.left = `${x / scale}px`;
    style.top = `${y / scale}px`;
    style.width = `${w / scale}px`;
    style.height = `${h / scale}px`;
    if (this.drawsLook() && this.image) {
      this.showCanvas(true);
      this.crtGl.draw(null, this.image.width, this.image.height, this.beamLines, w, h);
    } else if (!this.atPlace && !this.crt && this.image) {
      const [cw, ch] = this.enlarged();
      if (this.canvas.width !== cw || this.canvas.height !== ch) this.enlarge();
    }
  }

  // The smallest whole enlargement that covers the place.
  enlarged() {
    const n = Math.max(1, Math.ceil(this.place.w / this.image.width - 1e-6));
    const m = Math.max(1, Math.ceil(this.place.h / this.image.height - 1e-6));
    return [this.image.width * n, this.image.height * m];
  }

  enlarge() {
    if (!this.place) return;
    const [cw, ch] = this.enlarged();
    this.resize(cw, ch);
    this.context.imageSmoothingEnabled = false;
    this.context.drawImage(this.small, 0, 0, cw, ch);
    this.shown++;
  }

  resize(width, height) {
    if (this.canvas.width !== width || this.canvas.height !== height) {
      this.canvas.width = width;
      this.canvas.height = height;
    }
  }
}

// The inside view beside the picture: the program draws it at its place's size in device
// pixels, and the canvas shows it as it is, pixel for pixel.
export class InsideView {
  constructor(canvas) {
    this.canvas = canvas;
    this.context = canvas.getContext('2d', { alpha: false });
    this.on = false;
    this.shown = 0;  // views drawn so far
  }

  // on: whether it is shown; rgba: width × height RGBA pixels for (x, y) in device pixels.
  show(on, rgba, x, y, width, height) {
    this.on = on;
    this.canvas.hidden = !on;
    if (!on || !rgba) return;
    const scale = window.devicePixelRatio || 1;
    if (this.canvas.width !== width || this.canvas.height !== height) {
      this.canvas.width = width;
      this.canvas.height = height;
    }
    const style = this.canvas.style;
    style.left = `${x / scale}px`;
    style.top = `${y / scale}px`;
    style.width = `${width / scale}px`;
    style.height = `${height / scale}px`;
    this.context.putImageData(new ImageData(rgba, width, height), 0, 0);
    this.shown++;
  }
}

// Whether the browser draws without a graphics processor: its WebGL renders in software,
// or it has none. Where the renderer's name is masked (WebKit says "Apple GPU" whatever
// draws), by what drawing costs: one upload of a picture and its enlargement to a large
// screen's size, read back so that it is done, takes a graphics processor about a
// millisecond and WebKitGTK in software 4 to 11. (Asked once; the context is let go at once.)
const kSoftwareDrawMs = 3;
function drawsInSoftware() {
  const gl = document.createElement('canvas').getContext('webgl');
  if (!gl) return true;
  // Most browsers name only themselves here and the renderer in an extension; Firefox
  // names the renderer (and warns of the extension).
  let renderer = String(gl.getParameter(gl.RENDERER));
  const info = /webgl/i.test(renderer) && gl.getExtension('WEBGL_debug_renderer_info');
  if (info) renderer = String(gl.getParameter(info.UNMASKED_RENDERER_WEBGL));
  gl.getExtension('WEBGL_lose_context')?.loseContext();
  if (/swiftshader|llvmpipe|softpipe|software|basic render/i.test(renderer)) return true;
  const masked = /^(apple gpu|webkit webgl|webkit)$/i.test(renderer.trim());
  return masked && drawMs() >= kSoftwareDrawMs;
}

// The median time of one upload and enlargement (after one to warm up), in milliseconds;
// the large canvas is let go after.
function drawMs() {
  const small = document.createElement('canvas'), large = document.createElement('canvas');
  [small.width, small.height, large.width, large.height] = [320, 200, 2560, 1600];
  const from = small.getContext('2d', { alpha: false }), to = large.getContext('2d', { alpha: false });
  const picture = new ImageData(320, 200);
  const times = [];
  for (let n = 0; n < 6; n++) {
    picture.data.fill(n * 40);
    const start = performance.now();
    from.putImageData(picture, 0, 0);
    to.imageSmoothingEnabled = false;
    to.drawImage(small, 0, 0, 2560, 1600);
    to.getImageData(0, 0, 1, 1);
    if (n > 0) times.push(performance.now() - start);
  }
  large.width = large.height = 0;
  return times.sort((a, b) => a - b)[times.length >> 1];
}
