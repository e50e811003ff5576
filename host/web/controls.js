// SPDX-License-Identifier: MIT
// Touch and mouse: the bar of controls inside the stage (so it stays in full screen), the
// keys overlay, taps on the sound menu's lines and drags that steer. Every control that
// acts on the demo stands for a key and sends only that key, held as long as a person
// holds one, so a run driven by them is the run the keys would give.
const kHeldMs = 150;     // a control's key is held at least this long, as a finger on a key
const kDragPx = 24;      // a drag this far from where it began holds the arrow its way
const kIdleMs = 2500;    // the bar hides this long after the last movement while the demo plays

// The controls' pictures, drawn in the button's text colour on a 24 x 24 grid: symbol
// characters would need a font that has them, and many systems show empty boxes instead.
const kIcons = {
  pause: 'M6 5h4v14H6zM14 5h4v14h-4z',
  play: 'M7 5v14l12-7z',
  step: 'M6 5v14l9-7zM17 5h2v14h-2z',
  endScene: 'M6 6h12v12H6z',
  next: 'M3 5v14l9-7zM12 5v14l9-7z',
  again: 'M12 5V2L7 6l5 4V7a5 5 0 1 1-5 5H5a7 7 0 1 0 7-7z',
  link: 'M10 14 14 10M8.5 11.5 6.3 13.7a3 3 0 0 0 4.2 4.2l2.2-2.2M15.5 12.5l2.2-2.2a3 3 0 0 0-4.2-4.2l-2.2 2.2',
  sound: 'M3 9v6h4l5 4V5L7 9zM15 8.5a5 5 0 0 1 0 7M17.5 6a8.5 8.5 0 0 1 0 12',
  muted: 'M3 9v6h4l5 4V5L7 9zM15 9l6 6M21 9l-6 6',
  fullscreen: 'M4 9V4h5M15 4h5v5M20 15v5h-5M9 20H4v-5',
  inside: 'M3 5h18v14H3zM14 5v14M16.5 8.5h2M16.5 12h2M16.5 15.5h2',
  look: 'M3 4h18v13H3zM8 21h8M12 17v4M6 8h12M6 11h12M6 14h12',
};
// Outlines (the link, the sound's waves, the corners) are stroked; the rest is filled.
const kStroked = new Set(['link', 'sound', 'muted', 'fullscreen', 'inside', 'look']);

function setIcon(button, name) {
  const stroke = kStroked.has(name) ? ' fill="none" stroke="currentColor" stroke-width="2"' : ' fill="currentColor"';
  button.innerHTML = `<svg viewBox="0 0 24 24" width="1.3em" height="1.3em" aria-hidden="true"${stroke}>` +
    `<path d="${kIcons[name]}"/></svg>`;
}

export class Controls {
  // keys: (code, down) => sends a PC or watching key; tap: (column, row) => answers the menu.
  constructor(stage, screen, { key, tap, page }) {
    this.stage = stage;
    this.screen = screen;
    this.key = key;
    this.tap = tap;
    this.page = page;        // the page's own actions: fullScreen, link, again, volume
    this.down = new Map();   // code -> time it went down
    this.drag = null;
    this.idleTimer = 0;
    this.playing = false;
    this.paused = false;
    this.now = '';
    const $ = (id) => document.getElementById(id);
    this.bar = $('bar');
    this.help = $('help');
    this.pauseButton = $('pause');
    this.where = $('where');
    for (const button of this.bar.querySelectorAll('button[data-icon]')) setIcon(button, button.dataset.icon);
    const hold = (id, code) => {
      const button = $(id);
      button.addEventListener('pointerdown', (e) => { e.preventDefault(); this.press(code); });
      button.addEventListener('pointerup', () => this.release(code));
      button.addEventListener('pointercancel', () => this.release(code));
      button.addEventListener('pointerleave', () => this.release(code));
      button.addEventListener('click', (e) => {  // a keyboard's Enter or Space on the button
        if (e.detail === 0) { this.press(code); this.release(code); }
      });
    };
    hold('pause', 'Pause');
    hold('step', 'Period');
    hold('end-scene', 'Escape');
    hold('next', 'PageDown');
    hold('inside-view', 'KeyI');
    hold('look', 'KeyC');
    $('again').addEventListener('click', () => this.page.again());
    $('fullscreen').addEventListener('click', () => this.page.fullScreen());
    $('link').addEventListener('click', () => this.page.link());
    $('keys-help').addEventListener('click', () => this.toggleHelp());
    this.help.addEventListener('click', () => this.toggleHelp(false));
    const mute = $('mute'), volume = $('volume');
    const setVolume = () => {
      mute.setAttribute('aria-pressed', String(this.muted));
      mute.setAttribute('aria-label', this.muted ? 'Sound on' : 'Mute');
      setIcon(mute, this.muted ? 'muted' : 'sound');
      this.page.volume(Number(volume.value) / 100, this.muted);
    };
    this.muted = false;
    mute.addEventListener('click', () => { this.muted = !this.muted; setVolume(); });
    volume.addEventListener('input', () => { this.muted = false; setVolume(); });

    stage.addEventListener('pointermove', (e) => { this.wake(); this.moveDrag(e); });
    stage.addEventListener('pointerdown', (e) => this.pointerDown(e));
    stage.addEventListener('pointerup', (e) => this.endDrag(e));
    stage.addEventListener('pointercancel', (e) => this.endDrag(e));
    this.bar.addEventListener('focusin', () => this.wake());
  }

  // A key as a finger gives it: down now, up no sooner than a person's tap.
  press(code) {
    if (this.down.has(code)) return;
    this.down.set(code, performance.now());
    this.key(code, true);
  }
  release(code) {
    const since = this.down.get(code);
    if (since === undefined) return;
    this.down.delete(code);
    const wait = Math.max(0, since + kHeldMs - performance.now());
    setTimeout(() => this.key(code, false), wait);
  }

  pointerDown(e) {
    this.wake();
    if (this.bar.contains(e.target) || this.help.contains(e.target) || e.target.closest('button')) return;
    if (e.button > 0) return;
    // On the sound menu a tap answers it; elsewhere a finger (or the mouse) down starts a drag.
    const box = this.screen.canvas.getBoundingClientRect();
    const fx = (e.clientX - box.left) / box.width, fy = (e.clientY - box.top) / box.height;
    if (fx >= 0 && fx < 1 && fy >= 0 && fy < 1 && this.tap(Math.floor(fx * 80), Math.floor(fy * 25))) return;
    this.drag = { id: e.pointerId, x: e.clientX, y: e.clientY, held: new Set() };
    this.stage.setPointerCapture?.(e.pointerId);
  }

  // Away from where it began, the finger holds the arrows of its direction.
  moveDrag(e) {
    if (!this.drag || e.pointerId !== this.drag.id) return;
    const dx = e.clientX - this.drag.x, dy = e.clientY - this.drag.y;
    const want = new Set();
    if (dx <= -kDragPx) want.add('ArrowLeft');
    if (dx >= kDragPx) want.add('ArrowRight');
    if (dy <= -kDragPx) want.add('ArrowUp');
    if (dy >= kDragPx) want.add('ArrowDown');
    for (const code of this.drag.held) if (!want.has(code)) this.release(code);
    for (const code of want) if (!this.drag.held.has(code)) this.press(code);
    this.drag.held = want;
  }
  endDrag(e) {
    if (!this.drag || e.pointerId !== this.drag.id) return;
    for (const code of this.drag.held) this.release(code);
    this.drag = null;
  }

  // The bar shows on movement or a tap, and hides again while the demo plays.
  wake() {
    this.stage.classList.remove('idle');
    if (this.now) this.where.textContent = this.now;
    clearTimeout(this.idleTimer);
    this.idleTimer = setTimeout(() => {
      if (this.playing && this.help.hidden && !this.bar.contains(document.activeElement)) this.stage.classList.add('idle');
    }, kIdleMs);
  }

  toggleHelp(show = this.help.hidden) {
    this.help.hidden = !show;
    document.getElementById('keys-help').setAttribute('aria-expanded', String(show));
    this.wake();
  }

  // What the program shows: the frame, whether paused, the scene and its time.
  // (The bar's text changes only while it shows, so a hidden bar costs no layout.)
  shown(paused, clock, scene) {
    this.now = scene ? `${scene} ${clock}` : clock;
    if (!this.stage.classList.contains('idle')) this.where.textContent = this.now;
    if (paused !== this.paused) {
      this.paused = paused;
      this.pauseButton.setAttribute('aria-label', paused ? 'Resume' : 'Pause');
      setIcon(this.pauseButton, paused ? 'play' : 'pause');
      document.getElementById('step').disabled = !paused;
    }
    this.setPlaying(!paused);
  }

  // The look the program shows: sharp pixels, or a VGA monitor's.
  setLook(crt) {
    document.getElementById('look').setAttribute('aria-pressed', String(crt));
  }

  // The inside view's control says whether the view is shown.
  insideShown(on) {
    const button = document.getElementById('inside-view');
    if (button.getAttribute('aria-pressed') === String(on)) return;
    button.setAttribute('aria-pressed', String(on));
    button.setAttribute('aria-label', on ? 'Hide the inside view' : 'Show the inside view');
  }

  setPlaying(playing) {
    if (playing === this.playing) return;
    this.playing = playing;
    if (!playing) this.stage.classList.remove('idle');
    this.wake();
  }
}
