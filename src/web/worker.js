// The page's worker: the only place that runs the core, through its public
// C library (built to WebAssembly, inlined before this script as
// createTorvaneCore; its calls are those of include/torvane/torvane.h).
// Decoding and converting happen here, off the page's own thread, so that
// however long a picture takes, the page keeps answering.
//
// The page posts {op, call, ...}; each reply carries the same call number.
// Requests are served one at a time, in order. The core reads a dropped
// file where it lies, a slice at a time, through FileReaderSync: no file
// is copied whole.
let core = null;          // the module, once loaded
let corePromise = null;
const files = new Map();  // id -> File
let picture = null;       // {key, handle}: the picture opened last
let readError = '';       // why the last read of a file failed
const reader = new FileReaderSync();

// The library's numbers (include/torvane/torvane.h) that the worker uses.
const TORVANE_OK = 0;
const TORVANE_ERR_READ = 4;
const TORVANE_ERR_WRITE = 5;
const TORVANE_ERR_OVER_PIXEL_LIMIT = 19;
const TORVANE_KORU = 1;
const TORVANE_SHAPE_KORU_BESIDE = 2;
const TORVANE_PIXELS_RGBA = 2;
const KORU_HEADER_BYTES = 48;

// Where the fields of the library's structures lie in the module's
// memory; page_files.cc checks each of these as it is built.
const INFO = {
  kind: 0, planes: 4, pages: 12, width: 16, height: 20, row_bytes: 24, dat_shape: 32,
  dat_header_pages: 36, dat_header_rows: 40, dat_header_row_bytes: 44,
  file_size: 48, dat_page_bytes: 56, size: 64,
};
const DAT_SHAPE = { pages: 0, rows: 4, row_bytes: 8, size: 12 };
const DRAW_OPTIONS = { longest_side: 0, scale_x: 4, scale_y: 8, pixels: 12, size: 16 };
const IMAGE = { width: 0, height: 4, row_size: 12, size: 788 };

// The most pixels a page may have to be drawn: half the library's default
// (TORVANE_DEFAULT_MAX_PIXELS, 2^27), since its RGBA image, 4 bytes a
// pixel, is held in the module's memory and again in the canvas: 64 Mi
// pixels is 256 MiB each, and every page of a real picture (a tall one of
// 640 x 32767 is 21 Mi pixels) fits within it. A header that declares more
// is told, not drawn.
const PAGE_MAX_PIXELS = 2 ** 26;

// The library's reads: `size` bytes of file `id` from `offset` into the
// module's memory at `into`; the number read, or -1 where the read failed
// (the glue tells the library EIO, and readError keeps the cause).
function readPageFile(id, offset, into, size) {
  const file = files.get(id);
  try {
    if (!file) throw new Error('the file was closed');
    const bytes = new Uint8Array(reader.readAsArrayBuffer(file.slice(offset, offset + size)));
    core.HEAPU8.set(bytes, into);
    return bytes.length;
  } catch (error) {
    readError = String((error && error.message) || error);
    return -1;
  }
}

function loadCore() {
  if (!corePromise) {
    corePromise = createTorvaneCore().then(
      (module) => {
        core = module;
        core.readPageFile = readPageFile;
        return module;
      },
      (error) => {
        corePromise = null;
        throw new Failure('no_webassembly', { cause: String((error && error.message) || error) });
      });
  }
  return corePromise;
}

// Where a call into the module aborts (it runs out of memory), the module
// is dropped and the next request loads a fresh one.
function forgetCore() {
  core = null;
  corePromise = null;
  picture = null;
}

function text(pointer) {
  return core.UTF8ToString(pointer);
}

// The module's memory, read afresh: it moves as it grows.
function memory() {
  return new DataView(core.HEAPU8.buffer);
}

function int32(pointer) {
  return memory().getInt32(pointer, true);
}

function uint64(pointer) {
  return Number(memory().getBigUint64(pointer, true));
}

// `size` bytes of the module's memory for `use`, freed after.
function withMemory(size, use) {
  const pointer = core._malloc(size);
  if (!pointer) throw new Failure('no_memory');
  try {
    core.HEAPU8.fill(0, pointer, pointer + size);
    return use(pointer);
  } finally {
    core._free(pointer);
  }
}

function withString(value, use) {
  const size = core.lengthBytesUTF8(value) + 1;
  return withMemory(size, (pointer) => {
    core.stringToUTF8(value, pointer, size);
    return use(pointer);
  });
}

class Failure extends Error {
  constructor(key, fields = {}) {
    super(key);
    this.key = key;
    this.fields = fields;
  }
}

function statusName(status) {
  return text(core._torvane_status_name(status));
}

function closePicture() {
  if (picture) core._torvane_close(picture.handle);
  picture = null;
}

// The library's picture of dropped file `id`, read through the glue's
// reader with the id as its user value.
function openFile(id) {
  const file = files.get(id);
  if (!file) throw new Failure('read_failed', { cause: 'the file was closed' });
  readError = '';
  return withMemory(4, (out) => {
    core._torvane_open_reader(BigInt(file.size), core._page_file_reader(), id, out);
    const handle = int32(out);
    if (!handle) throw new Failure('no_memory');
    return handle;
  });
}

// The first bytes of the KORU picture `koruId` for the .DAT `handle`,
// where they would settle its shape.
function setKoruBeside(handle, koruId) {
  const file = files.get(koruId);
  if (!file || !core._torvane_wants_koru_beside(handle)) return;
  let bytes;
  try {
    bytes = new Uint8Array(reader.readAsArrayBuffer(file.slice(0, KORU_HEADER_BYTES)));
  } catch {
    return;  // unread, it settles nothing: the .DAT is told as it is
  }
  withMemory(KORU_HEADER_BYTES, (pointer) => {
    core.HEAPU8.set(bytes, pointer);
    core._torvane_set_koru_beside(handle, pointer, bytes.length);
  });
}

// The picture in file `id`, read with the KORU picture `koruId` beside it
// and the shape the user chose, if any.
function openPicture({ id, koruId = null, shape = null }) {
  const key = JSON.stringify([id, koruId, shape]);
  if (picture && picture.key === key) return picture.handle;
  closePicture();
  const handle = openFile(id);
  picture = { key, handle };
  core._torvane_set_max_pixels(handle, BigInt(PAGE_MAX_PIXELS));
  if (shape) core._torvane_set_dat_shape(handle, ...shape);
  if (koruId !== null) setKoruBeside(handle, koruId);
  return handle;
}

// The shapes that the library offers for the .DAT `handle`.
function datShapes(handle) {
  const count = withMemory(4, (out) => {
    core._torvane_dat_shapes(handle, 0, 0, out);
    return int32(out);
  });
  return withMemory(4 + count * DAT_SHAPE.size, (out) => {
    const shapes = out + 4;
    core._torvane_dat_shapes(handle, shapes, count, out);
    return Array.from({ length: Math.min(count, int32(out)) }, (_, index) => {
      const at = shapes + index * DAT_SHAPE.size;
      return [int32(at + DAT_SHAPE.pages), int32(at + DAT_SHAPE.rows), int32(at + DAT_SHAPE.row_bytes)];
    });
  });
}

// Whether page 1 at full size is within the page's pixel limit.
function withinPixelLimit(handle) {
  return withMemory(8, (out) => core._torvane_page_size(handle, 1, 0, out, out + 4)) !==
    TORVANE_ERR_OVER_PIXEL_LIMIT;
}

// The picture's facts, as the page tells them: `problem` is the library's
// status name, 'none' where the pages can be drawn.
function factsOf(handle) {
  return withMemory(INFO.size, (info) => {
    const status = core._torvane_get_info(handle, info);
    const field = (name) => int32(info + INFO[name]);
    const facts = {
      problem: status === TORVANE_OK ? 'none' : statusName(status),
      kind: field('kind') === TORVANE_KORU ? 'koru' : 'dat',
      planes: field('planes'),
      pages: field('pages'),
      rows: field('height'),
      row_bytes: field('row_bytes'),
      width: field('width'),
      height: field('height'),
      file_size: uint64(info + INFO.file_size),
      pixel_budget: PAGE_MAX_PIXELS,
      within_pixel_budget: status === TORVANE_OK && withinPixelLimit(handle),
    };
    if (status === TORVANE_ERR_READ) facts.cause = readError;
    if (facts.kind === 'dat') {
      facts.dat_header = [field('dat_header_pages'), field('dat_header_rows'), field('dat_header_row_bytes')];
      facts.dat_page_bytes = uint64(info + INFO.dat_page_bytes);
      facts.shape_from_koru = field('dat_shape') === TORVANE_SHAPE_KORU_BESIDE;
      facts.candidates = datShapes(handle);
    }
    return facts;
  });
}

// Page `page` as RGBA pixels, torvane-png's colours; else the library's
// status name, with the cause of a failed read.
function drawPage(request) {
  const handle = openPicture(request);
  return withMemory(DRAW_OPTIONS.size + IMAGE.size + 4, (options) => {
    const image = options + DRAW_OPTIONS.size;
    const rowsOut = image + IMAGE.size;
    memory().setInt32(options + DRAW_OPTIONS.pixels, TORVANE_PIXELS_RGBA, true);
    let status = core._torvane_start_page(handle, request.page, options, image);
    if (status !== TORVANE_OK) return { status: statusName(status), cause: readError };
    const width = int32(image + IMAGE.width);
    const height = int32(image + IMAGE.height);
    const rowSize = int32(image + IMAGE.row_size);
    return withMemory(rowSize * height, (pixels) => {
      for (let y = 0; y < height;) {
        const row = pixels + y * rowSize;
        status = core._torvane_read_rows(handle, row, height - y, rowsOut);
        if (status !== TORVANE_OK) return { status: statusName(status), cause: readError };
        // Rows alike come once: the rest of the run are copies.
        const alike = int32(rowsOut);
        for (let k = 1; k < alike; ++k) core.HEAPU8.copyWithin(row + k * rowSize, row, row + rowSize);
        y += alike;
      }
      const drawn = core.HEAPU8.slice(pixels, pixels + rowSize * height);
      return { status: 'done', width, height, pixels: drawn.buffer };
    });
  });
}

const handlers = {
  add({ id, file }) {
    files.set(id, file);
    return {};
  },

  remove({ id }) {
    // The picture opened last may read this file.
    if (core && picture && JSON.parse(picture.key).slice(0, 2).includes(id)) closePicture();
    files.delete(id);
    return {};
  },

  // The .DAT that torvane writes for file `name`, and which of the open
  // files, if any, is the KORU picture it would read to write it.
  names({ name, openNames }) {
    const room = core.lengthBytesUTF8(name) + 8;  // ".KRU" or ".DAT" put after a cut
    return withString(name, (namePointer) => withMemory(2 * room, (koru) => {
      const dat = koru + room;
      const status = core._torvane_names(namePointer, koru, room, dat, room);
      if (status !== TORVANE_OK) throw new Failure(statusName(status));
      const pointers = [];
      try {
        for (const open of openNames) {
          const size = core.lengthBytesUTF8(open) + 1;
          const pointer = core._malloc(size);
          if (!pointer) throw new Failure('no_memory');
          pointers.push(pointer);
          core.stringToUTF8(open, pointer, size);
        }
        const picked = withMemory(4 * pointers.length + 4, (list) => {
          pointers.forEach((pointer, index) => memory().setUint32(list + 4 * index, pointer, true));
          return core._torvane_pick_name(koru, list, pointers.length);
        });
        return { dat: text(dat), koru: picked >= 0 ? openNames[picked] : null };
      } finally {
        for (const pointer of pointers) core._free(pointer);
      }
    }));
  },

  describe(request) {
    return { facts: factsOf(openPicture(request)) };
  },

  draw(request) {
    const drawn = drawPage(request);
    return drawn.pixels ? { ...drawn, transfer: [drawn.pixels] } : drawn;
  },

  convert({ id, call }) {
    const handle = openFile(id);
    const started = performance.now();
    const parts = [];
    let total = 0;
    let done = 0;
    let shown = 0;
    core.onDatSize = (size) => {
      total = size;
    };
    core.onDatBytes = (pointer, size) => {
      parts.push(core.HEAPU8.slice(pointer, pointer + size));
      done += size;
      if (total > 0 && done - shown >= total / 100) {
        shown = done;
        postMessage({ call, progress: { done, total } });
      }
    };
    let status;
    try {
      status = core._torvane_convert(handle, core._page_dat_writer());
    } finally {
      core._torvane_close(handle);
      core.onDatSize = core.onDatBytes = null;
    }
    const milliseconds = performance.now() - started;
    // The writer refuses a .DAT over the page's limit before it is made.
    const limit = core._page_largest_dat_bytes();
    if (status === TORVANE_ERR_WRITE && total > limit) {
      return { outcome: { status: 'too_large', bytes: total, limit } };
    }
    if (status !== TORVANE_OK) {
      return { outcome: { status: statusName(status), cause: status === TORVANE_ERR_READ ? readError : '' } };
    }
    return {
      outcome: { status: 'done', bytes: done },
      milliseconds,
      blob: new Blob(parts, { type: 'application/octet-stream' }),
    };
  },

  // Every page as a PNG, stored in one ZIP file; `names` are the pages'.
  async zip({ call, names, ...request }) {
    const entries = [];
    const pages = names.length;
    for (let page = 1; page <= pages; ++page) {
      const drawn = drawPage({ ...request, page });
      if (drawn.status !== 'done') continue;
      const canvas = new OffscreenCanvas(drawn.width, drawn.height);
      canvas.getContext('2d').putImageData(
        new ImageData(new Uint8ClampedArray(drawn.pixels), drawn.width, drawn.height), 0, 0);
      const png = await canvas.convertToBlob({ type: 'image/png' });
      entries.push({ name: names[page - 1], bytes: new Uint8Array(await png.arrayBuffer()) });
      postMessage({ call, progress: { done: page, total: pages } });
    }
    return { blob: storedZip(entries) };
  },
};

// ZIP files, with every entry stored: PNG is compressed already. Each
// entry is a local header and the bytes; a central directory and its end
// record follow. Numbers are little-endian; names are UTF-8 (flag bit 11).
const CRC_TABLE = (() => {
  const table = new Uint32Array(256);
  for (let n = 0; n < 256; ++n) {
    let c = n;
    for (let k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320 ^ (c >>> 1) : c >>> 1;
    table[n] = c >>> 0;
  }
  return table;
})();

function crc32(bytes) {
  let crc = 0xFFFFFFFF;
  for (let i = 0; i < bytes.length; ++i) crc = CRC_TABLE[(crc ^ bytes[i]) & 0xFF] ^ (crc >>> 8);
  return (crc ^ 0xFFFFFFFF) >>> 0;
}

function storedZip(entries) {
  const now = new Date();
  const dosTime = (now.getHours() << 11) | (now.getMinutes() << 5) | (now.getSeconds() >> 1);
  const dosDate = ((now.getFullYear() - 1980) << 9) | ((now.getMonth() + 1) << 5) | now.getDate();
  const encoder = new TextEncoder();
  const parts = [];
  const directory = [];
  let offset = 0;
  const record = (size, fill) => {
    const bytes = new Uint8Array(size);
    fill(new DataView(bytes.buffer));
    return bytes;
  };
  for (const entry of entries) {
    const name = encoder.encode(entry.name);
    const crc = crc32(entry.bytes);
    const size = entry.bytes.length;
    const common = (view, at) => {
      view.setUint16(at, 20, true);           // version needed: 2.0
      view.setUint16(at + 2, 0x0800, true);   // flags: UTF-8 names
      view.setUint16(at + 4, 0, true);        // method: stored
      view.setUint16(at + 6, dosTime, true);
      view.setUint16(at + 8, dosDate, true);
      view.setUint32(at + 10, crc, true);
      view.setUint32(at + 14, size, true);    // compressed size
      view.setUint32(at + 18, size, true);    // size
      view.setUint16(at + 22, name.length, true);
    };
    parts.push(record(30, (view) => {
      view.setUint32(0, 0x04034B50, true);    // "PK\3\4"
      common(view, 4);
    }), name, entry.bytes);
    directory.push(record(46, (view) => {
      view.setUint32(0, 0x02014B50, true);    // "PK\1\2"
      view.setUint16(4, 20, true);            // made by: 2.0
      common(view, 6);
      view.setUint32(42, offset, true);       // where the local header is
    }), name);
    offset += 30 + name.length + size;
  }
  const directorySize = directory.reduce((sum, part) => sum + part.length, 0);
  const end = record(22, (view) => {
    view.setUint32(0, 0x06054B50, true);      // "PK\5\6"
    view.setUint16(8, entries.length, true);
    view.setUint16(10, entries.length, true);
    view.setUint32(12, directorySize, true);
    view.setUint32(16, offset, true);
  });
  return new Blob([...parts, ...directory, end], { type: 'application/zip' });
}

let queue = Promise.resolve();

self.onmessage = ({ data }) => {
  queue = queue.then(async () => {
    const { op, call } = data;
    try {
      if (op !== 'add' && op !== 'remove') await loadCore();
      const reply = (await handlers[op](data)) || {};
      const transfer = reply.transfer || [];
      delete reply.transfer;
      if (call !== undefined) postMessage({ call, ...reply }, transfer);
    } catch (error) {
      if (error instanceof Failure) {
        postMessage({ call, failure: { key: error.key, fields: error.fields } });
        return;
      }
      // An abort inside the module: its memory ran out, or it met a fault.
      forgetCore();
      const outOfMemory =
        error instanceof RangeError || /memory|OOM/i.test(String(error && error.message));
      postMessage({
        call,
        failure: outOfMemory
          ? { key: 'no_memory', fields: {} }
          : { key: 'worker_stopped', fields: { cause: String(error && error.message) } },
      });
    }
  });
};
