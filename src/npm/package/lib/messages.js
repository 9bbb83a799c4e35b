// A picture's problems in words, as the native programs word them in
// English: each of the library's statuses, and the texts that tell more.
import { core, statusName, text } from './core.js';

// The library's English words for a status, as the native programs say
// them in English.
export function statusText(status) {
  return text(core._torvane_strerror(status));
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
