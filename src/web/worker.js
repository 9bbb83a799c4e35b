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

function drawPage(request) {
  const handle = openPicture(request);
  const facts = factsOf(handle);
  const status = DRAWN[core._torvane_picture_draw(handle, request.page)] || 'no_picture';
  if (status !== 'done') return { status, cause: readError };
  const pointer = core._torvane_picture_pixels(handle);
  const pixels = core.HEAPU8.slice(pointer, pointer + facts.width * facts.height * 4);
  return { status, width: facts.width, height: facts.height, pixels: pixels.buffer };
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

  draw(request) {
    const drawn = drawPage(request);
    return drawn.pixels ? { ...drawn, transfer: [drawn.pixels] } : drawn;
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
