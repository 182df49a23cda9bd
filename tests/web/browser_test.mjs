// The browser build as a player meets it, in headless Chromium: the page loads and draws the
// name scene, the name is typed and kept across reloads, the lobby button makes its host page
// calls in order, the page's videocompleted enters the lobby, a damaged store is set aside,
// a finger works the buttons like the mouse, an unreachable room server is only reported, the lobby gets into a room on a real
// quellmir-server (also through the entry node of a cluster, redirected to the node holding the
// room), a native headless client in that room sees the browser's player, and a browser whose
// connection is cut for a few seconds is back in its seat.
//
//   node browser_test.mjs --site build/web/site --shots build/debug/screenshots/web \
//        [--room-server quellmir-server --headless quellmir-headless --leaderboard quellmir-leaderboard
//         --relay quellmir-test-relay]
//        [--group page|online]
//
// Exits 77 (skipped) when Chromium, the npm packages or the built site are missing.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';

import os from 'node:os';

import { startCluster, startHeadless, startLeaderboard, startRelay, startRoomServer } from './services.mjs';
import { GamePage, storedInt, storedString } from './game_page.mjs';
import { arg, browserHarness, shots } from './harness.mjs';
import { decodePng, region } from './png.mjs';
import { kPatience } from './patience.mjs';

// The native programs for the online cases; those cases are skipped without them.
const roomServerBin = arg('room-server', '');
const headlessBin = arg('headless', '');
const leaderboardBin = arg('leaderboard', '');
const relayBin = arg('relay', '');
// --group page | online runs one group of cases (CTest runs the two side by side).
const group = arg('group', '');
const inGroup = (g) => (group && group !== g ? { skip: `not in group ${group}` } : {});

const h = await browserHarness();

const kViewport = { width: 960, height: 540 };

test('the page loads and draws the name scene', inGroup('page'), async () => {
  const context = await h.browser.newContext({ viewport: kViewport });
  try {
    const g = await GamePage.open(context, h.base);
    await g.waitScene('room_name');
    await g.frames(10);
    const first = await g.page.evaluate(() => window.quellmirFirstFrameMs);
    assert.ok(first > 0, 'the first frame was reported');
    assert.equal(await g.page.evaluate(() => getComputedStyle(document.getElementById('loading')).display), 'none',
                 'the loading bar is gone');
    const { buf } = await g.screenshot(shots, 'name_scene');
    const img = decodePng(buf);
    assert.equal(img.width, kViewport.width);
    // The sky behind the menu is blue, the panel dark, the Play button light with dark text.
    const sky = region(img, 0, 0, img.width, img.height * 0.12);
    assert.ok(sky.b > sky.r + 0.15 && sky.b > 0.6, `sky is blue: ${JSON.stringify(sky)}`);
    const play = await g.widget('btnLobby');
    assert.ok(play, 'the Play button is drawn');
    const btn = region(img, play.x - 60, play.y - 15, play.x + 60, play.y + 15);
    assert.ok(btn.lum > 0.7, `button is light: ${JSON.stringify(btn)}`);
    assert.ok(btn.sd > 0.05, `button carries its label: ${JSON.stringify(btn)}`);
    const panel = region(img, play.x - 190, play.y - 20, play.x - 120, play.y + 20);
    assert.ok(panel.lum < 0.3, `panel is dark: ${JSON.stringify(panel)}`);
    assert.deepEqual(g.errors, []);
  } finally {
    await context.close();
  }
});

test('the lobby button makes its host page calls in order, and the store survives a reload', inGroup('page'), async () => {
  const context = await h.browser.newContext({ viewport: kViewport });
  try {
    const g = await GamePage.open(context, h.base);
    await g.waitScene('room_name');
    const drawnName = storedString(await g.storedPrefs(), 'name');
    assert.match(drawnName || '', /^player\d{3,4}$/, 'a fresh device gets a name');

    // Type a name of our own into the field: click it, clear it, type.
    await g.click('inputName');
    await g.frames(2);
    // A frame takes one backspace, and text typed in the same frame comes before it: one key
    // per frame, as a person types.
    for (let i = 0; i < drawnName.length; ++i) {
      await g.page.keyboard.press('Backspace');
      await g.frames(2);
    }
    await g.page.keyboard.type('Ada Lovel');
    const typed = await g.waitStored((t) => storedString(t, 'name') === 'Ada Lovel');
    assert.equal(storedString(typed, 'name'), 'Ada Lovel');

    await g.click('btnLobby');
    await g.waitScene('room_lobby');
    await g.frames(3);
    assert.deepEqual(await g.pageCalls(),
                     ['onAds:on', 'onVideoAds:onVideo', 'adinplayAds', 'offVideoAds:offVideo', 'offAds:off']);
    assert.equal(storedInt(await g.waitStored((t) => storedInt(t, 'ads') === 1), 'ads'), 1);

    // The same device again: the name is kept and the second press asks for no advert.
    await g.goto();
    await g.waitScene('room_name');
    assert.equal(storedString(await g.storedPrefs(), 'name'), 'Ada Lovel');
    await g.frames(3);
    await g.click('btnLobby');
    await g.waitScene('room_lobby');
    await g.frames(3);
    assert.deepEqual(await g.pageCalls(), ['onAds:on', 'onVideoAds:onVideo', 'offAds:off']);
    assert.equal(storedInt(await g.waitStored((t) => storedInt(t, 'ads') === 2), 'ads'), 2);
    assert.deepEqual(g.errors, []);
  } finally {
    await context.close();
  }
});

test("the page's videocompleted enters the lobby", inGroup('page'), async () => {
  const context = await h.browser.newContext({ viewport: kViewport });
  try {
    const g = await GamePage.open(context, h.base);
    await g.waitScene('room_name');
    assert.equal(await g.page.evaluate(() => window.videocompleted()), 1);
    await g.waitScene('room_lobby');
    await g.frames(3);
    assert.deepEqual(await g.pageCalls(), ['onAds:on', 'onVideoAds:onVideo', 'offAds:off'],
                     'no advert is asked for: the button was not pressed');
  } finally {
    await context.close();
  }
});

test('a damaged store is set aside and the game starts afresh', inGroup('page'), async () => {
  const context = await h.browser.newContext({ viewport: kViewport });
  try {
    // Written from another page of the site, so no running game saves over it.
    await context.route(`${h.base}/blank.html`, (r) => r.fulfill({ contentType: 'text/html', body: '<html></html>' }));
    const other = await context.newPage();
    await other.goto(`${h.base}/blank.html`);
    await other.evaluate(() => {
      localStorage.setItem('quellmir.prefs', 'quellmir-prefs 1\ns\tname\tcut sh');
      localStorage.setItem('quellmir.device', '0123456789abcdef0123456789abcdeZ\n');
    });
    await other.close();
    const g = await GamePage.open(context, h.base);
    await g.waitScene('room_name');
    assert.match(await g.page.evaluate(() => localStorage.getItem('quellmir.device')), /^[0-9a-f]{32}$/,
                 'a damaged device identifier is made afresh');
    assert.equal(await g.page.evaluate(() => localStorage.getItem('quellmir.prefs.damaged')),
                 'quellmir-prefs 1\ns\tname\tcut sh', 'the damaged text is kept for a person to look at');
    assert.match(storedString(await g.storedPrefs(), 'name') || '', /^player\d{3,4}$/);
    assert.ok(g.console.some((l) => l.includes('damaged')), 'the page log says why');
    assert.deepEqual(g.errors, []);
  } finally {
    await context.close();
  }
});

test('with touch=1 a finger presses the buttons', inGroup('page'), async () => {
  const context = await h.browser.newContext({ viewport: kViewport, hasTouch: true });
  try {
    const g = await GamePage.open(context, h.base, '?touch=1');
    await g.waitScene('room_name');
    assert.ok(g.console.some((l) => l.includes('web: touch controls')), 'the page setting was taken');
    await g.frames(3);
    await g.tap('btnLobby');
    await g.waitScene('room_lobby');
    assert.deepEqual((await g.pageCalls()).slice(2, 4), ['adinplayAds', 'offVideoAds:offVideo']);
    assert.deepEqual(g.errors, []);
  } finally {
    await context.close();
  }
});

test('an unreachable room server is reported and the game goes on', inGroup('page'), async () => {
  // A port that was free a moment ago: nothing answers there.
  const net = await import('node:net');
  const port = await new Promise((resolve) => {
    const probe = net.createServer().listen(0, '127.0.0.1', () => {
      const p = probe.address().port;
      probe.close(() => resolve(p));
    });
  });
  const context = await h.browser.newContext({ viewport: kViewport });
  try {
    const g = await GamePage.open(context, h.base, `?server=ws://127.0.0.1:${port}&auto-join=1`);
    await g.waitScene('room_name');
    await g.frames(3);
    await g.click('btnLobby');
    await g.waitLog(new RegExp(`cannot connect to ws://127\\.0\\.0\\.1:${port}/`));
    await g.waitLog(/on_disconnected/);
    await g.frames(10);
    assert.equal(await g.scene(), 'room_lobby');
    assert.deepEqual(g.errors, []);
  } finally {
    await context.close();
  }
});

const online = inGroup('online').skip ? inGroup('online')
  : { skip: !roomServerBin || !headlessBin ? 'no --room-server and --headless given' : false };

test('the lobby connects to a local quellmir-server, the game room draws, and its score post reaches the leaderboard',
     online, async () => {
  const server = await startRoomServer(roomServerBin);
  const data = fs.mkdtempSync(path.join(os.tmpdir(), 'quellmir-web-'));
  // The leaderboard is another origin than the page: its answers must allow that.
  const board = leaderboardBin ? await startLeaderboard(leaderboardBin, path.join(data, 'lb.sqlite3')) : null;
  const context = await h.browser.newContext({ viewport: kViewport });
  try {
    // A fixed seed, so the spawn point and the view the checks read are the same every run.
    const query = `?server=${server.address}&auto-join=1&seed=3` + (board ? `&leaderboard=${board.address}` : '');
    const g = await GamePage.open(context, h.base, query);
    await g.waitScene('room_name');
    const name = storedString(await g.storedPrefs(), 'name');
    await g.frames(3);
    await g.click('btnLobby');
    await g.waitScene('rm_game');
    await server.waitFor(new RegExp(` join .*nick="${name}" created=1`));
    await g.frames(5);
    const { buf } = await g.screenshot(shots, 'game_room');
    const img = decodePng(buf);
    // Sky above, grass below, the hot bar of the HUD along the bottom with the starter kit.
    const sky = region(img, img.width * 0.3, img.height * 0.05, img.width * 0.7, img.height * 0.15);
    assert.ok(sky.b > sky.r + 0.1, `sky is blue: ${JSON.stringify(sky)}`);
    const ground = region(img, 0, img.height * 0.6, img.width * 0.3, img.height * 0.8);
    assert.ok(ground.g > ground.r + 0.1 && ground.g > ground.b + 0.1, `ground is green: ${JSON.stringify(ground)}`);
    const bar = region(img, img.width * 0.35, img.height * 0.88, img.width * 0.65, img.height * 0.98);
    assert.ok(bar.sd > 0.08, `the hot bar shows its slots: ${JSON.stringify(bar)}`);
    assert.ok(!(await g.widget('Btn_Jump')), 'no touch controls on a desktop browser');
    if (board) {
      // The first save pass, ten seconds of game time into the room, posts the score through the
      // page's fetch (a pass spends a frame per slot: on a slow software renderer it takes a
      // while), so the wait is counted in the game's frames. A fresh player's score is 0, which
      // the server refuses with a reason: that the game reads the reason shows the answer
      // crossed from the leaderboard's origin to the page's.
      const post = new RegExp(`addscore&name=${name}&score=0&uuid=`);
      await g.waitPlaying(() => board.lines.some((l) => post.test(l)), 3000, 'the score post');
      await g.waitLog(/score is not positive/);
    }
    assert.deepEqual(g.errors, []);
  } finally {
    await context.close();
    await board?.stop();
    await server.stop();
    fs.rmSync(data, { recursive: true, force: true });
  }
});

test('a native headless client in the same room sees the browser player (cross-play)', online, async () => {
  const server = await startRoomServer(roomServerBin);
  const data = fs.mkdtempSync(path.join(os.tmpdir(), 'quellmir-web-'));
  const context = await h.browser.newContext({ viewport: kViewport });
  let native;
  try {
    const g = await GamePage.open(context, h.base, `?server=${server.address}&auto-join=1`);
    const room = await g.enterNewRoom(server);
    native = startHeadless(headlessBin, ['--server', server.address, '--room', room, '--name', 'native-1',
                                         '--data-dir', data]);
    await native.waitFor(new RegExp(`^auto: joined room=${room} actor=2 master=1 players=2`));
    // The browser's player object reaches the native client, with its pose streamed.
    const seen = await native.waitFor(/^auto: sees actor=1 view=1\d{3} at=/);
    assert.ok(seen);
    // And the other way: the native client's entry reaches the browser's room.
    await g.waitLog(/on_player_entered_room/);
    assert.deepEqual(g.errors, []);
  } finally {
    await context.close();
    await native?.stop();
    await server.stop();
    fs.rmSync(data, { recursive: true, force: true });
  }
});

// Through a cluster: the page and a native client both talk to node "a", which makes no rooms,
// and both are sent on to node "b", which holds the room; the page's networking follows the
// redirect by itself and the game plays as on one server.
test('through an entry node of a cluster the browser and a native client meet in a room on another node',
     online, async (t) => {
  const cluster = await startCluster(roomServerBin, { b: [], a: ['--cluster-entry-only'] });
  if (!cluster) return t.skip('redis-server is not installed (scripts/deps.sh installs it)');
  const { a, b } = cluster.nodes;
  const data = fs.mkdtempSync(path.join(os.tmpdir(), 'quellmir-web-'));
  const context = await h.browser.newContext({ viewport: kViewport });
  let native;
  try {
    const g = await GamePage.open(context, h.base, `?server=${a.address}&auto-join=1`);
    const room = await g.enterNewRoom(b);
    native = startHeadless(headlessBin, ['--server', a.address, '--room', room, '--name', 'native-1',
                                         '--data-dir', data]);
    await native.waitFor(new RegExp(`^auto: joined room=${room} actor=2 master=1 players=2`));
    await native.waitFor(/^auto: sees actor=1 view=1\d{3} at=/);
    await g.waitLog(/on_player_entered_room/);
    await a.waitFor(/ redirect .*op=create/);
    assert.deepEqual(g.errors, []);
  } finally {
    await context.close();
    await native?.stop();
    await cluster.stop();
    fs.rmSync(data, { recursive: true, force: true });
  }
});

test('on an Android phone the touch controls show and the Move stick walks the player', online, async () => {
  const server = await startRoomServer(roomServerBin);
  const data = fs.mkdtempSync(path.join(os.tmpdir(), 'quellmir-web-'));
  const phone = {
    viewport: { width: 800, height: 400 }, hasTouch: true, isMobile: true,
    userAgent: 'Mozilla/5.0 (Linux; Android 14; Pixel 8) AppleWebKit/537.36 (KHTML, like Gecko) ' +
               'Chrome/124.0.0.0 Mobile Safari/537.36',
  };
  const context = await h.browser.newContext(phone);
  let native;
  try {
    const g = await GamePage.open(context, h.base, `?server=${server.address}&auto-join=1`);
    await g.waitScene('room_name');
    assert.ok(g.console.some((l) => l.includes('web: touch controls')), 'the user agent made it a phone');
    await g.frames(3);
    await g.tap('btnLobby');
    await g.waitScene('rm_game');
    await g.frames(5);
    assert.ok(await g.widget('Btn_Jump'), 'the on-screen buttons are drawn');
    await g.screenshot(shots, 'game_room_phone');
    const made = await server.waitFor(/ join .*created=1/);
    const room = /room="([^"]+)"/.exec(made)[1];
    native = startHeadless(headlessBin, ['--server', server.address, '--room', room, '--name', 'watcher',
                                         '--data-dir', data]);
    const where = (line) => /at=\(?(-?[\d.]+),\s*(-?[\d.]+),\s*(-?[\d.]+)/.exec(line).slice(1, 4).map(Number);
    const sighting = /^auto: sees actor=1 /;
    const before = where(await native.waitFor(sighting));
    // A finger pushes the Move stick forward and holds it until the watcher sees the player more
    // than a metre away, then lets go. A software renderer on a busy machine draws few frames a
    // second, so the walk is bounded in the game's frames (a metre takes a fraction of a second
    // of game time); only a stick that moves nothing runs out of them.
    const stick = await g.widget('Joystick_Move');
    assert.ok(stick, 'the Move stick is drawn');
    const cdp = await context.newCDPSession(g.page);
    const touch = (type, x, y) => cdp.send('Input.dispatchTouchEvent',
                                           { type, touchPoints: type === 'touchEnd' ? [] : [{ x, y, id: 1 }] });
    await touch('touchStart', stick.x, stick.y);
    for (let i = 1; i <= 5; ++i) {
      await touch('touchMove', stick.x, stick.y - 12 * i);
      await g.frames(1);
    }
    const walked = () => {
      const after = where(native.lines.filter((l) => sighting.test(l)).pop());
      return { after, moved: Math.hypot(after[0] - before[0], after[2] - before[2]) };
    };
    await g.waitPlaying(() => walked().moved > 1, 600, 'the walk').catch(() => {});
    await touch('touchEnd');
    const { after, moved } = walked();
    assert.ok(moved > 1, `the player walked ${moved.toFixed(2)} m (from ${before} to ${after})`);
    assert.deepEqual(g.errors, []);
  } finally {
    await context.close();
    await native?.stop();
    await server.stop();
    fs.rmSync(data, { recursive: true, force: true });
  }
});

const relayed = online.skip ? online : { skip: !relayBin ? 'no --relay given' : false };

test("a browser whose connection is cut for a few seconds is back in its seat", relayed, async () => {
  // The seat is held on the server's wall clock, and the page counts the grace the room
  // announces on the same clock; on a busy machine the steps below (a screenshot of a
  // software-rendered page among them) take far longer than the default grace of 20 s.
  const server = await startRoomServer(roomServerBin, ['--rejoin-grace-ms', String(kPatience * 3)]);
  const relay = await startRelay(relayBin, server.port);
  const data = fs.mkdtempSync(path.join(os.tmpdir(), 'quellmir-web-'));
  const context = await h.browser.newContext({ viewport: kViewport });
  let native;
  try {
    // The page's WebSocket goes through the relay; the native watcher straight to the server.
    const g = await GamePage.open(context, h.base, `?server=${relay.address}&auto-join=1`);
    const room = await g.enterNewRoom(server);
    native = startHeadless(headlessBin, ['--server', server.address, '--room', room, '--name', 'watcher',
                                         '--data-dir', data]);
    await native.waitFor(new RegExp(`^auto: joined room=${room} actor=2 `));
    await native.waitFor(/^auto: sees actor=1 view=1001 /);

    await relay.cut();
    await g.waitLog(/on_reconnecting:\d+/);
    await native.waitFor(/^auto: inactive actor=1$/);
    // The HUD says so over the game, which draws on.
    await g.frames(2);
    assert.ok(await g.widget('Panel_Reconnecting'), 'the reconnecting note is drawn');
    await g.screenshot(shots, 'game_room_reconnecting');
    assert.equal(await g.scene(), 'rm_game');
    // The line stays down for three of the watcher's once-a-second reports.
    const reports = () => native.lines.filter((l) => l.startsWith('auto: me view=')).length;
    const cutAt = reports();
    const end = Date.now() + kPatience;
    while (reports() < cutAt + 3) {
      if (Date.now() > end) throw new Error('the watcher stopped reporting');
      await new Promise((r) => setTimeout(r, 100));
    }
    await relay.resume();

    await g.waitLog(/on_rejoined/);
    await native.waitFor(/^auto: returned actor=1$/);
    assert.equal(await g.scene(), 'rm_game', 'still in the game room');
    await g.frames(2);
    assert.equal(await g.widget('Panel_Reconnecting'), null, 'the note is gone');
    // The same player object all along: the watcher saw it away and back, never leave.
    const sightings = () => native.lines.filter((l) => /^auto: sees actor=1 view=1001 /.test(l)).length;
    const before = sightings();
    const until = Date.now() + kPatience;
    while (sightings() === before && Date.now() < until) await new Promise((r) => setTimeout(r, 100));
    assert.ok(sightings() > before, 'the watcher sees the player after the rejoin');
    assert.ok(!native.lines.some((l) => /^auto: (left actor=1|gone view=1001)$/.test(l)),
              'the watcher never saw the browser player leave');
    // And the page never went through the lobby again nor lost the room.
    assert.equal(g.console.filter((l) => /on_joined_room/.test(l)).length, 1, 'one entry into the room');
    assert.ok(!g.console.some((l) => /on_disconnected/.test(l)), 'no disconnect reached the game');
    assert.deepEqual(g.errors, []);
  } finally {
    await context.close();
    await native?.stop();
    await relay.stop();
    await server.stop();
    fs.rmSync(data, { recursive: true, force: true });
  }
});
