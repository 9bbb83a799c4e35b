// Reading what the programs and the page write, for comparing: PNG images
// decoded to RGBA (the colour types torvane-png and browsers write, without
// interlacing), and ZIP files whose entries are stored.
import zlib from 'node:zlib';

const PNG_SIGNATURE = Buffer.from([0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A]);

// The fields of a PNG's header: {width, height, depth, colour, interlace}.
export function pngHeader(bytes) {
  bytes = Buffer.from(bytes);
  if (!bytes.subarray(0, 8).equals(PNG_SIGNATURE)) throw new Error('not a PNG');
  if (bytes.toString('latin1', 12, 16) !== 'IHDR') throw new Error('no IHDR first');
  return {
    width: bytes.readUInt32BE(16), height: bytes.readUInt32BE(20), depth: bytes[24], colour: bytes[25],
    interlace: bytes[28],
  };
}

// {width, height, rgba}: 4 bytes a pixel.
export function decodePng(bytes) {
  bytes = Buffer.from(bytes);
  if (!bytes.subarray(0, 8).equals(PNG_SIGNATURE)) throw new Error('not a PNG');
  let header = null;
  let palette = null;
  let transparency = null;
  const data = [];
  for (let at = 8; at < bytes.length;) {
    const length = bytes.readUInt32BE(at);
    const type = bytes.toString('latin1', at + 4, at + 8);
    const body = bytes.subarray(at + 8, at + 8 + length);
    if (type === 'IHDR') {
      header = {
        width: body.readUInt32BE(0), height: body.readUInt32BE(4), depth: body[8], colour: body[9],
        interlace: body[12],
      };
    } else if (type === 'PLTE') {
      palette = body;
    } else if (type === 'tRNS') {
      transparency = body;
    } else if (type === 'IDAT') {
      data.push(body);
    }
    at += 12 + length;
  }
  const { width, height, depth, colour, interlace } = header;
  if (interlace !== 0) throw new Error('interlaced PNG');
  const channels = { 0: 1, 2: 3, 3: 1, 4: 2, 6: 4 }[colour];
  const bitsPerPixel = channels * depth;
  const stride = Math.ceil((width * bitsPerPixel) / 8);
  const step = Math.max(1, bitsPerPixel / 8);
  const raw = zlib.inflateSync(Buffer.concat(data));
  const rows = Buffer.alloc(stride * height);
  let previous = Buffer.alloc(stride);
  for (let y = 0; y < height; ++y) {
    const filter = raw[y * (stride + 1)];
    const line = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
    const out = rows.subarray(y * stride, (y + 1) * stride);
    for (let i = 0; i < stride; ++i) {
      const left = i >= step ? out[i - step] : 0;
      const up = previous[i];
      const upLeft = i >= step ? previous[i - step] : 0;
      let predictor = 0;
      if (filter === 1) predictor = left;
      else if (filter === 2) predictor = up;
      else if (filter === 3) predictor = (left + up) >> 1;
      else if (filter === 4) {
        const p = left + up - upLeft;
        const pa = Math.abs(p - left), pb = Math.abs(p - up), pc = Math.abs(p - upLeft);
        predictor = pa <= pb && pa <= pc ? left : pb <= pc ? up : upLeft;
      }
      out[i] = (line[i] + predictor) & 0xFF;
    }
    previous = out;
  }
  const rgba = Buffer.alloc(width * height * 4);
  const sample = (row, x) => {
    if (depth === 8) return row[x];
    const bit = x * depth;
    return (row[bit >> 3] >> (8 - depth - (bit & 7))) & ((1 << depth) - 1);
  };
  for (let y = 0; y < height; ++y) {
    const row = rows.subarray(y * stride, (y + 1) * stride);
    for (let x = 0; x < width; ++x) {
      const at = (y * width + x) * 4;
      if (colour === 0) {
        const grey = Math.round((sample(row, x) * 255) / ((1 << depth) - 1));
        rgba.set([grey, grey, grey, 255], at);
      } else if (colour === 3) {
        const index = sample(row, x);
        rgba.set([palette[index * 3], palette[index * 3 + 1], palette[index * 3 + 2],
          transparency && index < transparency.length ? transparency[index] : 255], at);
      } else if (colour === 2) {
        rgba.set([row[x * 3], row[x * 3 + 1], row[x * 3 + 2], 255], at);
      } else if (colour === 6) {
        rgba.set(row.subarray(x * 4, x * 4 + 4), at);
      } else {
        throw new Error(`PNG colour type ${colour}`);
      }
    }
  }
  return { width, height, rgba };
}

// Where two RGBA images differ: null when they agree.
export function imageDifference(actual, expected) {
  if (actual.width !== expected.width || actual.height !== expected.height)
    return `${actual.width} x ${actual.height} pixels, not ${expected.width} x ${expected.height}`;
  let differing = 0;
  let first = null;
  for (let i = 0; i < expected.rgba.length; i += 4) {
    if (Buffer.compare(Buffer.from(actual.rgba.subarray(i, i + 4)), expected.rgba.subarray(i, i + 4)) !== 0) {
      differing += 1;
      if (first === null) first = i / 4;
    }
  }
  if (differing === 0) return null;
  const x = first % expected.width, y = Math.floor(first / expected.width);
  return `${differing} pixels differ, the first at (${x}, ${y}): ` +
    `${[...actual.rgba.subarray(first * 4, first * 4 + 4)]} for ${[...expected.rgba.subarray(first * 4, first * 4 + 4)]}`;
}

function crc32(bytes) {
  let crc = 0xFFFFFFFF;
  for (const byte of bytes) {
    crc ^= byte;
    for (let k = 0; k < 8; ++k) crc = crc & 1 ? 0xEDB88320 ^ (crc >>> 1) : crc >>> 1;
  }
  return (crc ^ 0xFFFFFFFF) >>> 0;
}

// The entries of a ZIP file whose entries are stored: [{name, bytes}].
export function storedZipEntries(bytes) {
  bytes = Buffer.from(bytes);
  const end = bytes.lastIndexOf(Buffer.from([0x50, 0x4B, 0x05, 0x06]));
  if (end < 0) throw new Error('no ZIP end record');
  const count = bytes.readUInt16LE(end + 10);
  let at = bytes.readUInt32LE(end + 16);
  const entries = [];
  for (let i = 0; i < count; ++i) {
    if (bytes.readUInt32LE(at) !== 0x02014B50) throw new Error('bad ZIP directory');
    const method = bytes.readUInt16LE(at + 10);
    const crc = bytes.readUInt32LE(at + 16);
    const size = bytes.readUInt32LE(at + 24);
    const nameLength = bytes.readUInt16LE(at + 28);
    const extraLength = bytes.readUInt16LE(at + 30);
    const commentLength = bytes.readUInt16LE(at + 32);
    const local = bytes.readUInt32LE(at + 42);
    const name = bytes.toString('utf8', at + 46, at + 46 + nameLength);
    if (method !== 0) throw new Error(`${name}: not stored`);
    const dataStart = local + 30 + bytes.readUInt16LE(local + 26) + bytes.readUInt16LE(local + 28);
    const data = bytes.subarray(dataStart, dataStart + size);
    if (crc32(data) !== crc) throw new Error(`${name}: CRC differs`);
    entries.push({ name, bytes: data });
    at += 46 + nameLength + extraLength + commentLength;
  }
  return entries;
}
