// SPDX-License-Identifier: MIT
// The three browser engines behind one small driver, for the tests that hold in each:
// Chromium through playwright-core (CDP), Firefox through puppeteer-core (WebDriver BiDi)
// and WebKitGTK's MiniBrowser through WebKitWebDriver (plain W3C WebDriver, a few fetch
// calls). Each engine is Debian's, with nothing downloaded; what it needs beside it is
// started here and stopped with it: an X display for WebKit, a sound server with a null
// sink where the browser's output needs one (Firefox's stays suspended without).
//
//   const browser = await launchEngine('firefox', { width: 960, height: 720, scale: 1 });
//   const page = await browser.open(); await page.goto(url);
//   await page.evaluate(fn, arg); await waitFor(page, fn, arg, ms);
//   await page.key('Escape', true); await page.tap(x, y); await page.click('#start');
//   await page.screenshot(); await page.close(); await browser.close();
// Keys go by the names KeyboardEvent.code gives them; points are CSS pixels of the viewport.
import { spawn } from 'node:child_process';
import { existsSync, readdirSync } from 'node:fs';
import { access, mkdtemp, rm } from 'node:fs/promises';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { chromium } from 'playwright-core';
import puppeteer from 'puppeteer-core';

export const engines = ['chromium', 'firefox', 'webkit'];

const kChromium = process.env.DRIFT_CHROMIUM ?? '/usr/bin/chromium';
const kFirefox = process.env.DRIFT_FIREFOX ?? '/usr/bin/firefox-esr';
const kWebKitDriver = process.env.DRIFT_WEBKIT_DRIVER ?? '/usr/bin/WebKitWebDriver';
// Debian keeps MiniBrowser in the architecture's library folder.
const kMiniBrowser = process.env.DRIFT_MINIBROWSER ?? readdirSync('/usr/lib')
  .map((dir) => `/usr/lib/${dir}/webkit2gtk-4.1/MiniBrowser`).find((file) => existsSync(file));

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// A process of the engine's setup, ended with the engine (or with node, when a test ends it
// otherwise); its output is kept for the error that says why it did not come up.
const running = new Set();
process.on('exit', () => { for (const child of running) child.kill('SIGKILL'); });
for (const signal of ['SIGINT', 'SIGTERM']) process.once(signal, () => process.exit(1));
function helper(command, args, env = {}) {
  const child = spawn(command, args, { env: { ...process.env, ...env }, stdio: ['ignore', 'pipe', 'pipe'] });
  running.add(child);
  child.on('exit', () => running.delete(child));
  let output = '';
  child.stdout.on('data', (d) => { output += d; });
  child.stderr.on('data', (d) => { output += d; });
  const exited = new Promise((resolve) => child.on('exit', resolve));
  return {
    child,
    output: () => output.slice(-2000),
    async stop() {
      if (child.exitCode === null && child.signalCode === null) child.kill('SIGTERM');
      await Promise.race([exited, sleep(3000)]);
      if (child.exitCode === null && child.signalCode === null) child.kill('SIGKILL');
    },
  };
}

async function until(what, ready, ms, who) {
  for (const end = Date.now() + ms; Date.now() < end; await sleep(50)) if (await ready()) return;
  throw new Error(`${what} did not come up in ${ms} ms: ${who?.output() ?? ''}`);
}

async function freePort() {
  const server = createServer();
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const { port } = server.address();
  await new Promise((resolve) => server.close(resolve));
  return port;
}

// An X display of its own (the first free number, told by Xvfb itself), large enough for
// the window at its device pixels.
async function startDisplay(width, height) {
  const x = helper('Xvfb', ['-displayfd', '1', '-nolisten', 'tcp', '-screen', '0', `${width}x${height}x24`]);
  let display = null;
  x.child.stdout.on('data', () => { display = x.output().match(/^(\d+)\s*$/m)?.[1] ?? display; });
  await until('Xvfb', () => display !== null, 10_000, x);
  return { display: `:${display}`, stop: () => x.stop() };
}

// A sound server of its own whose one sink plays to nothing, for the browsers to open.
export async function startNullSink() {
  const dir = await mkdtemp(path.join(tmpdir(), 'drift-pulse-'));
  const socket = path.join(dir, 'native');
  const pulse = helper('pulseaudio', ['--daemonize=no', '-n', '--use-pid-file=no', '--disable-shm=yes',
                                      '--exit-idle-time=-1', '--load=module-null-sink sink_name=drift',
                                      `--load=module-native-protocol-unix auth-anonymous=1 socket=${socket}`],
                       { HOME: dir, XDG_RUNTIME_DIR: dir });
  await until('pulseaudio', () => access(socket).then(() => true, () => false), 10_000, pulse);
  return {
    env: { PULSE_SERVER: `unix:${socket}` },
    async stop() {
      await pulse.stop();
      await rm(dir, { recursive: true, force: true });
    },
  };
}

// With no sound server anywhere: the browser finds no output at all.
const kNoSoundServer = { PULSE_SERVER: 'unix:/nonexistent/drift-no-sound-server' };

// --- Chromium: playwright-core over CDP ---------------------------------------------------

async function launchChromium({ width, height, scale, env }) {
  const profile = await mkdtemp(path.join(tmpdir(), 'drift-chromium-'));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: kChromium, headless: true, viewport: { width, height }, deviceScaleFactor: scale,
    env: { ...process.env, ...env },
    args: ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
           '--disable-component-update', '--disable-sync', '--autoplay-policy=no-user-gesture-required'],
  });
  return {
    profile,
    async open() {
      const page = await context.newPage();
      const errors = [];
      page.on('pageerror', (e) => errors.push(e.message));
      return {
        errors,
        goto: (url) => page.goto(url),
        evaluate: (fn, arg) => page.evaluate(fn, arg),
        key: (code, down) => (down ? page.keyboard.down(code) : page.keyboard.up(code)),
        async tap(x, y) { await page.mouse.move(x, y); await page.mouse.down(); await page.mouse.up(); },
        click: (selector) => page.click(selector),
        screenshot: () => page.screenshot(),
        close: () => page.close(),
      };
    },
    async close() {
      await context.close();
      await rm(profile, { recursive: true, force: true });
    },
  };
}

// --- Firefox: puppeteer-core over WebDriver BiDi -------------------------------------------

async function launchFirefox({ width, height, scale, env }) {
  const browser = await puppeteer.launch({
    browser: 'firefox', executablePath: kFirefox, headless: true, protocol: 'webDriverBiDi',
    env: { ...process.env, ...env },
    extraPrefsFirefox: { 'media.autoplay.default': 0, 'media.autoplay.blocking_policy': 0 },
  });
  return {
    async open() {
      const page = await browser.newPage();
      const errors = [];
      page.on('pageerror', (e) => errors.push(e.message));
      await page.setViewport({ width, height, deviceScaleFactor: scale });
      return {
        errors,
        goto: (url) => page.goto(url),
        evaluate: (fn, arg) => page.evaluate(fn, arg),
        key: (code, down) => (down ? page.keyboard.down(code) : page.keyboard.up(code)),
        async tap(x, y) { await page.mouse.move(x, y); await page.mouse.down(); await page.mouse.up(); },
        click: (selector) => page.click(selector),
        screenshot: async () => Buffer.from(await page.screenshot()),
        close: () => page.close(),
      };
    },
    close: () => browser.close(),
  };
}

// --- WebKit: WebKitWebDriver, W3C WebDriver by fetch ----------------------------------------

// The WebDriver key values of the codes the tests press (the printable ones are themselves);
// its "Enter" is the one it names so, which browsers report as NumpadEnter, as Firefox's
// BiDi does for puppeteer's.
const kWebDriverKeys = {
  Escape: '\uE00C', Enter: '\uE007', Home: '\uE011', PageDown: '\uE00F', ArrowLeft: '\uE012', ArrowUp: '\uE013',
  ArrowRight: '\uE014', ArrowDown: '\uE015', Space: ' ', Period: '.', KeyP: 'p', KeyL: 'l',
};

async function launchWebKit({ width, height, scale, env }) {
  // MiniBrowser's window has a bar above the page; the screen holds the window at any ratio.
  const screen = await startDisplay(Math.max(1280, (width + 64) * scale), Math.max(1024, (height + 256) * scale));
  const port = await freePort();
  const driver = helper(kWebKitDriver, [`--port=${port}`], { DISPLAY: screen.display, GDK_SCALE: String(scale), ...env });
  const base = `http://127.0.0.1:${port}`;
  // Every call has a minute (a script's own wait is the session's 30 s): a browser that went
  // away fails the test instead of holding it.
  const call = async (method, at, body) => {
    const response = await fetch(`${base}${at}`, {
      method, headers: { 'Content-Type': 'application/json' }, signal: AbortSignal.timeout(60_000),
      body: body === undefined ? undefined : JSON.stringify(body) });
    const reply = await response.json();
    if (!response.ok) throw new Error(`WebDriver ${method} ${at}: ${reply.value?.error}: ${reply.value?.message}`);
    return reply.value;
  };
  try {
    await until('WebKitWebDriver', () => fetch(`${base}/status`).then((r) => r.ok, () => false), 10_000, driver);
  } catch (e) {
    await screen.stop();
    throw e;
  }
  const sessions = new Set();
  return {
    async open() {
      const { sessionId } = await call('POST', '/session', { capabilities: { alwaysMatch: {
        'webkitgtk:browserOptions': { binary: kMiniBrowser, args: ['--automation'] } } } });
      sessions.add(sessionId);
      const s = `/session/${sessionId}`;
      // The window is sized so that its page has the viewport asked for.
      await call('POST', `${s}/window/rect`, { x: 0, y: 0, width, height });
      const inner = await call('POST', `${s}/execute/sync`, { script: 'return [innerWidth, innerHeight]', args: [] });
      await call('POST', `${s}/window/rect`, { x: 0, y: 0, width: 2 * width - inner[0], height: 2 * height - inner[1] });
      // A script's value, awaited in the page; a throw comes back as its message.
      const evaluate = async (fn, arg) => {
        const result = await call('POST', `${s}/execute/async`, {
          script: `const done = arguments[arguments.length - 1];
                   Promise.resolve().then(() => (${fn})(arguments[0]))
                     .then((value) => done({ value }), (e) => done({ thrown: String(e && e.message || e) }));`,
          args: [arg ?? null] });
        if (result && 'thrown' in result) throw new Error(result.thrown);
        return result?.value;
      };
      const actions = (source) => call('POST', `${s}/actions`, { actions: [source] });
      return {
        errors: [],  // WebDriver has no page errors to tell; the page's own line still shows
        goto: (url) => call('POST', `${s}/url`, { url }),
        evaluate,
        key: (code, down) => actions({ type: 'key', id: 'keyboard', actions: [
          { type: down ? 'keyDown' : 'keyUp', value: kWebDriverKeys[code] ?? code } ] }),
        tap: (x, y) => actions({ type: 'pointer', id: 'mouse', parameters: { pointerType: 'mouse' }, actions: [
          { type: 'pointerMove', x: Math.round(x), y: Math.round(y), origin: 'viewport' },
          { type: 'pointerDown', button: 0 }, { type: 'pointerUp', button: 0 } ] }),
        async click(selector) {  // once the element is there and shown, as the others wait
          for (const end = Date.now() + 30_000; ; await sleep(100)) {
            try {
              const element = await call('POST', `${s}/element`, { using: 'css selector', value: selector });
              await call('POST', `${s}/element/${Object.values(element)[0]}/click`, {});
              return;
            } catch (e) {
              if (Date.now() > end || !/no such element|not interactable/.test(e.message)) throw e;
            }
          }
        },
        screenshot: async () => Buffer.from(await call('GET', `${s}/screenshot`), 'base64'),
        async close() {
          sessions.delete(sessionId);
          await call('DELETE', s).catch(() => {});
        },
      };
    },
    async close() {
      for (const id of sessions) await call('DELETE', `/session/${id}`).catch(() => {});
      await driver.stop();
      await screen.stop();
    },
  };
}

// An engine with a viewport of width × height CSS pixels at a device-pixel ratio of scale.
// sound: 'null' gives it a null sink to play to, 'none' no sound server at all; env, more of
// the browser's environment.
export async function launchEngine(name, { width = 960, height = 720, scale = 1, sound = 'null', env: more = {} } = {}) {
  const sink = sound === 'null' ? await startNullSink() : null;
  const env = { ...(sink ? sink.env : kNoSoundServer), ...more };
  const launch = { chromium: launchChromium, firefox: launchFirefox, webkit: launchWebKit }[name];
  let browser;
  try {
    browser = await launch({ width, height, scale, env });
  } catch (e) {
    await sink?.stop();
    throw e;
  }
  return {
    name,
    ...browser,
    async close() {
      await browser.close();
      await sink?.stop();
    },
  };
}

// Until fn(arg) in the page gives a true value, polled; the value.
export async function waitFor(page, fn, arg, ms = 30_000) {
  const end = Date.now() + ms;
  for (;;) {
    const value = await page.evaluate(fn, arg);
    if (value) return value;
    if (Date.now() > end) throw new Error(`timed out after ${ms} ms waiting for ${String(fn).slice(0, 120)}`);
    await sleep(100);
  }
}
