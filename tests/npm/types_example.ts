// A small program over the package, as a TypeScript user writes one:
// tsc checks it against index.d.ts (package_test.mjs). The lines marked as
// expected errors must fail to check, so that declarations that say
// nothing (any) fail the test too.
import { readFileSync } from 'node:fs';
import { convert, openPicture, TorvaneError, LARGEST_DAT_BYTES, DEFAULT_MAX_PIXELS } from 'torvane';
import type { DatShape, DrawnPage, Picture, TorvaneStatus } from 'torvane';

const bytes: Uint8Array = readFileSync('PIC.KRU');
const dat: Uint8Array = convert(bytes);
const picture: Picture = openPicture(bytes, { maxPixels: DEFAULT_MAX_PIXELS, shape: { rows: 400 } });
const kind: 'koru' | 'dat' = picture.kind;
const page: DrawnPage = picture.drawPage(picture.pages, { longestSide: 128 });
const pixels: Uint8ClampedArray = page.rgba;
const area: number = page.width * page.height + picture.width * picture.height + picture.planes;
picture.close();

try {
  openPicture(new ArrayBuffer(8), { koruBeside: bytes });
} catch (error) {
  if (error instanceof TorvaneError) {
    const status: TorvaneStatus = error.status;
    const shapes: DatShape[] | undefined = error.shapes;
    console.log(status, error.message, shapes?.[0]?.rowBytes, error.width);
  }
}
console.log(dat.length <= LARGEST_DAT_BYTES, kind, pixels.length, area);

// @ts-expect-error: a picture is a KORU picture or a .DAT, nothing else
const wrongKind: 'png' = picture.kind;
// @ts-expect-error: pages are numbers
picture.drawPage('1');
// @ts-expect-error: a status is one of the library's names
const wrongStatus: TorvaneStatus = 'file_not_found';
// @ts-expect-error: the bytes are bytes, not a file name
convert('PIC.KRU');
console.log(wrongKind, wrongStatus);
