// SPDX-License-Identifier: MIT
// The page on a phone: a touch screen, no keyboard. Everything a keyboard user does is done
// by taps and drags, and a run driven by them is the recorder's run with the keys they
// stand for.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { serve, launch, phone, nativeRecording, logs } from './support.mjs';

let server, browser;
before(async () => {
  server = await serve();
  browser = await launch(phone);
});
after(async () => {
  await browser?.close();
  server?.close();
});

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

async function open(query) {
  const page = await browser.context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(e.message));
  await page.goto(`${server.url}${query}`);
  return { page, errors };
}


// The text row of the sound menu's chosen line (black on cyan), from the picture's pixels.
const chosenRow = (page) => page.evaluate(() => {
  const source = window.drift.screen.source;
  if (source.width !== 720) return -1;
  const px = source.getContext('2d').getImageData(360, 0, 1, 400).data;
  for (let y = 0; y < 400; y++) {
    if (px[y * 4] === 0 && px[y * 4 + 1] === 0xAA && px[y * 4 + 2] === 0xAA) return Math.floor(y / 16);
  }
  return -1;
});

// A tap at the middle of a text row of the picture.
async function tapRow(page, row) {
  const box = await page.locator('#screen').boundingBox();
  await page.touchscreen.tap(box.x + box.width / 2, box.y + ((row + 0.5) / 25) * box.height);
}

// Taps "End this scene" until the run is over (showing the bar first with a tap on the picture).
async function endScenesByTouch(page) {
  const box = await page.locator('#screen').boundingBox();
  await page.touchscreen.tap(box.x + 10, box.y + 10);
  for (let i = 0; i < 80 && !(await page.evaluate(() => document.body.dataset.exit)); i++) {
    await page.tap('#end-scene');
    await sleep(350);
  }
}

test('on a phone: the Start button, the sound menu answered by taps, the letter, scenes ended by touch', async () => {
  const { page, errors } = await open('/?record=1&time=12:00:00.00');
  const start = page.getByRole('button', { name: 'Start' });
  await start.waitFor();
  await start.tap();
  await page.waitForFunction(() => window.drift.screen.source.width === 720, null, { timeout: 30_000 });
  await page.waitForFunction(() => {
    const px = window.drift.screen.source.getContext('2d').getImageData(360, 0, 1, 400).data;
    return px.some((v, i) => i % 4 === 1 && v === 0xAA);
  }, null, { timeout: 30_000 });
  const first = await chosenRow(page);
  assert.ok(first > 0, 'the menu shows its chosen line');
  // A tap beside the list does nothing; a tap on the other line chooses it.
  await tapRow(page, 1);
  await sleep(500);
  assert.equal(await chosenRow(page), first, 'a tap beside the list chooses nothing');
  await tapRow(page, first + 1);
  await page.waitForFunction((r) => {
    const px = window.drift.screen.source.getContext('2d').getImageData(360, r * 16 + 8, 1, 1).data;
    return px[1] === 0xAA && px[2] === 0xAA;
  }, first + 1, { timeout: 10_000 });
  // A tap on the chosen line accepts it: No Sound, and the letter begins.
  await tapRow(page, first + 1);
  await page.waitForFunction(() => window.drift.screen.source.width === 320, null, { timeout: 30_000 });
  await endScenesByTouch(page);
  const web = await logs(page);
  assert.equal(web.exit, '0');
  const ended = Object.fromEntries([...web.events.matchAll(/scene-end\t(\w+) frames=(\d+)/g)].map((m) => [m[1], +m[2]]));
  assert.ok(ended.letter < 263 && ended.landscape < 240, `touch ended the scenes: ${JSON.stringify(ended)}`);
  assert.deepEqual(errors, []);
  await page.close();
});

test('a drag in the landscape steers: the recorder\'s frames with the arrow keys at their times', async (t) => {
  const settings = ['--sound', 'none', '--time', '12:00:00.00', '--start-at', 'landscape'];
  const { page, errors } = await open('/?record=1&sound=none&time=12:00:00.00&start-at=landscape');
  await page.getByRole('button', { name: 'Start' }).tap();
  await page.waitForFunction(() => Number(document.body.dataset.frame) > 0 && window.drift.screen.source.width === 320,
                             null, { timeout: 30_000 });
  await sleep(1000);
  // A finger down on the picture, drawn to the right and then up, held, and lifted.
  const box = await page.locator('#screen').boundingBox();
  const cdp = await page.context().newCDPSession(page);
  const x = box.x + box.width / 2, y = box.y + box.height / 2;
  const touch = (type, points) => cdp.send('Input.dispatchTouchEvent', { type, touchPoints: points });
  await touch('touchStart', [{ x, y }]);
  for (let i = 1; i <= 8; i++) {
    await touch('touchMove', [{ x: x + i * 10, y }]);
    await sleep(30);
  }
  await sleep(1200);
  for (let i = 1; i <= 8; i++) {
    await touch('touchMove', [{ x: x + 80, y: y - i * 10 }]);
    await sleep(30);
  }
  await sleep(800);
  await touch('touchEnd', []);
  await endScenesByTouch(page);
  const web = await logs(page);
  assert.equal(web.exit, '0');
  const keys = new URLSearchParams(await page.evaluate(() => window.drift.moment())).get('keys');
  const items = keys.split(',');
  assert.ok(items.some((k) => k.endsWith(':E04D')) && items.some((k) => k.endsWith(':E048')),
            `the drag held right, then up: ${keys}`);
  const escapes = items.filter((k) => /:(01|81)+$/.test(k)).join(',');
  const steered = await nativeRecording([...settings, '--keys', keys]);
  const unsteered = await nativeRecording([...settings, '--keys', escapes]);
  assert.equal(web.frames, steered.frames, 'the recorder with the same keys at the same times');
  assert.notEqual(web.frames, unsteered.frames, 'the drag changed what was shown');
  assert.deepEqual(errors, []);
  t.diagnostic(`${items.length} key events`);
  await page.close();
});
