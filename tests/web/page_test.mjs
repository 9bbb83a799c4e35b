// The web page in headless Chromium, against the programs' own outputs:
// every canvas holds the pixels of torvane-png's PNG of its page, every
// .DAT the page offers is torvane's, byte for byte, and every PNG it saves
// decodes to those pixels again. A picture bomb and a file that is no
// picture give their messages while the page keeps answering; a .DAT whose
// shape is open lists the shapes and draws the one chosen; the KORU picture
// dropped beside a .DAT settles its shape. Each message is told in its
// picture's card; the picture opened last takes the arrow keys; one press
// saves every page, and one every .DAT. Nothing leaves the page: no
// request reaches the proxy every request would go through. A screenshot
// of the page is saved beside it.
//
// usage: node tests/web/page_test.mjs BUILD_DIR WEB_DIR
//   BUILD_DIR holds torvane and torvane-png; WEB_DIR holds torvane.html,
//   and the screenshots go there.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import {
  canvasPixels, dropFiles, launch, longestTask, openPage, pictureSection, rendererMemory, showPage, watchLongTasks,
} from './browser.mjs';
import { decodePng, imageDifference, pngHeader, storedZipEntries } from './images.mjs';
import { koruHeader, manyPagesPicture, pseudoRandom } from './pictures.mjs';
import { check, expect, finish } from './checks.mjs';

const [buildDir, webDir] = process.argv.slice(2).map((dir) => path.resolve(dir));
if (!webDir) {
  console.error('usage: node tests/web/page_test.mjs BUILD_DIR WEB_DIR');
  process.exit(2);
}
const repository = path.resolve(path.dirname(new URL(import.meta.url).pathname), '../..');
const pageFile = path.join(webDir, 'torvane.html');
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'torvane-web-'));
const at = (name) => path.join(work, name);

// ---- The pictures, and what the programs make of them ------------------------

function run(program, args) {
  return execFileSync(path.join(buildDir, program), args, { cwd: work, stdio: ['ignore', 'pipe', 'pipe'] });
}

for (const sample of ['BARS3.KRU', 'BARS4.KRU']) fs.copyFileSync(path.join(repository, 'examples', sample), at(sample));
// One page of 4096 x 256 pixels, three planes. Its .DAT keeps only the low
// bytes 1, 0 and 0 of pages, rows and row bytes, so 1 x 256 x 512 and
// 1 x 512 x 256 both fit: the KORU picture beside it tells which.
fs.writeFileSync(at('SHAPES.KRU'), Buffer.concat([
  koruHeader({ rowBytes: 512, rows: 256, pages: 1 }),
  Buffer.from([0xFF, 0xFF, 0x00, 0x00]),  // the table: its terminator, key -1
  Buffer.alloc(4),                        // the four bytes before the page
  pseudoRandom(256 * 3 * 512, 0x9E3779B9),
]));
for (const picture of ['BARS3', 'BARS4', 'SHAPES']) run('torvane', [picture]);
// The same .DAT with no KORU picture beside it: its shape is the user's.
fs.copyFileSync(at('SHAPES.DAT'), at('LONE.DAT'));
// 48 bytes that declare one four-plane page of 262136 x 32767 pixels,
// which starts inside the file: 8.6 G pixels, and a .DAT of 1 GB.
fs.writeFileSync(at('BOMB.KRU'),
  koruHeader({ kind: 0x25, rowBytes: 32767, rows: 32767, pages: 1, tableEnd: -4 }));
fs.writeFileSync(at('NOTES.TXT'), 'Pictures from the club floppy, 1991.\nAsk before copying.\n');
// One page whose first row lies past the end of the file.
fs.writeFileSync(at('PAST.KRU'), Buffer.concat([
  koruHeader({ rowBytes: 80, rows: 400, pages: 1, tableEnd: 4000 }),
  Buffer.from([0xFF, 0xFF, 0x00, 0x00]),
]));
// Three pages, the last two past the end of the file.
fs.writeFileSync(at('SHORT.KRU'), Buffer.concat([
  koruHeader({ rowBytes: 80, rows: 400, pages: 3, pageStride: 30000 }),
  Buffer.from([0xFF, 0xFF, 0x00, 0x00]),
  Buffer.alloc(4),
  pseudoRandom(2000, 7),
]));
// Many pages in a few kilobytes: the large are each as large as the page
// draws, and too many in all for one ZIP; the small are many pages of a
// real picture's size.
fs.writeFileSync(at('LARGE.KRU'), manyPagesPicture({ width: 8192, height: 8192, pages: 32767 }));
fs.writeFileSync(at('SMALL.KRU'), manyPagesPicture({ width: 640, height: 400, pages: 2600 }));
fs.writeFileSync(at('OTHER.KRU'), manyPagesPicture({ width: 640, height: 400, pages: 200 }));
// A .DAT of 503 MB, near the most the page makes: a conversion long
// enough to be stopped.
fs.writeFileSync(at('TALL.KRU'), manyPagesPicture({ width: 8192, height: 8192, pages: 60 }));
// Four pages of 64 x 16 pixels, three planes, that use 1, 2, 4 and 8
// colours: none of the planes set, plane 0 alone, planes 0 and 1, all
// three. A row is plane 0, 1 and 2, 8 bytes each.
fs.writeFileSync(at('FEW.KRU'), Buffer.concat([
  koruHeader({ rowBytes: 8, rows: 16, pages: 4, pageStride: 16 * 24 }),
  Buffer.from([0xFF, 0xFF, 0x00, 0x00]),  // the table: its terminator, key -1
  Buffer.alloc(4),                        // the four bytes before the pages
  ...[0, 1, 2, 3].map((planesSet) => {
    const noise = pseudoRandom(16 * 24, 0x1234567 + planesSet);
    for (let byte = 0; byte < noise.length; ++byte) if (byte % 24 >= 8 * planesSet) noise[byte] = 0;
    return noise;
  }),
]));
// Pictures of more bytes than the conversion's readers fetch ahead of
// the core (src/web/slices.js), whose sizes are no multiple of a slice:
// pages one after another, read straight through; and pages that all start
// at one offset (a page stride of 0), so that each page reads the bytes of
// the one before again, from behind where the readers have gone.
fs.writeFileSync(at('LONG.KRU'), Buffer.concat([
  // 32,000 bytes a page in four planes, the most a page stride reaches.
  koruHeader({ kind: 0x25, rowBytes: 40, rows: 200, pages: 640, pageStride: 32000 }),
  Buffer.from([0xFF, 0xFF, 0x00, 0x00]),
  Buffer.alloc(4),
  pseudoRandom(640 * 32000 - 4321, 0x2468ACE1),
]));
fs.writeFileSync(at('AGAIN.KRU'), Buffer.concat([
  koruHeader({ kind: 0x25, rowBytes: 32000, rows: 180, pages: 3 }),
  Buffer.from([0xFF, 0xFF, 0x00, 0x00]),
  Buffer.alloc(4),
  pseudoRandom(180 * 4 * 32000 + 777, 0x13579BDF),
]));
for (const picture of ['LONG', 'AGAIN']) run('torvane', [picture]);
// Names that a careless page would save without a stem, with a path in
// them, or not at all, for being too long; as a Windows device, or with a
// right-to-left override that shows the name backwards.
const awkwardNames = ['..KRU', '...KRU', '.hidden.KRU', `${'long'.repeat(62)}.KRU`, '..\\..\\..\\evil.KRU',
  'CON.KRU', 'nul.KRU', '\u202eURK.KRU'];
for (const name of awkwardNames) fs.copyFileSync(at('BARS3.KRU'), at(name));

run('torvane-png', ['BARS3.KRU', 'BARS3.DAT', 'BARS4.KRU', 'BARS4.DAT', 'SHAPES.KRU', 'SHAPES.DAT', 'FEW.KRU']);
run('torvane-png', ['--rows', '512', '-o', 'LONE-rows512.png', 'LONE.DAT']);
const expectedPng = (name) => decodePng(fs.readFileSync(at(name)));

// ---- The page ------------------------------------------------------------------

const downloads = path.join(work, 'downloads');
const chromium = await launch({ downloads });
const { page, record } = await openPage(chromium, pageFile);

async function compareCanvas(section, name, number, expectedName) {
  const difference = imageDifference(await canvasPixels(section, number), expectedPng(expectedName));
  expect(difference === null, `${name} page ${number}: ${difference}`);
}

// The messages in the card of `section`, where a picture's messages go.
async function messageText(section) {
  return section.$eval('.messages', (region) => region.textContent);
}

// Waits for a message matching `pattern` in the card of `section`.
async function messageIn(tab, section, pattern, timeout = 30000) {
  await tab.waitForFunction((card, source) => new RegExp(source).test(card.querySelector('.messages').textContent),
    { timeout }, section, pattern.source);
  return messageText(section);
}

// How long the page's own thread takes to answer, in milliseconds.
async function answerTime() {
  const start = Date.now();
  await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => resolve())));
  return Date.now() - start;
}

await check('the page says the pictures stay on the computer, and its policy lets nothing be fetched', async () => {
  const privacy = await page.$eval('.privacy', (element) => element.textContent);
  expect(/never leave this computer/.test(privacy), `privacy note: ${privacy}`);
  const policy = await page.$eval('meta[http-equiv="Content-Security-Policy"]', (meta) => meta.content);
  expect(/default-src 'none'/.test(policy) && /connect-src 'none'/.test(policy), `policy: ${policy}`);
});

await dropFiles(page, ['BARS4.KRU', 'BARS4.DAT', 'BARS3.KRU', 'BARS3.DAT', 'SHAPES.KRU', 'SHAPES.DAT'].map(at));

for (const name of ['BARS3.KRU', 'BARS3.DAT', 'BARS4.KRU', 'BARS4.DAT']) {
  await check(`each canvas of ${name} holds torvane-png's pixels`, async () => {
    const section = await pictureSection(page, name);
    for (const number of [1, 2]) {
      await showPage(section, number);
      await compareCanvas(section, name, number, `${name}-${number}.png`);
    }
  });
}

await check('the KORU picture dropped beside a .DAT settles its shape', async () => {
  const section = await pictureSection(page, 'SHAPES.DAT');
  const facts = await section.$eval('.facts', (element) => element.textContent);
  expect(/1x256x512/.test(facts) && /KORU picture beside it/.test(facts), `facts: ${facts}`);
  await compareCanvas(section, 'SHAPES.DAT', 1, 'SHAPES.DAT-1.png');
  await compareCanvas(await pictureSection(page, 'SHAPES.KRU'), 'SHAPES.KRU', 1, 'SHAPES.KRU-1.png');
});

for (const picture of ['BARS3', 'BARS4', 'SHAPES']) {
  await check(`the .DAT the page offers for ${picture}.KRU is torvane's, byte for byte`, async () => {
    const section = await pictureSection(page, `${picture}.KRU`);
    await section.waitForSelector('.dat-link:not([hidden])', { timeout: 60000 });
    const link = await section.$('.dat-link');
    expect(await link.evaluate((a) => a.download) === `${picture}.DAT`, 'the link names another file');
    await link.click();
    const offered = await chromium.download(`${picture}.DAT`);
    expect(offered.equals(fs.readFileSync(at(`${picture}.DAT`))),
      `${offered.length} bytes that differ from torvane's ${fs.statSync(at(`${picture}.DAT`)).size}`);
  });
}

await check('one press saves every .DAT made, in one ZIP, each torvane\'s byte for byte', async () => {
  const button = await page.$('#save-dats');
  const label = await button.evaluate((element) => element.textContent);
  expect(label === 'Save all 3 .DAT files (ZIP)', `the button says ${label}`);
  await button.click();
  const entries = storedZipEntries(await chromium.download('torvane-DAT.zip'));
  expect(entries.map((entry) => entry.name).join(' ') === 'BARS4.DAT BARS3.DAT SHAPES.DAT',
    `entries: ${entries.map((entry) => entry.name)}`);
  for (const entry of entries) expect(entry.bytes.equals(fs.readFileSync(at(entry.name))), `${entry.name} is not torvane's`);
});

await check('the PNG saved for a page, and the ZIP of every page, decode to those pixels', async () => {
  const section = await pictureSection(page, 'BARS4.KRU');
  await showPage(section, 2);
  await section.waitForSelector('.png-button:not([hidden])');
  await (await section.$('.png-button')).click();
  let difference = imageDifference(decodePng(await chromium.download('BARS4.KRU-2.png')), expectedPng('BARS4.KRU-2.png'));
  expect(difference === null, `BARS4.KRU-2.png: ${difference}`);

  const dat = await pictureSection(page, 'BARS3.DAT');
  await (await dat.$('.zip-button')).click();
  const entries = storedZipEntries(await chromium.download('BARS3.DAT-pages.zip'));
  expect(entries.map((entry) => entry.name).join(' ') === 'BARS3.DAT-1.png BARS3.DAT-2.png',
    `entries: ${entries.map((entry) => entry.name)}`);
  for (const entry of entries) {
    difference = imageDifference(decodePng(entry.bytes), expectedPng(entry.name));
    expect(difference === null, `${entry.name}: ${difference}`);
  }
});

await check('one press saves every page, with nothing left to press, and another saves the same ZIP again', async () => {
  const dat = await pictureSection(page, 'BARS3.DAT');
  expect(await dat.evaluate((section) => section.dataset.zip) === 'ready', 'no ZIP was made');
  const left = await dat.$$eval('.pager a:not([hidden])', (links) => links.map((link) => link.textContent));
  expect(left.length === 0, `left to press: ${left}`);
  // The ZIP kept is saved again: no worker is started to draw it anew.
  const started = await dat.evaluate((section) => {
    section.querySelector('.zip-button').click();
    return Number(document.documentElement.dataset.jobs || 0);
  });
  expect(started === 0, `${started} workers started for the second press`);
  const entries = storedZipEntries(await chromium.download('BARS3.DAT-pages.zip'));
  expect(entries.map((entry) => entry.name).join(' ') === 'BARS3.DAT-1.png BARS3.DAT-2.png',
    `entries: ${entries.map((entry) => entry.name)}`);
});

await check('the arrow keys page through the picture in hand', async () => {
  const section = await pictureSection(page, 'BARS3.KRU');
  await (await section.$('.facts')).click();
  await page.keyboard.press('Home');
  await section.waitForSelector('.page[data-page="1"]:not([hidden])');
  await page.keyboard.press('ArrowRight');
  await section.waitForSelector('.page[data-page="2"]:not([hidden])');
  await page.keyboard.press('ArrowLeft');
  await section.waitForSelector('.page[data-page="1"]:not([hidden])');
});

// The rest through the file picker.
await (await page.$('#files')).uploadFile(at('LONE.DAT'), at('BOMB.KRU'), at('NOTES.TXT'));

await check('a picture bomb gives its messages while the page keeps answering', async () => {
  const slowest = Math.max(await answerTime(), await answerTime(), await answerTime());
  const bomb = await pictureSection(page, 'BOMB.KRU', ['failed']);
  const text = await messageIn(page, bomb, /BOMB\.KRU: its \.DAT would be/, 60000);
  expect(/BOMB\.KRU: the image is over the pixel limit: each page is 262,136 × 32,767 pixels, and this page draws at most 67,108,864;/.test(text),
    `messages: ${text}`);
  expect(/BOMB\.KRU: its \.DAT would be 1,073,676,299 bytes/.test(text), `messages: ${text}`);
  expect(slowest < 2000, `the page took ${slowest} ms to answer`);
  // And it still works: a page drawn before turns over.
  const section = await pictureSection(page, 'BARS4.KRU');
  await (await section.$('.previous')).click();
  await section.waitForSelector('.page[data-page="1"]:not([hidden])');
});

await check('a file that is no picture gives its message, in its own card', async () => {
  const notes = await pictureSection(page, 'NOTES.TXT', ['failed']);
  const text = await messageText(notes);
  expect(/NOTES\.TXT: not a KORU or \.DAT picture/.test(text), `messages: ${text}`);
  const elsewhere = await page.$$eval('.messages', (regions, card) => regions
    .filter((region) => !card.contains(region) && region.textContent.includes('NOTES.TXT')).length, notes);
  expect(elsewhere === 0, `the message is told in ${elsewhere} other places too`);
});

await check('a .DAT whose shape is open lists the shapes that fit and draws the one chosen', async () => {
  const section = await pictureSection(page, 'LONE.DAT', ['failed']);
  const offered = await section.$$eval('.shapes input', (inputs) => inputs.map((input) => input.value));
  expect(offered.includes('[1,256,512]') && offered.includes('[1,512,256]'), `shapes offered: ${offered}`);
  expect(/LONE\.DAT: several shapes fit/.test(await messageText(section)), 'no message says the shape is open');
  await (await section.$('.shapes input[value="[1,512,256]"]')).click();
  await (await section.$('.shape-choice button[type="submit"]')).click();
  await pictureSection(page, 'LONE.DAT');
  await compareCanvas(section, 'LONE.DAT', 1, 'LONE-rows512.png');
});

await check('every control can be reached by keyboard and has a name', async () => {
  const unnamed = await page.$$eval('button, select, input, a[href]', (controls) => controls
    .filter((control) => !control.closest('[hidden]') && !control.closest('template'))
    .filter((control) => !(control.getAttribute('aria-label') || control.textContent.trim() ||
      (control.labels && control.labels.length)))
    .map((control) => control.outerHTML.slice(0, 80)));
  expect(unnamed.length === 0, `unnamed: ${unnamed}`);
  const unreachable = await page.$$eval('button, select, input, a[href]', (controls) => controls
    .filter((control) => !control.closest('[hidden]') && control.tabIndex < 0)
    .map((control) => control.outerHTML.slice(0, 80)));
  expect(unreachable.length === 0, `out of the tab order: ${unreachable}`);
});

await check('the page switches to Japanese, messages and title included, and back', async () => {
  await page.select('#language', 'ja');
  const privacy = await page.$eval('.privacy', (element) => element.textContent);
  expect(await page.evaluate(() => document.documentElement.lang) === 'ja', 'lang is not ja');
  const title = await page.title();
  expect(/画像/.test(title), `title: ${title}`);
  expect(/送信しません/.test(privacy), `privacy note: ${privacy}`);
  const notes = await pictureSection(page, 'NOTES.TXT', ['failed']);
  expect(/NOTES\.TXT：KORU 形式でも \.DAT 形式でもありません/.test(await messageText(notes)), 'messages stayed English');
  await page.select('#language', 'en');
  expect(/never leave/.test(await page.$eval('.privacy', (element) => element.textContent)), 'not English again');
  expect(/^torvane: KORU pictures/.test(await page.title()), `title: ${await page.title()}`);
});

await check('the zoom is exact: 3x draws every pixel as 3 x 3', async () => {
  await page.select('#zoom', '3');
  const section = await pictureSection(page, 'BARS4.KRU');
  const size = await section.$eval('.page:not([hidden])', (shown) => [shown.getBoundingClientRect().width, Number(shown.dataset.width)]);
  expect(size[0] === size[1] * 3, `a page of ${size[1]} pixels shown ${size[0]} wide`);
  await page.select('#zoom', 'fit');
});

const shown = await page.$$eval('.picture', (sections) => sections.map((section) =>
  `${section.dataset.name}: first page ${section.dataset.firstPageMs ?? '-'} ms, .DAT ${section.dataset.convertMs ?? '-'} ms`));
console.log(`# ${shown.join('; ')}`);


await check('a screenshot of the page is saved', async () => {
  const section = await pictureSection(page, 'BARS4.KRU');
  await showPage(section, 2);
  for (const name of ['BARS3.KRU', 'BARS3.DAT', 'SHAPES.KRU', 'SHAPES.DAT', 'LONE.DAT', 'BOMB.KRU', 'NOTES.TXT']) {
    await (await (await pictureSection(page, name, ['shown', 'failed'])).$('.close')).click();
  }
  await page.setViewport({ width: 900, height: 760 });
  await page.select('#zoom', '2');
  await page.evaluate(() => window.scrollTo(0, 0));
  await page.screenshot({ path: path.join(webDir, 'torvane-page.png') });
  await page.select('#zoom', 'fit');
});

await check('on a phone-sized screen nothing runs off the side', async () => {
  // (Mobile emulation would reload the page; the width is what counts.)
  await page.setViewport({ width: 375, height: 740, deviceScaleFactor: 2 });
  for (const zoom of ['fit', '8']) {
    await page.select('#zoom', zoom);
    await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => resolve())));
    const widths = await page.evaluate(() => [document.documentElement.scrollWidth, window.innerWidth]);
    expect(widths[0] <= widths[1], `at zoom ${zoom} the page is ${widths[0]} pixels wide on a ${widths[1]}-pixel screen`);
  }
  await page.select('#zoom', 'fit');
  expect(await page.$$eval('.picture', (sections) => sections.length) > 0, 'no picture is shown');
  await page.screenshot({ path: path.join(webDir, 'torvane-phone.png') });
});

await check('the page follows the browser\'s language', async () => {
  const fresh = await chromium.newPage();
  const session = await fresh.createCDPSession();
  await session.send('Emulation.setUserAgentOverride',
    { userAgent: await chromium.browser.userAgent(), acceptLanguage: 'ja-JP,ja' });
  await fresh.goto(`file://${pageFile}`);
  await fresh.evaluate(() => localStorage.removeItem('torvane-language'));
  await fresh.reload();
  const lang = await fresh.evaluate(() => document.documentElement.lang);
  expect(lang === 'ja', `lang is ${lang} for a Japanese browser`);
  expect(/画像/.test(await fresh.title()), `title: ${await fresh.title()}`);
  await fresh.close();
});

// ---- Over a whole visit: memory, long work, names, final states ----------------

// A fresh tab for each of these, so that what one holds is not another's.
async function freshTab() {
  const opened = await openPage(chromium, pageFile);
  tabs.push(opened);
  return opened;
}
const tabs = [];

// Shows the next page of the section and waits for it to be shown; how
// long that took, in milliseconds.
async function turnTo(section, number, timeout = 120000) {
  const started = Date.now();
  await (await section.$('.next')).click();
  await section.waitForSelector(`.page[data-page="${number}"]:not([hidden])`, { timeout });
  return Date.now() - started;
}

const jobsRunning = (tab) => tab.evaluate(() => Number(document.documentElement.dataset.jobs || 0));

await check('paging through 30 pages of 8192 x 8192 keeps the renderers\' memory bounded', async () => {
  // Each page's pixels alone are 256 MiB; a page that kept them all would
  // pass the bound by its fifth page.
  const bound = 3 * 2 ** 30;
  const { page: tab } = await freshTab();
  await watchLongTasks(tab);
  const before = rendererMemory(chromium.browser);
  await dropFiles(tab, [at('LARGE.KRU')]);
  const section = await pictureSection(tab, 'LARGE.KRU', ['shown'], 120000);
  await section.waitForSelector('.page[data-page="1"]:not([hidden])');
  let growth = rendererMemory(chromium.browser) - before;
  for (let number = 2; number <= 30 && growth < bound; ++number) {
    await turnTo(section, number);
    growth = Math.max(growth, rendererMemory(chromium.browser) - before);
  }
  const stall = await longestTask(tab);
  console.log(`# the renderers grew by at most ${(growth / 2 ** 20).toFixed(0)} MiB over 30 pages of 8192 x 8192; ` +
    `the page's thread was busy for ${stall > 0 ? `at most ${stall.toFixed(0)} ms` : 'under 50 ms'} at a stretch`);
  expect(growth < bound, `the renderers grew by ${(growth / 2 ** 20).toFixed(0)} MiB`);
  const kept = await section.$$eval('.page', (pages) => pages.length);
  expect(kept <= 5, `${kept} pages kept`);
  // A page given back is drawn again when it comes back.
  await (await section.$('.previous')).click();
  await section.waitForSelector('.page[data-page="29"]:not([hidden])', { timeout: 120000 });
  await tab.close();
});

await check('a ZIP that could not be finished is refused before it starts, with the command that does it', async () => {
  const { page: tab } = await freshTab();
  await dropFiles(tab, [at('LARGE.KRU')]);
  const section = await pictureSection(tab, 'LARGE.KRU', ['shown'], 120000);
  await (await section.$('.zip-button')).click();
  const text = await messageIn(tab, section, /LARGE\.KRU: its pages are/);
  expect(text.includes('torvane-png --output-dir DIR LARGE.KRU'), `messages: ${text}`);
  expect(await jobsRunning(tab) === 0, 'a worker was started for it');
  await tab.close();
});

await check('a cancelled and a closed "save every page" stop their work, while another picture turns its pages', async () => {
  const { page: tab } = await freshTab();
  await dropFiles(tab, [at('SMALL.KRU'), at('OTHER.KRU')]);
  const other = await pictureSection(tab, 'OTHER.KRU');
  await other.waitForSelector('.dat-link:not([hidden])', { timeout: 60000 });
  let next = 2;
  let slowestTurn = 0;
  for (const ending of ['cancel', 'close']) {
    if (ending === 'close') await dropFiles(tab, [at('SMALL.KRU')]);
    const zipped = await pictureSection(tab, 'SMALL.KRU');
    // Its conversion, which has a worker of its own too, done first.
    await zipped.waitForSelector('.dat-link:not([hidden])', { timeout: 60000 });
    await (await zipped.$('.zip-button')).click();
    await tab.waitForFunction((section) => section.querySelector('.zip-progress').value > 0, {}, zipped);
    for (let turn = 0; turn < 3; ++turn) slowestTurn = Math.max(slowestTurn, await turnTo(other, next++));
    expect(await zipped.evaluate((section) => section.dataset.zip) === 'saving', 'the ZIP is not under way');
    expect(await jobsRunning(tab) === 1, 'no worker of its own for the ZIP');
    if (ending === 'cancel') {
      await (await zipped.$('.zip-cancel')).click();
      await tab.waitForFunction((section) => section.dataset.zip === 'cancelled', {}, zipped);
      expect(await zipped.$eval('.zip-button', (button) => !button.hidden && !button.disabled), 'no way to start it again');
      expect(await zipped.$eval('.zip-link', (link) => !link.hasAttribute('href')), 'a ZIP was kept');
    } else {
      await (await zipped.$('.close')).click();
    }
    expect(await jobsRunning(tab) === 0, `the ZIP's worker is still running after ${ending}`);
    slowestTurn = Math.max(slowestTurn, await turnTo(other, next++));
  }
  console.log(`# a page turn waited at most ${slowestTurn} ms while every page was being saved`);
  expect(slowestTurn < 10000, `a page turn waited ${slowestTurn} ms`);
  await tab.close();
});

await check('a conversion can be cancelled, and stops when its picture is closed', async () => {
  const { page: tab } = await freshTab();
  for (const ending of ['cancel', 'close']) {
    // Pressed the moment the conversion shows its Cancel button: it is
    // then surely under way.
    const pressed = tab.evaluate((control) => new Promise((resolve) => {
      const observer = new MutationObserver(() => {
        const cancel = document.querySelector('.picture .dat-cancel:not([hidden])');
        if (!cancel) return;
        observer.disconnect();
        cancel.closest('.picture').querySelector(control).click();
        resolve();
      });
      observer.observe(document.querySelector('#pictures'), { subtree: true, childList: true, attributes: true });
    }), ending === 'cancel' ? '.dat-cancel' : '.close');
    await dropFiles(tab, [at('TALL.KRU')]);
    await pressed;
    expect(await jobsRunning(tab) === 0, `the conversion's worker is still running after ${ending}`);
    if (ending === 'close') continue;
    const section = await pictureSection(tab, 'TALL.KRU', ['opening', 'shown']);
    expect(await section.evaluate((element) => element.dataset.dat) === 'cancelled', 'the conversion went on');
    expect(await section.$eval('.dat-link', (link) => link.hidden), 'a .DAT was offered');
    const text = await messageText(section);
    expect(/TALL\.KRU: the conversion to \.DAT was cancelled/.test(text), `messages: ${text}`);
    await pictureSection(tab, 'TALL.KRU', ['shown'], 120000);
    await (await section.$('.close')).click();
  }
  await tab.close();
});

await check('a page saved as PNG is written as torvane-png writes it: indexed at the fewest bits its colours need, a .DAT in 1-bit grey', async () => {
  const { page: tab } = await freshTab();
  await dropFiles(tab, ['FEW.KRU', 'BARS4.KRU', 'BARS4.DAT'].map(at));
  const saved = [];  // [name, bytes]
  const few = await pictureSection(tab, 'FEW.KRU');
  await (await few.$('.zip-button')).click();
  for (const entry of storedZipEntries(await chromium.download('FEW.KRU-pages.zip'))) saved.push([entry.name, entry.bytes]);
  for (const [name, number] of [['BARS4.KRU', 2], ['BARS4.DAT', 1]]) {
    const section = await pictureSection(tab, name);
    await showPage(section, number);
    await section.waitForSelector('.png-button:not([hidden])');
    await (await section.$('.png-button')).click();
    saved.push([`${name}-${number}.png`, await chromium.download(`${name}-${number}.png`)]);
  }
  // Colour type 3 is indexed, 0 grey.
  const cases = [
    { name: 'FEW.KRU-1.png', colours: 1, colour: 3, depth: 1 },
    { name: 'FEW.KRU-2.png', colours: 2, colour: 3, depth: 1 },
    { name: 'FEW.KRU-3.png', colours: 4, colour: 3, depth: 2 },
    { name: 'FEW.KRU-4.png', colours: 8, colour: 3, depth: 4 },
    { name: 'BARS4.KRU-2.png', colours: 16, colour: 3, depth: 4 },
    { name: 'BARS4.DAT-1.png', colours: 2, colour: 0, depth: 1 },
  ];
  expect(saved.map(([name]) => name).sort().join(' ') === cases.map(({ name }) => name).sort().join(' '),
    `saved: ${saved.map(([name]) => name)}`);
  for (const { name, colours, colour, depth } of cases) {
    const bytes = saved.find(([savedName]) => savedName === name)[1];
    const theirs = fs.readFileSync(at(name));
    const header = pngHeader(bytes);
    expect(header.colour === colour && header.depth === depth,
      `${name}, ${colours} colours: colour type ${header.colour} at ${header.depth} bits, not ${colour} at ${depth}`);
    expect(header.colour === pngHeader(theirs).colour && header.depth === pngHeader(theirs).depth,
      `${name}: torvane-png writes colour type ${pngHeader(theirs).colour} at ${pngHeader(theirs).depth} bits`);
    const difference = imageDifference(decodePng(bytes), decodePng(theirs));
    expect(difference === null, `${name}: ${difference}`);
    // Both compress the same rows with zlib: an RGBA page would be
    // several times as large.
    expect(bytes.length <= 1.5 * theirs.length, `${name}: ${bytes.length} bytes, torvane-png's ${theirs.length}`);
  }
  await tab.close();
});

await check('the empty page offers the sample picture, which one click opens as BARS4.KRU', async () => {
  const { page: tab } = await freshTab();
  const offered = () => tab.$eval('.sample', (element) => element.checkVisibility());
  expect(await offered(), 'the empty page offers no sample');
  await (await tab.$('#open-sample')).click();
  const section = await pictureSection(tab, 'BARS4.KRU');
  await compareCanvas(section, 'BARS4.KRU', 1, 'BARS4.KRU-1.png');
  await section.waitForSelector('.dat-link:not([hidden])', { timeout: 60000 });
  await (await section.$('.dat-link')).click();
  expect((await chromium.download('BARS4.DAT')).equals(fs.readFileSync(at('BARS4.DAT'))), 'its .DAT is not torvane\'s');
  expect(!(await offered()), 'the sample is still offered beside a picture');
  await (await section.$('.close')).click();
  expect(await offered(), 'the sample is not offered again once the page is empty');
  await tab.close();
});

await check('the page has an icon of its own, inline, that the browser can draw', async () => {
  const { page: tab } = await freshTab();
  const icon = await tab.$eval('link[rel="icon"]', (link) => link.getAttribute('href'));
  expect(/^data:image\/svg\+xml,/.test(icon), `icon: ${icon.slice(0, 40)}`);
  const size = await tab.evaluate(async (href) => {
    const image = new Image();
    image.src = href;
    await image.decode();
    return [image.naturalWidth, image.naturalHeight];
  }, icon);
  expect(size[0] > 0 && size[0] === size[1], `the icon is ${size[0]} x ${size[1]}`);
  await tab.close();
});

await check('on a phone of 390 x 844 the header and the controls take under 30% of the screen, and a page shows in its upper half', async () => {
  const opened = await openPage(chromium, pageFile, { width: 390, height: 844, deviceScaleFactor: 3 });
  tabs.push(opened);
  const tab = opened.page;
  const share = (selector) => tab.$eval(selector, (element) => element.getBoundingClientRect().bottom / innerHeight);
  const percent = (fraction) => `${(100 * fraction).toFixed(0)}%`;
  try {
    for (const language of ['en', 'ja']) {
      await tab.select('#language', language);
      const empty = await share('.open');
      expect(empty < 0.3, `${language}: on the empty page the header and the controls end at ${percent(empty)} of the screen`);
      await (await tab.$('#open-sample')).click();
      const section = await pictureSection(tab, 'BARS4.KRU');
      // With a picture, the button that saves its .DAT joins the controls.
      await tab.waitForSelector('#save-dats:not([hidden])', { timeout: 60000 });
      const withPicture = await share('.open');
      expect(withPicture < 0.3, `${language}: beside a picture the header and the controls end at ${percent(withPicture)}`);
      const top = await section.$eval('.page:not([hidden])', (element) => element.getBoundingClientRect().top / innerHeight);
      expect(top < 0.55, `${language}: the page starts at ${percent(top)} of the screen`);
      await (await section.$('.close')).click();
    }
  } finally {
    // The choice is kept for the tabs after this one.
    await tab.select('#language', 'en');
  }
  await tab.close();
});

await check('the .DAT of a picture larger than the slices read ahead is torvane\'s, byte for byte', async () => {
  const { page: tab } = await freshTab();
  const cases = [
    { picture: 'LONG', what: 'pages read straight through' },
    { picture: 'AGAIN', what: 'every page read again from the same offset' },
  ];
  for (const { picture, what } of cases) {
    await dropFiles(tab, [at(`${picture}.KRU`)]);
    const section = await pictureSection(tab, `${picture}.KRU`, ['shown', 'failed'], 120000);
    await section.waitForSelector('.dat-link:not([hidden])', { timeout: 120000 });
    await (await section.$('.dat-link')).click();
    const offered = await chromium.download(`${picture}.DAT`, 120000);
    const theirs = fs.readFileSync(at(`${picture}.DAT`));
    expect(offered.equals(theirs), `${picture}.KRU, ${what}: ${offered.length} bytes that differ from torvane's ${theirs.length}`);
    await (await section.$('.close')).click();
  }
  await tab.close();
});

await check('the picture opened last takes the arrow keys, and comes into sight with its messages', async () => {
  const { page: tab } = await freshTab();
  await dropFiles(tab, [at('BARS3.KRU')]);
  const first = await pictureSection(tab, 'BARS3.KRU');
  // Each opened through the picker, which holds the focus after its dialog.
  const pick = async (name) => {
    await tab.focus('#files');
    await (await tab.$('#files')).uploadFile(at(name));
  };
  await pick('BARS4.KRU');
  const last = await pictureSection(tab, 'BARS4.KRU');
  await tab.keyboard.press('ArrowRight');
  await last.waitForSelector('.page[data-page="2"]:not([hidden])');
  expect(await first.evaluate((section) => section.dataset.page) === '1', 'the picture opened first turned its page');
  await pick('NOTES.TXT');
  const notes = await pictureSection(tab, 'NOTES.TXT', ['failed']);
  await messageIn(tab, notes, /NOTES\.TXT: not a KORU or \.DAT picture/);
  const box = await notes.$eval('.messages p', (line) => {
    const { top, bottom } = line.getBoundingClientRect();
    return { top, bottom, height: window.innerHeight };
  });
  expect(box.top >= 0 && box.bottom <= box.height, `the message lies at ${box.top}-${box.bottom} in a window ${box.height} high`);
  // A file that is no picture has no pages to turn: the keys stay with the picture before it.
  await tab.keyboard.press('ArrowLeft');
  await last.waitForSelector('.page[data-page="1"]:not([hidden])');
  await tab.close();
});

await check('the one .DAT made is saved as it is, and the button goes with it', async () => {
  const { page: tab } = await freshTab();
  await dropFiles(tab, [at('BARS3.KRU')]);
  const section = await pictureSection(tab, 'BARS3.KRU');
  await section.waitForSelector('.dat-link:not([hidden])', { timeout: 60000 });
  const button = await tab.$('#save-dats');
  const label = await button.evaluate((element) => element.textContent);
  expect(label === 'Save BARS3.DAT', `the button says ${label}`);
  await button.click();
  expect((await chromium.download('BARS3.DAT')).equals(fs.readFileSync(at('BARS3.DAT'))), 'not torvane\'s .DAT');
  await (await section.$('.close')).click();
  expect(await button.evaluate((element) => element.hidden), 'the button stays with no .DAT to save');
  await tab.close();
});

await check('a file gone after it was opened tells why it cannot be read, in its own card alone', async () => {
  const { page: tab } = await freshTab();
  fs.copyFileSync(at('BARS4.KRU'), at('GONE.KRU'));
  await dropFiles(tab, [at('GONE.KRU'), at('BARS3.KRU')]);
  const gone = await pictureSection(tab, 'GONE.KRU');
  const kept = await pictureSection(tab, 'BARS3.KRU');
  fs.rmSync(at('GONE.KRU'));
  await (await gone.$('.next')).click();
  const text = await messageIn(tab, gone, /GONE\.KRU: cannot read the file: \S/);
  expect(!/undefined/.test(text), `messages: ${text}`);
  await showPage(kept, 2);
  expect(await messageText(kept) === '', `BARS3.KRU says: ${await messageText(kept)}`);
  await tab.close();
});

await check('a section whose first page lies past the end fails with its message', async () => {
  const { page: tab } = await freshTab();
  await dropFiles(tab, [at('PAST.KRU')]);
  const text = await messageText(await pictureSection(tab, 'PAST.KRU', ['failed']));
  expect(/PAST\.KRU: the page lies past the end of the file: page 1/.test(text), `messages: ${text}`);
  await tab.close();
});

await check('the pages that cannot be drawn into the ZIP are named', async () => {
  const { page: tab } = await freshTab();
  await dropFiles(tab, [at('SHORT.KRU')]);
  const section = await pictureSection(tab, 'SHORT.KRU');
  await (await section.$('.zip-button')).click();
  const entries = storedZipEntries(await chromium.download('SHORT.KRU-pages.zip'));
  expect(entries.map((entry) => entry.name).join(' ') === 'SHORT.KRU-1.png', `entries: ${entries.map((entry) => entry.name)}`);
  const text = await messageText(section);
  expect(/SHORT\.KRU: 2 pages could not be drawn and are not in the ZIP \(pages 2, 3\): the page lies past the end of the file: page 2/.test(text),
    `messages: ${text}`);
  await tab.close();
});

await check('every name saved has a stem, no path in it, and a length the browser saves', async () => {
  const { page: tab, record: tabRecord } = await freshTab();
  await dropFiles(tab, awkwardNames.map(at));
  const encoder = new TextEncoder();
  const offered = new Set();
  const isSafe = (name) => !/[/\\]|\.\./.test(name) && !/^[. ]/.test(name) && encoder.encode(name).length <= 200 &&
    !/^(CON|PRN|AUX|NUL|COM[0-9]|LPT[0-9]) *(\.|$)/i.test(name) && !/[\p{Cc}\p{Cf}]/u.test(name);
  for (const name of awkwardNames) {
    const section = await pictureSection(tab, name);
    await section.waitForSelector('.dat-link:not([hidden])', { timeout: 60000 });
    const datName = await section.$eval('.dat-link', (link) => link.download);
    expect(isSafe(datName) && /^[^.]+\.DAT$/.test(datName), `${name} is offered as ${datName}`);
    if (offered.has(datName)) continue;  // the browser names a second one itself
    offered.add(datName);
    await (await section.$('.dat-link')).click();
    const saved = await chromium.download(datName);
    expect(saved.equals(fs.readFileSync(at('BARS3.DAT'))), `${datName}: not torvane's .DAT`);
  }
  for (const wanted of ['_.DAT', 'CON_.DAT', 'nul_.DAT', '_URK.DAT']) expect(offered.has(wanted), `offered: ${[...offered]}`);
  // Saved together, each keeps a name of its own.
  await (await tab.$('#save-dats')).click();
  const together = storedZipEntries(await chromium.download('torvane-DAT.zip'));
  const names = together.map((entry) => entry.name);
  expect(together.length === awkwardNames.length && new Set(names.map((name) => name.toLowerCase())).size === names.length &&
    names.every(isSafe), `the ZIP of every .DAT holds ${names.join(', ')}`);
  expect(together.every((entry) => entry.bytes.equals(fs.readFileSync(at('BARS3.DAT')))), 'a .DAT in the ZIP is not torvane\'s');
  // Each ZIP of every page from a tab of its own: Chromium lets one tab
  // save ten files at most without asking.
  const { page: zipTab, record: zipRecord } = await freshTab();
  await dropFiles(zipTab, awkwardNames.slice(3).map(at));
  for (const name of awkwardNames.slice(3)) {
    const section = await pictureSection(zipTab, name);
    await (await section.$('.zip-button')).click();
    await section.waitForSelector('.zip-link[href]', { timeout: 60000 });
    const zipName = await section.$eval('.zip-link', (link) => link.download);
    expect(isSafe(zipName), `${name}: ZIP named ${zipName}`);
    const entries = storedZipEntries(await chromium.download(zipName));
    expect(entries.length === 2 && entries.every((entry) => isSafe(entry.name)),
      `${name}: entries ${entries.map((entry) => entry.name)}`);
  }
  expect(tabRecord.errors.length === 0 && zipRecord.errors.length === 0,
    `script errors: ${[...tabRecord.errors, ...zipRecord.errors]}`);
  await zipTab.close();
  await tab.close();
});

await check('no request leaves the page, and no script failed', async () => {
  const outside = [record, ...tabs.map((tab) => tab.record)].flatMap((each) => each.requests)
    .filter((url) => !/^(file|blob|data):/.test(url));
  expect(outside.length === 0, `requests: ${outside}`);
  expect(chromium.proxied().length === 0, `requests that reached the proxy: ${chromium.proxied().join(', ')}`);
  const errors = [record, ...tabs.map((tab) => tab.record)].flatMap((each) => each.errors);
  expect(errors.length === 0, `script errors: ${errors}`);
});

console.log(`# page ${fs.statSync(pageFile).size} bytes; screenshots in ${webDir}`);
await chromium.close();
fs.rmSync(work, { recursive: true, force: true });
finish();
