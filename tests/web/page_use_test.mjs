// The page as a new user meets it, in headless Chromium: a cancelled
// conversion and a cancelled ZIP are started again and give torvane's and
// torvane-png's output; Fit shows the whole page, with its card, in
// windows of every shape; and one action goes by one name, in both
// languages.
//
// usage: node tests/web/page_use_test.mjs BUILD_DIR WEB_DIR
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { canvasPixels, dropFiles, launch, openPage, pictureSection } from './browser.mjs';
import { decodePng, imageDifference, storedZipEntries } from './images.mjs';
import { koruHeader, pseudoRandom } from './pictures.mjs';
import { check, expect, finish } from './checks.mjs';

const [buildDir, webDir] = process.argv.slice(2).map((dir) => path.resolve(dir));
if (!webDir) {
  console.error('usage: node tests/web/page_use_test.mjs BUILD_DIR WEB_DIR');
  process.exit(2);
}
const repository = path.resolve(path.dirname(new URL(import.meta.url).pathname), '../..');
const pageFile = path.join(webDir, 'torvane.html');
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'torvane-use-'));
const at = (name) => path.join(work, name);


const run = (program, args) => execFileSync(path.join(buildDir, program), args, { cwd: work, stdio: 'pipe' });
fs.copyFileSync(path.join(repository, 'examples', 'BARS4.KRU'), at('BARS4.KRU'));
// One page of 640 x 1200 pixels, three planes: taller than any window is wide.
fs.writeFileSync(at('TALLER.KRU'), Buffer.concat([
  koruHeader({ rowBytes: 80, rows: 1200, pages: 1 }),
  Buffer.from([0xFF, 0xFF, 0x00, 0x00]),  // the table: its terminator, key -1
  Buffer.alloc(4),                        // the four bytes before the page
  pseudoRandom(1200 * 3 * 80, 0x5EED),
]));
// Three pages of 640 x 400, the last two past the end of the file: its
// ZIP of every page says so in its card, long after its first page shows.
fs.writeFileSync(at('SHORT.KRU'), Buffer.concat([
  koruHeader({ rowBytes: 80, rows: 400, pages: 3, pageStride: 30000 }),
  Buffer.from([0xFF, 0xFF, 0x00, 0x00]),
  Buffer.alloc(4),
  pseudoRandom(2000, 7),
]));
run('torvane', ['BARS4']);
run('torvane-png', ['BARS4.KRU', 'TALLER.KRU']);
const expectedPng = (name) => decodePng(fs.readFileSync(at(name)));

const chromium = await launch({ downloads: at('downloads') });
const errors = [];
async function freshTab(viewport) {
  const { page, record } = await openPage(chromium, pageFile, viewport);
  page.on('pageerror', (error) => errors.push(error.message));
  record.errors = errors;
  return page;
}

// Clicks `control` of the card of `name` the moment it shows: for a Cancel
// button, while the work it stops is surely under way.
function pressWhenShown(tab, name, control) {
  return tab.evaluate((wanted, selector) => new Promise((resolve) => {
    const observer = new MutationObserver(() => {
      const card = [...document.querySelectorAll('.picture')].find((found) => found.dataset.name === wanted);
      const button = card?.querySelector(`${selector}:not([hidden])`);
      if (!button) return;
      observer.disconnect();
      button.click();
      resolve();
    });
    observer.observe(document.querySelector('#pictures'), { subtree: true, childList: true, attributes: true });
  }), name, control);
}

await check('a cancelled conversion is started again by its button, and gives torvane\'s .DAT', async () => {
  const tab = await freshTab();
  const pressed = pressWhenShown(tab, 'BARS4.KRU', '.dat-cancel');
  await dropFiles(tab, [at('BARS4.KRU')]);
  await pressed;
  const section = await pictureSection(tab, 'BARS4.KRU');
  await tab.waitForFunction((card) => card.dataset.dat === 'cancelled', {}, section);
  expect(/conversion to \.DAT was cancelled/.test(await section.$eval('.messages', (region) => region.textContent)),
    'no message says it was cancelled');
  const again = await section.$('.dat-convert:not([hidden])');
  expect(again, 'no button starts it again');
  await again.click();
  await section.waitForSelector('.dat-link:not([hidden])', { timeout: 60000 });
  expect(await section.$eval('.messages', (region) => region.textContent) === '',
    'the message that it was cancelled stays after it was made');
  expect(await section.$eval('.dat-convert', (button) => button.hidden), 'the button to start it again stays');
  await (await section.$('.dat-link')).click();
  expect((await chromium.download('BARS4.DAT')).equals(fs.readFileSync(at('BARS4.DAT'))), 'not torvane\'s .DAT');
  await tab.close();
});

await check('a cancelled ZIP of every page is started again by its button, and holds torvane-png\'s pages', async () => {
  const tab = await freshTab();
  await dropFiles(tab, [at('BARS4.KRU')]);
  const section = await pictureSection(tab, 'BARS4.KRU');
  const pressed = pressWhenShown(tab, 'BARS4.KRU', '.zip-cancel');
  await (await section.$('.zip-button')).click();
  await pressed;
  await tab.waitForFunction((card) => card.dataset.zip === 'cancelled', {}, section);
  await (await section.$('.zip-button:not([hidden])')).click();
  const entries = storedZipEntries(await chromium.download('BARS4.KRU-pages.zip'));
  expect(entries.map((entry) => entry.name).join(' ') === 'BARS4.KRU-1.png BARS4.KRU-2.png', `entries: ${entries.map((entry) => entry.name)}`);
  for (const entry of entries) {
    const difference = imageDifference(decodePng(entry.bytes), expectedPng(entry.name));
    expect(difference === null, `${entry.name}: ${difference}`);
  }
  await tab.close();
});

await check('Fit shows the whole page with its card in the window, as large as the window lets it, in windows of every shape', async () => {
  const cases = [
    { width: 1280, height: 800, picture: 'BARS4.KRU' },   // a laptop: the height decides
    { width: 1920, height: 1080, picture: 'BARS4.KRU' },
    { width: 800, height: 1280, picture: 'BARS4.KRU' },   // upright: the width decides
    { width: 390, height: 844, picture: 'BARS4.KRU' },    // a phone
    { width: 1280, height: 800, picture: 'TALLER.KRU' },  // a page taller than wide
  ];
  for (const { width, height, picture } of cases) {
    const tab = await freshTab({ width, height });
    await dropFiles(tab, [at(picture)]);
    const section = await pictureSection(tab, picture);
    await tab.waitForSelector('.page:not([hidden])');
    // Once its .DAT's link has joined the card, which grows by a row.
    await section.waitForSelector('.dat-link:not([hidden])', { timeout: 60000 });
    await tab.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
    const box = await section.$eval('.page:not([hidden])', (page) => {
      const { top, bottom, left, right, width: shown } = page.getBoundingClientRect();
      const card = page.closest('.picture').getBoundingClientRect();
      return { top, bottom, left, right, shown, cardTop: card.top, cardBottom: card.bottom,
        room: page.closest('.viewer').clientWidth - 2, pixels: Number(page.dataset.width) };
    });
    const what = `${picture} in ${width} x ${height}`;
    expect(box.top >= 0 && box.bottom <= height && box.left >= 0 && box.right <= width,
      `${what}: the page lies at ${box.left}-${box.right} x ${box.top}-${box.bottom}`);
    expect(box.cardTop >= -1 && box.cardBottom <= height + 1, `${what}: its card lies at ${box.cardTop}-${box.cardBottom}`);
    // As large as that allows: its width, or its card's height, reaches the window's.
    const widthBound = box.shown >= box.room - 1;
    const heightBound = box.cardBottom - box.cardTop >= height - 16 - 24;
    expect(widthBound || heightBound, `${what}: shown ${box.shown.toFixed(0)} wide in ${box.room} of room, ` +
      `its card ${(box.cardBottom - box.cardTop).toFixed(0)} high in ${height}`);
    const difference = imageDifference(await canvasPixels(section, 1), expectedPng(`${picture}-1.png`));
    expect(difference === null, `${what}: ${difference}`);
    await tab.close();
  }
});

await check('Fit fits the page again when a message joins its card, so that the card stays whole in the window', async () => {
  const tab = await freshTab({ width: 1280, height: 800 });
  await dropFiles(tab, [at('SHORT.KRU')]);
  const section = await pictureSection(tab, 'SHORT.KRU');
  await section.waitForSelector('.dat-link:not([hidden])', { timeout: 60000 });
  const cardBox = () => section.evaluate(async (card) => {
    await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
    const { top, bottom } = card.getBoundingClientRect();
    return { top, bottom, page: card.querySelector('.page:not([hidden])').getBoundingClientRect().height };
  });
  const before = await cardBox();
  await (await section.$('.zip-button')).click();
  await tab.waitForFunction((card) => /could not be drawn/.test(card.querySelector('.messages').textContent), {}, section);
  const after = await cardBox();
  expect(before.top >= 0 && before.bottom <= 800, `before the message the card lies at ${before.top}-${before.bottom}`);
  expect(after.top >= -1 && after.bottom <= 801, `after the message the card lies at ${after.top}-${after.bottom}`);
  expect(after.page < before.page, `the page stayed ${after.page} high`);
  await tab.close();
});

await check('the card\'s link and the page\'s button that save the one .DAT made go by one name, in both languages', async () => {
  const tab = await freshTab();
  await dropFiles(tab, [at('BARS4.KRU')]);
  const section = await pictureSection(tab, 'BARS4.KRU');
  await section.waitForSelector('.dat-link:not([hidden])', { timeout: 60000 });
  for (const [language, name] of [['en', 'Save BARS4.DAT'], ['ja', 'BARS4.DAT を保存']]) {
    await tab.select('#language', language);
    const link = await section.$eval('.dat-link', (element) => element.textContent);
    const button = await tab.$eval('#save-dats', (element) => element.textContent);
    expect(link === name && button === name, `${language}: the link says "${link}", the button "${button}"`);
  }
  await tab.select('#language', 'en');
  await tab.close();
});

await check('the one-file page offers no Install, and registers no service worker', async () => {
  const tab = await freshTab();
  await tab.evaluate(() => new Promise((resolve) => setTimeout(resolve, 500)));
  expect(await tab.$eval('#install', (button) => button.hidden), 'Install is offered');
  expect(await tab.evaluate(() => !navigator.serviceWorker || navigator.serviceWorker.controller === null),
    'a service worker controls the page');
  await tab.close();
});

await check('no script failed, and no request left the page', async () => {
  expect(errors.length === 0, `script errors: ${errors}`);
  expect(chromium.proxied().length === 0, `requests that reached the proxy: ${chromium.proxied().join(', ')}`);
});

await chromium.close();
fs.rmSync(work, { recursive: true, force: true });
finish();
