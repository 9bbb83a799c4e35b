// One picture opened through the C library, as the package's module and
// its two programs use it: its facts, a .DAT's shapes, pages drawn a run
// of rows at a time, and the conversion through a writer of the script's.
import {
  core, addSource, removeSource, readErrors, withMemory, int32, uint32, uint64, setInt32,
  TorvaneError, ERRNO, TORVANE_OK, INFO, DAT_SHAPE, DRAW_OPTIONS,
  IMAGE,
} from './core.js';

function factsOf(pointer) {
  const field = (name) => int32(pointer + INFO[name]);
  return {
    kind: field('kind'), planes: field('planes'), colours: field('colours'), pages: field('pages'),
    width: field('width'), height: field('height'), rowBytes: field('row_bytes'),
    datFits: field('dat_fits'), datShape: field('dat_shape'),
    datHeaderPages: field('dat_header_pages'), datHeaderRows: field('dat_header_rows'),
    datHeaderRowBytes: field('dat_header_row_bytes'),
    fileSize: uint64(pointer + INFO.file_size), datPageBytes: uint64(pointer + INFO.dat_page_bytes),
  };
}

export class LibraryPicture {
  // Opens the picture of `size` bytes that `read` reads (core.js, sources).
  constructor(size, read) {
    this.sourceId = addSource(read);
    this.pointer = 0;
    this.status = withMemory(4, (out) => {
      const status = core._torvane_open_reader(BigInt(size), core._node_source_reader(), this.sourceId, out);
      this.pointer = int32(out);
      return status;
    });
    if (!this.pointer) {
      removeSource(this.sourceId);
      throw new TorvaneError(this.status);
    }
  }

  // The picture's facts, and its status, as torvane_get_info tells them.
  info() {
    return withMemory(INFO.size, (pointer) => {
      this.status = core._torvane_get_info(this.pointer, pointer);
      return { status: this.status, ...factsOf(pointer) };
    });
  }

  // The shapes that torvane_dat_shapes lists: [{ pages, rows, rowBytes }].
  shapes() {
    const count = withMemory(4, (out) => {
      core._torvane_dat_shapes(this.pointer, 0, 0, out);
      return uint32(out);
    });
    if (count === 0) return [];
    return withMemory(count * DAT_SHAPE.size, (shapes) => withMemory(4, (out) => {
      core._torvane_dat_shapes(this.pointer, shapes, count, out);
      const listed = [];
      for (let i = 0; i < Math.min(count, uint32(out)); ++i) {
        const at = shapes + i * DAT_SHAPE.size;
        listed.push({
          pages: int32(at + DAT_SHAPE.pages), rows: int32(at + DAT_SHAPE.rows),
          rowBytes: int32(at + DAT_SHAPE.row_bytes),
        });
      }
      return listed;
    }));
  }

  setShape({ pages = 0, rows = 0, rowBytes = 0 }) {
    this.status = core._torvane_set_dat_shape(this.pointer, pages, rows, rowBytes);
    return this.status;
  }

  wantsKoruBeside() {
    return core._torvane_wants_koru_beside(this.pointer) !== 0;
  }

  setKoruBeside(header) {
    this.status = withMemory(Math.max(header.length, 1), (pointer) => {
      core.HEAPU8.set(header, pointer);
      return core._torvane_set_koru_beside(this.pointer, pointer, header.length);
    });
    return this.status;
  }

  setMaxPixels(maxPixels) {
    return core._torvane_set_max_pixels(this.pointer, BigInt(maxPixels));
  }

  // The limit that page `page` at full size is held to: the limit set,
  // weighed by what the file holds of the page.
  pixelLimit(page) {
    return withMemory(8, (out) => {
      core._torvane_pixel_limit(this.pointer, page, out);
      return uint64(out);
    });
  }

  errorNumber() {
    return core._torvane_error_number(this.pointer);
  }

  // Why the last read failed, as the script's read threw it, if it did.
  readError() {
    return readErrors.get(this.sourceId);
  }

  // Starts page `page`: { status, width, height, pixels, rowSize, palette }.
  startPage(page, { longestSide = 0, scaleX = 1, scaleY = 1, pixels }) {
    return withMemory(DRAW_OPTIONS.size, (options) => withMemory(IMAGE.size, (image) => {
      setInt32(options + DRAW_OPTIONS.longest_side, longestSide);
      setInt32(options + DRAW_OPTIONS.scale_x, scaleX);
      setInt32(options + DRAW_OPTIONS.scale_y, scaleY);
      setInt32(options + DRAW_OPTIONS.pixels, pixels);
      const status = core._torvane_start_page(this.pointer, page, options, image);
      const colours = int32(image + IMAGE.colours);
      const palette = core.HEAPU8.slice(image + IMAGE.palette, image + IMAGE.palette + 3 * Math.max(colours, 0));
      return {
        status, width: uint32(image + IMAGE.width), height: uint32(image + IMAGE.height),
        pixels: int32(image + IMAGE.pixels), rowSize: uint32(image + IMAGE.row_size), palette,
      };
    }));
  }

  // Calls `take(row, count)` for the started page's rows, a run of alike
  // rows at a time (`row` is valid only during the call), until `height`
  // rows are taken; the library's status.
  readRows(rowSize, height, take) {
    return withMemory(Math.max(rowSize, 1), (row) => withMemory(4, (out) => {
      for (let done = 0; done < height;) {
        const status = core._torvane_read_rows(this.pointer, row, height - done, out);
        if (status !== TORVANE_OK) return status;
        const count = uint32(out);
        take(core.HEAPU8.subarray(row, row + rowSize), count);
        done += count;
      }
      return TORVANE_OK;
    }));
  }

  // Converts the picture through `writer`: { begin(total, written),
  // bytes(view), zeros(count), progress(page, pages) }, each returning 0 or
  // an errno value of the module (ERRNO in core.js); the library's status.
  convert(writer) {
    const guarded = (call) => (...values) => {
      try {
        return call(...values) || 0;
      } catch (error) {
        this.writeError = error;
        return ERRNO.EIO;
      }
    };
    core.onDatBegin = guarded((total, written) => writer.begin(total, written));
    core.onDatBytes = guarded((pointer, size) => writer.bytes(core.HEAPU8.subarray(pointer, pointer + size)));
    core.onDatZeros = guarded((count) => writer.zeros(count));
    core.onDatProgress = guarded((page, pages) => writer.progress(page, pages));
    try {
      this.status = core._torvane_convert(this.pointer, core._node_dat_writer());
      return this.status;
    } finally {
      core.onDatBegin = core.onDatBytes = core.onDatZeros = core.onDatProgress = null;
    }
  }

  close() {
    if (!this.pointer) return;
    core._torvane_close(this.pointer);
    this.pointer = 0;
    removeSource(this.sourceId);
  }
}

