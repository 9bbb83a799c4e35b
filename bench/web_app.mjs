// Times the installed app (build-web/app) in headless Chromium: from
// PWA.launchFilesInApp, as the system launches it with a picture, to the
// first page shown in its window, the median of RUNS launches, each into a
// window of its own; with the app's host running, then stopped, when the
// app comes from its service worker alone.
//
// usage: node bench/web_app.mjs WEB_DIR PICTURE   (RUNS=7)
// After `make web` and `npm ci`.
import fs from 'node:fs';
import path from 'node:path';
import { launch } from '../tests/web/browser.mjs';
import { serveFolder } from '../tests/web/static_server.mjs';

const [webDir, picture] = process.argv.slice(2);
if (!picture) {
  console.error('usage: node bench/web_app.mjs WEB_DIR PICTURE');
  process.exit(2);
}
const runs = Number(process.env.RUNS || 7);
const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = sorted.length >> 1;
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
};

const appDir = path.resolve(webDir, 'app');
const manifest = JSON.parse(fs.readFileSync(path.join(appDir, 'manifest.webmanifest'), 'utf8'));
const host = await serveFolder(appDir);
const chromium = await launch({ apps: true, reachable: [host.host] });
const { browser, session } = chromium;
const manifestId = new URL(manifest.id, new URL(manifest.start_url, host.url)).href;

// The first visit registers the service worker, which keeps the app.
const visit = await chromium.newPage();
await visit.goto(host.url);
await visit.evaluate(() => navigator.serviceWorker.ready);
await session.send('PWA.install', { manifestId, installUrlOrBundleUrl: host.url });
await session.send('PWA.changeAppUserSettings', { manifestId, displayMode: 'standalone' });
await visit.close();

// Milliseconds from the launch to the first page shown, the window closed after.
async function launchOnce() {
  const before = new Set(browser.targets());
  const launched = Date.now();
  await session.send('PWA.launchFilesInApp', { manifestId, files: [path.resolve(picture)] });
  const target = await browser.waitForTarget(
    (candidate) => candidate.type() === 'page' && candidate.url().startsWith(host.url) && !before.has(candidate));
  const app = await target.asPage();
  await app.waitForSelector('.picture[data-state="shown"]', { timeout: 60000 });
  const shownAt = await app.$eval('.picture', (section) => Number(section.dataset.firstPageAt));
  await app.close();
  return shownAt - launched;
}

for (const state of ['online', 'offline']) {
  if (state === 'offline') await host.stop();
  const times = [];
  for (let run = 0; run < runs; ++run) times.push(await launchOnce());
  console.log(`app, ${state}: ${path.basename(picture)} first page ${median(times).toFixed(0)} ms after ` +
    `PWA.launchFilesInApp (median of ${runs}; ${Math.min(...times).toFixed(0)}-${Math.max(...times).toFixed(0)})`);
}
await session.send('PWA.uninstall', { manifestId });
await chromium.close();
