// Times the web page in headless Chromium: from the drop of a picture to
// its first page on the canvas, and the worker's conversion of it to its
// .DAT (the core's run over the file in memory, the bytes handed to the
// page included), each the median of RUNS fresh page loads.
//
// usage: node bench/web_page.mjs WEB_DIR PICTURE...   (RUNS=7)
// After `make web` and `npm ci`; bench/make_koru makes large pictures.
import fs from 'node:fs';
import path from 'node:path';
import { dropFiles, launch, openPage, pictureSection } from '../tests/web/browser.mjs';

const [webDir, ...pictures] = process.argv.slice(2);
if (pictures.length === 0) {
  console.error('usage: node bench/web_page.mjs WEB_DIR PICTURE...');
  process.exit(2);
}
const runs = Number(process.env.RUNS || 7);
const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = sorted.length >> 1;
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
};

const chromium = await launch();
console.log('| picture | MB | drop to first page ms | conversion ms | conversion MB/s |');
console.log('|---|---:|---:|---:|---:|');
for (const picture of pictures) {
  const firstPage = [];
  const conversion = [];
  for (let run = 0; run < runs; ++run) {
    const { page } = await openPage(chromium, path.join(webDir, 'torvane.html'));
    await dropFiles(page, [picture]);
    const section = await pictureSection(page, path.basename(picture), ['shown'], 120000);
    await section.waitForSelector('.dat-link:not([hidden])', { timeout: 120000 });
    const figures = await section.evaluate((element) => [element.dataset.firstPageMs, element.dataset.convertMs]);
    firstPage.push(Number(figures[0]));
    conversion.push(Number(figures[1]));
    await page.close();
  }
  const size = fs.statSync(picture).size / 1e6;
  console.log(`| ${path.basename(picture)} | ${size.toFixed(1)} | ${median(firstPage).toFixed(1)} | ` +
    `${median(conversion).toFixed(1)} | ${(size / (median(conversion) / 1000)).toFixed(0)} |`);
}
await chromium.close();
