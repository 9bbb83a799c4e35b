// PNG files of drawn pages, made as torvane-png makes them
// (src/torvane-png/png_writer.cc), so that a page saved here is as small
// as one saved there: a .DAT's ink as 1-bit grey, a KORU page indexed,
// with a palette of the colours the page uses, in the order of their
// indices, at the fewest bits a pixel that hold them (1, 2, 4 or 8); every
// row unfiltered, which on such rows compresses as well as the filters
// and costs less. The zlib stream is the browser's (CompressionStream);
// the CRC is crc32.js's.
//
//   signature  89 50 4E 47 0D 0A 1A 0A
//   chunk      length (4, big-endian), type (4), data, CRC-32 of type and data
//   IHDR       width (4), height (4), bit depth (1), colour type (1: 0 grey,
//              3 indexed), compression, filter, interlace (1 each, all 0)
//   PLTE       red, green, blue of each code (indexed only)
//   IDAT       the zlib stream of the rows, each a filter byte (0) and the
//              row's pixels packed, the first in the top bits
//   IEND       no data
'use strict';
/* exported pagePng */
/* global crc32 */

const PNG_SIGNATURE = [0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A];
const PNG_GREY = 0;
const PNG_INDEXED = 3;
// The most colours an indexed PNG below 8 bits a pixel holds.
const FEW_COLOURS = 16;
// The rows go to the compressor in pieces of about this many bytes.
const PNG_PIECE_BYTES = 1 << 20;

function pngChunk(type, data) {
  const chunk = new Uint8Array(12 + data.length);
  const view = new DataView(chunk.buffer);
  view.setUint32(0, data.length);
  for (let i = 0; i < 4; ++i) chunk[4 + i] = type.charCodeAt(i);
  chunk.set(data, 8);
  view.setUint32(8 + data.length, crc32(chunk.subarray(4, 8 + data.length)));
  return chunk;
}

const depthFor = (colours) => (colours <= 2 ? 1 : colours <= 4 ? 2 : colours <= 16 ? 4 : 8);

// How an indexed page's pixels go in: the palette of the colours used
// (equal colours under different indices share one code), the code of
// each index, and the bits a code.
function indexedPlan(pixels, palette) {
  const used = new Uint8Array(256);
  for (let i = 0; i < pixels.length; ++i) used[pixels[i]] = 1;
  const colours = [];
  const codeOf = new Uint8Array(256);
  for (let index = 0; index < 256; ++index) {
    if (!used[index]) continue;
    const colour = palette[index] || [0, 0, 0];
    let code = colours.findIndex((other) => other.every((value, k) => value === colour[k]));
    if (code < 0) code = colours.push(colour) - 1;
    codeOf[index] = code;
  }
  const depth = colours.length <= FEW_COLOURS ? depthFor(colours.length) : 8;
  return { colours, codeOf, depth };
}

// Row `y` of the page, its filter byte and its packed pixels, into `out`.
function packRow(page, plan, y, out) {
  const { width, rowSize } = page;
  const row = page.rows(y, y + 1);
  out[0] = 0;  // no filter
  if (page.form === 'ink') {
    // In a grey PNG 0 is black: the ink bits go in inverted.
    for (let i = 0; i < rowSize; ++i) out[1 + i] = ~row[i];
    return;
  }
  const { codeOf, depth } = plan;
  const perByte = 8 / depth;
  for (let x = 0, at = 1; x < width; x += perByte, ++at) {
    let byte = 0;
    for (let k = 0; k < perByte; ++k) byte = (byte << depth) | (x + k < width ? codeOf[row[x + k]] : 0);
    out[at] = byte;
  }
}

// The PNG file of a drawn page, as bytes: {width, height, form ('ink' or
// 'indexed'), rowSize, palette (indexed: [red, green, blue] of each
// index), rows(from, to): the page's rows as they lie}.
async function pagePng(page) {
  const { width, height } = page;
  const plan = page.form === 'ink'
    ? { depth: 1 }
    : indexedPlan(page.rows(0, height), page.palette);
  const header = new Uint8Array(13);
  const headerView = new DataView(header.buffer);
  headerView.setUint32(0, width);
  headerView.setUint32(4, height);
  header[8] = plan.depth;
  header[9] = page.form === 'ink' ? PNG_GREY : PNG_INDEXED;
  const parts = [new Uint8Array(PNG_SIGNATURE), pngChunk('IHDR', header)];
  if (page.form !== 'ink') parts.push(pngChunk('PLTE', new Uint8Array(plan.colours.flat())));

  // The rows are written while the stream is read: the compressor holds
  // only what it has not passed on yet.
  const compressor = new CompressionStream('deflate');
  const writer = compressor.writable.getWriter();
  const reader = compressor.readable.getReader();
  // The stream's pieces, often small, are gathered into IDAT chunks of
  // about PNG_PIECE_BYTES, as libpng gathers its own into its buffer.
  const read = (async () => {
    let gathered = [];
    let size = 0;
    const flush = () => {
      if (size === 0) return;
      const data = new Uint8Array(size);
      let at = 0;
      for (const piece of gathered) {
        data.set(piece, at);
        at += piece.length;
      }
      parts.push(pngChunk('IDAT', data));
      gathered = [];
      size = 0;
    };
    for (;;) {
      const { value, done } = await reader.read();
      if (done) return flush();
      gathered.push(value);
      size += value.length;
      if (size >= PNG_PIECE_BYTES) flush();
    }
  })();
  const lineBytes = 1 + Math.ceil((width * plan.depth) / 8);
  const rowsAPiece = Math.max(1, Math.floor(PNG_PIECE_BYTES / lineBytes));
  for (let y = 0; y < height; y += rowsAPiece) {
    const rows = Math.min(rowsAPiece, height - y);
    const piece = new Uint8Array(rows * lineBytes);
    for (let k = 0; k < rows; ++k) packRow(page, plan, y + k, piece.subarray(k * lineBytes, (k + 1) * lineBytes));
    await writer.write(piece);
  }
  await writer.close();
  await read;
  parts.push(pngChunk('IEND', new Uint8Array(0)));

  const file = new Uint8Array(parts.reduce((sum, part) => sum + part.length, 0));
  let at = 0;
  for (const part of parts) {
    file.set(part, at);
    at += part.length;
  }
  return file;
}
