// torvane's module: KORU pictures and their .DAT files opened, drawn and
// converted by the C library, in WebAssembly that is part of the package.
import {
  TorvaneError, bytesSource, ERRNO, TORVANE_OK, TORVANE_KORU, TORVANE_ERR_WRITE,
  TORVANE_PIXELS_RGBA, DEFAULT_MAX_PIXELS,
} from './lib/core.js';
import { LibraryPicture } from './lib/picture.js';

// The most bytes of .DAT that convert() makes in memory: a header of a few
// bytes may declare gigabytes of pages, while the format's largest real
// picture (32767 pages of 320 x 200 pixels) makes 262 MB.
export const LARGEST_DAT_BYTES = 512 * 2 ** 20;
export { DEFAULT_MAX_PIXELS, TorvaneError };

function bytesOf(bytes, what) {
  if (bytes instanceof Uint8Array) return bytes;
  if (bytes instanceof ArrayBuffer) return new Uint8Array(bytes);
  throw new TypeError(`${what} must be a Uint8Array, a Buffer or an ArrayBuffer`);
}

function failed(picture, status, extra = {}) {
  const error = new TorvaneError(status, extra);
  picture.close();
  return error;
}

export function openPicture(bytes, options = {}) {
  const source = bytesOf(bytes, 'openPicture\'s bytes');
  const picture = new LibraryPicture(source.length, bytesSource(source));
  if (options.shape) picture.setShape(options.shape);
  if (options.koruBeside && picture.wantsKoruBeside()) {
    picture.setKoruBeside(bytesOf(options.koruBeside, 'koruBeside'));
  }
  const info = picture.info();
  if (info.status !== TORVANE_OK) {
    const shapes = picture.shapes();
    throw failed(picture, info.status, shapes.length > 1 ? { shapes } : {});
  }
  picture.setMaxPixels(options.maxPixels ?? DEFAULT_MAX_PIXELS);
  let open = true;
  return {
    kind: info.kind === TORVANE_KORU ? 'koru' : 'dat',
    planes: info.planes,
    pages: info.pages,
    width: info.width,
    height: info.height,
    drawPage(page, { longestSide = 0 } = {}) {
      if (!open) throw new Error('the picture was closed');
      const started = picture.startPage(page, { longestSide, pixels: TORVANE_PIXELS_RGBA });
      if (started.status !== TORVANE_OK) {
        throw new TorvaneError(started.status, { width: started.width, height: started.height });
      }
      const rgba = new Uint8ClampedArray(started.width * started.height * 4);
      let at = 0;
      const status = picture.readRows(started.rowSize, started.height, (row, count) => {
        for (let i = 0; i < count; ++i, at += row.length) rgba.set(row, at);
      });
      if (status !== TORVANE_OK) throw new TorvaneError(status);
      return { width: started.width, height: started.height, rgba };
    },
    close() {
      if (open) picture.close();
      open = false;
    },
  };
}

export function convert(koruBytes) {
  const source = bytesOf(koruBytes, 'convert\'s bytes');
  const picture = new LibraryPicture(source.length, bytesSource(source));
  try {
    let dat = null;
    let at = 0;
    const status = picture.convert({
      begin(total) {
        if (total > LARGEST_DAT_BYTES) return ERRNO.EFBIG;
        dat = new Uint8Array(total);
        return 0;
      },
      bytes(view) {
        dat.set(view, at);
        at += view.length;
        return 0;
      },
      // The array is zeros already.
      zeros(count) {
        at += count;
        return 0;
      },
      progress: () => 0,
    });
    if (status !== TORVANE_OK) {
      throw new TorvaneError(status, status === TORVANE_ERR_WRITE ? { largestDatBytes: LARGEST_DAT_BYTES } : {});
    }
    return dat;
  } finally {
    picture.close();
  }
}
