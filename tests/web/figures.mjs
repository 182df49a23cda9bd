// The browser build's figures: download sizes (raw and gzip), time from page load to the
// first drawn frame on loopback, and frames per second in the game room, in headless Chromium
// (software WebGL: the fps is that of SwiftShader on the CPU, not of a phone's GPU).
//
//   node figures.mjs --site build/web/site --room-server build/release/server/room/quellmir-server
//                    [--size 960x540] [--seconds 10]
import fs from 'node:fs';
import path from 'node:path';
import zlib from 'node:zlib';
import { fileURLToPath } from 'node:url';

import { startSiteServer } from './site_server.mjs';
import { startRoomServer } from './services.mjs';
import { GamePage, findChromium, launch } from './game_page.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const arg = (name, fallback) => {
  const i = process.argv.indexOf(`--${name}`);
  return i > 0 ? process.argv[i + 1] : fallback;
};
const siteDir = path.resolve(arg('site', path.join(here, '../../build/web/site')));
const roomServerBin = arg('room-server', '');
const [w, h] = arg('size', '960x540').split('x').map(Number);
const seconds = Number(arg('seconds', '10'));

const kb = (n) => `${(n / 1024).toFixed(0)} KB`;
let rawTotal = 0, gzTotal = 0;
console.log('| file | raw | gzip -9 |\n|---|---|---|');
for (const f of ['index.html', 'quellmir.js', 'quellmir.wasm', 'quellmir.data']) {
  const body = fs.readFileSync(path.join(siteDir, f));
  const gz = zlib.gzipSync(body, { level: 9 }).length;
  rawTotal += body.length;
  gzTotal += gz;
  console.log(`| ${f} | ${kb(body.length)} | ${kb(gz)} |`);
}
console.log(`| all | ${kb(rawTotal)} | ${kb(gzTotal)} |`);

const { chromium } = await import('playwright-core');
const site = await startSiteServer(siteDir);
const browser = await launch(chromium, findChromium());
const base = `http://127.0.0.1:${site.port}`;
try {
  // First frame: a fresh profile each time (nothing cached), five loads, the median.
  const firsts = [];
  for (let i = 0; i < 5; ++i) {
    const context = await browser.newContext({ viewport: { width: w, height: h } });
    const g = await GamePage.open(context, base);
    await g.page.waitForFunction(() => window.quellmirFirstFrameMs !== undefined, null, { timeout: 30000 });
    firsts.push(await g.page.evaluate(() => window.quellmirFirstFrameMs));
    await context.close();
  }
  firsts.sort((a, b) => a - b);
  console.log(`\nfirst frame after page load: median ${firsts[2].toFixed(0)} ms (of ${firsts.map((x) => x.toFixed(0)).join(', ')})`);

  if (roomServerBin) {
    const server = await startRoomServer(roomServerBin);
    const context = await browser.newContext({ viewport: { width: w, height: h } });
    try {
      const g = await GamePage.open(context, base, `?server=${server.address}&auto-join=1`);
      await g.waitScene('room_name');
      await g.frames(3);
      await g.click('btnLobby');
      await g.waitScene('rm_game');
      await g.page.waitForTimeout(3000);  // past the first frames of the room
      const f0 = await g.page.evaluate(() => [window.quellmirFrames, performance.now()]);
      await g.page.waitForTimeout(seconds * 1000);
      const f1 = await g.page.evaluate(() => [window.quellmirFrames, performance.now(), window.quellmirStats]);
      const fps = ((f1[0] - f0[0]) * 1000) / (f1[1] - f0[1]);
      console.log(`game room at ${w}x${h}: ${fps.toFixed(1)} fps over ${seconds} s; last second: ${f1[2]}`);
    } finally {
      await context.close();
      await server.stop();
    }
  }
} finally {
  await browser.close();
  await site.close();
}
