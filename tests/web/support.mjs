// SPDX-License-Identifier: MIT
// What the page's tests share: a server of build-web/ on 127.0.0.1, Debian's chromium
// headless with a fresh profile, and the native program to hold the page against.
import { createServer } from 'node:http';
import { readFile, mkdtemp, rm } from 'node:fs/promises';
import { execFile } from 'node:child_process';
import { promisify } from 'node:util';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { inflateSync } from 'node:zlib';
import { chromium } from 'playwright-core';

const here = path.dirname(fileURLToPath(import.meta.url));
export const sourceDir = path.resolve(here, '../..');
export const webDir = path.resolve(process.env.DRIFT_WEB_DIR ?? path.join(sourceDir, 'build-web'));
export const nativeBuild = path.resolve(process.env.DRIFT_BUILD_DIR ?? path.join(sourceDir, 'build'));

const types = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css',
                '.wasm': 'application/wasm', '.mm': 'application/octet-stream' };

// Serves webDir; a path under /without-NAME/ is the site with the file NAME missing.
export async function serve(site = webDir) {
  const server = createServer(async (request, response) => {
    let url;
    try {
      url = decodeURIComponent(new URL(request.url, 'http://host').pathname);
    } catch {
      response.writeHead(400).end();
      return;
    }
    let missing = null;
    const without = url.match(/^\/without-([\w.-]+)(\/.*)$/);
    if (without) [, missing, url] = without;
    const name = path.normalize(url.endsWith('/') ? `${url}index.html` : url);
    const file = path.join(site, name);
    if (!file.startsWith(site + path.sep) || path.basename(file) === missing) {
      response.writeHead(404).end();
      return;
    }
    try {
      const body = await readFile(file);
      response.writeHead(200, { 'Content-Type': types[path.extname(file)] ?? 'application/octet-stream',
                                'Content-Length': body.length });
      response.end(body);
    } catch {
      response.writeHead(404).end();
    }
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return { url: `http://127.0.0.1:${server.address().port}`, close: () => server.close() };
}

// Debian's chromium, headless, in a profile of its own that is removed with it; a phone is
// a narrow touch screen that says it is mobile.
export const phone = { viewport: { width: 390, height: 844 }, isMobile: true, hasTouch: true, deviceScaleFactor: 3 };
export async function launch(device = { viewport: { width: 960, height: 720 } }) {
  const profile = await mkdtemp(path.join(tmpdir(), 'drift-chromium-'));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: process.env.DRIFT_CHROMIUM ?? '/usr/bin/chromium',
    headless: true,
    ...device,
    args: ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
           '--disable-component-update', '--disable-sync', '--autoplay-policy=no-user-gesture-required'],
  });
  return { context, profile, close: async () => { await context.close(); await rm(profile, { recursive: true, force: true }); } };
}

// The native program headless, recording into a fresh folder; resolves to its two logs.
// What a page with record=1 holds at its end: the recorder's two files and the exit code.
export const logs = (page) => page.evaluate(() => ({
  frames: document.getElementById('frames-tsv').textContent,
  events: document.getElementById('events-tsv').textContent,
  exit: document.body.dataset.exit,
}));

export async function nativeRecording(args) {
  const dir = await mkdtemp(path.join(tmpdir(), 'drift-native-'));
  try {
    await promisify(execFile)(path.join(nativeBuild, 'drift'), ['--headless', '--record', dir, ...args],
                              { cwd: nativeBuild });
    return { frames: await readFile(path.join(dir, 'frames.tsv'), 'utf8'),
             events: await readFile(path.join(dir, 'events.tsv'), 'utf8') };
  } finally {
    await rm(dir, { recursive: true, force: true });
  }
}

// A screenshot's pixels: 8-bit RGB or RGBA PNG, not interlaced, as chromium writes them.
export function decodePng(png) {
  const width = png.readUInt32BE(16), height = png.readUInt32BE(20);
  const channels = { 2: 3, 6: 4 }[png[25]];
  const parts = [];
  for (let at = 8; at < png.length;) {
    const size = png.readUInt32BE(at), type = png.toString('latin1', at + 4, at + 8);
    if (type === 'IDAT') parts.push(png.subarray(at + 8, at + 8 + size));
    at += 12 + size;
  }
  const raw = inflateSync(Buffer.concat(parts));
  const stride = width * channels, px = new Uint8Array(width * height * 3);
  let prior = new Uint8Array(stride);
  for (let y = 0; y < height; y++) {
    const filter = raw[y * (stride + 1)], line = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
    const row = new Uint8Array(stride);
    for (let i = 0; i < stride; i++) {
      const a = i >= channels ? row[i - channels] : 0, b = prior[i], c = i >= channels ? prior[i - channels] : 0;
      const p = a + b - c, pa = Math.abs(p - a), pb = Math.abs(p - b), pc = Math.abs(p - c);
      const predict = [0, a, b, (a + b) >> 1, pa <= pb && pa <= pc ? a : pb <= pc ? b : c][filter];
      row[i] = (line[i] + predict) & 0xFF;
    }
    for (let x = 0; x < width; x++) for (let k = 0; k < 3; k++) px[(y * width + x) * 3 + k] = row[x * channels + k];
    prior = row;
  }
  return { width, height, px };
}
