// KORU pictures made for the page's tests and measurements.

// A KORU header: the fields that matter, the rest zero.
export function koruHeader({ kind = 0x24, rowBytes, rows, pages, pageStride = 0, tableStart = 48, tableEnd = 52 }) {
  const header = Buffer.alloc(48);
  header[0] = kind;                   // 0x25 ('%'): four planes; else three
  header.write('KORU', 2, 'latin1');
  header.writeInt16LE(rowBytes, 14);
  header.writeInt16LE(rows, 16);
  header.writeInt16LE(pages, 22);
  header.writeInt16LE(pageStride, 24);
  header.writeInt16LE(tableStart, 36);
  header.writeInt16LE(tableEnd, 38);
  return header;
}

export function pseudoRandom(size, seed) {
  const bytes = Buffer.alloc(size);
  let state = seed >>> 0;
  for (let i = 0; i < size; ++i) {
    state ^= state << 13; state >>>= 0;
    state ^= state >>> 17;
    state ^= state << 5; state >>>= 0;
    bytes[i] = state >>> 24;
  }
  return bytes;
}

// A small file of many pages of `width` x `height` pixels, three planes:
// every page starts at one offset (a page stride of 0), in `heldBytes` of
// noise (12 KB unless told), and the rest of each page lies past the end,
// zeros.
export function manyPagesPicture({ width, height, pages, heldBytes = 12 * 1024 }) {
  return Buffer.concat([
    koruHeader({ rowBytes: width / 8, rows: height, pages }),
    Buffer.from([0xFF, 0xFF, 0x00, 0x00]),  // the table: its terminator, key -1
    Buffer.alloc(4),                        // the four bytes before the pages
    pseudoRandom(heldBytes, 0x2545F491),
  ]);
}
