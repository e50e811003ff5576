// SPDX-License-Identifier: MIT
// The picture: each scan-out drawn at its own resolution on the canvas, which the program
// places as a 4:3 picture within the stage; the browser scales it with hard pixel edges.
export class Screen {
  constructor(canvas) {
    this.canvas = canvas;
    this.context = canvas.getContext('2d', { alpha: false });
    this.image = null;
    this.shown = 0;  // pictures drawn so far
  }

  // The stage's size in CSS pixels, where the picture is fitted.
  viewSize() {
    const stage = this.canvas.parentElement;
    return [stage.clientWidth, stage.clientHeight];
  }

  // rgb: width × height RGB24 pixels, row by row; x, y, w, h: where the picture goes.
  present(rgb, width, height, x, y, w, h) {
    if (!this.image || this.image.width !== width || this.image.height !== height) {
      this.canvas.width = width;
      this.canvas.height = height;
      this.image = this.context.createImageData(width, height);
    }
    const px = this.image.data;
    for (let i = 0, j = 0; i < rgb.length; i += 3, j += 4) {
      px[j] = rgb[i];
      px[j + 1] = rgb[i + 1];
      px[j + 2] = rgb[i + 2];
      px[j + 3] = 255;
    }
    this.context.putImageData(this.image, 0, 0);
    const style = this.canvas.style;
    style.left = `${x}px`;
    style.top = `${y}px`;
    style.width = `${w}px`;
    style.height = `${h}px`;
    this.shown++;
  }
}
