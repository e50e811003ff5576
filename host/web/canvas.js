// SPDX-License-Identifier: MIT
// The picture: each new scan-out picture at its own resolution in a canvas of its own
// (source), drawn on the page's canvas enlarged by whole numbers, which the browser then
// reduces smoothly to the 4:3 place the program gives it. So every pixel of the picture
// covers the same area on screen, edges stay hard, and no column is wider than another.
// Nothing is drawn unless the picture or its place changed.
export class Screen {
  constructor(canvas) {
    this.canvas = canvas;
    this.context = canvas.getContext('2d', { alpha: false });
    this.source = document.createElement('canvas');  // the picture at its own resolution
    this.sourceContext = this.source.getContext('2d', { alpha: false, willReadFrequently: true });
    this.image = null;
    this.place = null;  // CSS pixels: x, y, w, h
    this.shown = 0;     // pictures drawn so far
  }

  // The stage's size in CSS pixels, where the picture is fitted.
  viewSize() {
    const stage = this.canvas.parentElement;
    return [stage.clientWidth, stage.clientHeight];
  }

  // A new picture: rgba is width × height RGBA pixels, row by row.
  picture(rgba, width, height) {
    if (!this.image || this.image.width !== width || this.image.height !== height) {
      this.source.width = width;
      this.source.height = height;
      this.image = new ImageData(width, height);
    }
    this.image.data.set(rgba);
    this.sourceContext.putImageData(this.image, 0, 0);
    this.draw();
  }

  // Where the picture goes on the page (CSS pixels); only moves it, unless the whole
  // multiples change with the size.
  placeAt(x, y, w, h) {
    this.place = { x, y, w, h };
    const style = this.canvas.style;
    style.left = `${x}px`;
    style.top = `${y}px`;
    style.width = `${w}px`;
    style.height = `${h}px`;
    const [cw, ch] = this.enlarged();
    if (this.image && (this.canvas.width !== cw || this.canvas.height !== ch)) this.draw();
  }

  // The smallest whole enlargement that covers the place in device pixels.
  enlarged() {
    if (!this.image || !this.place) return [this.canvas.width, this.canvas.height];
    const scale = window.devicePixelRatio || 1;
    const n = Math.max(1, Math.ceil((this.place.w * scale) / this.image.width - 1e-6));
    const m = Math.max(1, Math.ceil((this.place.h * scale) / this.image.height - 1e-6));
    return [this.image.width * n, this.image.height * m];
  }

  draw() {
    const [cw, ch] = this.enlarged();
    if (this.canvas.width !== cw || this.canvas.height !== ch) {
      this.canvas.width = cw;
      this.canvas.height = ch;
    }
    this.context.imageSmoothingEnabled = false;
    this.context.drawImage(this.source, 0, 0, cw, ch);
    this.shown++;
  }
}
