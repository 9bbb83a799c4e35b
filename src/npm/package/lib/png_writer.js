// A page's image as torvane-png writes it: a PNG, or a netpbm image (raw
// PBM for ink, PGM for grey, PPM for colours). The rows come a run at a
// time from the library and go out as they come, in batches, so that a
// page's memory is a batch's and not the image's: each batch is deflated
// on its own, ending on a byte boundary (a sync flush), and the batches
// together make the one zlib stream of the PNG's image data.
import zlib from 'node:zlib';
import {
  TORVANE_PIXELS_INK, TORVANE_PIXELS_INDEXED, TORVANE_PIXELS_GREY, TORVANE_PIXELS_RGB,
} from './core.js';

const BATCH_BYTES = 1 << 20;
const PNG_SIGNATURE = Buffer.from([0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A]);
// IHDR's colour types.
const PNG_GREY = 0;
const PNG_RGB = 2;
const PNG_PALETTE = 3;
// zlib's header for deflate with a 32 KiB window at the default level.
const ZLIB_HEADER = Buffer.from([0x78, 0x9C]);

const CRC_TABLE = (() => {
  const table = new Uint32Array(256);
  for (let n = 0; n < 256; ++n) {
    let c = n;
    for (let k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320 ^ (c >>> 1) : c >>> 1;
    table[n] = c >>> 0;
  }
  return table;
})();

function crc32(bytes, crc = 0xFFFFFFFF) {
  for (let i = 0; i < bytes.length; ++i) crc = CRC_TABLE[(crc ^ bytes[i]) & 0xFF] ^ (crc >>> 8);
  return crc;
}

// Adler-32 carried over batches, as zlib's trailer wants it.
function adler32(bytes, adler) {
  let a = adler & 0xFFFF;
  let b = adler >>> 16;
  for (let i = 0; i < bytes.length;) {
    const end = Math.min(bytes.length, i + 5552);
    for (; i < end; ++i) {
      a += bytes[i];
      b += a;
    }
    a %= 65521;
    b %= 65521;
  }
  return ((b << 16) | a) >>> 0;
}

function chunk(type, data) {
  const head = Buffer.alloc(8);
  head.writeUInt32BE(data.length, 0);
  head.write(type, 4, 'latin1');
  const tail = Buffer.alloc(4);
  tail.writeUInt32BE((crc32(data, crc32(head.subarray(4))) ^ 0xFFFFFFFF) >>> 0, 0);
  return Buffer.concat([head, data, tail]);
}

function uint32be(value) {
  const bytes = Buffer.alloc(4);
  bytes.writeUInt32BE(value >>> 0, 0);
  return bytes;
}

// The bytes of one row as it is stored, from the library's row.
function storedRowMaker(image) {
  if (image.pixels !== TORVANE_PIXELS_INK) return (row) => row;
  // Ink is set for black; PNG's grey of one bit is 0 for black.
  const inverted = Buffer.alloc(image.rowSize);
  return (row) => {
    for (let i = 0; i < row.length; ++i) inverted[i] = ~row[i] & 0xFF;
    return inverted;
  };
}

// Writes the PNG of `image` ({ pixels, width, height, rowSize, palette }),
// its rows taken through `eachRun(take)` (take(row, count)), to `out`
// (write(bytes)); the status of eachRun.
export function writePng(image, eachRun, out) {
  const header = Buffer.alloc(13);
  header.writeUInt32BE(image.width, 0);
  header.writeUInt32BE(image.height, 4);
  const [depth, colourType] = {
    [TORVANE_PIXELS_INK]: [1, PNG_GREY], [TORVANE_PIXELS_INDEXED]: [8, PNG_PALETTE],
    [TORVANE_PIXELS_GREY]: [8, PNG_GREY], [TORVANE_PIXELS_RGB]: [8, PNG_RGB],
  }[image.pixels];
  header[8] = depth;
  header[9] = colourType;
  out.write(PNG_SIGNATURE);
  out.write(chunk('IHDR', header));
  if (colourType === PNG_PALETTE) out.write(chunk('PLTE', Buffer.from(image.palette)));
  out.write(chunk('IDAT', ZLIB_HEADER));
  const stored = storedRowMaker(image);
  const lineSize = image.rowSize + 1;
  const batch = Buffer.alloc(Math.max(lineSize, Math.floor(BATCH_BYTES / lineSize) * lineSize));
  let filled = 0;
  let adler = 1;
  const deflateBatch = () => {
    if (filled === 0) return;
    const lines = batch.subarray(0, filled);
    adler = adler32(lines, adler);
    out.write(chunk('IDAT', zlib.deflateRawSync(lines, { finishFlush: zlib.constants.Z_SYNC_FLUSH })));
    filled = 0;
  };
  const status = eachRun((row, count) => {
    const line = stored(row);
    for (let i = 0; i < count; ++i) {
      if (filled + lineSize > batch.length) deflateBatch();
      batch[filled] = 0;  // filter: none
      batch.set(line, filled + 1);
      filled += lineSize;
    }
  });
  if (status !== 0) return status;
  deflateBatch();
  // The last, empty block, then the trailer.
  out.write(chunk('IDAT', Buffer.concat([zlib.deflateRawSync(Buffer.alloc(0)), uint32be(adler)])));
  out.write(chunk('IEND', Buffer.alloc(0)));
  return 0;
}

export function pnmExtension(pixels) {
  return { [TORVANE_PIXELS_INK]: '.pbm', [TORVANE_PIXELS_GREY]: '.pgm' }[pixels] ?? '.ppm';
}

// Writes the netpbm image of `image`, as writePng does.
export function writePnm(image, eachRun, out) {
  const ink = image.pixels === TORVANE_PIXELS_INK;
  const magic = ink ? 'P4' : image.pixels === TORVANE_PIXELS_GREY ? 'P5' : 'P6';
  out.write(Buffer.from(`${magic}\n${image.width} ${image.height}\n${ink ? '' : '255\n'}`, 'latin1'));
  const colours = image.pixels === TORVANE_PIXELS_INDEXED ? Buffer.alloc(image.width * 3) : null;
  return eachRun((row, count) => {
    let line = row;
    if (colours) {
      for (let x = 0; x < image.width; ++x) {
        const index = row[x];
        const known = index * 3 < image.palette.length;
        colours[x * 3] = known ? image.palette[index * 3] : 0;
        colours[x * 3 + 1] = known ? image.palette[index * 3 + 1] : 0;
        colours[x * 3 + 2] = known ? image.palette[index * 3 + 2] : 0;
      }
      line = colours;
    }
    for (let i = 0; i < count; ++i) out.write(line);
  });
}
