// SPDX-License-Identifier: MIT
// The page: checks its settings in the URL (a bad one is said at once, in one line), loads
// the program and the song while saying how much has come, waits for the start (sound needs
// a gesture), then runs the demo with the canvas, the sound, the keys and the controls
// wired to it. Any failure shows as one line on the page. The page in one file (drift.html)
// has the files inside it as window.driftFiles.
import { InsideView, Screen } from './canvas.js';
import { Sound } from './audio.js';
import { listenKeys } from './keys.js';
import { Controls } from './controls.js';

const inline = window.driftFiles ?? null;
const params = new URLSearchParams(location.search);
const kRecording = '/recording';

// The URL's parameters: the program's options with the form each takes, and the page's two
// switches. A value's verdict is the command line's own.
const kOptions = [
  { name: 'time', option: '--time', form: 'HH:MM:SS.CC, a time of day' },
  { name: 'sound', option: '--sound', form: 'none or default' },
  { name: 'keys', option: '--keys', form: 'MS:HEX,… (virtual milliseconds and set-1 bytes: 5000:01,5080:81)' },
  { name: 'machine-speed', option: '--machine-speed', form: 'frames per second in decimal digits, 1 to 100000' },
  { name: 'start-at', option: '--start-at', form: 'M:SS.CC or a scene name (letter, landscape, …)' },
  { name: 'stop-at', option: '--stop-at', form: 'M:SS.CC or a scene name (landscape, picture, …)' },
  { name: 'look', option: '--look', form: 'sharp, crt or crt-grille' },
];
const kSwitches = ['fast', 'record', 'inside', 'loop'];

const fast = params.get('fast') === '1';      // unthrottled, no audio output: --headless
const record = params.get('record') === '1';  // the run's frame and event logs into the page
const insideAtStart = params.get('inside') === '1';  // the inside view beside the picture: --inside

const $ = (id) => document.getElementById(id);
const screen = new Screen($('screen'));
const insideView = new InsideView($('inside'));
const sound = new Sound();
// For a look from the console or a test; times in ms since the page began to load.
window.drift = { screen, insideView, sound, fast, record, times: {}, link: null };

function showError(text) {
  if (!$('error').hidden) return;  // the first line says what went wrong
  $('error').textContent = text;
  $('error').hidden = false;
  $('loading').hidden = true;
  document.body.dataset.error = text;
}

// What is wrong with the URL's parameters before anything runs: a line, or null. The
// program judges each option's value (`check`: empty when good) and quotes a bad one
// (`shown`) as its own messages do; `hasControl` is its test for a control character.
function badLink({ check, shown, hasControl }) {
  const known = new Set([...kOptions.map((o) => o.name), ...kSwitches]);
  for (const name of known) {
    const values = params.getAll(name);
    if (values.length > 1) return `This link gives ${name}= ${values.length} times; give it once.`;
    if (values.length === 0) continue;
    const value = values[0];
    const form = kSwitches.includes(name) ? '1 (or 0)' : kOptions.find((o) => o.name === name).form;
    if (hasControl(value)) return `This link's ${name}=${shown(value)} holds a control character; it takes ${form}.`;
    const good = kSwitches.includes(name) ? value === '1' || value === '0'
      : check(kOptions.find((o) => o.name === name).option, value) === '';
    if (!good) return `This link's ${name}=${shown(value)} is not ${form}.`;
  }
  return null;
}

function ignoredParameters() {
  const known = new Set([...kOptions.map((o) => o.name), ...kSwitches]);
  const ignored = [...new Set([...params.keys()].filter((name) => !known.has(name)))];
  if (ignored.length) console.info(`drift: URL parameters ignored: ${ignored.join(', ')}`);
}

// The URL's settings as the program's options; each value stays one argument.
function programArguments() {
  const args = [];
  for (const { name, option } of kOptions) if (params.has(name)) args.push(option, params.get(name));
  if (fast) args.push('--headless');
  if (record) args.push('--record', kRecording);
  if (insideAtStart) args.push('--inside');
  if (params.get('loop') === '1') args.push('--loop');
  return args;
}

// The files the page needs, counted as they come.
const loading = { names: [], got: new Map(), total: new Map() };
function showLoading() {
  const got = [...loading.got.values()].reduce((a, b) => a + b, 0);
  const total = [...loading.total.values()].reduce((a, b) => a + b, 0);
  const kb = (n) => `${Math.round(n / 1024)} KB`;
  $('loading').textContent = total >= got && loading.total.size === loading.names.length
    ? `Loading the demo… ${kb(got)} of ${kb(total)}` : `Loading the demo… ${kb(got)}`;
}

function decode(base64) {
  const text = atob(base64);
  const bytes = new Uint8Array(text.length);
  for (let i = 0; i < text.length; i++) bytes[i] = text.charCodeAt(i);
  return bytes;
}

async function load(name) {
  if (inline) return decode(inline[name]);
  loading.names.push(name);
  let response;
  try {
    response = await fetch(name);
  } catch (e) {
    throw new Error(`${name} did not load (${e.message})`);
  }
  if (!response.ok) {
    throw new Error(`${name} did not load (${[response.status, response.statusText].join(' ').trim()})`);
  }
  const size = Number(response.headers.get('Content-Length'));
  if (size > 0) loading.total.set(name, size);
  if (!response.body) return new Uint8Array(await response.arrayBuffer());
  const reader = response.body.getReader();
  const parts = [];
  let got = 0;
  for (;;) {
    const { done, value } = await reader.read();
    if (done) break;
    parts.push(value);
    got += value.length;
    loading.got.set(name, got);
    showLoading();
  }
  const bytes = new Uint8Array(got);
  let at = 0;
  for (const part of parts) {
    bytes.set(part, at);
    at += part.length;
  }
  return bytes;
}

async function loadProgram() {
  if (inline) return inline.createDrift;
  try {
    return (await import('./drift.js')).default;
  } catch (e) {
    throw new Error(`drift.js did not load (${e.message})`);
  }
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

// The user's next input on the page (a key, a control, a tap, a resize), or a while.
let wakeUser = null;
function userInput() {
  return new Promise((resolve) => {
    const timer = setTimeout(() => done(), 500);
    const done = () => {
      clearTimeout(timer);
      wakeUser = null;
      resolve();
    };
    wakeUser = done;
  });
}
const userActed = () => wakeUser?.();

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

async function copyText(text) {
  try {
    await navigator.clipboard.writeText(text);
    return true;
  } catch {
    const area = document.createElement('textarea');
    area.value = text;
    document.body.append(area);
    area.select();
    const copied = document.execCommand('copy');
    area.remove();
    return copied;
  }
}

let note = 0;
function showNote(text) {
  $('note').textContent = text;
  $('note').hidden = false;
  clearTimeout(note);
  note = setTimeout(() => { $('note').hidden = true; }, 6000);
}

async function run() {
  ignoredParameters();
  if (typeof WebAssembly !== 'object') {
    throw new Error('This browser cannot run WebAssembly, which the demo needs.');
  }
  const [createDrift, wasmBinary, song] = await Promise.all([loadProgram(), load('drift.wasm'), load('song_3.mm')]);
  $('loading').hidden = true;

  let controls = null;
  let startTime = '';
  let ended = false;
  let wasPaused = false;
  let crt = false;  // the look on screen
  const page = {
    wait(turn) {
      sound.flush();
      return turn === 1 ? nextTask() : turn === 2 ? userInput() : nextAnimationFrame();
    },
    viewSize: () => screen.viewSize(),
    drawSize: (width, height) => screen.drawSize(width, height),
    drawsLook: () => screen.drawsLook(),
    picture(rgba, width, height, changed, beamLines) {
      screen.picture(rgba, width, height, changed, beamLines);
      window.drift.times.firstPicture ??= performance.now();
    },
    place: (x, y, w, h) => screen.placeAt(x, y, w, h),
    inside(on, rgba, x, y, width, height) {
      insideView.show(on, rgba, x, y, width, height);
      controls?.insideShown(on);
    },
    audioAvailable: () => sound.ready,
    audioOpen: () => sound.open(),
    audio: (samples) => sound.push(samples),
    audioClose: () => sound.close(),
    runStarts(time) {
      startTime = time;
      ended = false;
      delete document.body.dataset.exit;
      controls?.setPlaying(true);
    },
    ended: (code) => finish(module, code),
    done: (code) => finish(module, code),
    // The scan-out on the canvas, and whether the run is paused: shown beside the picture,
    // never in its pixels.
    // (What did not change is not written again: each write costs the page a new layout.)
    shown(frame, paused, clock, scene) {
      document.body.dataset.frame = String(frame);
      if (paused !== wasPaused) {
        wasPaused = paused;
        if (paused) document.body.dataset.paused = '';
        else delete document.body.dataset.paused;
        $('paused').hidden = !paused;
      }
      if (paused) $('paused').textContent = `Paused at frame ${frame} (${clock}): . steps, P resumes`;
      window.drift.scene = scene;
      controls?.shown(paused, clock, scene);
    },
    // The look the program draws (C or the bar switch it).
    look(on) {
      crt = on;
      screen.crt = on;
      if (on) document.body.dataset.look = 'crt';
      else delete document.body.dataset.look;
      controls?.setLook(on);
    },
    // Paused, the sound stops where it is; what was queued is dropped when it no longer
    // fits (scan-outs were stepped through, or the run is played again).
    soundHeld(held, clear) {
      if (clear) sound.clear();
      if (held) sound.hold('paused');
      else sound.release('paused');
    },
  };

  function finish(module, code) {
    if (ended) return;
    ended = true;
    document.body.dataset.exit = String(code);
    window.drift.times.done = performance.now();
    if (record) {
      const read = (file) => {
        try {
          return module.FS.readFile(`${kRecording}/${file}`, { encoding: 'utf8' });
        } catch {
          return '';  // the run ended before it recorded anything
        }
      };
      $('frames-tsv').textContent = read('frames.tsv');
      $('events-tsv').textContent = read('events.tsv');
    }
    controls?.setPlaying(false);
  }

  const module = await createDrift({
    page, wasmBinary,
    print: (line) => console.log(line),
    printErr: (line) => { console.error(line); if (line.startsWith('drift: ')) showError(line.slice(7)); },
    onAbort: (what) => showError(`The program stopped: ${what}`),
  });
  const lookNumbers = module._malloc(11 * 8);
  screen.lookShader = module.UTF8ToString(module._drift_crt_shader());
  screen.lookParams = (width, height, beamLines, w, h) => {
    module._drift_crt_params(width, height, beamLines, w, h, lookNumbers);
    const [rise, dimSpot, brightSpot, glowX, glowY, mask, halation, reach, maskRows, maskDot, snap] =
      module.HEAPF64.subarray(lookNumbers >> 3, (lookNumbers >> 3) + 11);
    return { rise, dimSpot, brightSpot, glowX, glowY, mask, halation, reach, maskRows, maskDot, snap };
  };
  const pictureSize = module._malloc(8);
  screen.program = () => {
    const rgb = module._drift_picture(pictureSize);
    const [width, height] = module.HEAP32.subarray(pictureSize >> 2, (pictureSize >> 2) + 2);
    return rgb ? { rgb: module.HEAPU8.slice(rgb, rgb + width * height * 3), width, height } : null;
  };
  const text = module._malloc(4096);
  // A string into the program's memory (freed by nobody: a few, once), as a C string and
  // as its length in bytes, which may hold a NUL.
  const given = (s) => {
    const at = module._malloc(s.length * 3 + 1);
    return [at, module.stringToUTF8(s, at, s.length * 3 + 1)];
  };
  const program = {
    check: (option, value) => module.UTF8ToString(module._drift_check(given(option)[0], given(value)[0])),
    shown: (value) => module.UTF8ToString(module._drift_shown(...given(value))),
    hasControl: (value) => module._drift_has_control(...given(value)) !== 0,
  };
  // The moment on screen as URL parameters (start-at and the keys up to it), for a look.
  window.drift.moment = () => module.UTF8ToString(module._drift_moment());
  const bad = badLink(program);
  if (bad) {
    showError(bad);
    finish(module, 64);
    return;
  }
  module.FS.writeFile('/song_3.mm', song);
  if (record) {  // the page keeps the two logs; the recording's sound goes nowhere
    module.FS.mkdir(kRecording);
    module.FS.symlink('/dev/null', `${kRecording}/audio.wav`);
  }

  const key = (code, down) => {
    module.stringToUTF8(code, text, 64);
    const used = module._drift_key(text, down ? 1 : 0) === 1;
    userActed();
    return used;
  };
  const own = {
    fullScreen: () => { toggleFullScreen(); userActed(); },
    // The moment on screen as a link: this run's time of day, sound and machine speed, the
    // keys up to it, and where to start.
    async link() {
      const url = new URL(location.href);
      url.search = '';
      const link = new URLSearchParams();
      link.set('time', startTime);
      for (const name of ['sound', 'machine-speed']) if (params.has(name)) link.set(name, params.get(name));
      // The browser's output never started: the run was silent, as with none (a menu
      // answered by keys stays in them, which the link replays).
      if (sound.failed && link.get('sound') === 'default') link.set('sound', 'none');
      for (const [name, value] of new URLSearchParams(module.UTF8ToString(module._drift_moment()))) link.set(name, value);
      // A loop stays one: to its stop from the moment, or over the scene it was given.
      if (params.get('loop') === '1') {
        link.set('loop', '1');
        if (params.has('stop-at')) link.set('stop-at', params.get('stop-at'));
        else link.set('start-at', params.get('start-at'));
      }
      if (insideView.on) link.set('inside', '1');
      if (crt) link.set('look', params.get('look') === 'crt-grille' ? 'crt-grille' : 'crt');
      url.search = link.toString().replace(/%3A/g, ':').replace(/%2C/g, ',');
      window.drift.link = url.href;
      const copied = await copyText(url.href);
      showNote(copied ? `Link to ${link.get('start-at')} copied: ${url.href}` : `Link to ${link.get('start-at')}: ${url.href}`);
    },
    help: () => controls.toggleHelp(),
    // Home: the run again in the page, with the sound menu's answer (unthrottled, the
    // run is over and the page loads again).
    again: () => {
      if (fast) location.reload();
      else controls.press('Home'), controls.release('Home');
    },
    volume: (volume, muted) => sound.setVolume(volume, muted),
  };
  controls = new Controls($('stage'), screen, {
    key, page: own,
    tap: (column, row) => {
      const used = module._drift_tap(column, row) === 1;
      userActed();
      return used;
    },
  });
  controls.setLook(crt);

  sound.onFailed = () => showError('The browser\'s sound output did not start; the demo plays on without sound.');
  if (!fast) {
    await gesture();
    if (Sound.supported()) {
      try {
        await sound.prepare(inline?.worklet);
      } catch (e) {
        showError(`The sound could not start (${e.message}); the demo plays without it.`);
      }
    } else {
      showError('This browser has no Web Audio; the demo plays without sound.');
    }
  }

  listenKeys(key, own);
  // A new size of the page (a resize, full screen, the zoom): the picture is fitted again.
  const refit = () => { screen.forgetView(); module._drift_present(); userActed(); };
  window.addEventListener('resize', refit);
  new ResizeObserver(refit).observe($('stage'));
  document.addEventListener('fullscreenchange', () => {
    $('fullscreen').setAttribute('aria-label', document.fullscreenElement ? 'Leave full screen' : 'Full screen');
    refit();
  });
  document.addEventListener('visibilitychange', () => (document.hidden ? sound.hold('hidden') : sound.release('hidden')));
  window.drift.times.main = performance.now();
  module.callMain(programArguments());
}

run().catch((e) => {
  showError(e.message);
  document.body.dataset.exit ??= '69';  // the browser cannot run it
});
