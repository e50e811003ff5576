// SPDX-License-Identifier: MIT
// The page: reads its settings from the URL, loads the program and the song, waits for a
// click or key (sound needs a gesture), then runs the demo with the canvas, the sound and
// the keys wired to it. Any failure shows as one line on the page.
import { Screen } from './canvas.js';
import { Sound } from './audio.js';
import { listenKeys } from './keys.js';

const params = new URLSearchParams(location.search);
const fast = params.get('fast') === '1';      // unthrottled, no audio output: --headless
const record = params.get('record') === '1';  // the run's frame and event logs into the page
const kRecording = '/recording';

const $ = (id) => document.getElementById(id);
const screen = new Screen($('screen'));
const sound = new Sound();
// For a look from the console or a test; times in ms since the page began to load.
window.drift = { screen, sound, fast, record, times: {} };

function showError(text) {
  if (!$('error').hidden) return;  // the first line says what went wrong
  $('error').textContent = text;
  $('error').hidden = false;
  document.body.dataset.error = text;
}

// The URL's settings as the program's options; each value stays one argument.
function programArguments() {
  const args = [];
  for (const [name, option] of [['time', '--time'], ['sound', '--sound'], ['keys', '--keys'],
                                ['machine-speed', '--machine-speed'], ['start-at', '--start-at']]) {
    if (params.has(name)) args.push(option, params.get(name));
  }
  if (fast) args.push('--headless');
  if (record) args.push('--record', kRecording);
  return args;
}

async function load(name) {
  let response;
  try {
    response = await fetch(name);
  } catch (e) {
    throw new Error(`${name} did not load (${e.message})`);
  }
  if (!response.ok) {
    throw new Error(`${name} did not load (${[response.status, response.statusText].join(' ').trim()})`);
  }
  return new Uint8Array(await response.arrayBuffer());
}

function nextAnimationFrame() {
  return new Promise((resolve) => requestAnimationFrame(() => resolve()));
}

const channel = new MessageChannel();
const waiting = [];
channel.port1.onmessage = () => waiting.shift()();
function nextTask() {
  return new Promise((resolve) => {
    waiting.push(resolve);
    channel.port2.postMessage(0);
  });
}

function toggleFullScreen() {
  if (document.fullscreenElement) document.exitFullscreen();
  else if ($('stage').requestFullscreen) {
    $('stage').requestFullscreen().catch((e) => console.warn(`no full screen: ${e.message}`));
  }
}

function gesture() {
  return new Promise((resolve) => {
    const button = $('start');
    button.hidden = false;
    button.focus();
    window.drift.times.ready = performance.now();
    const go = (e) => {
      if (e.type === 'keydown' && e.altKey) return;
      e.preventDefault();
      window.removeEventListener('keydown', go, true);
      button.removeEventListener('click', go);
      button.hidden = true;
      resolve();
    };
    window.addEventListener('keydown', go, true);
    button.addEventListener('click', go);
  });
}

async function run() {
  if (typeof WebAssembly !== 'object') {
    throw new Error('This browser cannot run WebAssembly, which the demo needs.');
  }
  const [createDrift, wasmBinary, song] = await Promise.all([
    import('./drift.js').then((m) => m.default, (e) => { throw new Error(`drift.js did not load (${e.message})`); }),
    load('drift.wasm'), load('song_3.mm')]);

  const page = {
    wait(unthrottled) {
      sound.flush();
      return unthrottled ? nextTask() : nextAnimationFrame();
    },
    viewSize: () => screen.viewSize(),
    present(rgb, width, height, x, y, w, h) {
      screen.present(rgb, width, height, x, y, w, h);
      window.drift.times.firstPicture ??= performance.now();
    },
    audioAvailable: () => sound.ready,
    audioOpen: () => sound.open(),
    audio: (samples) => sound.push(samples),
    audioClose: () => sound.close(),
    done: (code) => finish(module, code),
    // The scan-out on the canvas, and whether the run is paused: shown beside the picture,
    // never in its pixels.
    shown(frame, paused, clock) {
      document.body.dataset.frame = String(frame);
      if (paused) document.body.dataset.paused = '';
      else delete document.body.dataset.paused;
      $('paused').hidden = !paused;
      if (paused) $('paused').textContent = `Paused at frame ${frame} (${clock}): . steps, P resumes`;
    },
    // Paused, the sound stops where it is; what was queued is dropped when it no longer
    // fits (scan-outs were stepped through, or the run is played again).
    soundHeld(held, clear) {
      if (clear) sound.clear();
      if (held) sound.hold('paused');
      else sound.release('paused');
    },
  };
  const module = await createDrift({
    page, wasmBinary,
    print: (line) => console.log(line),
    printErr: (line) => { console.error(line); if (line.startsWith('drift: ')) showError(line.slice(7)); },
    onAbort: (what) => showError(`The program stopped: ${what}`),
  });
  module.FS.writeFile('/song_3.mm', song);
  if (record) {  // the page keeps the two logs; the recording's sound goes nowhere
    module.FS.mkdir(kRecording);
    module.FS.symlink('/dev/null', `${kRecording}/audio.wav`);
  }

  if (!fast) {
    await gesture();
    if (Sound.supported()) {
      try {
        await sound.prepare();
      } catch (e) {
        showError(`The sound could not start (${e.message}); the demo plays without it.`);
      }
    } else {
      showError('This browser has no Web Audio; the demo plays without sound.');
    }
  }

  const name = module._malloc(64);
  listenKeys((code, down) => {
    module.stringToUTF8(code, name, 64);
    return module._drift_key(name, down ? 1 : 0) === 1;
  }, toggleFullScreen);
  const refit = () => module._drift_present();
  window.addEventListener('resize', refit);
  document.addEventListener('fullscreenchange', refit);
  document.addEventListener('visibilitychange', () => (document.hidden ? sound.hold('hidden') : sound.release('hidden')));
  window.drift.times.main = performance.now();
  module.callMain(programArguments());
}

function finish(module, code) {
  if (record) {
    const read = (file) => module.FS.readFile(`${kRecording}/${file}`, { encoding: 'utf8' });
    $('frames-tsv').textContent = read('frames.tsv');
    $('events-tsv').textContent = read('events.tsv');
  }
  $('again').hidden = false;
  window.drift.times.done = performance.now();
  document.body.dataset.exit = String(code);
}

$('fullscreen').addEventListener('click', toggleFullScreen);
$('again').addEventListener('click', () => location.reload());
run().catch((e) => showError(e.message));
