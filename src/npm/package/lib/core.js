// The C library in WebAssembly (core.mjs, made by emscripten with the
// .wasm inside it), loaded once; the sources it reads, by id; the
// library's numbers and the layouts of its structures; the helpers that
// read and write the module's memory; and the error that a failure throws.
import createTorvaneCore from './core.mjs';

export const core = await createTorvaneCore();

// The library's numbers (include/torvane/torvane.h) that the package uses.
export const TORVANE_OK = 0;
export const TORVANE_ERR_NO_MEMORY = 2;
export const TORVANE_ERR_READ = 4;
export const TORVANE_ERR_WRITE = 5;
export const TORVANE_ERR_NOT_KORU = 9;
export const TORVANE_ERR_SHAPE_AMBIGUOUS = 15;
export const TORVANE_ERR_SHAPE_UNMATCHED = 16;
export const TORVANE_ERR_PAGE_PAST_END = 18;
export const TORVANE_ERR_OVER_PIXEL_LIMIT = 19;
export const TORVANE_KORU = 1;
export const TORVANE_DAT = 2;
export const TORVANE_PIXELS_EXACT = 0;
export const TORVANE_PIXELS_RGB = 1;
export const TORVANE_PIXELS_RGBA = 2;
export const TORVANE_PIXELS_INK = 3;
export const TORVANE_PIXELS_INDEXED = 4;
export const TORVANE_PIXELS_GREY = 5;
export const DEFAULT_MAX_PIXELS = 2 ** 27;

// Where the fields of the library's structures lie in the module's
// memory; src/web/module_layout.h checks each of these as it is built.
export const INFO = {
  kind: 0, planes: 4, colours: 8, pages: 12, width: 16, height: 20, row_bytes: 24, dat_fits: 28,
  dat_shape: 32, dat_header_pages: 36, dat_header_rows: 40, dat_header_row_bytes: 44,
  file_size: 48, dat_page_bytes: 56, size: 64,
};
export const DAT_SHAPE = { pages: 0, rows: 4, row_bytes: 8, size: 12 };
export const DRAW_OPTIONS = { longest_side: 0, scale_x: 4, scale_y: 8, pixels: 12, size: 16 };
export const IMAGE = { width: 0, height: 4, pixels: 8, row_size: 12, colours: 16, palette: 20, size: 788 };

// The sources that the library reads, by id: each is a function that
// reads `size` bytes from `offset` into `into` and returns how many it
// read, or throws an Error whose `code` names the system's error.
const sources = new Map();
let nextSourceId = 1;
// Why the last read of a source failed, by id, for the messages.
export const readErrors = new Map();

// The module's errno values (WASI's numbers, not Linux's) for the system's codes.
export const ERRNO = { EIO: 29, ENOMEM: 48, EACCES: 2, EISDIR: 31, ENOSPC: 51, EFBIG: 22, EBADF: 8, EEXIST: 20 };

core.readSource = (id, offset, into, size) => {
  const read = sources.get(id);
  try {
    if (!read) throw Object.assign(new Error('the source was closed'), { code: 'EBADF' });
    return read(offset, core.HEAPU8.subarray(into, into + size));
  } catch (error) {
    readErrors.set(id, error);
    return -(ERRNO[error && error.code] ?? ERRNO.EIO);
  }
};

export function addSource(read) {
  const id = nextSourceId++;
  sources.set(id, read);
  return id;
}

export function removeSource(id) {
  sources.delete(id);
  readErrors.delete(id);
}

// A source over bytes in memory: slices of them are copied into the
// module as the library reads them, never the whole.
export function bytesSource(bytes) {
  return (offset, into) => {
    const end = Math.min(bytes.length, offset + into.length);
    if (offset >= end) return 0;
    into.set(bytes.subarray(offset, end));
    return end - offset;
  };
}

export function text(pointer) {
  return core.UTF8ToString(pointer);
}

// The module's memory, read afresh: it moves as it grows.
export function memory() {
  return new DataView(core.HEAPU8.buffer);
}

export function int32(pointer) {
  return memory().getInt32(pointer, true);
}

export function uint32(pointer) {
  return memory().getUint32(pointer, true);
}

export function uint64(pointer) {
  return Number(memory().getBigUint64(pointer, true));
}

export function setInt32(pointer, value) {
  memory().setInt32(pointer, value, true);
}

export function statusName(status) {
  return text(core._torvane_status_name(status));
}

// A failure of the library: `.status` is its status name, such as
// "not_a_picture", and the message its English text.
export class TorvaneError extends Error {
  constructor(status, fields = {}) {
    super(text(core._torvane_strerror(status)));
    this.name = 'TorvaneError';
    this.status = statusName(status);
    Object.assign(this, fields);
  }
}

// `size` zeroed bytes of the module's memory for `use`, freed after.
export function withMemory(size, use) {
  const pointer = core._malloc(size);
  if (!pointer) throw new TorvaneError(TORVANE_ERR_NO_MEMORY);
  try {
    core.HEAPU8.fill(0, pointer, pointer + size);
    return use(pointer);
  } finally {
    core._free(pointer);
  }
}

export function withString(value, use) {
  const size = core.lengthBytesUTF8(value) + 1;
  return withMemory(size, (pointer) => {
    core.stringToUTF8(value, pointer, size);
    return use(pointer);
  });
}
