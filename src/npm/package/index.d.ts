// torvane's module: KORU pictures and their .DAT files opened, drawn and
// converted by the C library, in WebAssembly that is part of the package.

/** The C library's status names, as a failure's `status` gives them. */
export type TorvaneStatus =
  | 'invalid_argument' | 'no_memory' | 'bad_state' | 'read_failed' | 'write_failed'
  | 'cancelled' | 'more_bytes' | 'not_a_picture' | 'not_koru' | 'koru_header_cut'
  | 'dat_table_cut' | 'no_pages' | 'no_pixels' | 'dat_does_not_fit' | 'shape_ambiguous'
  | 'shape_unmatched' | 'no_such_page' | 'page_past_end' | 'over_pixel_limit';

/** A .DAT's shape: its pages, the rows of a page and the bytes of a row. */
export interface DatShape {
  pages: number;
  rows: number;
  rowBytes: number;
}

/** What every failure throws: the library's status name and its English text. */
export declare class TorvaneError extends Error {
  readonly name: 'TorvaneError';
  readonly status: TorvaneStatus;
  /** On shape_ambiguous: the shapes left to choose from. */
  readonly shapes?: DatShape[];
  /** On over_pixel_limit: the size the image would have had. */
  readonly width?: number;
  readonly height?: number;
}

export interface OpenOptions {
  /** A .DAT's shape, where its header and size leave a choice; each field may be left out. */
  shape?: Partial<DatShape>;
  /** The first bytes (48 at least) of the KORU picture that a .DAT was made from. */
  koruBeside?: Uint8Array | ArrayBuffer;
  /** The most pixels an image drawn may have; 0 is no limit. */
  maxPixels?: number;
}

export interface DrawOptions {
  /** Scaled down, averaging areas, so that the longer side is at most this; never up. */
  longestSide?: number;
}

export interface DrawnPage {
  width: number;
  height: number;
  /** 4 bytes a pixel, red, green, blue and 255, rows top first. */
  rgba: Uint8ClampedArray;
}

export interface Picture {
  readonly kind: 'koru' | 'dat';
  /** KORU: 3 or 4; a .DAT: 1. */
  readonly planes: number;
  readonly pages: number;
  /** Pixels a row at full size. */
  readonly width: number;
  /** Rows a page. */
  readonly height: number;
  /** Draws page `page`, counted from 1. */
  drawPage(page: number, options?: DrawOptions): DrawnPage;
  close(): void;
}

/** Opens a KORU picture or a .DAT; the bytes must stay as they are until close(). */
export declare function openPicture(bytes: Uint8Array | ArrayBuffer, options?: OpenOptions): Picture;

/** The .DAT of a KORU picture, byte for byte what torvane writes. */
export declare function convert(koruBytes: Uint8Array | ArrayBuffer): Uint8Array;

/** The most bytes of .DAT that convert() makes in memory. */
export declare const LARGEST_DAT_BYTES: number;

/** The pixel limit that openPicture's pictures have unless told otherwise: 2^27. */
export declare const DEFAULT_MAX_PIXELS: number;
