// A picture's problems in words, as the native programs word them in
// English: each of the library's statuses, and the texts that tell more.
import { core, statusName, text } from './core.js';
import { _, P_, format } from './translation.js';

// The words for a status: the library's English text, translated.
export function statusText(status) {
  return _(text(core._torvane_strerror(status)));
}

// `readError` is why the read failed, in the system's words.
export function pictureProblemText(status, info, readError) {
  switch (statusName(status)) {
    case 'read_failed':
      return format(_('cannot read: %s'), readError || 'Input/output error');
    case 'no_pixels':
      return format(_('%s: %d rows of %d bytes'), statusText(status), info.height, info.rowBytes);
    case 'dat_does_not_fit':
      return format(_('.DAT cut short or damaged: its %llu bytes of pages make no shape its ' +
        'header allows (%d pages, %d rows, %d bytes a row, each plus any multiple of 256)'),
      info.datPageBytes, info.datHeaderPages, info.datHeaderRows, info.datHeaderRowBytes);
    default:
      return statusText(status);
  }
}

export function overPixelLimitText(page, width, height, limit) {
  return format(_('page %d is %d x %d pixels, over the limit of %llu'), page, width, height, limit);
}

// "PAGESxROWSxROW_BYTES, ..." for the first `most` shapes, then "and N more".
export function shapesText(shapes, most = 12) {
  let listed = shapes.slice(0, most).map((shape) => `${shape.pages}x${shape.rows}x${shape.rowBytes}`).join(', ');
  if (shapes.length > most) listed += format(P_(' and %zu more', ' and %zu more', shapes.length - most), shapes.length - most);
  return listed;
}
