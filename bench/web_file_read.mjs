// How fast headless Chromium hands over a File's bytes, measured alone,
// with no conversion: the least that the page's conversion of that file
// can take. A file chosen in a page of its own is read whole
// (file.arrayBuffer() in the page), and as the page's conversion reads it
// once under way (src/web/slices.js: 8 MiB slices, 4 in flight, each asked
// for as one comes, from two reader workers started beforehand, each slice
// moved back to the page); each read the median of RUNS, each
// paired with a run of torvane on the same file, the pair's order turning
// each run, and the median of the pairs' ratios given.
//
// usage: node bench/web_file_read.mjs PICTURE   (RUNS=7, TORVANE=build/torvane)
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { launch } from '../tests/web/browser.mjs';
import { median, nativeMs } from './web_timing.mjs';

const [picture] = process.argv.slice(2);
if (!picture) {
  console.error('usage: node bench/web_file_read.mjs PICTURE');
  process.exit(2);
}
const runs = Number(process.env.RUNS || 7);
const torvane = path.resolve(process.env.TORVANE || 'build/torvane');

const WAYS = {
  whole: async () => {
    const file = document.querySelector('input').files[0];
    const start = performance.now();
    const bytes = await file.arrayBuffer();
    if (bytes.byteLength !== file.size) throw new Error('short read');
    return performance.now() - start;
  },
  slices: async () => {
    const file = document.querySelector('input').files[0];
    const SLICE = 8 << 20;
    const AHEAD = 4;
    const source = `self.onmessage = ({ data }) => { if (data.file) { self.file = data.file; return; }
      self.file.slice(data.at, data.end).arrayBuffer().then((bytes) => postMessage({ at: data.at, bytes }, [bytes])); };`;
    const url = URL.createObjectURL(new Blob([source], { type: 'text/javascript' }));
    const readers = [new Worker(url), new Worker(url)];
    URL.revokeObjectURL(url);
    for (const reader of readers) reader.postMessage({ file });
    const start = performance.now();
    await new Promise((resolve) => {
      let asked = 0;
      let inFlight = 0;
      let got = 0;
      let turn = 0;
      const ask = () => {
        while (inFlight < AHEAD && asked < file.size) {
          readers[turn++ % readers.length].postMessage({ at: asked, end: Math.min(file.size, asked + SLICE) });
          asked += SLICE;
          inFlight += 1;
        }
      };
      for (const reader of readers) {
        reader.onmessage = ({ data }) => {
          got += data.bytes.byteLength;
          inFlight -= 1;
          if (got === file.size) resolve();
          else ask();
        };
      }
      ask();
    });
    const elapsed = performance.now() - start;
    for (const reader of readers) reader.terminate();
    return elapsed;
  },
};

const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'torvane-file-read-'));
const chooser = path.join(folder, 'choose.html');
fs.writeFileSync(chooser, '<!doctype html><title>a file</title><input type="file">\n');
const chromium = await launch();
const size = fs.statSync(picture).size / 1e6;
console.log('| read | MB | ms | MB/s | torvane ms | read / torvane |');
console.log('|---|---:|---:|---:|---:|---:|');
nativeMs(torvane, picture);  // the file in the page cache, and torvane too
for (const [name, way] of Object.entries(WAYS)) {
  const times = [];
  const native = [];
  const ratios = [];
  for (let run = 0; run < runs; ++run) {
    const page = await chromium.newPage();
    await page.goto(`file://${chooser}`);
    const input = await page.$('input');
    await input.uploadFile(path.resolve(picture));
    let nativeTime = run % 2 === 0 ? nativeMs(torvane, picture) : 0;
    const time = await page.evaluate(way);
    if (run % 2 === 1) nativeTime = nativeMs(torvane, picture);
    await page.close();
    times.push(time);
    native.push(nativeTime);
    ratios.push(time / nativeTime);
  }
  console.log(`| ${name} | ${size.toFixed(1)} | ${median(times).toFixed(1)} | ${(size / (median(times) / 1000)).toFixed(0)} | ` +
    `${median(native).toFixed(1)} | ${median(ratios).toFixed(2)} |`);
}
await chromium.close();
fs.rmSync(folder, { recursive: true, force: true });
