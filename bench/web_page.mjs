// Times the web page in headless Chromium: from the drop of a picture to
// its first page on the canvas, and the worker's conversion of it to its
// .DAT (reading the File, converting, and handing the bytes to the page
// included), each the median of RUNS fresh page loads. With TORVANE set to
// the torvane program, each page load is paired with a run of torvane on
// the same file (a new .DAT each run, timed by the shell from fork to
// wait, as bench/large.sh times it), the pair's order turning each run,
// and the median of the pairs' ratios is given. With CONTROL_WEB_DIR set
// to another build's page (the control's, named CONTROL_NAME), each run
// loads that page too, the two pages' order turning each run, and its
// conversion and the median of its ratios to torvane are given beside.
//
// usage: node bench/web_page.mjs WEB_DIR PICTURE...
//   (RUNS=7, TORVANE=, CONTROL_WEB_DIR=, CONTROL_NAME=control)
// After `make web` and `npm ci`; bench/make_koru makes large pictures.
import fs from 'node:fs';
import path from 'node:path';
import { dropFiles, launch, openPage, pictureSection } from '../tests/web/browser.mjs';
import { median, nativeMs } from './web_timing.mjs';

const [webDir, ...pictures] = process.argv.slice(2);
if (pictures.length === 0) {
  console.error('usage: node bench/web_page.mjs WEB_DIR PICTURE...');
  process.exit(2);
}
const runs = Number(process.env.RUNS || 7);
const torvane = process.env.TORVANE ? path.resolve(process.env.TORVANE) : null;
const controlDir = process.env.CONTROL_WEB_DIR || null;
const controlName = process.env.CONTROL_NAME || 'control';

const chromium = await launch();

// The times of the page in `dir` on `picture`: [drop to first page, conversion].
async function pageMs(dir, picture) {
  const { page } = await openPage(chromium, path.join(dir, 'torvane.html'));
  await dropFiles(page, [picture]);
  const section = await pictureSection(page, path.basename(picture), ['shown'], 120000);
  await section.waitForSelector('.dat-link:not([hidden])', { timeout: 120000 });
  const figures = await section.evaluate((element) => [element.dataset.firstPageMs, element.dataset.convertMs]);
  await page.close();
  return figures.map(Number);
}

const controlHead = controlDir ? ` ${controlName}'s conversion ms | ${controlName}'s conversion / torvane |` : '';
console.log(`| picture | MB | drop to first page ms | conversion ms | conversion MB/s |${torvane ? ' torvane ms | conversion / torvane |' : ''}${controlHead}`);
console.log(`|---|---:|---:|---:|---:|${torvane ? '---:|---:|' : ''}${controlDir ? '---:|---:|' : ''}`);
for (const picture of pictures) {
  const firstPage = [];
  const conversion = [];
  const native = [];
  const ratios = [];
  const controlConversion = [];
  const controlRatios = [];
  if (torvane) nativeMs(torvane, picture);  // the file in the page cache, and torvane too
  for (let run = 0; run < runs; ++run) {
    let nativeTime = 0;
    if (torvane && run % 2 === 0) nativeTime = nativeMs(torvane, picture);
    let controlTime = 0;
    if (controlDir && run % 2 === 0) controlTime = (await pageMs(controlDir, picture))[1];
    const [first, converted] = await pageMs(webDir, picture);
    if (controlDir && run % 2 === 1) controlTime = (await pageMs(controlDir, picture))[1];
    if (torvane && run % 2 === 1) nativeTime = nativeMs(torvane, picture);
    firstPage.push(first);
    conversion.push(converted);
    if (torvane) {
      native.push(nativeTime);
      ratios.push(converted / nativeTime);
    }
    if (controlDir) {
      controlConversion.push(controlTime);
      if (torvane) controlRatios.push(controlTime / nativeTime);
    }
  }
  const size = fs.statSync(picture).size / 1e6;
  console.log(`| ${path.basename(picture)} | ${size.toFixed(1)} | ${median(firstPage).toFixed(1)} | ` +
    `${median(conversion).toFixed(1)} | ${(size / (median(conversion) / 1000)).toFixed(0)} |` +
    (torvane ? ` ${median(native).toFixed(1)} | ${median(ratios).toFixed(2)} |` : '') +
    (controlDir ? ` ${median(controlConversion).toFixed(1)} | ${torvane ? median(controlRatios).toFixed(2) : '-'} |` : ''));
}
await chromium.close();
