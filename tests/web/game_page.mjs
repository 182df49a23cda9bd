// Drives the browser build in headless Chromium: starts the browser, opens the page, waits for
// scenes, finds and presses widgets by name, and takes screenshots.
import fs from 'node:fs';
import path from 'node:path';
import { execFileSync } from 'node:child_process';

import { kPatience } from './patience.mjs';

export function findChromium() {
  for (const name of ['chromium', 'chromium-browser']) {
    try {
      return execFileSync('sh', ['-c', `command -v ${name}`], { encoding: 'utf8' }).trim();
    } catch {}
  }
  return null;
}

export async function launch(chromium, executablePath) {
  const args = [
    // WebGL 2 on the CPU: ANGLE over SwiftShader (SwiftShader alone has no WebGL 2).
    '--use-angle=swiftshader', '--enable-unsafe-swiftshader',
    '--no-first-run', '--disable-background-networking', '--disable-component-update', '--disable-sync',
    '--autoplay-policy=no-user-gesture-required',
  ];
  if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
  return chromium.launch({ executablePath, headless: true, args });
}

export class GamePage {
  constructor(page, base) {
    this.page = page;
    this.base = base;
    this.console = [];
    this.errors = [];
    // Playwright's own waits (navigation, evaluate, input) get the same patience as ours.
    page.setDefaultTimeout(kPatience);
    page.setDefaultNavigationTimeout(kPatience);
    page.on('console', (m) => this.console.push(`${m.type()}: ${m.text()}`));
    page.on('pageerror', (e) => this.errors.push(e.message));
  }

  static async open(context, base, query = '') {
    const g = new GamePage(await context.newPage(), base);
    await g.goto(query);
    return g;
  }

  async goto(query = '') {
    await this.page.goto(`${this.base}/index.html${query}`);
  }

  async scene() {
    return this.page.evaluate(() => window.quellmirScene || '');
  }

  // From the name scene through the lobby into a new room on `server` (a started room
  // server): "Play", the automatic joiner, the game room. Returns the room's name, as the
  // server logs it.
  async enterNewRoom(server) {
    await this.waitScene('room_name');
    await this.frames(3);
    await this.click('btnLobby');
    await this.waitScene('rm_game');
    const made = await server.waitFor(/ join .*created=1/);
    return /room="([^"]+)"/.exec(made)[1];
  }

  async waitScene(name, timeout = kPatience) {
    try {
      await this.page.waitForFunction((n) => window.quellmirScene === n, name, { timeout });
    } catch (e) {
      throw new Error(`scene "${name}" never came (now "${await this.scene()}"); page said:\n` +
                      this.console.slice(-30).join('\n') + '\n' + this.errors.join('\n'));
    }
  }

  // Waits for a line of the page's log matching `re`; returns it.
  async waitLog(re, timeout = kPatience) {
    const end = Date.now() + timeout;
    for (;;) {
      const hit = this.console.find((l) => re.test(l));
      if (hit) return hit;
      if (Date.now() > end)
        throw new Error(`the page never logged ${re}; it said:\n${this.console.slice(-30).join('\n')}`);
      await this.page.waitForTimeout(50);
    }
  }

  // Waits until the game has drawn `n` more frames.
  async frames(n) {
    const start = await this.page.evaluate(() => window.quellmirFrames || 0);
    await this.page.waitForFunction((s) => (window.quellmirFrames || 0) >= s, start + n, { timeout: kPatience });
  }

  // Waits until `check()` holds while the game runs, for at most `frames` more of the game's
  // frames: a bound in the game's own progress, however few frames a second a busy machine
  // draws. It fails sooner only when the page draws nothing at all for kPatience.
  async waitPlaying(check, frames, what) {
    const count = () => this.page.evaluate(() => window.quellmirFrames || 0);
    const start = await count();
    let last = start, lastAt = Date.now();
    for (;;) {
      if (await check()) return;
      const now = await count();
      if (now !== last) [last, lastAt] = [now, Date.now()];
      if (now - start > frames) throw new Error(`${what}: not within ${frames} frames of the game`);
      if (Date.now() - lastAt > kPatience) throw new Error(`${what}: the page stopped drawing`);
      await this.page.waitForTimeout(100);
    }
  }

  // Waits until `check()` holds while the game runs, for at most `seconds` more of the game's
  // own clock (a frame carries at most a tenth of a second of it, so a page drawing one frame a
  // second plays at a tenth of real time and the bound stretches with it). It fails sooner only
  // when the page draws nothing at all for kPatience.
  async waitGame(check, seconds, what) {
    const clock = () => this.page.evaluate(() => [window.quellmirGameSeconds || 0, window.quellmirFrames || 0]);
    const [start] = await clock();
    let last = -1, lastAt = Date.now();
    for (;;) {
      if (await check()) return;
      const [now, frame] = await clock();
      if (frame !== last) [last, lastAt] = [frame, Date.now()];
      if (now - start > seconds) throw new Error(`${what}: not within ${seconds} s of the game's time`);
      if (Date.now() - lastAt > kPatience) throw new Error(`${what}: the page stopped drawing`);
      await this.page.waitForTimeout(100);
    }
  }

  // The widget's centre in page coordinates; null when the scene draws no such widget.
  async widget(name) {
    return this.page.evaluate((n) => {
      const t = Module.ccall('quellmir_widget_center', 'string', ['string'], [n]);
      if (!t) return null;
      const [x, y] = t.split(' ').map(Number);
      const r = Module.canvas.getBoundingClientRect();
      return { x: r.left + x, y: r.top + y };
    }, name);
  }

  async click(name) {
    const at = await this.widget(name);
    if (!at) throw new Error(`no widget "${name}" in scene "${await this.scene()}"`);
    await this.page.mouse.click(at.x, at.y);
    return at;
  }

  async tap(name) {
    const at = await this.widget(name);
    if (!at) throw new Error(`no widget "${name}" in scene "${await this.scene()}"`);
    await this.page.touchscreen.tap(at.x, at.y);
    return at;
  }

  async pageCalls() {
    return this.page.evaluate(() => window.quellmirPageCalls.slice());
  }

  async storedPrefs() {
    return this.page.evaluate(() => localStorage.getItem('quellmir.prefs'));
  }

  // Waits until the stored preferences (the game writes them at most once a second) satisfy
  // `check`; returns the stored text either way.
  async waitStored(check, timeout = kPatience) {
    const end = Date.now() + timeout;
    let text = await this.storedPrefs();
    while (!check(text) && Date.now() < end) {
      await this.page.waitForTimeout(100);
      text = await this.storedPrefs();
    }
    return text;
  }

  async screenshot(dir, name) {
    fs.mkdirSync(dir, { recursive: true });
    const file = path.join(dir, `${name}.png`);
    const buf = await this.page.screenshot({ path: file });
    return { file, buf };
  }
}

// A string preference out of the stored text ("s<TAB>key<TAB>value" lines).
export function storedString(text, key) {
  for (const line of (text || '').split('\n')) {
    const parts = line.split('\t');
    if (parts[0] === 's' && parts[1] === key) return parts[2];
  }
  return null;
}

export function storedInt(text, key) {
  for (const line of (text || '').split('\n')) {
    const parts = line.split('\t');
    if (parts[0] === 'i' && parts[1] === key) return Number(parts[2]);
  }
  return null;
}
