// Draws docs/web-app.png: the installed app's own window, its title bar
// and all, with page 2 of BARS4.KRU launched into it, as a user sees it
// after a double-click. Chromium with a window, under an X server of its
// own, the size of the window; the screen is then taken whole by xwd.
//
// usage: tests/with_xvfb.sh Xvfb 900x1060x24 node tests/web/app_screenshot.mjs WEB_DIR OUTPUT.png
//   after make web and npm ci; needs xwd (x11-apps) and netpbm.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import puppeteer from 'puppeteer-core';
import { CHROMIUM, pictureSection, showPage } from './browser.mjs';
import { serveFolder } from './static_server.mjs';

const [webDir, output] = process.argv.slice(2).map((file) => path.resolve(file));
if (!output || !process.env.DISPLAY) {
  console.error('usage: tests/with_xvfb.sh Xvfb 900x1060x24 node tests/web/app_screenshot.mjs WEB_DIR OUTPUT.png');
  process.exit(2);
}
const repository = path.resolve(path.dirname(new URL(import.meta.url).pathname), '../..');
const [width, height] = execFileSync('sh', ['-c', 'xwininfo -root | awk \'/Width:|Height:/ { print $2 }\''],
  { encoding: 'utf8' }).trim().split('\n').map(Number);

const host = await serveFolder(path.join(webDir, 'app'));
const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'torvane-app-window-'));
const args = ['--no-first-run', '--disable-background-networking', '--disable-gpu', `--user-data-dir=${profile}`,
  '--window-position=0,0', `--window-size=${width},${height}`];
if (process.getuid?.() === 0) args.push('--no-sandbox');
// Without --enable-automation, no bar across the window says it is driven.
const browser = await puppeteer.launch({
  executablePath: CHROMIUM, headless: false, pipe: true, defaultViewport: null, args,
  ignoreDefaultArgs: ['--enable-automation'],
});
try {
  const session = await browser.target().createCDPSession();
  const manifestId = host.url;
  const visit = await browser.newPage();
  await visit.goto(host.url);
  await visit.evaluate(() => navigator.serviceWorker.ready);
  await session.send('PWA.install', { manifestId, installUrlOrBundleUrl: host.url });
  await session.send('PWA.changeAppUserSettings', { manifestId, displayMode: 'standalone' });
  await visit.close();
  const before = new Set(browser.targets());
  await session.send('PWA.launchFilesInApp', { manifestId, files: [path.join(repository, 'examples/BARS4.KRU')] });
  const target = await browser.waitForTarget(
    (candidate) => candidate.type() === 'page' && candidate.url().startsWith(host.url) && !before.has(candidate));
  const app = await target.asPage();
  await showPage(await pictureSection(app, 'BARS4.KRU'), 2);
  await app.evaluate(() => window.scrollTo(0, 0));
  // The pointer away from the Next button, and its tooltip with it.
  await app.mouse.move(600, 12);
  // Time for the window to be drawn on the screen, not only in the page.
  await new Promise((resolve) => setTimeout(resolve, 1500));
  const temporary = `${output}.temp-${process.pid}`;
  execFileSync('sh', ['-c', 'xwd -root -silent | xwdtopnm 2>/dev/null | pnmtopng > "$0"', temporary]);
  fs.renameSync(temporary, output);
  await session.send('PWA.uninstall', { manifestId });
} finally {
  await browser.close();
  await host.stop();
  fs.rmSync(profile, { recursive: true, force: true });
}
