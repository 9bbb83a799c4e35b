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
// of the page is saved beside it. The checks of fresh tabs, each for one
// piece of behaviour, are page_work_test.mjs's and page_visit_test.mjs's.
//
// usage: node tests/web/page_test.mjs BUILD_DIR WEB_DIR
//   BUILD_DIR holds torvane and torvane-png; WEB_DIR holds torvane.html,
//   and the screenshots go there.
import fs from 'node:fs';
import path from 'node:path';
import { dropFiles, messageIn, messageText, pictureSection, showPage } from './browser.mjs';
import { check, expect } from './checks.mjs';
import { decodePng, imageDifference, storedZipEntries } from './images.mjs';
import { startPageTest } from './page_fixtures.mjs';

const { at, expectedPng, compareCanvas, webDir, pageFile, chromium, freshTab, end } =
  await startPageTest('page_test.mjs');

// ---- The page ------------------------------------------------------------------

const { page } = await freshTab();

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
  // The limit told is the one its page is held to: the page's 67,108,864,
  // weighed by the few bytes that the file holds of it.
  expect(/BOMB\.KRU: the image is over the pixel limit: each page is 262,136 × 32,767 pixels, and this page draws at most 4,194,688;/.test(text),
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

console.log(`# page ${fs.statSync(pageFile).size} bytes; screenshots in ${webDir}`);
await end();
