// The page's worker: the only place that runs the core, through its public
// C library (built to WebAssembly, inlined before this script as
// createTorvaneCore; its calls are those of include/torvane/torvane.h).
// Decoding and converting happen here, off the page's own thread, so that
// however long a picture takes, the page keeps answering.
//
// The page posts {op, call, ...}; each reply carries the same call number.
// Requests are served one at a time, in order. The core reads a dropped
// file where it lies, a slice at a time: through FileReaderSync to draw,
// and to convert through readers of its own (slices.js) that keep a few
// slices coming ahead of it. No file is copied whole.
/* global StoredZipWriter, ZipRefusal, pagePng, SliceReader */
let core = null;          // the module, once loaded
let corePromise = null;
const files = new Map();  // id -> File
let picture = null;       // {key, handle}: the picture opened last
// Why the library's last read of a file failed, by the file's id: a reply
// that tells a failed read takes the cause of the file it read, and no
// other file's.
const readErrors = new Map();
const reader = new FileReaderSync();

// The library's numbers (include/torvane/torvane.h) that the worker uses.
const TORVANE_OK = 0;
const TORVANE_ERR_READ = 4;
const TORVANE_ERR_WRITE = 5;
const TORVANE_ERR_OVER_PIXEL_LIMIT = 19;
const TORVANE_KORU = 1;
const TORVANE_SHAPE_KORU_BESIDE = 2;
const TORVANE_PIXELS_EXACT = 0;
const TORVANE_PIXELS_RGBA = 2;
const TORVANE_PIXELS_INK = 3;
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
const IMAGE = { width: 0, height: 4, pixels: 8, row_size: 12, colours: 16, palette: 20, size: 788 };

// The most pixels a page may have to be drawn: half the library's default
// (TORVANE_DEFAULT_MAX_PIXELS, 2^27), since its RGBA image, 4 bytes a
// pixel, is held in the module's memory and again in the canvas: 64 Mi
// pixels is 256 MiB each, and every page of a real picture (a tall one of
// 640 x 32767 is 21 Mi pixels) fits within it. A header that declares more
// is told, not drawn.
const PAGE_MAX_PIXELS = 2 ** 26;

// The library's reads: `size` bytes of file `id` from `offset` into the
// module's memory at `into`; the number read, or -1 where the read failed
// (the glue tells the library EIO, and readErrors keeps the cause).
function readPageFile(id, offset, into, size) {
  const file = files.get(id);
  try {
    if (!file) throw new Error('the file was closed');
    const bytes = new Uint8Array(reader.readAsArrayBuffer(file.slice(offset, offset + size)));
    core.HEAPU8.set(bytes, into);
    return bytes.length;
  } catch (error) {
    readErrors.set(id, String((error && error.message) || error));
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
  pagePixels = { pointer: 0, size: 0 };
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

// The reply for a status other than TORVANE_OK met on file `id`: the
// library's status name, and for a failed read, why that file's read failed.
function statusOf(status, id) {
  return { status: statusName(status), cause: status === TORVANE_ERR_READ ? readErrors.get(id) ?? '' : '' };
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
  readErrors.delete(id);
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
function factsOf(handle, id) {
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
    if (status === TORVANE_ERR_READ) facts.cause = statusOf(status, id).cause;
    if (facts.kind === 'dat') {
      facts.dat_header = [field('dat_header_pages'), field('dat_header_rows'), field('dat_header_row_bytes')];
      facts.dat_page_bytes = uint64(info + INFO.dat_page_bytes);
      facts.shape_from_koru = field('dat_shape') === TORVANE_SHAPE_KORU_BESIDE;
      facts.candidates = datShapes(handle);
    }
    return facts;
  });
}

// The RGBA pixels of the page drawn last, in the module's memory, kept
// from one page to the next: a page is handed on from where it lies.
let pagePixels = { pointer: 0, size: 0 };

function pixelRoom(size) {
  if (pagePixels.size < size) {
    if (pagePixels.pointer) core._free(pagePixels.pointer);
    pagePixels = { pointer: 0, size: 0 };
    const pointer = core._malloc(size);
    if (!pointer) throw new Failure('no_memory');
    pagePixels = { pointer, size };
  }
  return pagePixels.pointer;
}

// Draws page `request.page` in torvane-png's colours: its status (the
// library's status name, with the cause of a failed read), and where drawn,
// its size and the rows `from` to `to` of its pixels, where they lie in
// the module's memory: good until the next call into the module. The
// pixels are RGBA, or with TORVANE_PIXELS_EXACT the page's own form: a
// .DAT's ink, a bit a pixel, or a KORU page's indices into `palette`.
function drawPage(request, form = TORVANE_PIXELS_RGBA) {
  const handle = openPicture(request);
  return withMemory(DRAW_OPTIONS.size + IMAGE.size + 4, (options) => {
    const image = options + DRAW_OPTIONS.size;
    const rowsOut = image + IMAGE.size;
    memory().setInt32(options + DRAW_OPTIONS.pixels, form, true);
    let status = core._torvane_start_page(handle, request.page, options, image);
    if (status !== TORVANE_OK) return statusOf(status, request.id);
    const width = int32(image + IMAGE.width);
    const height = int32(image + IMAGE.height);
    const rowSize = int32(image + IMAGE.row_size);
    const drawn = int32(image + IMAGE.pixels);
    const palette = Array.from({ length: drawn === TORVANE_PIXELS_INK ? 0 : int32(image + IMAGE.colours) },
      (_, index) => [...core.HEAPU8.subarray(image + IMAGE.palette + 3 * index, image + IMAGE.palette + 3 * index + 3)]);
    const pixels = pixelRoom(rowSize * height);
    for (let y = 0; y < height;) {
      const row = pixels + y * rowSize;
      status = core._torvane_read_rows(handle, row, height - y, rowsOut);
      if (status !== TORVANE_OK) return statusOf(status, request.id);
      // Rows alike come once: the rest of the run are copies.
      const alike = int32(rowsOut);
      for (let k = 1; k < alike; ++k) core.HEAPU8.copyWithin(row + k * rowSize, row, row + rowSize);
      y += alike;
    }
    const rows = (from, to) =>
      new Uint8ClampedArray(core.HEAPU8.buffer, pixels + from * rowSize, (to - from) * rowSize);
    const kind = drawn === TORVANE_PIXELS_INK ? 'ink' : drawn === TORVANE_PIXELS_RGBA ? 'rgba' : 'indexed';
    return { status: 'done', width, height, rowSize, form: kind, palette, rows };
  });
}

// A page goes to the page's thread in bands of about this many pixels,
// each made an ImageBitmap here and shown there as a canvas of its own:
// the page's thread then copies no pixels, and no single canvas is so large
// that painting it holds that thread up.
const BAND_PIXELS = 1 << 20;

// The most bytes a ZIP of every page may grow to here; past it, the ZIP
// is refused.
const ZIP_BYTE_LIMIT = 2 ** 31;

const handlers = {
  add({ id, file }) {
    files.set(id, file);
    return {};
  },

  remove({ id }) {
    // The picture opened last may read this file.
    if (core && picture && JSON.parse(picture.key).slice(0, 2).includes(id)) closePicture();
    files.delete(id);
    readErrors.delete(id);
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
    return { facts: factsOf(openPicture(request), request.id) };
  },

  async draw({ call, ...request }) {
    const drawn = drawPage(request);
    if (drawn.status !== 'done') return drawn;
    const { width, height } = drawn;
    const bandRows = Math.max(1, Math.floor(BAND_PIXELS / width));
    for (let y = 0; y < height; y += bandRows) {
      const rows = Math.min(bandRows, height - y);
      const band = new ImageData(drawn.rows(y, y + rows), width, rows);
      const bitmap = await createImageBitmap(band, { premultiplyAlpha: 'none', colorSpaceConversion: 'none' });
      postMessage({ call, part: { y, rows, bitmap } }, [bitmap]);
    }
    return { status: 'done', width, height };
  },

  // One page as a PNG file.
  async png(request) {
    const drawn = drawPage(request, TORVANE_PIXELS_EXACT);
    if (drawn.status !== 'done') return drawn;
    return { status: 'done', blob: new Blob([await pagePng(drawn)], { type: 'image/png' }) };
  },

  async convert({ id, call }) {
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
    // The file read ahead of the core (slices.js), the module asleep
    // while it waits for the bytes.
    const slices = SliceReader.of(files.get(id));
    if (slices) {
      core.readPageFileLater = (_, offset, into, size) =>
        slices.read(offset, size, (bytes, at) => core.HEAPU8.set(bytes, into + at)).catch((error) => {
          readErrors.set(id, String((error && error.message) || error));
          return -1;
        });
    }
    let status;
    try {
      status = await core.ccall('torvane_convert', 'number', ['number', 'number'],
        [handle, core._page_dat_writer()], { async: true });
    } finally {
      slices?.stop();
      core.readPageFileLater = null;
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
      return { outcome: statusOf(status, id) };
    }
    return {
      outcome: { status: 'done', bytes: done },
      milliseconds,
      blob: new Blob(parts, { type: 'application/octet-stream' }),
    };
  },

  // Every page as a PNG, stored in one ZIP file; `names` are the pages'
  // and their entries'. A page that cannot be drawn is left out and told.
  async zip({ call, names, ...request }) {
    const zip = new StoredZipWriter();
    const pages = names.length;
    const missing = [];
    for (let page = 1; page <= pages; ++page) {
      const drawn = drawPage({ ...request, page }, TORVANE_PIXELS_EXACT);
      if (drawn.status !== 'done') {
        missing.push({ page, status: drawn.status, cause: drawn.cause });
        continue;
      }
      const png = await pagePng(drawn);
      if (zip.size + png.length > ZIP_BYTE_LIMIT) throw new Failure('zip_too_large', { limit: ZIP_BYTE_LIMIT });
      try {
        zip.add(names[page - 1], png);
      } catch (error) {
        if (error instanceof ZipRefusal) throw new Failure('zip_refused', { cause: error.message });
        throw error;
      }
      postMessage({ call, progress: { done: page, total: pages } });
    }
    return { blob: zip.finish(), missing };
  },

  // Files the page made (its .DAT files, as Blobs), stored in one ZIP, each
  // under its `name`.
  zipFiles({ entries }) {
    const zip = new StoredZipWriter();
    for (const { name, blob } of entries) {
      if (zip.size + blob.size > ZIP_BYTE_LIMIT) throw new Failure('zip_files_too_large', { limit: ZIP_BYTE_LIMIT });
      try {
        zip.add(name, new Uint8Array(reader.readAsArrayBuffer(blob)));
      } catch (error) {
        if (error instanceof ZipRefusal) throw new Failure('zip_refused', { cause: error.message });
        throw error;
      }
    }
    return { blob: zip.finish() };
  },
};

// What needs no core: the files, and ZIPs of what the page made.
const WITHOUT_CORE = ['add', 'remove', 'zipFiles'];

let queue = Promise.resolve();

self.onmessage = ({ data }) => {
  queue = queue.then(async () => {
    const { op, call } = data;
    try {
      if (!WITHOUT_CORE.includes(op)) await loadCore();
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
