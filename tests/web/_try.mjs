import { launchEngine, waitFor } from './engines.mjs';
import { serve } from './support.mjs';
const server = await serve();
const name = process.argv[2], sound = process.argv[3] ?? 'null';
const t0 = Date.now();
const b = await launchEngine(name, { width: 960, height: 720, scale: Number(process.argv[4] ?? 1), sound });
console.log('launch', Date.now() - t0);
let p = await b.open(`${server.url}/?fast=1&record=1&sound=none&time=12:00:00.00`);
await waitFor(p, () => document.body.dataset.exit, null, 120000);
console.log('fast', Date.now() - t0, await p.evaluate(() => [innerWidth, innerHeight, devicePixelRatio, window.drift.screen.atPlace, document.getElementById('frames-tsv').textContent.length]));
await p.close();
p = await b.open(`${server.url}/?record=1&time=12:00:00.00`);
await p.evaluate(() => { window.codes = []; addEventListener('keydown', (e) => window.codes.push(e.code + '/' + e.key)); });
await p.click('#start');
await waitFor(p, () => window.drift.screen.source.width === 720);
await new Promise(r => setTimeout(r, 500));
for (let i = 0; i < 3; i++) { await p.key('Enter', true); await new Promise(r => setTimeout(r, 150)); await p.key('Enter', false); await new Promise(r => setTimeout(r, 300)); }
await new Promise(r => setTimeout(r, 2000)); console.log(await p.evaluate(() => [window.codes, window.drift.moment(), window.drift.screen.source.width]));
const t1 = Date.now();
for (let i = 0; i < 10; i++) { await new Promise(r => setTimeout(r, 1000)); console.log(await p.evaluate(() => JSON.stringify([window.drift.screen.shown, window.drift.sound.state, window.drift.sound.stats, document.body.dataset.error]))); }
console.log(await p.evaluate(() => [window.codes, window.drift.moment()]));
await p.close(); await b.close(); server.close();
