// What every browser test file starts with: its command-line settings, the checks that skip
// it (exit 77) when Chromium, the npm packages or the built site are missing, and one
// Chromium with the site served beside it for all of the file's cases.
import { before, after } from 'node:test';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

import { startSiteServer } from './site_server.mjs';
import { findChromium, launch } from './game_page.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));

// The value after --name on the command line, or `fallback`.
export const arg = (name, fallback) => {
  const i = process.argv.indexOf(`--${name}`);
  return i > 0 ? process.argv[i + 1] : fallback;
};

export function skip(why) {
  console.log(`SKIP: ${why}`);
  process.exit(77);
}

export const siteDir = path.resolve(arg('site', path.join(here, '../../build/web/site')));
export const shots = path.resolve(arg('shots', path.join(here, '../../build/screenshots/web')));

// Skips the file unless Chromium, playwright-core and the built site are all there; then
// registers the browser and the site server for the file's cases. `h.browser` and `h.base`
// are set once the cases run.
export async function browserHarness() {
  const chromiumPath = findChromium();
  if (!chromiumPath) skip('no chromium on PATH (scripts/deps.sh installs it)');
  if (!fs.existsSync(path.join(here, 'node_modules/playwright-core')))
    skip('playwright-core is not installed (./test installs it)');
  for (const f of ['index.html', 'quellmir.js', 'quellmir.wasm', 'quellmir.data'])
    if (!fs.existsSync(path.join(siteDir, f)))
      skip(`the browser build is missing ${f} in ${siteDir} (cmake --preset web && cmake --build --preset web)`);
  const { chromium } = await import('playwright-core');
  const h = { browser: null, site: null, base: '' };
  before(async () => {
    h.site = await startSiteServer(siteDir);
    h.base = `http://127.0.0.1:${h.site.port}`;
    h.browser = await launch(chromium, chromiumPath);
  });
  after(async () => {
    await h.browser?.close();
    await h.site?.close();
  });
  return h;
}
