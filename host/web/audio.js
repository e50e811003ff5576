// SPDX-License-Identifier: MIT
// The sound: one AudioContext (made during the user's start gesture, as browsers require)
// and the worklet in worklet.js, fed from the machine's mixer. What the machine mixes
// between two of the browser's turns goes to the worklet in one message. The context runs
// only while the program's output is open: from the sound menu's answer until what was
// queued at the end has played (a running context costs as much as the picture, even silent).
// A context that does not start (Firefox with no sound server keeps it suspended, its
// resume never settles) is given up after a few seconds: onFailed is told, and the machine's
// sound goes nowhere from then on, as a program with no output plays on.
const kRate = 44100;  // the machine's output
const kStartMs = 3000;  // an output not running this long after it opened will not start

export class Sound {
  constructor() {
    this.context = null;
    this.node = null;
    this.pending = [];
    this.holds = new Set();
    this.gain = null;
    this.volume = 1;     // 0 to 1, as the page's control sets it
    this.muted = false;
    this.stats = { received: 0, played: 0, underruns: 0, skips: 0, queued: 0 };
    this.started = false;  // the context has run
    this.failed = false;   // it did not start in time: silent from then on
    this.startTimer = 0;
    this.onFailed = null;
  }

  static supported() {
    return typeof AudioContext === 'function' && typeof AudioWorkletNode === 'function';
  }

  // Call within the gesture; resolves once the worklet is running. The worklet comes from
  // its file beside this one, or from its text (the page in one file).
  async prepare(workletText) {
    try {
      this.context = new AudioContext({ sampleRate: kRate, latencyHint: 'interactive' });
    } catch {
      this.context = new AudioContext({ latencyHint: 'interactive' });  // resampled by the worklet
    }
    this.context.onstatechange = () => { if (this.context.state === 'running') this.started = true; };
    this.context.resume();
    // Its text as a data: URL, which a page opened from disk may load (a blob: URL it may not).
    const url = workletText ? `data:text/javascript;base64,${btoa(workletText)}` : new URL('worklet.js', import.meta.url);
    await this.context.audioWorklet.addModule(url);
    this.node = new AudioWorkletNode(this.context, 'drift-output', {
      numberOfInputs: 0, outputChannelCount: [2], processorOptions: { rate: kRate } });
    this.node.port.onmessage = (e) => {
      this.stats = e.data;
      if (e.data.drained) this.hold('closed');
    };
    this.gain = this.context.createGain();
    this.setVolume(this.volume, this.muted);
    this.node.connect(this.gain).connect(this.context.destination);
    this.hold('closed');  // until the program opens its output
  }

  setVolume(volume, muted) {
    this.volume = volume;
    this.muted = muted;
    if (this.gain) this.gain.gain.value = muted ? 0 : volume * volume;  // a curve the ear hears as even
  }

  get ready() { return this.node !== null; }
  get state() { return this.context ? this.context.state : 'none'; }

  open() {
    if (!this.node) return false;
    this.node.port.postMessage({ type: 'open' });
    this.release('closed');
    this.watchStart();
    return true;
  }

  // Whether the context runs a while after it was asked to; held meanwhile (paused, or in
  // the background), it is asked again once released.
  watchStart() {
    clearTimeout(this.startTimer);
    this.startTimer = 0;
    if (this.started || this.failed || !this.context) return;
    this.startTimer = setTimeout(() => {
      this.startTimer = 0;
      if (this.started || this.context.state === 'running') this.started = true;
      else if (this.holds.size === 0) this.fail();
    }, kStartMs);
  }

  fail() {
    this.failed = true;
    this.pending = [];
    this.node.port.postMessage({ type: 'clear' });
    this.onFailed?.();
  }

  push(samples) {
    if (!this.failed) this.pending.push(new Int16Array(samples));
  }

  // Sends what has been mixed since the last turn.
  flush() {
    if (!this.node || this.pending.length === 0) return;
    const size = this.pending.reduce((n, s) => n + s.length, 0);
    const samples = new Int16Array(size);
    let at = 0;
    for (const s of this.pending) {
      samples.set(s, at);
      at += s.length;
    }
    this.pending = [];
    this.node.port.postMessage({ type: 'samples', samples }, [samples.buffer]);
  }

  close() {
    this.flush();
    if (this.node) this.node.port.postMessage({ type: 'drain' });
  }

  // The sound is held where it is while anything holds it: a tab in the background (as the
  // demo holds its clock) or the user's pause.
  hold(why) {
    this.holds.add(why);
    if (this.context) this.context.suspend();
  }
  release(why) {
    this.holds.delete(why);
    if (!this.context || this.holds.size > 0 || this.failed) return;
    this.context.resume();
    if (!this.started && !this.startTimer && !this.holds.has('closed')) this.watchStart();
  }

  // Drops what is queued and not yet played (the sound before scan-outs stepped through).
  clear() {
    this.pending = [];
    if (this.node) this.node.port.postMessage({ type: 'clear' });
  }
}
