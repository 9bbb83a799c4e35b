// The package's module, installed from the tarball, against the native
// programs: every page and thumbnail with torvane-png's pixels, every
// .DAT with torvane's bytes; and what it makes of bombs, junk, cut files
// and .DAT files of several shapes, each failure a TorvaneError with the
// library's status name and text.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { decodePng } from '../web/images.mjs';
import { installPackage, makePictures, native, temporaryFolder } from './fixtures.mjs';

const installed = installPackage();
const folder = temporaryFolder('module');
const at = makePictures(folder);
const read = (name) => fs.readFileSync(at(name));
let torvane;
let fetched = 0;
before(async () => {
  // Nothing may be fetched: the .wasm is inside the package.
  globalThis.fetch = () => {
    fetched += 1;
    throw new Error('fetched');
  };
  torvane = await import(installed.module);
});
after(() => {
  assert.equal(fetched, 0, 'the module fetched something');
  fs.rmSync(folder, { recursive: true, force: true });
  fs.rmSync(installed.folder, { recursive: true, force: true });
});

// torvane-png's image of page `page` of `name`, with `options` more.
function nativePage(name, page, options = []) {
  const out = at(`expected-${path.basename(name)}-${page}-${options.join('')}.png`);
  execFileSync(native('torvane-png'), [...options, '-p', String(page), '-o', out, name], { cwd: folder });
  return decodePng(fs.readFileSync(out));
}

function assertSamePixels(drawn, expected, what) {
  assert.equal(`${drawn.width}x${drawn.height}`, `${expected.width}x${expected.height}`, what);
  assert.ok(drawn.rgba instanceof Uint8ClampedArray, what);
  assert.ok(Buffer.from(drawn.rgba.buffer, drawn.rgba.byteOffset, drawn.rgba.length).equals(Buffer.from(expected.rgba)),
    `${what}: the pixels differ`);
}

function assertFails(call, status, text) {
  assert.throws(call, (error) => {
    assert.ok(error instanceof torvane.TorvaneError, `${error}`);
    assert.equal(error.status, status);
    if (text) assert.equal(error.message, text);
    return true;
  });
}

describe('pictures opened', () => {
  const FACTS = [
    ['BARS3.KRU', { kind: 'koru', planes: 3, pages: 2, width: 320, height: 200 }],
    ['BARS4.KRU', { kind: 'koru', planes: 4, pages: 2, width: 320, height: 200 }],
    ['BARS4.DAT', { kind: 'dat', planes: 1, pages: 2, width: 320, height: 200 }],
    ['FEW.KRU', { kind: 'koru', planes: 3, pages: 4, width: 64, height: 16 }],
    ['SHORT.KRU', { kind: 'koru', planes: 3, pages: 3, width: 640, height: 400 }],
    ['BOMB.KRU', { kind: 'koru', planes: 4, pages: 1, width: 262136, height: 32767 }],
  ];
  for (const [name, facts] of FACTS) {
    test(`${name}: its facts, every page and its thumbnails as torvane-png draws them`, () => {
      const picture = torvane.openPicture(read(name));
      try {
        const { kind, planes, pages, width, height } = picture;
        assert.deepEqual({ kind, planes, pages, width, height }, facts);
        if (name === 'BOMB.KRU' || name === 'SHORT.KRU') return;
        for (let page = 1; page <= pages; ++page) {
          assertSamePixels(picture.drawPage(page), nativePage(name, page), `${name} page ${page}`);
          for (const side of [1, 64, 150]) {
            assertSamePixels(picture.drawPage(page, { longestSide: side }), nativePage(name, page, ['-s', String(side)]),
              `${name} page ${page} within ${side}`);
          }
        }
      } finally {
        picture.close();
      }
    });
  }

  test('an ArrayBuffer is taken as bytes, and anything else refused', () => {
    const bytes = read('BARS3.KRU');
    const picture = torvane.openPicture(bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.length));
    assert.equal(picture.pages, 2);
    picture.close();
    assert.throws(() => torvane.openPicture('BARS3.KRU'), TypeError);
  });

  test('a closed picture draws no more', () => {
    const picture = torvane.openPicture(read('BARS4.KRU'));
    picture.close();
    picture.close();
    assert.throws(() => picture.drawPage(1), /closed/);
  });
});

describe('conversions', () => {
  for (const name of ['BARS3', 'BARS4', 'SHORT', 'MANY', 'FEW', 'SHAPES']) {
    test(`${name}.KRU converts to torvane's .DAT, byte for byte`, () => {
      execFileSync(native('torvane'), [name], { cwd: folder });
      const dat = torvane.convert(read(`${name}.KRU`));
      assert.ok(dat instanceof Uint8Array);
      assert.ok(Buffer.from(dat).equals(read(`${name}.DAT`)));
    });
  }
});

describe('bombs, junk and cut files', () => {
  test('a page of 8.6 G pixels is refused fast, with its size, and drawn reduced', () => {
    const picture = torvane.openPicture(read('BOMB.KRU'));
    const started = Date.now();
    assert.throws(() => picture.drawPage(1), (error) =>
      error.status === 'over_pixel_limit' && error.width === 262136 && error.height === 32767);
    assertSamePixels(picture.drawPage(1, { longestSide: 200 }), nativePage('BOMB.KRU', 1, ['-s', '200']), 'the bomb reduced');
    assert.ok(Date.now() - started < 20000, 'the bomb took too long');
    picture.close();
  });

  test('a .DAT of 1 GB declared in 48 bytes is not made in memory', () => {
    const started = Date.now();
    assertFails(() => torvane.convert(read('BOMB.KRU')), 'write_failed');
    assert.ok(Date.now() - started < 5000);
    assert.equal(torvane.LARGEST_DAT_BYTES, 512 * 2 ** 20);
  });

  test('a lower pixel limit refuses a real page', () => {
    const picture = torvane.openPicture(read('BARS4.KRU'), { maxPixels: 1000 });
    assertFails(() => picture.drawPage(1), 'over_pixel_limit', 'the image is over the pixel limit');
    assert.equal(picture.drawPage(1, { longestSide: 20 }).width, 20);
    picture.close();
  });

  const FAILURES = [
    ['text', () => torvane.openPicture(read('NOTES.TXT')), 'not_a_picture', 'not a KORU or .DAT picture'],
    ['no bytes', () => torvane.openPicture(new Uint8Array(0)), 'not_a_picture'],
    ['text converted', () => torvane.convert(read('NOTES.TXT')), 'not_koru', 'not a KORU picture'],
    ['a .DAT converted', () => torvane.convert(read('BARS4.DAT')), 'not_koru'],
    ['a KORU header cut short', () => torvane.openPicture(read('CUT.KRU')), 'koru_header_cut'],
    ['a KORU header cut short, converted', () => torvane.convert(read('CUT.KRU')), 'not_koru'],
    ['a .DAT cut short', () => torvane.openPicture(read('CUT.DAT')), 'dat_does_not_fit'],
    ['a page past the end', () => torvane.openPicture(read('SHORT.KRU')).drawPage(2), 'page_past_end'],
    ['page 0', () => torvane.openPicture(read('BARS4.KRU')).drawPage(0), 'no_such_page'],
    ['a page past the last', () => torvane.openPicture(read('BARS4.KRU')).drawPage(3), 'no_such_page'],
  ];
  for (const [what, call, status, text] of FAILURES) {
    test(`${what}: ${status}`, () => assertFails(call, status, text));
  }

  test('a cut file draws what it holds, with zeros past its end', () => {
    const picture = torvane.openPicture(read('SHORT.KRU'));
    assertSamePixels(picture.drawPage(1), nativePage('SHORT.KRU', 1), 'the cut page');
    picture.close();
  });
});

describe('a .DAT of several shapes', () => {
  test('is refused with the shapes to choose from', () => {
    assert.throws(() => torvane.openPicture(read('LONE.DAT')), (error) => {
      assert.equal(error.status, 'shape_ambiguous');
      assert.deepEqual(error.shapes, [{ pages: 1, rows: 256, rowBytes: 512 }, { pages: 1, rows: 512, rowBytes: 256 }]);
      return true;
    });
  });

  test('takes the shape asked for', () => {
    const picture = torvane.openPicture(read('LONE.DAT'), { shape: { rows: 512 } });
    assert.deepEqual([picture.width, picture.height], [2048, 512]);
    assertSamePixels(picture.drawPage(1), nativePage('LONE.DAT', 1, ['--rows', '512']), 'the shape asked for');
    picture.close();
    assertFails(() => torvane.openPicture(read('LONE.DAT'), { shape: { rows: 7 } }), 'shape_unmatched');
  });

  test('takes the shape of the KORU picture it was made from', () => {
    const picture = torvane.openPicture(read('LONE.DAT'), { koruBeside: read('SHAPES.KRU').subarray(0, 48) });
    assert.deepEqual([picture.width, picture.height], [4096, 256]);
    assertSamePixels(picture.drawPage(1), nativePage('SHAPES.DAT', 1), 'the shape of the KORU beside');
    picture.close();
  });
});
