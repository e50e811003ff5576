// SPDX-License-Identifier: MIT
// The audio worklet on its own, in node: what it plays from what it is sent, quantum by
// quantum, as the audio thread would call it.
import { test } from 'node:test';
import assert from 'node:assert/strict';

let Processor = null;
globalThis.AudioWorkletProcessor = class {
  constructor() {
    this.posted = [];
    this.port = { postMessage: (m) => this.posted.push(m), onmessage: null };
  }
};
globalThis.registerProcessor = (name, processor) => { Processor = processor; };
await import('../../host/web/worklet.js');

const kQuantum = 128;
const kLead = Math.round(44100 * 0.08);

function make(contextRate = 44100) {
  globalThis.sampleRate = contextRate;
  const p = new Processor({ processorOptions: { rate: 44100 } });
  let next = 0;  // the value of the next sample sent: a ramp, so that order shows
  return {
    p,
    send(frames) {
      const samples = new Int16Array(frames * 2);
      for (let i = 0; i < frames; ++i, ++next) {
        samples[2 * i] = next % 30000;
        samples[2 * i + 1] = -(next % 30000);
      }
      p.port.onmessage({ data: { type: 'samples', samples } });
    },
    play() {
      const left = new Float32Array(kQuantum), right = new Float32Array(kQuantum);
      p.process([], [[left, right]]);
      return { left, right };
    },
    queued: () => p.written - p.read,
  };
}

const silent = ({ left, right }) => left.every((v) => v === 0) && right.every((v) => v === 0);

test('silent until the lead is queued, then the samples as sent', () => {
  const w = make();
  w.send(kLead - 1);
  assert.ok(silent(w.play()));
  assert.equal(w.queued(), kLead - 1, 'nothing is played before the lead');
  w.send(1000);
  const { left, right } = w.play();
  for (let i = 0; i < kQuantum; ++i) {  // within one step of the 16 bits (the step is nudged)
    assert.ok(Math.abs(left[i] - i / 32768) < 1 / 32768, `left ${i}: ${left[i] * 32768}`);
    assert.ok(Math.abs(right[i] + i / 32768) < 1 / 32768, `right ${i}: ${right[i] * 32768}`);
  }
});

test('running dry counts an underrun and waits for the lead again; a drain plays out quietly', () => {
  const w = make();
  w.send(kLead);
  for (let q = 0; q * kQuantum < kLead + kQuantum; ++q) w.play();
  assert.equal(w.p.underruns, 1);
  w.send(kLead / 2);
  assert.ok(silent(w.play()), 'half a lead is not enough to start again');
  w.p.port.onmessage({ data: { type: 'drain' } });
  assert.ok(!silent(w.play()), 'what is left plays when the output closes');
  assert.ok(!w.p.posted.some((m) => m.drained), 'not drained while it plays');
  for (let q = 0; q < 20; ++q) w.play();
  assert.equal(w.p.underruns, 1, 'the end of a drain is no underrun');
  assert.equal(w.p.posted.filter((m) => m.drained).length, 1, 'the page is told once that all has played');
});

test('the queue stays near the lead whichever clock is faster, and a pile-up is skipped', () => {
  for (const { rate, sent } of [
    { rate: 44100, sent: 128 * 1.003 },     // the machine's clock 0.3 % fast
    { rate: 44100, sent: 128 * 0.997 },     // 0.3 % slow
    { rate: 48000, sent: 128 * 44100 / 48000 },  // resampled to the context's rate
  ]) {
    const w = make(rate);
    w.send(kLead);
    let owed = 0;
    let low = Infinity, high = 0;
    for (let q = 0; q < 20 * 44100 / 128; ++q) {  // 20 s of quanta
      owed += sent;
      const n = Math.floor(owed);
      owed -= n;
      w.send(n);
      w.play();
      if (q > 3 * 44100 / 128) {
        low = Math.min(low, w.queued());
        high = Math.max(high, w.queued());
      }
    }
    assert.equal(w.p.underruns, 0, `rate ${rate}, ${sent}`);
    assert.ok(low > kLead * 0.5 && high < kLead * 1.5, `rate ${rate}, ${sent}: queue ${low}..${high}`);
  }
  const w = make();
  w.send(kLead);
  w.play();
  w.send(5 * kLead);
  w.play();
  assert.equal(w.p.skips, 1);
  assert.ok(w.queued() <= kLead, 'back to the lead');
});

// A context that runs only a while after the sound began (Firefox's does) finds far more
// than the lead queued at its first quantum: it starts from the lead, and no skip is told.
test('a start with a pile-up queued plays from the lead, newest last, and is no skip', () => {
  const w = make();
  w.send(5 * kLead);
  const from = w.p.written - kLead;  // the ramp's value at the lead
  const { left } = w.play();
  assert.equal(w.p.skips, 0);
  assert.ok(Math.abs(left[0] - (from % 30000) / 32768) < 1 / 32768, `from the lead: ${left[0] * 32768}`);
  assert.ok(w.queued() <= kLead && w.queued() > kLead - 2 * kQuantum, `the lead stays queued: ${w.queued()}`);
  for (let q = 0; q < 20; ++q) { w.send(kQuantum); w.play(); }
  assert.equal(w.p.skips, 0);
  assert.equal(w.p.underruns, 0);
});

test('a clear drops what is queued and waits for a new lead, with no underrun', () => {
  const w = make();
  w.send(2 * kLead);
  w.play();
  w.p.port.onmessage({ data: { type: 'clear' } });
  assert.equal(w.queued(), 0);
  assert.ok(silent(w.play()), 'nothing of the old sound plays');
  w.send(kLead - 1);
  assert.ok(silent(w.play()), 'silent until a new lead');
  const first = w.p.written - (kLead - 1);  // the ramp's value of the first sample sent since
  w.send(1);
  const { left } = w.play();
  assert.ok(Math.abs(left[0] - first / 32768) < 1 / 32768, `the new sound from its start: ${left[0] * 32768}`);
  assert.equal(w.p.underruns, 0);
});
