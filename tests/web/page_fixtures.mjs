// The pictures that the page's tests open, made in a temporary folder of
// their own, and what torvane and torvane-png make of them there: the
// samples, a .DAT whose shape is open, a bomb, files cut short, files of
// many and of large pages, and files under awkward names; and the start
// and the end that those tests share.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { canvasPixels, launch, openPage, strays } from './browser.mjs';
import { check, expect, finish } from './checks.mjs';
import { decodePng, imageDifference } from './images.mjs';
import { koruHeader, manyPagesPicture, pseudoRandom } from './pictures.mjs';

const repository = path.resolve(path.dirname(new URL(import.meta.url).pathname), '../..');

// Makes them with the programs in `buildDir`: {work, at, awkwardNames,
// expectedPng, compareCanvas}.
export function makePictures(buildDir) {
  const work = fs.mkdtempSync(path.join(os.tmpdir(), 'torvane-web-'));
  const at = (name) => path.join(work, name);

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
  // Its page is held whole, so that it is drawn at full size: a page that
  // lies mostly past the end is held to a smaller pixel limit. TALL.KRU's
  // too.
  fs.writeFileSync(at('LARGE.KRU'),
    manyPagesPicture({ width: 8192, height: 8192, pages: 32767, heldBytes: 8192 / 8 * 8192 * 3 }));
  fs.writeFileSync(at('SMALL.KRU'), manyPagesPicture({ width: 640, height: 400, pages: 2600 }));
  fs.writeFileSync(at('OTHER.KRU'), manyPagesPicture({ width: 640, height: 400, pages: 200 }));
  // A .DAT of 503 MB, near the most the page makes: a conversion long
  // enough to be stopped.
  fs.writeFileSync(at('TALL.KRU'),
    manyPagesPicture({ width: 8192, height: 8192, pages: 60, heldBytes: 8192 / 8 * 8192 * 3 }));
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

  // Page `number` of `section` holds the pixels of torvane-png's `expectedName`.
  async function compareCanvas(section, name, number, expectedName) {
    const difference = imageDifference(await canvasPixels(section, number), expectedPng(expectedName));
    expect(difference === null, `${name} page ${number}: ${difference}`);
  }

  return { work, at, awkwardNames, expectedPng, compareCanvas };
}

// The start of a page test named `script`: its folders from the command
// line, the pictures, and Chromium with downloads kept. `freshTab` opens
// the page in a tab of its own; `end` checks that no tab's page sent a
// request or met a script error, and closes it all.
export async function startPageTest(script) {
  const [buildDir, webDir] = process.argv.slice(2).map((dir) => path.resolve(dir));
  if (!webDir) {
    console.error(`usage: node tests/web/${script} BUILD_DIR WEB_DIR`);
    process.exit(2);
  }
  const pictures = makePictures(buildDir);
  const pageFile = path.join(webDir, 'torvane.html');
  const chromium = await launch({ downloads: path.join(pictures.work, 'downloads') });
  const tabs = [];
  async function freshTab(viewport) {
    const opened = await openPage(chromium, pageFile, viewport);
    tabs.push(opened);
    return opened;
  }
  async function end() {
    await check('no request leaves the page, and no script failed', async () => {
      const problems = strays(chromium, tabs.map((tab) => tab.record));
      expect(problems.length === 0, problems.join('; '));
    });
    await chromium.close();
    fs.rmSync(pictures.work, { recursive: true, force: true });
    finish();
  }
  return { ...pictures, webDir, pageFile, chromium, freshTab, end };
}
