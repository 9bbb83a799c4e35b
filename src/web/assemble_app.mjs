// Makes the installable app from the one-file page: a folder to put on any
// static HTTPS host (or localhost) as it is.
//
//   index.html             the page, with its manifest named and the policy
//                          letting it load that manifest and its service worker
//   manifest.webmanifest   the app: its names in English and Japanese, its
//                          icons, and KORU pictures as the files it opens
//   service-worker.js      service_worker.js, given this version's files
//   icon-192.png, icon-512.png, icon-maskable-512.png
//
// The folder is made beside OUTPUT_DIR and renamed into place, so that a
// failed run leaves the last one whole.
//
// usage: node assemble_app.mjs PAGE SERVICE_WORKER TEXTS OUTPUT_DIR
import crypto from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';
import vm from 'node:vm';
import zlib from 'node:zlib';

const [pagePath, workerPath, textsPath, outputDir] = process.argv.slice(2);
if (!outputDir) {
  console.error('usage: node assemble_app.mjs PAGE SERVICE_WORKER TEXTS OUTPUT_DIR');
  process.exit(2);
}

function fail(message) {
  console.error(`assemble_app: ${message}`);
  process.exit(1);
}

// ---- The icons: the page's own, colour bars beside the texture they become --

// The icon on a grid of 16 x 16 cells, as the page's inline SVG draws it:
// on the left four bars of colour, on the right a chequered texture.
const BARS = [[0xdd, 0x22, 0x22], [0x22, 0xbb, 0x22], [0x33, 0x66, 0xee], [0xee, 0xbb, 0x22]];
function iconCell(column, row) {
  if (column < 8) return BARS[row >> 2];
  return (column + row) % 2 === 0 ? [0, 0, 0] : [0xff, 0xff, 0xff];
}

// An RGB image of `size` pixels square: the grid drawn `inset` pixels in
// from each side, on white. A maskable icon keeps its grid inside the
// middle circle that every mask leaves (80% of the side across).
function iconPixels(size, inset) {
  const pixels = Buffer.alloc(size * size * 3, 0xff);
  const cell = (size - 2 * inset) / 16;
  for (let y = inset; y < size - inset; ++y) {
    for (let x = inset; x < size - inset; ++x) {
      const colour = iconCell(Math.floor((x - inset) / cell), Math.floor((y - inset) / cell));
      pixels.set(colour, (y * size + x) * 3);
    }
  }
  return pixels;
}

// The page's own CRC-32 (crc32.js, beside this script).
const crc32 = (() => {
  const context = vm.createContext({ Uint32Array });
  vm.runInContext(`${fs.readFileSync(new URL('crc32.js', import.meta.url), 'utf8')}\nthis.crc32 = crc32;`, context);
  return context.crc32;
})();

function pngChunk(type, data) {
  const chunk = Buffer.alloc(12 + data.length);
  chunk.writeUInt32BE(data.length, 0);
  chunk.write(type, 4, 'latin1');
  data.copy(chunk, 8);
  chunk.writeUInt32BE(crc32(chunk.subarray(4, 8 + data.length)), 8 + data.length);
  return chunk;
}

// A PNG of 8-bit RGB, every row unfiltered.
function rgbPng(size, pixels) {
  const header = Buffer.alloc(13);
  header.writeUInt32BE(size, 0);
  header.writeUInt32BE(size, 4);
  header[8] = 8;  // bits a sample
  header[9] = 2;  // colour type: RGB
  const rows = Buffer.alloc(size * (1 + size * 3));
  for (let y = 0; y < size; ++y) pixels.copy(rows, y * (1 + size * 3) + 1, y * size * 3, (y + 1) * size * 3);
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A]),
    pngChunk('IHDR', header),
    pngChunk('IDAT', zlib.deflateSync(rows, { level: 9 })),
    pngChunk('IEND', Buffer.alloc(0)),
  ]);
}

const icons = [
  { file: 'icon-192.png', size: 192, inset: 0, purpose: 'any' },
  { file: 'icon-512.png', size: 512, inset: 0, purpose: 'any' },
  // A 288-pixel square fits the circle of 409.6 pixels across.
  { file: 'icon-maskable-512.png', size: 512, inset: 112, purpose: 'maskable' },
];

// ---- The manifest ------------------------------------------------------------

const sandbox = { self: {} };
vm.runInNewContext(fs.readFileSync(textsPath, 'utf8'), sandbox);
const texts = sandbox.self.torvaneTexts;
const manifest = {
  id: './',
  start_url: './',
  scope: './',
  display: 'standalone',
  lang: 'en',
  dir: 'ltr',
  name: texts.en.app_name,
  short_name: texts.en.app_short_name,
  description: texts.en.tagline,
  // The names a browser shows in Japanese, where it reads them.
  name_localized: { ja: texts.ja.app_name },
  short_name_localized: { ja: texts.ja.app_short_name },
  description_localized: { ja: texts.ja.tagline },
  background_color: '#fbfbf8',
  theme_color: '#1f5fbf',
  icons: icons.map(({ file, size, purpose }) => ({ src: file, sizes: `${size}x${size}`, type: 'image/png', purpose })),
  // KORU pictures only: .DAT is too common an extension to claim.
  file_handlers: [{ action: './', accept: { 'image/x-koru': ['.kru', '.KRU'] } }],
  // Files opened while the app runs go to its window, as more cards.
  launch_handler: { client_mode: ['focus-existing', 'auto'] },
};

// ---- The page ----------------------------------------------------------------

// The one-file page, with its manifest named and a policy that lets it load
// its manifest, its icons and its service worker, from its own folder, and
// nothing else: it still connects nowhere.
let page = fs.readFileSync(pagePath, 'utf8');
const policyPattern = /(<meta http-equiv="Content-Security-Policy"\s+content=")([^"]*)(">)/;
const policy = policyPattern.exec(page);
if (!policy || !/worker-src blob:;/.test(policy[2])) fail('the page has no policy with "worker-src blob:;"');
const appPolicy = policy[2]
  .replace('worker-src blob:;', "worker-src blob: 'self'; manifest-src 'self';")
  .replace('img-src blob: data:;', "img-src blob: data: 'self';");
if (!appPolicy.includes("img-src blob: data: 'self';")) fail('the page has no policy with "img-src blob: data:;"');
page = page.replace(policyPattern, (_, before, __, after) => `${before}${appPolicy}${after}`)
  .replace('<link rel="icon"', '<link rel="manifest" href="manifest.webmanifest">\n<link rel="icon"');

const files = new Map([
  ['index.html', Buffer.from(page)],
  ['manifest.webmanifest', Buffer.from(JSON.stringify(manifest, null, 2) + '\n')],
  ...icons.map(({ file, size, inset }) => [file, rgbPng(size, iconPixels(size, inset))]),
]);
const integrity = (bytes) => `sha256-${crypto.createHash('sha256').update(bytes).digest('base64')}`;
const listed = [...files].map(([file, bytes]) => [file, integrity(bytes)]);
const version = crypto.createHash('sha256').update(JSON.stringify(listed)).digest('hex').slice(0, 16);
const worker = fs.readFileSync(workerPath, 'utf8');
if (!worker.includes("'@APP_VERSION@'") || !worker.includes("'@APP_FILES@'")) fail('the service worker has no places for its files');
files.set('service-worker.js', Buffer.from(worker
  .replace("'@APP_VERSION@'", () => JSON.stringify(version))
  .replace("'@APP_FILES@'", () => JSON.stringify(JSON.stringify(listed)))));

const parent = path.dirname(path.resolve(outputDir));
const building = fs.mkdtempSync(path.join(parent, `.${path.basename(outputDir)}-`));
try {
  for (const [file, bytes] of files) fs.writeFileSync(path.join(building, file), bytes);
  // mkdtemp's folder is the owner's alone; a web server reads this one.
  fs.chmodSync(building, 0o755);
  fs.rmSync(outputDir, { recursive: true, force: true });
  fs.renameSync(building, outputDir);
} catch (error) {
  fs.rmSync(building, { recursive: true, force: true });
  fail(error.message);
}
