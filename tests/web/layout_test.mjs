// The game room's HUD on phones either way round and on desktops, in headless Chromium against
// a real quellmir-server: each panel is opened in turn and photographed, and the rectangles the
// game itself drew (read through the page's quellmir_widget_rects) show that the panel's close
// button is on screen and works, and that no control lies on the hot bar.
//
//   node layout_test.mjs --site build/web/site --shots build/debug/screenshots/web --room-server quellmir-server
//
// Exits 77 (skipped) when Chromium, the npm packages, the built site or the server are missing.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';

import { startRoomServer } from './services.mjs';
import { GamePage } from './game_page.mjs';
import { arg, browserHarness, shots, skip } from './harness.mjs';

const roomServerBin = arg('room-server', '');
if (!roomServerBin) skip('no --room-server given');

const h = await browserHarness();
let server;
before(async () => {
  server = await startRoomServer(roomServerBin);
});
after(async () => {
  await server?.stop();
});

const android = 'Mozilla/5.0 (Linux; Android 14; Pixel 8) AppleWebKit/537.36 (KHTML, like Gecko) ' +
                'Chrome/124.0.0.0 Mobile Safari/537.36';
const screens = [
  { name: 'portrait', viewport: { width: 390, height: 844 }, phone: true },
  { name: 'landscape', viewport: { width: 844, height: 390 }, phone: true },
  { name: 'desktop', viewport: { width: 1280, height: 720 }, phone: false },
  { name: 'fullhd', viewport: { width: 1920, height: 1080 }, phone: false },
];
const controls = ['Joystick_Move', 'Joystick_Atk', 'Btn_Jump', 'Btn_Eat', 'Btn_Craft', 'Btn_Car', 'Btn_Boot',
                  'Btn_Drift', 'btnFood', 'btnMiner', 'btnBag', 'btnCraftMenu', 'btnExit', 'inputMess', 'txt_score'];

// The drawn rectangles of a widget name, in page pixels.
async function rects(g, name) {
  return g.page.evaluate((n) => {
    const t = Module.ccall('quellmir_widget_rects', 'string', ['string'], [n]);
    const c = Module.canvas.getBoundingClientRect();
    return t.split('\n').filter((l) => l).map((l) => {
      const [x0, y0, x1, y1] = l.split(' ').map(Number);
      return { x0: c.left + x0, y0: c.top + y0, x1: c.left + x1, y1: c.top + y1 };
    });
  }, name);
}
const overlap = (a, b) => a.x0 < b.x1 && b.x0 < a.x1 && a.y0 < b.y1 && b.y0 < a.y1;
const inside = (a, vp) => a.x0 >= 0 && a.y0 >= 0 && a.x1 <= vp.width + 0.5 && a.y1 <= vp.height + 0.5;

// Waits until the game draws the widget (or stops drawing it, with `shown` false).
async function waitDrawn(g, name, shown = true, timeout = 30000) {
  const end = Date.now() + timeout;
  while ((await rects(g, name)).length > 0 !== shown) {
    if (Date.now() > end) throw new Error(`"${name}" was ${shown ? 'never drawn' : 'still drawn'}`);
    await g.frames(1);
  }
}

for (const s of screens) {
  test(`the HUD fits the ${s.name} screen (${s.viewport.width}x${s.viewport.height})`, async () => {
    const context = await h.browser.newContext(
      s.phone ? { viewport: s.viewport, hasTouch: true, isMobile: true, userAgent: android } : { viewport: s.viewport });
    try {
      const g = await GamePage.open(context, h.base, `?server=${server.address}&auto-join=1&seed=3`);
      await g.waitScene('room_name');
      await g.frames(3);
      const press = (name) => (s.phone ? g.tap(name) : g.click(name));
      await press('btnLobby');
      await g.waitScene('rm_game');
      await waitDrawn(g, 'Slot4');
      await g.frames(3);
      // The hot bar is its five slots end to end.
      const slots = [];
      for (let i = 0; i < 5; ++i) slots.push(...(await rects(g, `Slot${i}`)));
      assert.equal(slots.length, 5, 'the five hot bar slots are drawn');
      const bar = { x0: Math.min(...slots.map((r) => r.x0)), y0: Math.min(...slots.map((r) => r.y0)),
                    x1: Math.max(...slots.map((r) => r.x1)), y1: Math.max(...slots.map((r) => r.y1)) };
      assert.ok(inside(bar, s.viewport), `the hot bar is on screen: ${JSON.stringify(bar)}`);
      for (const name of controls) {
        const drawn = await rects(g, name);
        if (!s.phone && name.match(/^(Joystick|Btn)_/)) {
          assert.equal(drawn.length, 0, `${name} is not drawn on a desktop`);
          continue;
        }
        // The buttons for eating, placing and cars show only when they apply.
        if (drawn.length === 0 && /^Btn_(Eat|Craft|Car|Boot|Drift)$/.test(name)) continue;
        assert.equal(drawn.length, 1, `${name} is drawn once`);
        assert.ok(inside(drawn[0], s.viewport), `${name} is on screen: ${JSON.stringify(drawn[0])}`);
        assert.ok(!overlap(drawn[0], bar), `${name} lies on the hot bar: ${JSON.stringify(drawn[0])}`);
      }
      await g.screenshot(shots, `hud_${s.name}`);

      for (const [button, panel] of [['btnBag', 'Panel_Bag'], ['btnCraftMenu', 'Panel_Craft']]) {
        await press(button);
        await waitDrawn(g, panel);
        await g.frames(2);
        await g.screenshot(shots, `hud_${s.name}_${panel}`);
        const [p] = await rects(g, panel);
        assert.ok(inside(p, s.viewport), `${panel} is on screen: ${JSON.stringify(p)}`);
        assert.ok(!overlap(p, bar), `${panel} leaves the hot bar free`);
        const [bagButton] = await rects(g, 'btnBag');
        assert.ok(!overlap(p, bagButton), `${panel} leaves the Bag button free`);
        const close = await rects(g, 'btnClose');
        assert.equal(close.length, 1, 'one close button is drawn');
        assert.ok(inside(close[0], s.viewport), `the close button is on screen: ${JSON.stringify(close[0])}`);
        await press('btnClose');
        await waitDrawn(g, panel, false);
      }
      assert.deepEqual(g.errors, []);
    } finally {
      await context.close();
    }
  });
}

test('a page with only a touch screen gets the touch controls whatever its user agent says', async () => {
  const context = await h.browser.newContext({ viewport: { width: 844, height: 390 }, hasTouch: true, isMobile: true });
  try {
    const g = await GamePage.open(context, h.base);
    await g.waitScene('room_name');
    assert.ok(g.console.some((l) => l.includes('web: touch controls')), g.console.join('\n'));
  } finally {
    await context.close();
  }
});
