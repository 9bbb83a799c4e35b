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
// slices coming ahead of it. No file is copied whole. The core's side is
// worker_core.js's, the pictures' worker_pictures.js's; here are the
// requests.
/* global StoredZipWriter, ZipRefusal, pagePng, SliceReader, core, files, readErrors, reader, loadCore, withString,
   withMemory, memory, text, Failure, statusName, statusOf, TORVANE_OK, TORVANE_ERR_WRITE, TORVANE_PIXELS_EXACT,
   openFile, openPicture, closePicture, forgetCore, forgetPictures, pictureReads, factsOf, drawPage */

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
    // A conversion's readers start while the core loads.
    if (self.name === 'conversion' && SliceReader.isLarge(file)) SliceReader.startReaders();
    return {};
  },

  remove({ id }) {
    // The picture opened last may read this file.
    if (core && pictureReads(id)) closePicture();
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
      forgetPictures();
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
