// The page's worker: the only place that runs the core (built to
// WebAssembly, its glue inlined before this script as createTorvaneCore).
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
const pageFiles = new Map();  // id -> the core's PageFile for it
let picture = null;       // {key, handle}: the picture opened last
let readError = '';       // why the last read of a file failed
const reader = new FileReaderSync();
const EIO = 5;

// The core's reads: `size` bytes of file `id` from `offset` into the
// module's memory at `into`; the number read, or minus an errno value.
function readPageFile(id, offset, into, size) {
  const file = files.get(id);
  try {
    if (!file) throw new Error('the file was closed');
    const bytes = new Uint8Array(reader.readAsArrayBuffer(file.slice(offset, offset + size)));
    core.HEAPU8.set(bytes, into);
    return bytes.length;
  } catch (error) {
    readError = String((error && error.message) || error);
    return -EIO;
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
  pageFiles.clear();
  picture = null;
}

function text(pointer) {
  return core.UTF8ToString(pointer);
}

function withString(value, use) {
  const size = core.lengthBytesUTF8(value) + 1;
  const pointer = core._malloc(size);
  if (!pointer) throw new Failure('no_memory');
  try {
    core.stringToUTF8(value, pointer, size);
    return use(pointer);
  } finally {
    core._free(pointer);
  }
}

class Failure extends Error {
  constructor(key, fields = {}) {
    super(key);
    this.key = key;
    this.fields = fields;
  }
}

function closePicture() {
  if (picture) core._torvane_picture_close(picture.handle);
  picture = null;
}

// The core's PageFile for dropped file `id`.
function pageFile(id) {
  if (!pageFiles.has(id)) {
    const file = files.get(id);
    if (!file) throw new Failure('read_failed', { cause: 'the file was closed' });
    const handle = core._torvane_file_new(id, file.size);
    if (!handle) throw new Failure('no_memory');
    pageFiles.set(id, handle);
  }
  return pageFiles.get(id);
}

// The picture in file `id`, read with the KORU picture `koruId` beside it
// and the shape the user chose, if any.
function openPicture({ id, koruId = null, shape = null }) {
  const key = JSON.stringify([id, koruId, shape]);
  if (picture && picture.key === key) return picture.handle;
  closePicture();
  const beside = koruId !== null && files.has(koruId) ? pageFile(koruId) : 0;
  const [pages, rows, rowBytes] = shape || [0, 0, 0];
  const handle = core._torvane_picture_open(pageFile(id), beside, pages, rows, rowBytes);
  if (!handle) throw new Failure('no_memory');
  picture = { key, handle };
  return handle;
}

// The picture's facts, with the cause of a failed read.
function factsOf(handle) {
  const facts = JSON.parse(text(core._torvane_picture_facts(handle)));
  if (facts.problem === 'read_failed') facts.cause = readError;
  return facts;
}

// What torvane_picture_draw returns.
const DRAWN = ['done', 'no_picture', 'past_end', 'over_budget', 'no_memory', 'read_failed'];

// Draws page `request.page`: its status, and where drawn, its size and
// the rows `from` to `to` of its RGBA pixels, where they lie in the
// module's memory: good until the next call into the module.
function drawPage(request) {
  const handle = openPicture(request);
  const facts = factsOf(handle);
  const status = DRAWN[core._torvane_picture_draw(handle, request.page)] || 'no_picture';
  if (status !== 'done') return { status, cause: readError };
  const pointer = core._torvane_picture_pixels(handle);
  const { width, height } = facts;
  const rows = (from, to) => new Uint8ClampedArray(core.HEAPU8.buffer, pointer + from * width * 4, (to - from) * width * 4);
  return { status, width, height, rows };
}

// A page goes to the page's thread in bands of about this many pixels,
// each made an ImageBitmap here and shown there as a canvas of its own:
// the page's thread then copies no pixels, and no single canvas is so large
// that painting it holds that thread up.
const BAND_PIXELS = 1 << 20;

// The most bytes a ZIP of every page may grow to here; past it, the ZIP
// is refused.
const ZIP_BYTE_LIMIT = 2 ** 31;

// The PNG file of a page drawn, as bytes.
async function pngOf({ width, height, rows }) {
  const canvas = new OffscreenCanvas(width, height);
  canvas.getContext('2d').putImageData(new ImageData(rows(0, height), width, height), 0, 0);
  return new Uint8Array(await (await canvas.convertToBlob({ type: 'image/png' })).arrayBuffer());
}

const handlers = {
  add({ id, file }) {
    files.set(id, file);
    return {};
  },

  remove({ id }) {
    if (core && pageFiles.has(id)) {
      // The picture opened last may read this file.
      closePicture();
      core._torvane_file_delete(pageFiles.get(id));
      pageFiles.delete(id);
    }
    files.delete(id);
    return {};
  },

  names({ name, openNames }) {
    return withString(name, (namePointer) =>
      withString(openNames.join('/'), (openPointer) =>
        JSON.parse(text(core._torvane_names(namePointer, openPointer)))));
  },

  describe(request) {
    return { facts: factsOf(openPicture(request)) };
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
    const drawn = drawPage(request);
    if (drawn.status !== 'done') return drawn;
    return { status: 'done', blob: new Blob([await pngOf(drawn)], { type: 'image/png' }) };
  },

  convert({ id, call }) {
    const file = pageFile(id);
    const started = performance.now();
    const parts = [];
    let total = 0;
    let done = 0;
    let shown = 0;
    core.onTargetSize = (size) => {
      total = size;
    };
    core.onTargetBytes = (pointer, size) => {
      parts.push(core.HEAPU8.slice(pointer, pointer + size));
      done += size;
      if (total > 0 && done - shown >= total / 100) {
        shown = done;
        postMessage({ call, progress: { done, total } });
      }
    };
    const outcome = JSON.parse(text(core._torvane_convert(file)));
    const milliseconds = performance.now() - started;
    core.onTargetSize = core.onTargetBytes = null;
    if (outcome.status === 'read_failed') outcome.cause = readError;
    if (outcome.status !== 'done') return { outcome };
    return { outcome, milliseconds, blob: new Blob(parts, { type: 'application/octet-stream' }) };
  },

  // Every page as a PNG, stored in one ZIP file; `names` are the pages'
  // and their entries'. A page that cannot be drawn is left out and told.
  async zip({ call, names, ...request }) {
    const zip = new StoredZipWriter();
    const pages = names.length;
    const missing = [];
    for (let page = 1; page <= pages; ++page) {
      const drawn = drawPage({ ...request, page });
      if (drawn.status !== 'done') {
        missing.push({ page, status: drawn.status, cause: drawn.cause });
        continue;
      }
      const png = await pngOf(drawn);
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
};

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
