// The worker's side of the core (worker.js): the module, loaded once; the
// dropped files it reads, through the glue's reader (page_files.cc); the
// library's numbers and the layouts of its structures; and the helpers
// that read and write the module's memory. The worker's scripts run in
// one scope, after the core's glue (assemble.mjs), in the order
// torvane.html names them: this one before worker_pictures.js and worker.js.
/* exported TORVANE_OK, TORVANE_ERR_OVER_PIXEL_LIMIT, TORVANE_ERR_WRITE, TORVANE_KORU, TORVANE_SHAPE_KORU_BESIDE,
   TORVANE_PIXELS_EXACT, TORVANE_PIXELS_RGBA, TORVANE_PIXELS_INK, KORU_HEADER_BYTES, INFO, DAT_SHAPE, DRAW_OPTIONS, IMAGE, files, readErrors, reader, loadCore,
   forgetCore, text, memory, int32, uint64, withMemory, withString, Failure, statusName, statusOf */
let core = null;          // the module, once loaded
let corePromise = null;
const files = new Map();  // id -> File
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
// memory; module_layout.h checks each of these as it is built.
const INFO = {
  kind: 0, planes: 4, pages: 12, width: 16, height: 20, row_bytes: 24, dat_shape: 32,
  dat_header_pages: 36, dat_header_rows: 40, dat_header_row_bytes: 44,
  file_size: 48, dat_page_bytes: 56, size: 64,
};
const DAT_SHAPE = { pages: 0, rows: 4, row_bytes: 8, size: 12 };
const DRAW_OPTIONS = { longest_side: 0, scale_x: 4, scale_y: 8, pixels: 12, size: 16 };
const IMAGE = { width: 0, height: 4, pixels: 8, row_size: 12, colours: 16, palette: 20, size: 788 };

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
