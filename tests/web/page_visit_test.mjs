// The page in headless Chromium, each check in a fresh tab, as a visitor
// meets it: the sample the empty page offers, its icon, a phone's screen,
// the picture opened last taking the keys, the one .DAT saved, a file gone
// after it was opened, pages past the end of the file, and the names it
// saves under.
//
// usage: node tests/web/page_visit_test.mjs BUILD_DIR WEB_DIR
import fs from 'node:fs';
import { dropFiles, messageIn, messageText, pictureSection, showPage } from './browser.mjs';
import { check, expect } from './checks.mjs';
import { storedZipEntries } from './images.mjs';
import { startPageTest } from './page_fixtures.mjs';

const { at, awkwardNames, compareCanvas, chromium, freshTab, end } = await startPageTest('page_visit_test.mjs');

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
  const opened = await freshTab({ width: 390, height: 844, deviceScaleFactor: 3 });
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

await end();
