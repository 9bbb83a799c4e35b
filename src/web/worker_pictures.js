// The worker's pictures (worker.js): the library's picture of a dropped
// file, opened with the KORU picture beside it and the shape chosen, and
// kept open for the next request; its facts as the page tells them; and
// its pages drawn into the module's memory, in torvane-png's colours or in
// the page's own form.
/* global core, files, readErrors, reader, TORVANE_OK, TORVANE_ERR_READ,
   TORVANE_ERR_OVER_PIXEL_LIMIT, TORVANE_KORU, TORVANE_SHAPE_KORU_BESIDE, TORVANE_PIXELS_RGBA, TORVANE_PIXELS_INK,
   KORU_HEADER_BYTES, INFO, DAT_SHAPE, DRAW_OPTIONS, IMAGE, memory, int32, uint64, withMemory, Failure,
   statusName, statusOf */
/* exported PAGE_MAX_PIXELS, forgetPictures, pictureReads, closePicture, openFile, openPicture, factsOf, drawPage */

let picture = null;  // {key, handle}: the picture opened last

// The most pixels a page may have to be drawn: half the library's default
// (TORVANE_DEFAULT_MAX_PIXELS, 2^27), since its RGBA image, 4 bytes a
// pixel, is held in the module's memory and again in the canvas: 64 Mi
// pixels is 256 MiB each, and every page of a real picture (a tall one of
// 640 x 32767 is 21 Mi pixels) fits within it. A header that declares more
// is told, not drawn.
const PAGE_MAX_PIXELS = 2 ** 26;

// The picture and the pixels kept in a module that was dropped.
function forgetPictures() {
  picture = null;
  pagePixels = { pointer: 0, size: 0 };
}

// Whether the picture opened last reads file `id`.
const pictureReads = (id) => picture !== null && JSON.parse(picture.key).slice(0, 2).includes(id);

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
// The limit that page `page` at full size is held to: the page's own
// limit, weighed by what the file holds of the page.
function pixelLimitOf(handle, page) {
  return withMemory(8, (out) => {
    core._torvane_pixel_limit(handle, page, out);
    return uint64(out);
  });
}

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
      pixel_budget: status === TORVANE_OK ? pixelLimitOf(handle, 1) : PAGE_MAX_PIXELS,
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
    if (status === TORVANE_ERR_OVER_PIXEL_LIMIT) {
      return { ...statusOf(status, request.id), limit: pixelLimitOf(handle, request.page) };
    }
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
