// SPDX-License-Identifier: MIT
// The audio output's worklet: plays the machine's 44,100 Hz stereo sound at the context's
// rate from a ring of about 1.5 s. It starts (and after running dry starts again) only once
// a lead is queued, from the lead when far more came meanwhile, and nudges its step by at
// most 0.5 % to hold the queue at that lead, so the sound keeps pace with the picture
// however the two clocks differ; far more than the lead while playing, it skips ahead.
const kRing = 65536;  // frames

class DriftOutput extends AudioWorkletProcessor {
  constructor(options) {
    super();
    const rate = options.processorOptions.rate;
    this.left = new Float32Array(kRing);
    this.right = new Float32Array(kRing);
    this.written = 0;  // frames received
    this.read = 0;     // frames played (whole part)
    this.phase = 0;    // and the fraction between read and read + 1
    this.step = rate / sampleRate;
    this.lead = Math.round(rate * 0.08);
    this.fill = this.lead;  // the queue's smoothed length
    this.playing = false;
    this.draining = false;
    this.underruns = 0;
    this.skips = 0;
    this.quanta = 0;
    this.port.onmessage = (e) => this.receive(e.data);
  }

  receive(message) {
    if (message.type === 'samples') {
      const s = message.samples;
      for (let i = 0; i < s.length; i += 2) {
        const at = this.written++ & (kRing - 1);
        this.left[at] = s[i] / 32768;
        this.right[at] = s[i + 1] / 32768;
      }
      if (this.written - this.read > kRing) this.read = this.written - kRing;
    } else if (message.type === 'open') {
      this.draining = false;
    } else if (message.type === 'clear') {
      this.read = this.written;  // starts again once a new lead is queued
      this.phase = 0;
      this.playing = false;
    } else if (message.type === 'drain') {
      this.draining = true;  // play what is queued, then stop
    }
  }

  process(inputs, outputs) {
    const [outLeft, outRight = outLeft] = outputs[0];
    let queued = this.written - this.read;
    if (!this.playing && queued > 1 && (queued >= this.lead || this.draining)) {
      this.playing = true;
      // Far more than the lead at the start (the context came up a while after the sound
      // began, as Firefox's does): it starts at the lead, with the picture, as where the
      // context runs at once; that is no skip.
      if (queued > 3 * this.lead) {
        this.read = this.written - this.lead;
        this.phase = 0;
        this.fill = queued = this.lead;
      }
    }
    let i = 0;
    if (this.playing && queued > 3 * this.lead) {
      // Far more than the lead (the picture caught up after a stall): skip to the lead, so
      // the sound is with the picture again.
      this.read = this.written - this.lead;
      this.fill = queued = this.lead;
      this.skips++;
    }
    if (this.playing) {
      this.fill += (queued - this.fill) * 0.02;
      const nudge = Math.max(-0.005, Math.min(0.005, ((this.fill - this.lead) / this.lead) * 0.02));
      const step = this.step * (1 + nudge);
      for (; i < outLeft.length; ++i) {
        if (this.written - this.read < 2) {
          this.playing = false;
          if (!this.draining) this.underruns++;
          else this.port.postMessage(this.report(true));  // all played: the page stops the context
          break;
        }
        const a = this.read & (kRing - 1), b = (this.read + 1) & (kRing - 1), t = this.phase;
        outLeft[i] = this.left[a] + (this.left[b] - this.left[a]) * t;
        outRight[i] = this.right[a] + (this.right[b] - this.right[a]) * t;
        this.phase += step;
        const whole = Math.floor(this.phase);
        this.read += whole;
        this.phase -= whole;
      }
    }
    for (; i < outLeft.length; ++i) outLeft[i] = outRight[i] = 0;
    if (++this.quanta % 64 === 0) {
      this.port.postMessage(this.report(false));
    }
    return true;
  }

  report(drained) {
    return { received: this.written, played: this.read, queued: this.written - this.read,
             underruns: this.underruns, skips: this.skips, drained };
  }
}

registerProcessor('drift-output', DriftOutput);
