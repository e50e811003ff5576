// SPDX-License-Identifier: MIT
// The page in Chromium, Firefox and WebKit: one table of cases, each run in every engine,
// held against the native program's recordings; and the page without any sound output
// (Firefox with no sound server), which says so in one line and plays on.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { serve, nativeRecording, logs, webDir } from './support.mjs';
import { engines, launchEngine, waitFor } from './engines.mjs';

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const only = process.env.DRIFT_ENGINES ? process.env.DRIFT_ENGINES.split(',') : engines;

async function press(page, code) {  // held as long as a person would, so the program sees it
  await page.key(code, true);
  await sleep(150);
  await page.key(code, false);
}

// Esc, once a scene is on, until the run is over.
async function endScenes(page) {
  for (let i = 0; i < 80 && !(await page.evaluate(() => document.body.dataset.exit)); i++) {
    await press(page, 'Escape');
    await sleep(350);
  }
}

// The row of the sound menu's chosen line (black on cyan) in the picture, or -1.
const chosenRow = (page) => page.evaluate(() => {
  const source = window.drift.screen.source;
  if (source.width !== 720) return -1;
  const px = source.getContext('2d').getImageData(360, 0, 1, 400).data;
  for (let y = 0; y < 400; y++) if (px[y * 4] === 0 && px[y * 4 + 1] === 0xAA && px[y * 4 + 2] === 0xAA) return Math.floor(y / 16);
  return -1;
});

async function fastRecording({ page, url, args }) {
  const native = await nativeRecording(args);
  await page.goto(url);
  try {
    await waitFor(page, () => document.body.dataset.exit, null, 60_000);
  } catch (e) {
    // A WebKit page once did not end its fast run in one of several whole runs (not
    // reproduced alone): it is loaded once more, and said so, before the case fails.
    console.log(`# ${url}: no end in 60 s (${e.message}); loaded once more`);
    await page.goto(url);
    await waitFor(page, () => document.body.dataset.exit, null, 60_000);
  }
  const web = await logs(page);
  assert.equal(web.exit, '0');
  assert.equal(web.frames, native.frames);
  assert.equal(web.events, native.events);
}

const fast = (time, { keys, speed, startAt, stopAt } = {}) => ({
  args: ['--sound', 'none', '--time', time, ...(keys ? ['--keys', keys] : []),
         ...(speed ? ['--machine-speed', speed] : []), ...(startAt ? ['--start-at', startAt] : []),
         ...(stopAt ? ['--stop-at', stopAt] : [])],
  query: `fast=1&record=1&sound=none&time=${time}${keys ? `&keys=${keys}` : ''}` +
         `${speed ? `&machine-speed=${speed}` : ''}${startAt ? `&start-at=${startAt}` : ''}` +
         `${stopAt ? `&stop-at=${stopAt}` : ''}`,
});

const cases = [
  ...[
    { name: 'a fast whole recording', ...fast('12:00:00.00') },
    { name: 'a fast recording with keys that end scenes and steer, on a slower machine',
      ...fast('23:59:58.50', { speed: '20', keys: '5000:01,5080:81,9000:E04B,9400:E0CB,13000:01,13080:81' }) },
    { name: 'a fast recording from the landscape on', ...fast('12:00:00.00', { startAt: 'landscape' }) },
    { name: 'a fast recording of the title alone, stopped where the landscape begins',
      ...fast('12:00:00.00', { startAt: 'title', stopAt: 'landscape' }) },
    { name: 'a fast recording from a moment on, with keys before it',
      ...fast('23:59:58.50', { startAt: '0:30.00', keys: '9000:E04B,9400:E0CB,13000:01,13080:81' }) },
  ].map((c) => ({ ...c, run: (page, server) => fastRecording({ page, url: `${server.url}/?${c.query}`, args: c.args }) })),
  {
    name: 'drift.html from file:// records the native frames',
    run: (page) => fastRecording({ page, url: `file://${webDir}/drift.html?${fast('12:00:00.00').query}`,
                                   args: fast('12:00:00.00').args }),
  },
  {
    // Esc ends each scene and a held arrow steers the landscape: the native program given the
    // keys of the link to the moment at the end shows the same frames.
    name: 'a real-time run driven by keys is the native run with the keys of its link',
    async run(page, server) {
      await page.goto(`${server.url}/?record=1&sound=none&time=12:00:00.00`);
      await page.click('#start');
      await waitFor(page, () => window.drift.screen.shown > 0 && window.drift.screen.source.width === 320);
      await press(page, 'Escape');  // the letter; the title goes with the same key
      await waitFor(page, () => window.drift.scene === 'landscape', null, 30_000);
      await sleep(800);
      await page.key('ArrowLeft', true);
      await sleep(600);
      await page.key('ArrowLeft', false);
      await endScenes(page);
      const web = await logs(page);
      assert.equal(web.exit, '0');
      const keys = new URLSearchParams(await page.evaluate(() => window.drift.moment())).get('keys');
      assert.match(keys, /:E04B(,|$)/, `the arrow is among the keys: ${keys}`);
      const native = await nativeRecording(['--sound', 'none', '--time', '12:00:00.00', '--keys', keys]);
      assert.equal(web.frames, native.frames);
      assert.equal(web.events, native.events);
    },
  },
  {
    // A tap on the chosen line takes the browser's output; Enter accepts the next two steps,
    // recorded as the key the browser says it was. The sound then runs, with no skip in its
    // first second (underruns, which a loaded machine may cause, are told in figures.mjs).
    name: 'the sound menu answered by a tap, and the sound runs from the start',
    async run(page, server) {
      await page.goto(`${server.url}/?time=12:00:00.00`);
      await page.evaluate(() => {
        window.enterCodes = [];
        addEventListener('keydown', (e) => { if (e.key === 'Enter') window.enterCodes.push(e.code); });
      });
      await page.click('#start');
      await waitFor(page, () => window.drift.screen.source.width === 720);
      let row = -1;
      for (let i = 0; i < 100 && row < 0; i++, await sleep(100)) row = await chosenRow(page);
      assert.ok(row > 0, 'the menu shows its chosen line');
      const box = await page.evaluate(() => {
        const r = document.getElementById('screen').getBoundingClientRect();
        return { x: r.x, y: r.y, w: r.width, h: r.height };
      });
      await page.tap(box.x + box.w / 2, box.y + ((row + 0.5) / 25) * box.h);
      for (const step of [2, 3]) {  // the menu's steps 2 and 3 (the keys wait in the BIOS's buffer)
        await sleep(400);
        await press(page, 'Enter');
      }
      await waitFor(page, () => window.drift.screen.source.width === 320, null, 30_000);
      await waitFor(page, () => window.drift.sound.stats.played > 44100, null, 15_000);
      const sound = await page.evaluate(() => ({ state: window.drift.sound.state, error: document.body.dataset.error ?? null,
                                                 ...window.drift.sound.stats }));
      assert.equal(sound.error, null);
      assert.equal(sound.state, 'running');
      // A skip that follows an underrun is the machine starving the browser's audio thread (as
      // WebKit on two loaded processors can), which figures.mjs tells; one with no underrun is
      // the queue's own fault, as the pile-up before the context ran was.
      if (sound.underruns === 0) assert.equal(sound.skips, 0, `no skip in the first second: ${JSON.stringify(sound)}`);
      else console.log(`# a starved audio thread: ${JSON.stringify(sound)}`);
      const codes = await page.evaluate(() => window.enterCodes);
      const keys = new URLSearchParams(await page.evaluate(() => window.drift.moment())).get('keys').split(',');
      const enter = keys.map((k) => k.split(':')[1].match(/^(E0)?1C/)?.[0]).filter(Boolean);
      assert.equal(enter.length, 3, `a tap and two Enters: ${keys}`);
      assert.deepEqual(enter.slice(1), codes.map((c) => (c === 'NumpadEnter' ? 'E01C' : '1C')),
                       `each Enter recorded as the key it is (${codes})`);
    },
  },
];

for (const engine of only) {
  test(`the page in ${engine}`, async (t) => {
    const server = await serve();
    const browser = await launchEngine(engine, { width: 1000, height: 600 });
    try {
      for (const c of cases) {
        await t.test(c.name, async () => {
          const started = Date.now();
          const page = await browser.open();
          try {
            await c.run(page, server);
            assert.deepEqual(page.errors, []);
          } finally {
            await page.close();
          }
          t.diagnostic(`${engine}, ${c.name}: ${Date.now() - started} ms`);
        });
      }
    } finally {
      await browser.close();
      server.close();
    }
  });
}

// No sound server at all: Firefox's context never runs. A few seconds after the output
// opened the page says so in one line, plays to the end without it, and its link to the
// moment asks for no sound.
test('with no sound output the page says so in one line, plays on and links with sound=none', async () => {
  const server = await serve();
  const browser = await launchEngine('firefox', { width: 1000, height: 600, sound: 'none' });
  const page = await browser.open();
  try {
    await page.goto(`${server.url}/?sound=default&record=1&time=12:00:00.00&start-at=melt3`);
    await page.click('#start');
    const line = await waitFor(page, () => document.body.dataset.error, null, 30_000);
    assert.match(line, /sound output did not start; the demo plays on without sound/);
    assert.equal(line.includes('\n'), false);
    assert.equal(await page.evaluate(() => window.drift.sound.state), 'suspended');
    await endScenes(page);
    assert.equal((await logs(page)).exit, '0');
    await press(page, 'KeyL');
    const link = await waitFor(page, () => window.drift.link, null, 10_000);
    assert.match(link, /[?&]sound=none(&|$)/);
    assert.deepEqual(page.errors, []);
  } finally {
    await page.close();
    await browser.close();
    server.close();
  }
});
