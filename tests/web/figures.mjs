// SPDX-License-Identifier: MIT
// The page's figures, measured in one sitting (not a test): the fast=1 whole run against the
// native program headless (medians of 5), the sizes a server sends gzipped, and chromium's
// CPU (every one of its processes' utime + stime) while the page plays in real time at
// 1280 × 960 and while it is paused; and in each engine (Chromium, Firefox, WebKitGTK under
// Xvfb), on a desktop and at a phone's device-pixel ratio of 3, the new pictures per second
// over 20 s of the landscape in real time with sound, against the scan-outs per second, and
// the worklet's underruns and skips in its first 2 s and after.
//   node figures.mjs            (DRIFT_BUILD_DIR and DRIFT_WEB_DIR as for the tests;
//                                DRIFT_ENGINES=webkit,… for some engines only)
import { execFile } from 'node:child_process';
import { readFile, readdir } from 'node:fs/promises';
import { promisify } from 'node:util';
import { gzipSync } from 'node:zlib';
import path from 'node:path';
import { serve, launch, nativeBuild, webDir } from './support.mjs';
import { engines, launchEngine, waitFor } from './engines.mjs';

const runs = 5;
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const settings = ['--sound', 'none', '--time', '12:00:00.00'];

// Every process under the browser's (found by its profile folder), in clock ticks.
async function cpuTicks(profile) {
  const stats = new Map();
  for (const pid of await readdir('/proc')) {
    if (!/^\d+$/.test(pid)) continue;
    try {
      const stat = await readFile(`/proc/${pid}/stat`, 'utf8');
      const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      const cmdline = await readFile(`/proc/${pid}/cmdline`, 'utf8');
      stats.set(pid, { ppid: fields[1], ticks: Number(fields[11]) + Number(fields[12]), mine: cmdline.includes(profile) });
    } catch { /* gone */ }
  }
  const ours = new Set([...stats].filter(([, s]) => s.mine).map(([pid]) => pid));
  for (let grew = true; grew;) {
    grew = false;
    for (const [pid, s] of stats) if (!ours.has(pid) && ours.has(s.ppid)) { ours.add(pid); grew = true; }
  }
  return [...ours].reduce((n, pid) => n + stats.get(pid).ticks, 0);
}
const kTicks = 100;  // per second (USER_HZ)

const native = [];
for (let i = 0; i < runs; i++) {
  const start = performance.now();
  await promisify(execFile)(path.join(nativeBuild, 'drift'), ['--headless', ...settings], { cwd: nativeBuild });
  native.push(performance.now() - start);
}

const server = await serve();
const browser = await launch({ viewport: { width: 1280, height: 960 } });
const page = await browser.context.newPage();
const fast = [];
for (let i = 0; i < runs; i++) {
  await page.goto(`${server.url}/?fast=1&sound=none&time=12:00:00.00`);
  await page.waitForSelector('body[data-exit]', { timeout: 120_000 });
  const times = await page.evaluate(() => window.drift.times);
  fast.push(times.done - times.main);
}

const profile = browser.profile;
await page.goto(`${server.url}/?sound=none&time=12:00:00.00`);
await page.click('#start');
await sleep(3000);
const cpu = async (seconds) => {
  const before = await cpuTicks(profile);
  await sleep(seconds * 1000);
  return ((await cpuTicks(profile)) - before) / kTicks / seconds;
};
const playing = await cpu(20);
await page.keyboard.press('KeyP');
await sleep(500);
const paused = await cpu(10);
await browser.close();

// WebKitGTK also without its compositor, which on a software GL presents the whole window
// at each new picture, whatever the canvas's size.
const devices = [{ name: 'desktop 960x720', width: 960, height: 720, scale: 1 },
                 { name: 'phone 390x844 at 3', width: 390, height: 844, scale: 3 }];
const sittings = [];
for (const engine of process.env.DRIFT_ENGINES?.split(',') ?? engines) {
  for (const device of devices) sittings.push({ engine, device, env: {}, how: '' });
  if (engine === 'webkit') {
    for (const device of devices) {
      sittings.push({ engine, device, env: { WEBKIT_DISABLE_COMPOSITING_MODE: '1' }, how: ', compositing off' });
    }
  }
}
const shown = [];
for (const { engine, device, env, how } of sittings) {
  const b = await launchEngine(engine, { ...device, env });
  const p = await b.open();
  await p.goto(`${server.url}/?sound=default&time=12:00:00.00&start-at=landscape`);
  await p.click('#start');
  await waitFor(p, () => window.drift.scene === 'landscape');
  const now = () => p.evaluate(() => ({ pictures: window.drift.screen.shown, frame: Number(document.body.dataset.frame),
                                        atPlace: window.drift.screen.atPlace, ...window.drift.sound.stats }));
  await sleep(2000);
  const from = await now();
  await sleep(20_000);
  const to = await now();
  shown.push(`${engine}, ${device.name}${how}: ${((to.pictures - from.pictures) / 20).toFixed(1)} new pictures/s ` +
             `of ${((to.frame - from.frame) / 20).toFixed(1)} scan-outs/s (${to.atPlace ? 'scaled at the place' : 'enlarged'}); ` +
             `underruns ${from.underruns} in the first 2 s, ${to.underruns - from.underruns} after; skips ${to.skips}`);
  await p.close();
  await b.close();
}
server.close();

const gz = async (name) => gzipSync(await readFile(path.join(webDir, name)), { level: 9 }).length;
const kb = (n) => `${(n / 1024).toFixed(0)} KB`;
console.log(`native headless, whole run: ${median(native).toFixed(0)} ms (median of ${runs})`);
console.log(`page fast=1, whole run:      ${median(fast).toFixed(0)} ms (median of ${runs}), ${(median(fast) / median(native)).toFixed(2)}x`);
console.log(`drift.wasm gzipped: ${kb(await gz('drift.wasm'))}; drift.html gzipped: ${kb(await gz('drift.html').catch(() => 0))}`);
console.log(`chromium CPU at 1280x960: playing ${(playing * 100).toFixed(0)} % of one core, paused ${(paused * 100).toFixed(1)} %`);
for (const line of shown) console.log(line);
