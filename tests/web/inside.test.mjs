// SPDX-License-Identifier: MIT
// The inside view on the page: inside=1 and the I key (and its control) show it beside the
// picture or under it on a phone, the picture keeping 4:3 in the room left; the link to a
// moment keeps it; and the run is the native one, frame for frame, with it on.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { serve, launch, nativeRecording, logs, phone } from './support.mjs';

let server, browser;
before(async () => {
  server = await serve();
  browser = await launch();
});
after(async () => {
  await browser?.close();
  server?.close();
});

async function open(context, query, viewport) {
  const page = await context.newPage();
  if (viewport) await page.setViewportSize(viewport);
  const errors = [];
  page.on('pageerror', (e) => errors.push(e.message));
  await page.goto(`${server.url}${query}`);
  return { page, errors };
}

const boxes = (page) => page.evaluate(() => {
  const box = (id) => {
    const e = document.getElementById(id);
    const r = e.getBoundingClientRect();
    return { x: r.x, y: r.y, w: r.width, h: r.height, hidden: e.hidden, width: e.width, height: e.height };
  };
  return { screen: box('screen'), inside: box('inside'), scale: window.devicePixelRatio,
           pressed: document.getElementById('inside-view').getAttribute('aria-pressed'),
           stage: { w: document.getElementById('stage').clientWidth, h: document.getElementById('stage').clientHeight } };
});

test('with the inside view the page records the native frames and events, byte for byte', async (t) => {
  const cases = [
    { name: 'whole run', time: '12:00:00.00' },
    { name: 'steered', time: '23:59:58.50', keys: '9000:E04B,9400:E0CB,13000:01,13080:81,17000:E04B,18500:E0CB' },
    { name: 'from a moment on', time: '12:00:00.00', startAt: '0:30.00' },
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      const args = ['--sound', 'none', '--time', c.time, ...(c.keys ? ['--keys', c.keys] : []),
                    ...(c.startAt ? ['--start-at', c.startAt] : [])];
      const native = await nativeRecording(args);
      const query = `/?fast=1&record=1&inside=1&sound=none&time=${c.time}${c.keys ? `&keys=${c.keys}` : ''}` +
                    `${c.startAt ? `&start-at=${c.startAt}` : ''}`;
      const { page, errors } = await open(browser.context, query);
      await page.waitForSelector('body[data-exit]', { timeout: 120_000 });
      const web = await logs(page);
      assert.deepEqual(errors, []);
      assert.equal(web.exit, '0');
      assert.equal(web.frames, native.frames);
      assert.equal(web.events, native.events);
      assert.ok(await page.evaluate(() => window.drift.insideView.shown) > 0, 'the view was drawn');
      await page.close();
    });
  }
});

test('I and the control show and hide the view beside the picture, and the link keeps it', async () => {
  const { page, errors } = await open(browser.context, '/?sound=none&time=12:00:00.00&start-at=landscape&inside=1',
                                      { width: 1280, height: 720 });
  await page.click('#start');
  await page.waitForFunction(() => Number(document.body.dataset.frame) > 1200, null, { timeout: 30_000 });
  let b = await boxes(page);
  assert.equal(b.inside.hidden, false);
  assert.equal(b.pressed, 'true');
  // The picture at 4:3 in the room the view leaves, the view beside it, pixel for pixel.
  assert.ok(Math.abs(b.screen.w / b.screen.h - 4 / 3) < 0.01, JSON.stringify(b.screen));
  assert.ok(b.inside.x >= b.screen.x + b.screen.w - 1, JSON.stringify(b));
  assert.ok(b.inside.x + b.inside.w <= b.stage.w + 0.5 && b.inside.h <= b.stage.h + 0.5, JSON.stringify(b));
  assert.equal(b.inside.width, Math.round(b.inside.w * b.scale));
  assert.equal(b.inside.height, Math.round(b.inside.h * b.scale));
  await page.keyboard.press('KeyL');
  await page.waitForSelector('#note:not([hidden])');
  assert.match(await page.evaluate(() => window.drift.link), /[?&]inside=1(&|$)/);

  await page.keyboard.press('KeyI');
  await page.waitForFunction(() => document.getElementById('inside').hidden);
  await page.waitForFunction(() => document.getElementById('screen').getBoundingClientRect().height > 700);
  b = await boxes(page);
  assert.equal(b.pressed, 'false');
  assert.ok(b.screen.h > 700, 'the picture takes the whole height again');
  await page.mouse.move(20, 20);
  await page.getByRole('button', { name: 'Show the inside view' }).click();
  await page.waitForFunction(() => !document.getElementById('inside').hidden);
  b = await boxes(page);
  assert.equal(b.pressed, 'true');
  assert.deepEqual(errors, []);
  await page.close();
});

test('on a phone the view lies under the picture, inside the screen', async () => {
  const device = await launch(phone);
  try {
    const { page, errors } = await open(device.context, '/?sound=none&time=12:00:00.00&start-at=title&inside=1');
    await page.tap('#start');
    await page.waitForFunction(() => !document.getElementById('inside').hidden && Number(document.body.dataset.frame) > 800,
                               null, { timeout: 30_000 });
    const b = await boxes(page);
    assert.ok(Math.abs(b.screen.w / b.screen.h - 4 / 3) < 0.01, JSON.stringify(b.screen));
    assert.ok(b.inside.y >= b.screen.y + b.screen.h - 1, JSON.stringify(b));
    assert.ok(b.inside.y + b.inside.h <= b.stage.h + 0.5 && b.inside.w <= b.stage.w + 0.5, JSON.stringify(b));
    assert.equal(b.inside.width, Math.round(b.inside.w * b.scale));
    assert.deepEqual(errors, []);
    await page.close();
  } finally {
    await device.close();
  }
});
