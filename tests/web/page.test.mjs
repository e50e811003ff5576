// SPDX-License-Identifier: MIT
// The page in Debian's chromium: the same run as the native program, the real-time run
// with sound and keys, and the one-line errors.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { serve, launch, nativeRecording, decodePng, logs } from './support.mjs';

let server, browser;
before(async () => {
  server = await serve();
  browser = await launch();
});
after(async () => {
  await browser?.close();
  server?.close();
});

async function open(query, { viewport = { width: 1000, height: 600 }, init } = {}) {
  const page = await browser.context.newPage();
  await page.setViewportSize(viewport);
  const errors = [];
  page.on('pageerror', (e) => errors.push(e.message));
  if (init) await page.addInitScript(init);
  await page.goto(`${server.url}${query}`);
  return { page, errors };
}


// The fast recordings and drift.html from file:// are held against the native program in
// every engine (engines.test.mjs).

// What the canvas shows now: the picture's own size, its place on the page, and how many
// colours it has.
const canvasNow = (page) => page.evaluate(() => {
  const canvas = window.drift.screen.source;
  const box = document.getElementById('screen').getBoundingClientRect();
  const px = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
  const colours = new Set();
  let lit = 0;
  for (let i = 0; i < px.length; i += 4) {
    colours.add((px[i] << 16) | (px[i + 1] << 8) | px[i + 2]);
    if (px[i] + px[i + 1] + px[i + 2] > 0) lit++;
  }
  return { width: canvas.width, height: canvas.height, box: { x: box.x, y: box.y, w: box.width, h: box.height },
           colours: colours.size, lit: lit / (px.length / 4) };
});

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
async function tap(page, key) {  // held as long as a person would, so the program sees it
  await page.keyboard.down(key);
  await sleep(150);
  await page.keyboard.up(key);
}

test('in real time with sound the page shows the scenes at 4:3, keys end them, the worklet plays', async (t) => {
  const { page, errors } = await open('/?sound=default&record=1&time=12:00:00.00');
  await page.click('#start');
  // The letter: a 320 × 200 picture, as large as 1000 × 600 allows at 4:3 and centred.
  await page.waitForFunction(() => window.drift.screen.shown > 0 && window.drift.screen.source.width === 320,
                             null, { timeout: 30_000 });
  await sleep(2500);
  await page.locator('#screen').screenshot({ path: process.env.DRIFT_SHOTS ? `${process.env.DRIFT_SHOTS}/letter.png` : undefined });
  const letter = await canvasNow(page);
  assert.deepEqual(letter.box, { x: 100, y: 0, w: 800, h: 600 });
  assert.ok(letter.lit > 0.02 && letter.colours > 4, `the letter is on the canvas: ${JSON.stringify(letter)}`);
  // Half a second of sound has gone through the worklet (it reports every 64 quanta).
  await page.waitForFunction(() => window.drift.sound.stats.played > 22050, null, { timeout: 10_000 })
    .catch(() => {});
  const sound = await page.evaluate(() => ({ state: window.drift.sound.state, ...window.drift.sound.stats }));
  assert.equal(sound.state, 'running');
  assert.ok(sound.received > 44100 && sound.played > 22050, `the worklet plays: ${JSON.stringify(sound)}`);
  // Paused, the sound stops where it is; resumed, it plays on.
  await page.keyboard.press('KeyP');
  await page.waitForFunction(() => window.drift.sound.state === 'suspended', null, { timeout: 5000 });
  await page.keyboard.press('KeyP');
  await page.waitForFunction(() => window.drift.sound.state === 'running', null, { timeout: 5000 });

  await tap(page, 'Escape');  // ends the letter; the title goes with the same key
  await sleep(3000);
  await page.locator('#screen').screenshot({ path: process.env.DRIFT_SHOTS ? `${process.env.DRIFT_SHOTS}/landscape.png` : undefined });
  const landscape = await canvasNow(page);
  assert.deepEqual(landscape.box, { x: 100, y: 0, w: 800, h: 600 });
  assert.ok(landscape.lit > 0.2 && landscape.colours > 8, `the landscape is on the canvas: ${JSON.stringify(landscape)}`);

  // Esc ends each scene from here on.
  for (let i = 0; i < 80 && !(await page.evaluate(() => document.body.dataset.exit)); i++) {
    await tap(page, 'Escape');
    await sleep(350);
  }
  const web = await logs(page);
  assert.equal(web.exit, '0');
  const ended = Object.fromEntries([...web.events.matchAll(/scene-end\t(\w+) frames=(\d+)/g)].map((m) => [m[1], +m[2]]));
  assert.ok(ended.letter < 263 && ended.landscape < 240, `keys ended the scenes: ${JSON.stringify(ended)}`);
  const played = await page.evaluate(() => window.drift.sound.stats);
  assert.ok(played.played > sound.played, 'the sound went on');
  // The worklet's lead stays a lead: the sound neither runs ahead of the picture nor lags.
  assert.ok(sound.queued < 0.25 * 44100, `the queue holds ${sound.queued} frames`);
  assert.equal(await page.isVisible('#again'), true, 'a play-again control at the end');
  await page.waitForFunction(() => window.drift.sound.state === 'suspended', null, { timeout: 5000 });  // all played
  const end = await canvasNow(page);
  assert.equal(end.width, 720, 'the closing text screen stays');
  assert.deepEqual(errors, []);
  const times = await page.evaluate(() => window.drift.times);
  t.diagnostic(`first picture ${Math.round(times.firstPicture - times.main)} ms after the start; underruns ${played.underruns}, skips ${played.skips}`);
  await page.close();
});

test('what goes wrong shows as one line on the page', async (t) => {
  const cases = [
    { name: 'the wasm is missing', query: '/without-drift.wasm/?fast=1', line: /^drift\.wasm did not load \(404/ },
    { name: 'the song is missing', query: '/without-song_3.mm/?fast=1', line: /^song_3\.mm did not load \(404/ },
    { name: 'the program is missing', query: '/without-drift.js/?fast=1', line: /^drift\.js did not load/ },
    { name: 'no WebAssembly', query: '/?fast=1', init: () => { delete window.WebAssembly; },
      line: /cannot run WebAssembly/ },
    { name: 'no Web Audio', query: '/?sound=none&keys=1:01', init: () => { delete window.AudioContext; },
      click: true, line: /no Web Audio; the demo plays without sound/ },
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      const { page } = await open(c.query, { init: c.init });
      if (c.click) await page.click('#start');
      await page.waitForSelector('#error:not([hidden])', { timeout: 30_000 });
      const line = await page.textContent('#error');
      assert.match(line, c.line);
      assert.equal(line.includes('\n'), false);
      if (c.exit) {
        await page.waitForSelector('body[data-exit]');
        assert.equal(await page.getAttribute('body', 'data-exit'), c.exit);
      }
      await page.close();
    });
  }
});

// A bad link is said at once, before the start button, in one line that names the URL
// parameter as written, says what it takes and cuts a long value short; with or without
// record=1 the page ends with 64.
test('a bad link is one line before the start, naming the parameter, and ends with 64', async (t) => {
  const long = 'x'.repeat(8000);  // about what the server takes in a request line
  const cases = [
    { name: 'a time out of range', query: 'time=25:00:00.00', line: /^This link's time=25:00:00\.00 is not HH:MM:SS\.CC/ },
    { name: 'a sound it does not know', query: 'sound=loud', line: /sound=loud is not none or default/ },
    { name: 'keys in no form', query: 'keys=abc', line: /keys=abc is not MS:HEX/ },
    { name: 'a NUL inside the keys', query: 'keys=16500:E04B%00,17300:E0CB', line: /keys=16500:E04B\\x00,17300:E0CB holds a control character/ },
    { name: 'a machine speed of 0', query: 'machine-speed=0', line: /machine-speed=0 is not frames per second/ },
    { name: 'a machine speed in hexadecimal', query: 'machine-speed=0x10', line: /machine-speed=0x10 is not frames per second in decimal digits/ },
    { name: 'a machine speed after a space', query: 'machine-speed=%2035', line: /machine-speed= 35 is not frames per second/ },
    { name: 'a machine speed before a space', query: 'machine-speed=35+', line: /machine-speed=35  is not frames per second/ },
    { name: 'no such start', query: 'start-at=never', line: /start-at=never is not M:SS\.CC or a scene name/ },
    { name: 'no such stop', query: 'stop-at=never', line: /stop-at=never is not M:SS\.CC or a scene name/ },
    { name: 'a loop switch with another value', query: 'loop=yes', line: /loop=yes is not 1/ },
    { name: 'a parameter given twice', query: 'time=12:00:00.00&time=13:00:00.00', line: /gives time= 2 times/ },
    { name: 'a switch with another value', query: 'fast=yes', line: /fast=yes is not 1/ },
    { name: 'an 8 KB value', query: `time=${long}`, line: /^This link's time=x{40}… is not HH:MM:SS\.CC/ },
  ];
  for (const record of [false, true]) {
    for (const c of cases) {
      await t.test(`${c.name}${record ? ', record=1' : ''}`, async () => {
        const { page } = await open(`/?${c.query}${record ? '&record=1' : ''}`);
        await page.waitForSelector('body[data-exit]', { timeout: 30_000 });
        assert.equal(await page.getAttribute('body', 'data-exit'), '64');
        assert.equal(await page.isVisible('#error'), true);
        assert.equal(await page.isVisible('#start'), false, 'said before the start button');
        const line = await page.textContent('#error');
        assert.match(line, c.line);
        assert.equal(line.includes('\n'), false);
        assert.ok(line.length < 160, `a readable line: ${line.length} characters`);
        await page.close();
      });
    }
  }
  await t.test('parameters the page does not know are ignored and listed in the console', async () => {
    const { page, errors } = await open('/?fast=1&sound=none&utm_source=feed&fbclid=abc&time=12:00:00.00');
    const lines = [];
    page.on('console', (m) => lines.push(m.text()));
    await page.reload();
    await page.waitForSelector('body[data-exit]', { timeout: 60_000 });
    assert.equal(await page.getAttribute('body', 'data-exit'), '0');
    assert.ok(lines.some((l) => /ignored: utm_source, fbclid/.test(l)), lines.join('\n'));
    assert.deepEqual(errors, []);
    await page.close();
  });
});

test('the page keeps the PC\'s keys to itself and leaves the browser its shortcuts', async () => {
  const { page } = await open('/?fast=1&sound=none');
  await page.waitForSelector('body[data-exit]');
  const cases = [
    { code: 'ArrowDown', kept: true },
    { code: 'Space', kept: true },
    { code: 'Escape', kept: true },
    { code: 'KeyR', ctrlKey: true, kept: false },
    { code: 'F5', kept: false },
    { code: 'MetaLeft', kept: false },
  ];
  for (const c of cases) {
    const kept = await page.evaluate(({ code, ctrlKey }) => {
      const e = new KeyboardEvent('keydown', { code, ctrlKey: !!ctrlKey, cancelable: true, bubbles: true });
      window.dispatchEvent(e);
      return e.defaultPrevented;
    }, c);
    assert.equal(kept, c.kept, c.code);
  }
  await page.close();
});

test('a page in the background holds the demo and its sound, and goes on where it was', async () => {
  const { page, errors } = await open('/?sound=default&time=12:00:00.00');
  await page.click('#start');
  await page.waitForFunction(() => window.drift.sound.stats.played > 0, null, { timeout: 10_000 });
  const shown = () => page.evaluate(() => window.drift.screen.shown);
  // Behind another tab the page gets no animation frames, which are the demo's clock.
  const other = await browser.context.newPage();
  await other.bringToFront();
  await sleep(300);
  const held = await shown();
  await sleep(1500);
  assert.ok((await shown()) - held <= 3, 'no pictures behind another tab');
  await page.bringToFront();
  await sleep(1000);
  assert.ok((await shown()) - held > 30, 'the pictures go on in front');
  await other.close();
  // A hidden page suspends the sound; shown again, it plays on.
  const setHidden = (hidden) => page.evaluate((h) => {
    Object.defineProperty(document, 'hidden', { value: h, configurable: true });
    document.dispatchEvent(new Event('visibilitychange'));
  }, hidden);
  await setHidden(true);
  await page.waitForFunction(() => window.drift.sound.state === 'suspended', null, { timeout: 5000 });
  await setHidden(false);
  await page.waitForFunction(() => window.drift.sound.state === 'running', null, { timeout: 5000 });
  assert.deepEqual(errors, []);
  await page.close();
});

test('the closing screen stays, placed again when the page changes size; full screen by button and Alt+Enter', async () => {
  const { page } = await open('/?fast=1&sound=none');
  await page.waitForSelector('body[data-exit]');
  const cases = [
    { viewport: { width: 1000, height: 600 }, box: { x: 100, y: 0, w: 800, h: 600 } },
    { viewport: { width: 640, height: 800 }, box: { x: 0, y: 160, w: 640, h: 480 } },
    { viewport: { width: 1600, height: 900 }, box: { x: 200, y: 0, w: 1200, h: 900 } },
  ];
  for (const c of cases) {
    await page.setViewportSize(c.viewport);
    await page.waitForFunction((w) => document.getElementById('screen').getBoundingClientRect().width === w,
                               c.box.w, { timeout: 5000 });
    const now = await canvasNow(page);
    assert.equal(now.width, 720, 'the closing text screen');
    assert.deepEqual(now.box, c.box, JSON.stringify(c.viewport));
  }
  assert.equal(await page.isVisible('#again'), true);
  // Full screen by the button, and Alt+Enter toggles it as in the window.
  const fullScreen = () => page.evaluate(() => document.fullscreenElement?.id ?? null);
  await page.click('#fullscreen');
  await page.waitForFunction(() => document.fullscreenElement !== null, null, { timeout: 5000 });
  assert.equal(await fullScreen(), 'stage');
  for (const expected of [null, 'stage']) {
    await page.keyboard.down('Alt');
    await page.keyboard.press('Enter');
    await page.keyboard.up('Alt');
    await page.waitForFunction((id) => (document.fullscreenElement?.id ?? null) === id, expected, { timeout: 5000 });
  }
  await page.close();
});

// The picture's pixels as the recorder sums them: CRC-32 of the RGB bytes, row by row.
const canvasCrc = (page) => page.evaluate(() => {
  const canvas = window.drift.screen.source;
  const px = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
  const table = new Uint32Array(256).map((_, n) => {
    let c = n;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xEDB88320 ^ (c >>> 1) : c >>> 1;
    return c;
  });
  let crc = 0xFFFFFFFF;
  for (let i = 0; i < px.length; i++) {
    if ((i & 3) !== 3) crc = table[(crc ^ px[i]) & 0xFF] ^ (crc >>> 8);
  }
  return ((crc ^ 0xFFFFFFFF) >>> 0).toString(16).padStart(8, '0');
});

// Each watching key and the control that stands for it, against the recorder's frames.
const watching = [
  { way: 'keys', pause: (page) => page.keyboard.press('KeyP'), step: (page) => page.keyboard.press('Period'),
    next: (page) => page.keyboard.press('PageDown'), again: (page) => page.keyboard.press('Home'),
    resume: (page) => page.keyboard.press('Pause') },
  [['pause', 'Pause'], ['step', 'One frame on'], ['next', 'Next scene'], ['again', 'Play again'], ['resume', 'Resume']]
    .reduce((way, [what, name]) => {
      way[what] = async (page) => {  // the mouse shows the bar, then presses the named control
        await page.mouse.move(20, 20);
        await page.mouse.move(30, 30);
        await page.getByRole('button', { name, exact: true }).click();
      };
      return way;
    }, { way: 'controls' }),
];

// Animation frames go by; how many pictures were drawn meanwhile.
const drawnOver = (page, frames) => page.evaluate((n) => new Promise((resolve) => {
  const before = window.drift.screen.shown;
  const next = (left) => requestAnimationFrame(() => (left ? next(left - 1) : resolve(window.drift.screen.shown - before)));
  next(n);
}), frames);

test('the page pauses, steps, jumps to the next scene and starts again, each on the recorder\'s frame', async (t) => {
  const settings = ['--sound', 'none', '--time', '12:00:00.00'];
  const native = await nativeRecording(settings);
  const crcs = new Map(native.frames.trim().split('\n').slice(1).map((row) => row.split('\t'))
    .map((cells) => [+cells[0], cells[5]]));
  const scenes = [...native.events.matchAll(/^\d+\t(\d+)\tscene-begin\t(\w+)/gm)].map((m) => ({ frame: +m[1], name: m[2] }));
  // From the landscape on, where the picture changes from one scan-out to the next.
  const landscape = scenes.find((s) => s.name === 'landscape').frame;
  for (const how of watching) {
    await t.test(`by ${how.way}`, async () => {
      const { page, errors } = await open('/?sound=none&time=12:00:00.00&start-at=landscape');
      await page.click('#start');
      const frame = async () => Number(await page.getAttribute('body', 'data-frame'));
      const paused = () => page.evaluate(() => 'paused' in document.body.dataset);
      const at = (n) => page.waitForFunction((f) => document.body.dataset.frame === String(f), n, { timeout: 30_000 });
      // Each picture stopped on is the recorder's, with the pause shown beside it, not in it.
      const onRecordersFrame = async (n, what) => {
        assert.equal(await canvasCrc(page), crcs.get(n), `${what}: frame ${n} is the recorder's`);
        assert.equal(await paused(), true, `${what}: still paused`);
        assert.equal(await page.isVisible('#paused'), true);
        assert.match(await page.textContent('#paused'), new RegExp(`frame ${n}\\b`));
      };

      await page.waitForFunction((f) => Number(document.body.dataset.frame) >= f + 40, landscape, { timeout: 30_000 });
      await how.pause(page);
      await page.waitForSelector('body[data-paused]');
      const stopped = await frame();
      assert.equal(await drawnOver(page, 30), 0, 'paused, nothing is drawn');
      assert.equal(await frame(), stopped, 'no scan-out while paused');
      await onRecordersFrame(stopped, 'paused');

      for (let step = 1; step <= 3; step++) {
        const drawn = await page.evaluate(() => window.drift.screen.shown);
        await how.step(page);
        await at(stopped + step);
        await onRecordersFrame(stopped + step, `step ${step}`);
        const changed = crcs.get(stopped + step) !== crcs.get(stopped + step - 1) ? 1 : 0;
        assert.equal(await page.evaluate(() => window.drift.screen.shown) - drawn, changed, 'a step draws its picture once');
      }
      await sleep(300);
      assert.equal(await frame(), stopped + 3, 'each step one scan-out');
      assert.ok(new Set([0, 1, 2, 3].map((k) => crcs.get(stopped + k))).size > 1, 'the steps show more than one picture');

      const next = scenes.find((s) => s.frame > stopped + 3).frame;
      const jumped = Date.now();
      await how.next(page);
      await at(next);
      const jump = Date.now() - jumped;
      await onRecordersFrame(next, 'the next scene');

      const first = Math.min(...crcs.keys());
      const restarted = Date.now();
      await how.again(page);
      await at(first);
      const restart = Date.now() - restarted;
      await onRecordersFrame(first, 'from the beginning');

      await how.resume(page);
      await page.waitForFunction((f) => Number(document.body.dataset.frame) > f + 20, first, { timeout: 10_000 });
      assert.equal(await paused(), false);
      assert.equal(await page.isVisible('#paused'), false);
      assert.equal(await page.evaluate(() => window.drift.sound.state), 'suspended', 'with no sound, the context never runs');
      assert.deepEqual(errors, []);
      t.diagnostic(`${how.way}: paused at ${stopped}, stepped to ${stopped + 3}, next scene at ${next} after ${jump} ms, ` +
                   `the beginning again after ${restart} ms`);
      await page.close();
    });
  }
});

// A link to the moment on screen, copied while paused, opens at that very frame.
// loop=1 with stop-at: the span from start-at plays again and again, never past its stop, and
// the link to a moment keeps the loop.
test('a loop plays its span again and its link keeps it', async () => {
  const native = await nativeRecording(['--sound', 'none', '--time', '12:00:00.00']);
  const begins = Object.fromEntries([...native.events.matchAll(/^\d+\t(\d+)\tscene-begin\t(\w+)/gm)]
    .map((m) => [m[2], +m[1]]));
  const { page, errors } = await open('/?sound=none&time=12:00:00.00&start-at=melt2&stop-at=melt3&loop=1');
  await page.click('#start');
  const seen = [];
  for (let i = 0; i < 100; i++, await sleep(100)) {
    const frame = Number(await page.getAttribute('body', 'data-frame'));
    if (frame) seen.push(frame);
  }
  assert.equal(await page.getAttribute('body', 'data-exit'), null, 'the loop does not end');
  assert.ok(seen.every((f) => f >= begins.melt2 && f < begins.melt3), `only the span: ${seen[0]}..${Math.max(...seen)}`);
  const again = seen.findIndex((f, i) => i > 0 && f < seen[i - 1]);
  assert.ok(again > 0, 'the span began again');
  assert.ok(seen[again - 1] >= begins.melt3 - 10, `the first pass reached the stop: ${seen[again - 1]}`);
  assert.ok(seen[again] <= begins.melt2 + 10, `and the next began at the start: ${seen[again]}`);
  await page.keyboard.press('KeyL');
  await page.waitForSelector('#note:not([hidden])');
  const link = await page.evaluate(() => window.drift.link);
  assert.match(link, /[?&]loop=1(&|$)/);
  assert.match(link, /[?&]stop-at=melt3(&|$)/);
  assert.deepEqual(errors, []);
  await page.close();
});

test('a link to a paused moment opens at the recorder\'s frame', async (t) => {
  const native = await nativeRecording(['--sound', 'none', '--time', '12:00:00.00']);
  const crcs = new Map(native.frames.trim().split('\n').slice(1).map((row) => row.split('\t'))
    .map((cells) => [+cells[0], cells[5]]));
  for (const how of ['the L key', 'the link control']) {
    await t.test(how, async () => {
      const { page, errors } = await open('/?sound=none&time=12:00:00.00&start-at=landscape');
      await page.click('#start');
      await page.waitForFunction(() => Number(document.body.dataset.frame) > 1200, null, { timeout: 30_000 });
      await page.keyboard.press('KeyP');
      await page.waitForSelector('body[data-paused]');
      await page.keyboard.press('Period');
      await sleep(200);
      const stopped = Number(await page.getAttribute('body', 'data-frame'));
      if (how === 'the L key') {
        await page.keyboard.press('KeyL');
      } else {
        await page.mouse.move(20, 20);
        await page.getByRole('button', { name: 'Copy a link to this moment' }).click();
      }
      await page.waitForSelector('#note:not([hidden])');
      const link = await page.evaluate(() => window.drift.link);
      assert.match(await page.textContent('#note'), /copied/);
      assert.match(link, /[?&]time=12:00:00\.00(&|$)/);
      assert.match(link, /[?&]sound=none(&|$)/);
      assert.match(link, /[?&]start-at=\d+:\d\d\.\d\d(&|$)/);
      const opened = await browser.context.newPage();
      await opened.goto(`${link}&fast=1&record=1`);
      await opened.waitForSelector('body[data-exit]', { timeout: 60_000 });
      const rows = (await logs(opened)).frames.trim().split('\n');
      const [frame, , , , , crc] = rows[1].split('\t');
      assert.equal(+frame, stopped, `the link opens at frame ${stopped}: ${link}`);
      assert.equal(crc, crcs.get(stopped), 'with the recorder\'s picture');
      assert.deepEqual(errors, []);
      t.diagnostic(`${how}: ${link}`);
      await opened.close();
      await page.close();
    });
  }
});

// A double-click: the one-file page plays from disk with its sound, and the folder's
// index.html says in one line what to do instead.
test('drift.html from file:// plays its sound; index.html from file:// says what to do', async (t) => {
  const { webDir } = await import('./support.mjs');
  await t.test('drift.html with sound', async () => {
    const page = await browser.context.newPage();
    const errors = [];
    page.on('pageerror', (e) => errors.push(e.message));
    await page.goto(`file://${webDir}/drift.html?sound=default&time=12:00:00.00`);
    await page.click('#start');
    await page.waitForFunction(() => window.drift.sound.stats.played > 22050, null, { timeout: 15_000 }).catch(() => {});
    const state = await page.evaluate(() => ({ error: document.body.dataset.error ?? null, ...window.drift.sound.stats }));
    assert.equal(state.error, null);
    assert.ok(state.played > 22050, `the worklet inside the file plays: ${JSON.stringify(state)}`);
    assert.deepEqual(errors, []);
    await page.close();
  });
  await t.test('index.html', async () => {
    const page = await browser.context.newPage();
    await page.goto(`file://${webDir}/index.html`);
    await page.waitForSelector('#error:not([hidden])', { timeout: 10_000 });
    const line = await page.textContent('#error');
    assert.match(line, /open drift\.html .*or serve this folder/);
    assert.equal(line.includes('\n'), false);
    await page.close();
  });
});

// The closing screen's Home, and the page's Play again, run the demo again in the page with
// the sound menu's answer kept: the menu is not asked again.
test('Home on the closing screen and Play again run it again without asking for the sound', async (t) => {
  for (const how of ['Home', 'Play again']) {
    await t.test(how, async () => {
      const { page, errors } = await open('/?record=1&time=12:00:00.00');
      await page.click('#start');
      await page.waitForFunction(() => window.drift.screen.source.width === 720, null, { timeout: 30_000 });
      await sleep(300);
      await tap(page, 'ArrowDown');  // No Sound
      await tap(page, 'Enter');
      await page.waitForFunction(() => window.drift.screen.source.width === 320, null, { timeout: 30_000 });
      for (let i = 0; i < 80 && !(await page.evaluate(() => document.body.dataset.exit)); i++) {
        await tap(page, 'Escape');
        await sleep(350);
      }
      assert.equal(await page.getAttribute('body', 'data-exit'), '0');
      assert.equal(await page.isVisible('#again'), true, 'Play again at the end');
      if (how === 'Home') await page.keyboard.press('Home');
      else await page.click('#again');
      await page.waitForFunction(() => document.body.dataset.exit === undefined, null, { timeout: 10_000 });
      // The letter comes again at once: the menu's answer is kept.
      await page.waitForFunction(() => window.drift.screen.source.width === 320, null, { timeout: 10_000 });
      const frame = Number(await page.getAttribute('body', 'data-frame'));
      await sleep(500);
      assert.ok(Number(await page.getAttribute('body', 'data-frame')) > frame, 'the run plays on');
      assert.deepEqual(errors, []);
      await page.close();
    });
  }
});

// Even pixels: at 1280 × 960, which is no whole multiple of the text screen's 720 × 400 nor
// of 200 rows, every screen pixel shows what the picture's pixels cover of it (a whole
// enlargement, then a smooth reduction): no column or row of the sound menu's stipple is
// wider than another. Drawn with uneven nearest-neighbour columns, pixels miss it by up to
// the full contrast; a part left out of a redraw misses it by more.
// Both ways the page draws: scaled by the program (where the browser draws in software, as
// here), and enlarged on the canvas for the browser to reduce (with a graphics processor);
// the landscape is looked at paused, after many pictures drawn over the last.
test('even pixels: what the screen shows at 1280x960 is the area the picture\'s pixels cover', async (t) => {
  const scenes = [
    { what: 'the sound menu', query: '/?time=12:00:00.00', width: 720, height: 400,
      ready: (page) => page.waitForFunction(() => window.drift.screen.source.width === 720, null, { timeout: 30_000 }) },
    { what: 'the landscape', query: '/?time=12:00:00.00&sound=none&start-at=landscape', width: 320, height: 200,
      ready: async (page) => {
        await page.waitForFunction(() => Number(document.body.dataset.frame) > 1077 + 100, null, { timeout: 30_000 });
        await page.keyboard.press('KeyP');
        await page.waitForSelector('body[data-paused]');
      } },
  ];
  for (const scene of scenes) {
    for (const atPlace of [true, false]) {
      const { page, errors } = await open(scene.query, { viewport: { width: 1280, height: 960 } });
      assert.equal(await page.evaluate(() => window.drift.screen.atPlace), true,
                   'headless chromium, whose WebGL is SwiftShader, is seen to draw in software');
      await page.evaluate((v) => { window.drift.screen.atPlace = v; }, atPlace);
      await page.click('#start');
      await scene.ready(page);
      await sleep(500);
      const shot = decodePng(await page.screenshot({ clip: { x: 0, y: 0, width: 1280, height: 960 } }));
      const { width, height } = scene;
      const source = await page.evaluate(() => {
        const canvas = window.drift.screen.source;
        return Array.from(canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data);
      });
      assert.equal(source.length, width * height * 4);
      const sx = width / 1280, sy = height / 960;
      let worst = 0, total = 0, count = 0;
      for (const row of [100, 301, 555, 777, 901]) {
        for (let column = 0; column < 1280; column++) {
          let covered = 0, area = 0;
          for (let y = Math.floor(row * sy); y < Math.ceil((row + 1) * sy); y++) {
            const h = Math.min((row + 1) * sy, y + 1) - Math.max(row * sy, y);
            for (let x = Math.floor(column * sx); x < Math.ceil((column + 1) * sx); x++) {
              const w = Math.min((column + 1) * sx, x + 1) - Math.max(column * sx, x);
              covered += source[(y * width + x) * 4 + 1] * w * h;
              area += w * h;
            }
          }
          const miss = Math.abs(shot.px[(row * 1280 + column) * 3 + 1] - covered / area);
          worst = Math.max(worst, miss);
          total += miss;
          count++;
        }
      }
      const way = `${scene.what}, ${atPlace ? 'scaled by the program' : 'enlarged, then reduced by the browser'}`;
      assert.ok(worst < 40 && total / count < 4, `${way}: screen pixels miss the covered area by up to ${worst.toFixed(1)}, ${(total / count).toFixed(2)} on average`);
      assert.deepEqual(errors, []);
      t.diagnostic(`${way}: worst ${worst.toFixed(1)} of 255, mean ${(total / count).toFixed(2)}`);
      await page.close();
    }
  }
});

// The CRT look: WebGL2's picture (headless chromium's is SwiftShader, drawing in software,
// so WebGL2 is asked for by hand) is the program's CPU model at the same size within 2 of
// 255, on the sound menu's text screen, the landscape and the spotlight, and at 1920 x 1080
// behind either mask; C and the bar's control switch the look, and the link to a moment
// keeps it.
test('the CRT look: WebGL2 draws the program\'s model, C and the bar switch it, the link keeps it', async (t) => {
  const scenes = [
    { what: 'the sound menu', query: '/?time=12:00:00.00&look=crt',
      ready: (page) => page.waitForFunction(() => window.drift.screen.source.width === 720, null, { timeout: 30_000 }) },
    { what: 'the landscape', query: '/?time=12:00:00.00&sound=none&start-at=landscape&look=crt', scene: 'landscape' },
    { what: 'the spotlight', query: '/?time=12:00:00.00&sound=none&start-at=spotlight&look=crt', scene: 'spotlight' },
    { what: 'the landscape at 1920 x 1080', query: '/?time=12:00:00.00&sound=none&start-at=landscape&look=crt',
      scene: 'landscape', width: 1920, height: 1080 },
    { what: 'the grille at 1920 x 1080', query: '/?time=12:00:00.00&sound=none&start-at=spotlight&look=crt-grille',
      scene: 'spotlight', width: 1920, height: 1080 },
  ];
  for (const scene of scenes) {
    const width = scene.width ?? 1280, height = scene.height ?? 960;
    const { page, errors } = await open(scene.query, { viewport: { width, height } });
    await page.evaluate(() => { window.drift.screen.atPlace = false; });
    await page.click('#start');
    if (scene.ready) {
      await scene.ready(page);
    } else {
      await page.waitForFunction((name) => document.getElementById('where').textContent.startsWith(name),
                                 scene.scene, { timeout: 30_000 });
      await sleep(1000);
      await page.keyboard.press('KeyP');
      await page.waitForSelector('body[data-paused]');
    }
    await page.addStyleTag({ content: '#bar, #paused { display: none !important; }' });
    await sleep(500);
    assert.equal(await page.evaluate(() => Boolean(window.drift.screen.crtGl)), true, `${scene.what}: WebGL2 draws it`);
    assert.equal(await page.isVisible('#crt-screen'), true);
    const clip = { x: 0, y: 0, width, height };
    const gl = decodePng(await page.screenshot({ clip }));
    await page.evaluate(() => { window.drift.screen.atPlace = true; window.dispatchEvent(new Event('resize')); });
    await sleep(500);
    assert.equal(await page.isVisible('#crt-screen'), false, `${scene.what}: the program draws it`);
    const model = decodePng(await page.screenshot({ clip }));
    let worst = 0, sum = 0;
    for (let i = 0; i < gl.px.length; i++) {
      worst = Math.max(worst, Math.abs(gl.px[i] - model.px[i]));
      sum += gl.px[i];
    }
    assert.ok(sum > 0, `${scene.what}: a picture`);
    assert.ok(worst <= 2, `${scene.what}: WebGL2 misses the model by up to ${worst} of 255`);
    t.diagnostic(`${scene.what}: WebGL2 within ${worst} of the model`);
    assert.deepEqual(errors, []);
    await page.close();
  }

  const { page, errors } = await open('/?time=12:00:00.00&sound=none&start-at=landscape');
  await page.click('#start');
  await page.waitForFunction(() => Number(document.body.dataset.frame) > 1077 + 50, null, { timeout: 30_000 });
  assert.equal(await page.getAttribute('body', 'data-look'), null, 'sharp unless asked');
  await tap(page, 'KeyC');
  await page.waitForSelector('body[data-look="crt"]');
  await tap(page, 'KeyC');
  await page.waitForFunction(() => document.body.dataset.look === undefined);
  await page.mouse.move(20, 20);
  await page.getByRole('button', { name: 'Look of a VGA monitor' }).click();
  await page.waitForSelector('body[data-look="crt"]');
  assert.equal(await page.getAttribute('#look', 'aria-pressed'), 'true');
  await page.keyboard.press('KeyL');
  await page.waitForSelector('#note:not([hidden])');
  assert.match(await page.evaluate(() => window.drift.link), /[?&]look=crt(&|$)/);
  assert.deepEqual(errors, []);
  await page.close();
});

// On a slow line the page says it is loading and how much has come.
test('while the files load, a line says how much has come', async () => {
  const page = await browser.context.newPage();
  const cdp = await page.context().newCDPSession(page);
  await cdp.send('Network.enable');
  await cdp.send('Network.emulateNetworkConditions',
                 { offline: false, latency: 20, downloadThroughput: 200_000, uploadThroughput: 200_000 });
  await page.goto(`${server.url}/?fast=1&sound=none&time=12:00:00.00`, { waitUntil: 'commit' });
  await page.waitForFunction(() => /Loading the demo… \d+ KB of \d+ KB/.test(document.getElementById('loading').textContent),
                             null, { timeout: 20_000 });
  const seen = await page.textContent('#loading');
  await page.waitForSelector('body[data-exit]', { timeout: 60_000 });
  assert.equal(await page.isVisible('#loading'), false, 'gone once loaded');
  const [, got, total] = seen.match(/(\d+) KB of (\d+) KB/).map(Number);
  assert.ok(got <= total && total > 300, `the program and the song together: ${seen}`);
  await page.close();
});
