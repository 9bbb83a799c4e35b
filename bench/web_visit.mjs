// The web page over a whole visit, in headless Chromium: the memory of
// the renderer processes while paging through a picture of many large
// pages and one of many small ones, the longest stretch the page's own
// thread is busy while a large page is shown, and how long a page turn in
// one picture waits while every page of another is saved as a ZIP.
//
// usage: node bench/web_visit.mjs PAGE_HTML   (LARGE_PAGES=30 SMALL_PAGES=2600)
// After `make web` and `npm ci`. A run stops paging once the renderers hold
// more than STOP_AT_GB (8), so that a page without bounds does not take the
// machine's memory.
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import {
  dropFiles, launch, longestTask, openPage, pictureSection, rendererMemory, watchLongTasks,
} from '../tests/web/browser.mjs';
import { manyPagesPicture } from '../tests/web/pictures.mjs';

const [pageFile] = process.argv.slice(2);
if (!pageFile) {
  console.error('usage: node bench/web_visit.mjs PAGE_HTML');
  process.exit(2);
}
const largePages = Number(process.env.LARGE_PAGES || 30);
const smallPages = Number(process.env.SMALL_PAGES || 2600);
const stopAt = Number(process.env.STOP_AT_GB || 8) * 2 ** 30;
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'torvane-visit-'));
const at = (name) => path.join(work, name);
fs.writeFileSync(at('LARGE.KRU'),
  manyPagesPicture({ width: 8192, height: 8192, pages: 32767, heldBytes: 8192 / 8 * 8192 * 3 }));
fs.writeFileSync(at('SMALL.KRU'), manyPagesPicture({ width: 640, height: 400, pages: smallPages }));
fs.writeFileSync(at('OTHER.KRU'), manyPagesPicture({ width: 640, height: 400, pages: 50 }));
const mib = (bytes) => `${(bytes / 2 ** 20).toFixed(0)} MiB`;

const chromium = await launch();

// Pages through `name` to page `pages` by its Next button; the renderers'
// memory at the end, or where it passed the stop.
async function pageThrough(name, pages, onFirstPage = async () => {}) {
  const { page } = await openPage(chromium, pageFile);
  await watchLongTasks(page);
  await dropFiles(page, [at(name)]);
  const section = await pictureSection(page, name, ['shown'], 120000);
  await section.waitForSelector('.canvas-frame > [data-page="1"]:not([hidden])', { timeout: 120000 });
  await onFirstPage(page);
  let memory = rendererMemory(chromium.browser);
  let reached = 1;
  for (let number = 2; number <= pages && memory < stopAt; ++number) {
    await (await section.$('.next')).click();
    await section.waitForSelector(`.canvas-frame > [data-page="${number}"]:not([hidden])`, { timeout: 120000 });
    reached = number;
    memory = rendererMemory(chromium.browser);
  }
  await page.close();
  return { memory, reached };
}

let stall = 0;
const large = await pageThrough('LARGE.KRU', largePages, async (page) => {
  // The first page is shown; what the thread did for it is recorded.
  await new Promise((resolve) => setTimeout(resolve, 1000));
  stall = await longestTask(page);
});
console.log(`renderers after ${large.reached} pages of 8192 x 8192: ${mib(large.memory)}`);
console.log(`longest task of the page's thread while the first large page was shown: ${stall.toFixed(0)} ms`);
const small = await pageThrough('SMALL.KRU', smallPages);
console.log(`renderers after ${small.reached} pages of 640 x 400: ${mib(small.memory)}`);

// A ZIP of every small page, with another picture turning to pages not
// drawn before meanwhile.
{
  const { page } = await openPage(chromium, pageFile);
  await dropFiles(page, [at('SMALL.KRU'), at('OTHER.KRU')]);
  const zipped = await pictureSection(page, 'SMALL.KRU');
  const other = await pictureSection(page, 'OTHER.KRU');
  await (await zipped.$('.zip-button')).click();
  await new Promise((resolve) => setTimeout(resolve, 500));
  let longestTurn = 0;
  for (let number = 2; number <= 11; ++number) {
    const started = Date.now();
    await (await other.$('.next')).click();
    await other.waitForSelector(`.canvas-frame > [data-page="${number}"]:not([hidden])`, { timeout: 300000 });
    longestTurn = Math.max(longestTurn, Date.now() - started);
  }
  const zipState = await zipped.evaluate((section) => section.dataset.zip ?? '-');
  console.log(`longest page turn while a ZIP of ${smallPages} pages is made: ${longestTurn} ms (ZIP: ${zipState})`);
  await page.close();
}

await chromium.close();
fs.rmSync(work, { recursive: true, force: true });
