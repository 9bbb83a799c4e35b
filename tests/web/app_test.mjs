// The installable app (build-web/app) in headless Chromium, driven over a
// pipe through the DevTools protocol's PWA domain, as the operating system
// drives an installed app: served from 127.0.0.1, installed, its file
// handler listed; BARS4.KRU and BARS3.KRU launched into it, each page
// holding torvane-png's pixels and each .DAT torvane's bytes; launched
// again with the host stopped, from its service worker alone; no request
// anywhere but to its host; and uninstalled. A screenshot of the app's
// window is saved beside the page.
//
// usage: node tests/web/app_test.mjs BUILD_DIR WEB_DIR
import { execFileSync } from 'node:child_process';
import crypto from 'node:crypto';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { canvasPixels, launch, pictureSection, showPage } from './browser.mjs';
import { decodePng, imageDifference, pngHeader } from './images.mjs';
import { serveFolder } from './static_server.mjs';
import { check, expect, finish } from './checks.mjs';

const [buildDir, webDir] = process.argv.slice(2).map((dir) => path.resolve(dir));
if (!webDir) {
  console.error('usage: node tests/web/app_test.mjs BUILD_DIR WEB_DIR');
  process.exit(2);
}
const repository = path.resolve(path.dirname(new URL(import.meta.url).pathname), '../..');
const appDir = path.join(webDir, 'app');
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'torvane-app-'));
const at = (name) => path.join(work, name);


const SAMPLES = ['BARS4.KRU', 'BARS3.KRU'];
for (const sample of SAMPLES) fs.copyFileSync(path.join(repository, 'examples', sample), at(sample));
const run = (program, args) => execFileSync(path.join(buildDir, program), args, { cwd: work, stdio: 'pipe' });
for (const picture of ['BARS4', 'BARS3']) run('torvane', [picture]);
run('torvane-png', SAMPLES);

// ---- The folder, as a host is given it ------------------------------------------

const appFile = (name) => fs.readFileSync(path.join(appDir, name));
const manifest = JSON.parse(appFile('manifest.webmanifest'));

await check('the app\'s folder holds the page, its manifest, its icons and its service worker, and no file more', async () => {
  const files = fs.readdirSync(appDir).sort();
  const expected = ['icon-192.png', 'icon-512.png', 'icon-maskable-512.png', 'index.html', 'manifest.webmanifest',
    'service-worker.js'];
  expect(files.join(' ') === expected.join(' '), `files: ${files}`);
  const sizes = files.map((file) => `${file} ${fs.statSync(path.join(appDir, file)).size}`);
  console.log(`# ${sizes.join(', ')} bytes`);
});

await check('the manifest opens KORU pictures alone, in one standalone window, with icons of the sizes it says', async () => {
  expect(manifest.display === 'standalone' && manifest.id && manifest.start_url && manifest.scope,
    `display ${manifest.display}, id ${manifest.id}, start_url ${manifest.start_url}, scope ${manifest.scope}`);
  expect(manifest.name && manifest.short_name && manifest.name_localized?.ja, 'a name is missing');
  const accepted = manifest.file_handlers.flatMap((handler) => Object.entries(handler.accept));
  expect(JSON.stringify(accepted) === JSON.stringify([['image/x-koru', ['.kru', '.KRU']]]), `accepts ${JSON.stringify(accepted)}`);
  expect(JSON.stringify(manifest.launch_handler.client_mode).includes('focus-existing'),
    `launch_handler ${JSON.stringify(manifest.launch_handler)}`);
  for (const icon of manifest.icons) {
    const { width, height } = pngHeader(appFile(icon.src));
    expect(`${width}x${height}` === icon.sizes, `${icon.src} is ${width}x${height}, not ${icon.sizes}`);
  }
  const sizes = manifest.icons.map((icon) => `${icon.sizes} ${icon.purpose}`).sort();
  expect(sizes.join(', ') === '192x192 any, 512x512 any, 512x512 maskable', `icons: ${sizes}`);
  // The maskable icon's corners lie outside every mask: the picture is
  // within the middle circle.
  const maskable = decodePng(appFile(manifest.icons.find((icon) => icon.purpose === 'maskable').src));
  const edge = [0, 60, 451, 511].flatMap((x) => [0, 60, 451, 511].map((y) => maskable.rgba.readUInt32BE((y * 512 + x) * 4)));
  expect(new Set(edge).size === 1, 'the maskable icon draws outside its middle circle');
});

await check('the app\'s policy is the page\'s, but for its manifest, icons and service worker from its own folder', async () => {
  const policyOf = (html) => /http-equiv="Content-Security-Policy"\s+content="([^"]*)"/.exec(html)[1]
    .split(';').map((directive) => directive.trim()).filter(Boolean);
  const page = policyOf(fs.readFileSync(path.join(webDir, 'torvane.html'), 'utf8'));
  const app = policyOf(appFile('index.html').toString());
  expect(app.includes("connect-src 'none'") && app.includes("default-src 'none'"), `policy: ${app.join('; ')}`);
  const added = app.filter((directive) => !page.includes(directive));
  expect(added.sort().join('; ') === "img-src blob: data: 'self'; manifest-src 'self'; worker-src blob: 'self'",
    `the app's policy adds ${added.join('; ')}`);
});

await check('the service worker holds every other file of this build, by its hash', async () => {
  const worker = appFile('service-worker.js').toString();
  const listed = JSON.parse(JSON.parse(/const APP_FILES = JSON\.parse\(("(?:[^"\\]|\\.)*")\)/.exec(worker)[1]));
  const others = fs.readdirSync(appDir).filter((file) => file !== 'service-worker.js').sort();
  expect(listed.map(([file]) => file).sort().join(' ') === others.join(' '), `listed: ${listed.map(([file]) => file)}`);
  for (const [file, integrity] of listed) {
    const hash = `sha256-${crypto.createHash('sha256').update(appFile(file)).digest('base64')}`;
    expect(hash === integrity, `${file}: ${integrity} listed, ${hash} served`);
  }
  expect(listed[0][0] === 'index.html', 'the page is not first: the folder itself would not be it');
});

// ---- Installed and launched -----------------------------------------------------

// The host serves a copy of the folder, which a new version replaces.
const served = at('host');
fs.cpSync(appDir, served, { recursive: true });
const host = await serveFolder(served);
const downloads = at('downloads');
const chromium = await launch({ downloads, apps: true, reachable: [host.host] });
const { browser, session } = chromium;
const manifestId = new URL(manifest.id, new URL(manifest.start_url, host.url)).href;
const appFiles = new Set(['/', ...fs.readdirSync(appDir).map((file) => `/${file}`)]);
const errors = [];
const windowRequests = [];  // every request that the app's windows made, seen from the browser

async function compareCanvas(section, name, number) {
  const expected = decodePng(fs.readFileSync(at(`${name}-${number}.png`)));
  const difference = imageDifference(await canvasPixels(section, number), expected);
  expect(difference === null, `${name} page ${number}: ${difference}`);
}

// Every page of each of `names` in `app` holds torvane-png's pixels, and
// each one's .DAT is torvane's.
async function checkPictures(app, names) {
  for (const name of names) {
    const section = await pictureSection(app, name);
    for (const number of [1, 2]) {
      await showPage(section, number);
      await compareCanvas(section, name, number);
    }
    await section.waitForSelector('.dat-link:not([hidden])', { timeout: 60000 });
    await (await section.$('.dat-link')).click();
    const datName = name.replace(/\.KRU$/, '.DAT');
    const offered = await chromium.download(datName);
    expect(offered.equals(fs.readFileSync(at(datName))), `${datName}: ${offered.length} bytes, not torvane's`);
  }
}

// Launches `files` into the app, as the operating system does when they
// are opened with it: the app's window, and how long after the launch its
// first page was shown, in milliseconds.
async function launchFiles(files) {
  const before = new Set(browser.targets().filter((target) => target.type() === 'page'));
  const launched = Date.now();
  await session.send('PWA.launchFilesInApp', { manifestId, files: files.map(at) });
  const target = await browser.waitForTarget(
    (candidate) => candidate.type() === 'page' && candidate.url().startsWith(host.url) && !before.has(candidate),
    { timeout: 30000 });
  const app = await target.asPage();
  app.on('pageerror', (error) => errors.push(error.message));
  app.on('request', (request) => windowRequests.push(request.url()));
  await app.waitForFunction((count) => document.querySelectorAll('.picture[data-state="shown"]').length >= count,
    { timeout: 60000 }, files.length);
  const shownAt = await app.evaluate(() => Math.min(...[...document.querySelectorAll('.picture')]
    .map((section) => Number(section.dataset.firstPageAt))));
  return { app, target, milliseconds: shownAt - launched };
}

const visit = await chromium.newPage();
visit.on('pageerror', (error) => errors.push(error.message));
await check('the page served by a host registers its service worker, which keeps every file of the app', async () => {
  await visit.goto(host.url);
  const kept = await visit.evaluate(async () => {
    await navigator.serviceWorker.ready;
    const names = await caches.keys();
    const cache = await caches.open(names[0]);
    return { names, files: (await cache.keys()).map((request) => new URL(request.url).pathname) };
  });
  expect(kept.names.length === 1 && /^torvane-app-[0-9a-f]{16}$/.test(kept.names[0]), `caches: ${kept.names}`);
  const wanted = [...appFiles].filter((file) => file !== '/' && file !== '/service-worker.js').sort();
  expect(kept.files.sort().join(' ') === wanted.join(' '), `kept: ${kept.files}`);
});

await check('the page served by a host offers Install, as the browser offers to install it', async () => {
  await visit.waitForSelector('#install:not([hidden])', { timeout: 10000 });
  const label = await visit.$eval('#install', (button) => [button.textContent, button.getAttribute('aria-label')]);
  expect(label[0] === 'Install' && label[1].startsWith('Install'), `the button says ${label}`);
});

await check('PWA.install installs the app, and the system is given its handler for KORU pictures', async () => {
  await session.send('PWA.install', { manifestId, installUrlOrBundleUrl: host.url });
  await session.send('PWA.changeAppUserSettings', { manifestId, displayMode: 'standalone' });
  // Installed, it is offered no more: the browser offers nothing.
  await visit.reload();
  await visit.evaluate(() => new Promise((resolve) => setTimeout(resolve, 2000)));
  expect(await visit.$eval('#install', (button) => button.hidden), 'Install is offered for the app installed');
  const { fileHandlers } = await session.send('PWA.getOsAppState', { manifestId });
  const accepts = fileHandlers.flatMap((handler) => handler.accepts);
  expect(fileHandlers.length === 1 && fileHandlers[0].action === host.url, `handlers: ${JSON.stringify(fileHandlers)}`);
  expect(accepts.length === 1 && accepts[0].mediaType === 'image/x-koru' &&
    accepts[0].fileExtensions.map((extension) => extension.toLowerCase()).every((extension) => extension === '.kru'),
  `accepts: ${JSON.stringify(accepts)}`);
});
await visit.close();

let appWindow = null;
await check('BARS4.KRU and BARS3.KRU launched into the app open in its window, each in a card, as torvane-png draws them and torvane converts them', async () => {
  const launched = await launchFiles(SAMPLES);
  appWindow = launched;
  console.log(`# the first page was shown ${launched.milliseconds.toFixed(0)} ms after PWA.launchFilesInApp`);
  expect(await launched.app.evaluate(() => matchMedia('(display-mode: standalone)').matches), 'not a standalone window');
  // Its title bar names the app, not a page in a browser.
  expect(await launched.app.title() === manifest.name, `the window's title is ${await launched.app.title()}`);
  const names = await launched.app.$$eval('.picture', (sections) => sections.map((section) => section.dataset.name));
  expect(names.join(' ') === SAMPLES.join(' '), `cards: ${names}`);
  await checkPictures(launched.app, SAMPLES);
});

await check('a file launched while the app is open joins its window as another card', async () => {
  const pages = () => browser.targets().filter((target) => target.type() === 'page' && target.url().startsWith(host.url));
  const before = pages().length;
  await session.send('PWA.launchFilesInApp', { manifestId, files: [at('BARS3.KRU')] });
  await appWindow.app.waitForFunction(() => document.querySelectorAll('.picture').length === 3, { timeout: 30000 });
  expect(pages().length === before, `${pages().length - before} more windows`);
});

await check('a screenshot of the app\'s window is saved', async () => {
  const { app } = appWindow;
  for (const section of (await app.$$('.picture')).slice(1)) await (await section.$('.close')).click();
  // High enough for the page's header and the card fitted whole below it.
  await app.setViewport({ width: 900, height: 1000 });
  await app.select('#zoom', 'fit');
  await showPage(await pictureSection(app, 'BARS4.KRU'), 2);
  await app.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => {
    window.scrollTo(0, 0);
    requestAnimationFrame(resolve);
  })));
  await app.screenshot({ path: path.join(webDir, 'torvane-app.png') });
});

// The version of the app that served `tab`, by the marker a new version
// has, and the caches of every version kept.
const versionOf = (tab) => tab.evaluate(async () => ({
  version: document.querySelector('meta[name="test-version"]')?.content ?? '1',
  caches: await caches.keys(),
}));

// Asks the app's worker to look for a new version, and waits until that
// is installed, waiting, or failed.
const lookForUpdate = (tab) => tab.evaluate(async () => {
  const registration = await navigator.serviceWorker.getRegistration();
  await registration.update().catch(() => {});
  while (registration.installing) await new Promise((resolve) => setTimeout(resolve, 50));
  return registration.waiting ? 'waiting' : 'none';
});

await check('a new version takes over only whole, and only once no window of the old one is open, and its old cache goes', async () => {
  const { app } = appWindow;
  const before = await versionOf(app);
  // Version 2: the same page with a marker, made as make web makes the app.
  const page2 = at('torvane-2.html');
  fs.writeFileSync(page2, fs.readFileSync(path.join(webDir, 'torvane.html'), 'utf8')
    .replace('<title>', '<meta name="test-version" content="2">\n<title>'));
  const version2 = at('version2');
  execFileSync('node', [path.join(repository, 'src/web/assemble_app.mjs'), page2,
    path.join(repository, 'src/web/service_worker.js'), path.join(repository, 'src/web/texts.js'), version2]);
  // A host caught half-way: the new worker beside the old files.
  fs.copyFileSync(path.join(version2, 'service-worker.js'), path.join(served, 'service-worker.js'));
  expect(await lookForUpdate(app) === 'none', 'a new version was installed from old files');
  const halfWay = await versionOf(app);
  expect(halfWay.caches.join(' ') === before.caches.join(' '), `caches after a half-made version: ${halfWay.caches}`);
  // The whole of it: installed, and waiting while the old one's window is open.
  fs.cpSync(version2, served, { recursive: true });
  expect(await lookForUpdate(app) === 'waiting', 'the new version is not waiting');
  const waiting = await versionOf(app);
  expect(waiting.version === '1' && waiting.caches.length === 2, `while waiting: ${JSON.stringify(waiting)}`);
  // Its window closed, the old worker is let go and the new one takes over.
  await app.close();
  const workers = () => browser.targets().filter((target) => target.type() === 'service_worker').length;
  for (const started = Date.now(); workers() > 1 && Date.now() - started < 10000;) {
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
  expect(workers() === 1, `${workers()} service workers are left`);
  const launched = await launchFiles(['BARS4.KRU']);
  appWindow = launched;
  const after = await versionOf(launched.app);
  expect(after.version === '2', 'the old version still serves the app');
  expect(after.caches.length === 1 && !before.caches.includes(after.caches[0]), `caches: ${after.caches}`);
});

await check('with its host stopped, the app is launched again and works, from its service worker alone', async () => {
  await appWindow.app.close();
  await host.stop();
  const launched = await launchFiles(['BARS4.KRU']);
  console.log(`# offline, the first page was shown ${launched.milliseconds.toFixed(0)} ms after PWA.launchFilesInApp`);
  await checkPictures(launched.app, ['BARS4.KRU']);
  await launched.app.close();
});

await check('no request went anywhere but to the app\'s host, and there only for the app\'s files', async () => {
  const strays = host.requests.filter((request) => !appFiles.has(request));
  expect(strays.length === 0, `asked of the host: ${strays}`);
  expect(chromium.proxied().length === 0, `requests that reached the proxy: ${chromium.proxied().join(', ')}`);
  const elsewhere = windowRequests.filter((url) => !url.startsWith(host.url) && !/^(blob|data):/.test(url));
  expect(elsewhere.length === 0, `the app's windows asked for ${elsewhere}`);
  expect(errors.length === 0, `script errors: ${errors}`);
  console.log(`# the browser's own services made ${chromium.browserServiceRequests()} requests meanwhile`);
});

await check('PWA.uninstall removes the app, and the system no longer knows it', async () => {
  await session.send('PWA.uninstall', { manifestId });
  let known = true;
  try {
    await session.send('PWA.getOsAppState', { manifestId });
  } catch {
    known = false;
  }
  expect(!known, 'the app is still installed');
});

await chromium.close();
fs.rmSync(work, { recursive: true, force: true });
finish();
