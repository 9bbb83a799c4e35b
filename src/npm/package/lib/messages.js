// A picture's problems in words, as the native programs word them: each
// of the library's statuses by its key, and the texts that tell more.
import { statusName } from './core.js';

const STATUS_WORDS = {
  ok: 'success',
  invalid_argument: 'invalid argument',
  no_memory: 'not enough memory',
  bad_state: 'call out of order',
  read_failed: 'cannot read the file',
  write_failed: 'cannot write the .DAT',
  cancelled: 'cancelled',
  more_bytes: 'more of the file is needed',
  not_a_picture: 'not a KORU or .DAT picture',
  not_koru: 'not a KORU picture',
  koru_header_cut: 'KORU header cut short: under 48 bytes',
  dat_table_cut: '.DAT cut short inside its table',
  no_pages: 'no pages to draw',
  no_pixels: 'its pages have no pixels',
  dat_does_not_fit: '.DAT cut short or damaged: its pages make no shape its header allows',
  shape_ambiguous: 'several shapes fit this .DAT',
  shape_unmatched: 'the shape asked for fits none of this .DAT\'s',
  no_such_page: 'no such page',
  page_past_end: 'the page lies past the end of the file',
  over_pixel_limit: 'the image is over the pixel limit',
};

export function statusText(status) {
  return STATUS_WORDS[statusName(status)] ?? statusName(status);
}

// `readError` is why the read failed, in the system's words.
export function pictureProblemText(status, info, readError) {
  switch (statusName(status)) {
    case 'read_failed':
      return `cannot read: ${readError || 'Input/output error'}`;
    case 'no_pixels':
      return `${statusText(status)}: ${info.height} rows of ${info.rowBytes} bytes`;
    case 'dat_does_not_fit':
      return `.DAT cut short or damaged: its ${info.datPageBytes} bytes of pages make no shape its ` +
        `header allows (${info.datHeaderPages} pages, ${info.datHeaderRows} rows, ` +
        `${info.datHeaderRowBytes} bytes a row, each plus any multiple of 256)`;
    default:
      return statusText(status);
  }
}

export function overPixelLimitText(page, width, height, limit) {
  return `page ${page} is ${width} x ${height} pixels, over the limit of ${limit}`;
}

// "PAGESxROWSxROW_BYTES, ..." for the first `most` shapes, then "and N more".
export function shapesText(shapes, most = 12) {
  let listed = shapes.slice(0, most).map((shape) => `${shape.pages}x${shape.rows}x${shape.rowBytes}`).join(', ');
  if (shapes.length > most) listed += ` and ${shapes.length - most} more`;
  return listed;
}
