// The browser build with the real servers, for the leaderboard and the room's master: a
// browser player (played by the automation's gathering bot, bot=gather) puts its name and
// score on a real quellmir-leaderboard; a finger opens the board from the name scene and pages
// through 25 players; hiding the master's page hands the master role to the other player in
// the room. Every wait is for a condition, with a generous limit.
//
//   node board_test.mjs --site build/web/site --shots build/debug/screenshots/web \
//        --room-server quellmir-server --headless quellmir-headless --leaderboard quellmir-leaderboard
//
// Exits 77 (skipped) when Chromium, the npm packages, the built site or the programs are missing.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import crypto from 'node:crypto';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

import { startHeadless, startLeaderboard, startRoomServer } from './services.mjs';
import { GamePage } from './game_page.mjs';
import { kPatience } from './patience.mjs';
import { arg, browserHarness, shots, skip } from './harness.mjs';

const roomServerBin = arg('room-server', '');
const headlessBin = arg('headless', '');
const leaderboardBin = arg('leaderboard', '');
if (!roomServerBin || !headlessBin || !leaderboardBin) skip('needs --room-server, --headless and --leaderboard');

const h = await browserHarness();
const kViewport = { width: 960, height: 540 };

// The score the board's first page lists for `name`, or -1 while it lists none.
async function boardScore(board, name) {
  const r = await fetch(`${board.address}/leaderboard/addscore.php?f=BoardAll&num=0&numcount=10`);
  const row = (await r.text()).split('\n').map((l) => l.split('\t')).find((f) => f[0] === name);
  return row ? Number(row[1]) : -1;
}

async function until(what, check, timeout) {
  const end = Date.now() + timeout;
  for (;;) {
    const v = await check();
    if (v) return v;
    if (Date.now() > end) throw new Error(`${what} did not happen within ${timeout / 1000} s`);
    await new Promise((r) => setTimeout(r, 250));
  }
}

test("a browser player's score reaches the leaderboard", async () => {
  const server = await startRoomServer(roomServerBin);
  const data = fs.mkdtempSync(path.join(os.tmpdir(), 'quellmir-web-'));
  const board = await startLeaderboard(leaderboardBin, path.join(data, 'lb.sqlite3'));
  const context = await h.browser.newContext({ viewport: kViewport });
  try {
    const query = `?server=${server.address}&leaderboard=${board.address}&bot=gather&name=webby&seed=3`;
    const g = await GamePage.open(context, h.base, query);
    await g.waitScene('rm_game');
    const started = Date.now();
    // A software-rendered page on a busy machine plays far slower than real time: both waits
    // are bounded in the game's own time (a native bot scores within a minute of it; a save
    // pass posts every ten seconds of it).
    const logged = (re) => g.console.some((l) => re.test(l));
    await g.waitGame(() => logged(/auto: gain score=1 /), 180, "the bot's first score");
    let score = -1;
    await g.waitGame(async () => (score = await boardScore(board, 'webby')) > 0, 120, 'the post of a positive score');
    console.log(`on the board after ${((Date.now() - started) / 1000).toFixed(1)} s in the room, score ${score}`);
    await g.screenshot(shots, 'browser_gathering');
    assert.deepEqual(g.errors, []);
  } finally {
    await context.close();
    await board.stop();
    await server.stop();
    fs.rmSync(data, { recursive: true, force: true });
  }
});

test('a finger opens the board from the name scene and pages through 25 players', async () => {
  const data = fs.mkdtempSync(path.join(os.tmpdir(), 'quellmir-web-'));
  const key = 'b5k';
  const board = await startLeaderboard(leaderboardBin, path.join(data, 'lb.sqlite3'), ['--key', key]);
  const context = await h.browser.newContext({ viewport: kViewport, hasTouch: true });
  try {
    for (let i = 1; i <= 25; ++i) {
      const [name, score, uuid] = [`P${i}`, String(1000 - i), `player-${i}`];
      const hash = crypto.createHash('md5').update(name + score + uuid + key).digest('hex');
      const r = await fetch(`${board.address}/leaderboard/addscore.php?f=addscore&name=${name}&score=${score}` +
                            `&uuid=${uuid}&hash=${hash}`);
      assert.equal(r.status, 200, await r.text());
    }
    const g = await GamePage.open(context, h.base, `?touch=1&leaderboard=${board.address}&leaderboard-key=${key}`);
    const pages = [];
    g.page.on('response', (r) => {
      const m = /f=BoardAll&num=(\d+)&numcount=10/.exec(r.url());
      if (m && r.ok()) pages.push(Number(m[1]));
    });
    await g.waitScene('room_name');
    await g.frames(3);
    const shown = async (name) => (await g.widget(name)) !== null;
    // Each page as the server sent it, then the buttons its answer leaves.
    const page = async (num, next, prev) => {
      await until(`the page after ${num}`, async () => pages.includes(num) && (await shown('btnNext')) === next &&
                                                      (await shown('btnPev')) === prev, kPatience);
    };
    await g.tap('btnLeaderboard');
    await page(0, true, false);
    await g.screenshot(shots, 'board_first_page');
    await g.tap('btnNext');
    await page(10, true, true);
    await g.tap('btnNext');
    await page(20, false, true);
    await g.tap('btnBackBoard');
    await until('the board closing', async () => !(await shown('PanelLeaderBoard')), kPatience);
    assert.ok(await shown('btnLobby'), 'back on the name scene');
    assert.deepEqual(g.errors, []);
  } finally {
    await context.close();
    await board.stop();
    fs.rmSync(data, { recursive: true, force: true });
  }
});

// The page stands for a hidden tab or a locked phone by what the browser reports then:
// document.hidden and a visibilitychange event.
async function setHidden(g, hidden) {
  await g.page.evaluate((h) => {
    Object.defineProperty(document, 'hidden', { configurable: true, get: () => h });
    Object.defineProperty(document, 'visibilityState', { configurable: true, get: () => (h ? 'hidden' : 'visible') });
    document.dispatchEvent(new Event('visibilitychange'));
  }, hidden);
}

test("hiding the master's page hands the master role to the other player", async () => {
  const server = await startRoomServer(roomServerBin);
  const data = fs.mkdtempSync(path.join(os.tmpdir(), 'quellmir-web-'));
  const context = await h.browser.newContext({ viewport: kViewport });
  let native;
  try {
    const g = await GamePage.open(context, h.base, `?server=${server.address}&auto-join=1`);
    const room = await g.enterNewRoom(server);
    native = startHeadless(headlessBin, ['--server', server.address, '--room', room, '--name', 'stayer',
                                         '--data-dir', data]);
    await native.waitFor(new RegExp(`^auto: joined room=${room} actor=2 master=1 players=2`));
    await g.waitLog(/on_player_entered_room/);
    assert.ok(!native.lines.some((l) => l.startsWith('auto: master actor=')), 'nobody hands the master on unasked');

    await setHidden(g, true);
    await g.waitLog(/web: page hidden/);
    await native.waitFor(/^auto: master actor=2 \(me\)/);
    await g.waitLog(/on_master_client_switched/);

    await setHidden(g, false);
    await g.waitLog(/web: page shown/);
    await g.frames(3);
    assert.equal(await g.scene(), 'rm_game', 'the page stays in the room');
    assert.deepEqual(g.errors, []);
  } finally {
    await context.close();
    await native?.stop();
    await server.stop();
    fs.rmSync(data, { recursive: true, force: true });
  }
});
