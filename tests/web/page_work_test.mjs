// The page in headless Chromium, each check in a fresh tab, over long
// work: paging through pages of 8192 x 8192 within a bounded memory, a ZIP
// refused before it starts, a ZIP and a conversion cancelled or closed
// while another picture turns its pages, pages saved as PNG as torvane-png
// writes them, and the .DAT of pictures larger than what is read ahead.
//
// usage: node tests/web/page_work_test.mjs BUILD_DIR WEB_DIR
import fs from 'node:fs';
import {
  dropFiles, jobsRunning, longestTask, messageIn, messageText, pictureSection, rendererMemory,
  showPage, turnTo, watchLongTasks,
} from './browser.mjs';
import { check, expect } from './checks.mjs';
import { decodePng, imageDifference, pngHeader, storedZipEntries } from './images.mjs';
import { startPageTest } from './page_fixtures.mjs';

const { at, chromium, freshTab, end } = await startPageTest('page_work_test.mjs');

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

await end();
