// torvane-png's run sequence, as the native program's: the command line,
// each picture opened and its pages drawn as the options ask, into files
// named PIC.KRU-1.png and so on beside it, into a directory, one file or
// standard output; a message for each picture that fails, and status 1
// where any did.
import fs from 'node:fs';
import {
  core, withString, withMemory, text, TORVANE_OK, TORVANE_ERR_NO_MEMORY,
  TORVANE_ERR_SHAPE_AMBIGUOUS, TORVANE_ERR_SHAPE_UNMATCHED, TORVANE_ERR_PAGE_PAST_END,
  TORVANE_ERR_OVER_PIXEL_LIMIT, TORVANE_ERR_READ, TORVANE_PIXELS_EXACT,
} from './core.js';
import { LibraryPicture } from './picture.js';
import { openSource, openSourceAnyCase, standardInputSource, errorText, HELD_SOURCE_LIMIT } from './files.js';
import { bufferedOut, pageTarget } from './png_targets.js';
import { parsePngOptions, pngHelpText } from './png_options.js';
import { pictureProblemText, overPixelLimitText, shapesText } from './messages.js';
import { writePng, writePnm, pnmExtension } from './png_writer.js';
import { write } from './console.js';
import { VERSION } from './version.js';
import { _, P_, format } from './translation.js';

const PROGRAM = 'torvane-png';
export const PNG_EXIT_SUCCESS = 0;
export const PNG_EXIT_FAILURE = 1;
const STANDARD_INPUT_NAME = '-';
const KORU_HEADER_BYTES = 48;

function say(fd, message) {
  return write(fd, Buffer.from(message, 'utf8'));
}

function complain(input, reason) {
  say(2, `${PROGRAM}: ${input}: ${reason}\n`);
}

const failure = (what, error) => `${what}: ${errorText(error)}`;
const outOfMemory = () => failure(_('cannot draw'), { code: 'ENOMEM' });

function requestText(shape) {
  return [['--pages', shape.pages], ['--rows', shape.rows], ['--row-bytes', shape.rowBytes]]
    .filter(([, value]) => value).map(([option, value]) => `${option} ${value}`).join(' ');
}

function layoutProblemText(picture, status, info, request, readError) {
  switch (status) {
    case TORVANE_ERR_SHAPE_AMBIGUOUS:
      return format(_('several shapes fit (pages x rows x row bytes): %s; choose one with --pages, --rows or --row-bytes'),
        shapesText(picture.shapes()));
    case TORVANE_ERR_SHAPE_UNMATCHED:
      return format(_('no shape fits %s; the shapes that fit are (pages x rows x row bytes): %s'),
        requestText(request), shapesText(picture.shapes()));
    case TORVANE_ERR_NO_MEMORY:
      return outOfMemory();
    default:
      return pictureProblemText(status, info, readError && errorText(readError));
  }
}

// "3" or "3 to 5, 9".
function pageRangesText(pages) {
  const runs = [];
  for (let i = 0; i < pages.length;) {
    let last = i;
    while (last + 1 < pages.length && pages[last + 1] === pages[last] + 1) ++last;
    runs.push(last > i ? format(_('%d to %d'), pages[i], pages[last]) : String(pages[i]));
    i = last + 1;
  }
  return runs.join(', ');
}

// The first bytes of the KORU picture that torvane would have read to
// write the .DAT `input`, where it lies beside it; null where it cannot
// be read.
function koruHeaderBeside(input) {
  const size = Buffer.byteLength(input) + 8;
  const koru = withString(input, (name) => withMemory(size, (into) =>
    core._torvane_names(name, into, size, 0, 0) === TORVANE_OK ? text(into) : null));
  if (koru === null) return null;
  let source;
  try {
    source = openSourceAnyCase(koru);
  } catch {
    return null;
  }
  try {
    const header = Buffer.alloc(KORU_HEADER_BYTES);
    let got = 0;
    for (let read = 1; read > 0 && got < header.length; got += read) {
      read = source.read(got, header.subarray(got));
    }
    return header.subarray(0, got);
  } catch {
    return null;
  } finally {
    source.close();
  }
}

function drawPage(options, input, picture, started, page, pages) {
  const extension = options.format === 'png' ? '.png' : pnmExtension(started.pixels);
  let target;
  try {
    target = pageTarget(options, input, page, pages, extension);
  } catch (error) {
    const name = error.targetName ?? options.output;
    complain(input, failure(format(_('cannot create %s'), name), error));
    return false;
  }
  const out = bufferedOut(target.fd);
  const eachRun = (take) => picture.readRows(started.rowSize, started.height, take);
  const status = (options.format === 'png' ? writePng : writePnm)(started, eachRun, out);
  if (status !== TORVANE_OK) {
    target.discard();
    complain(input, status === TORVANE_ERR_NO_MEMORY ? outOfMemory()
      : failure(_('cannot read'), picture.readError() || { code: 'EIO' }));
    return false;
  }
  try {
    target.commit(out.finish());
    return true;
  } catch (error) {
    target.discard();
    complain(input, failure(format(_('cannot write %s'), target.name), error));
    return false;
  }
}

function openPictureSource(input) {
  try {
    return input === STANDARD_INPUT_NAME ? standardInputSource() : openSource(input);
  } catch (error) {
    complain(input, error.code === 'EFBIG'
      ? format(_('more than %llu MiB, the most read from standard input, a pipe or a device'), HELD_SOURCE_LIMIT / 2 ** 20)
      : failure(_('cannot open'), error));
    return null;
  }
}

function layOutPicture(options, input, source) {
  let picture;
  try {
    picture = new LibraryPicture(source.size, source.read);
  } catch {
    complain(input, outOfMemory());
    return null;
  }
  let memoryFailed = picture.status === TORVANE_ERR_NO_MEMORY;
  const shape = options.shape;
  if (Object.keys(shape).length > 0) memoryFailed = picture.setShape(shape) === TORVANE_ERR_NO_MEMORY || memoryFailed;
  if (input !== STANDARD_INPUT_NAME && picture.wantsKoruBeside()) {
    const header = koruHeaderBeside(input);
    if (header) memoryFailed = picture.setKoruBeside(header) === TORVANE_ERR_NO_MEMORY || memoryFailed;
  }
  if (memoryFailed) {
    picture.close();
    complain(input, outOfMemory());
    return null;
  }
  const info = picture.info();
  if (info.status !== TORVANE_OK) {
    complain(input, layoutProblemText(picture, info.status, info, shape, picture.readError()));
    picture.close();
    return null;
  }
  return { picture, info };
}

function sameFile(a, b) {
  try {
    const first = fs.statSync(a);
    const second = fs.statSync(b);
    return first.dev === second.dev && first.ino === second.ino;
  } catch {
    return false;
  }
}

function unfitRequest(options, input, info) {
  if (options.output && options.output !== '-' && input !== STANDARD_INPUT_NAME && sameFile(input, options.output)) {
    return format(_('-o %s is the picture itself'), options.output);
  }
  if (options.page && options.page > info.pages) {
    return format(P_('no page %d: the picture has %d page', 'no page %d: the picture has %d pages', info.pages),
      options.page, info.pages);
  }
  return '';
}

function drawPicture(options, input) {
  const source = openPictureSource(input);
  if (!source) return false;
  try {
    const laidOut = layOutPicture(options, input, source);
    if (!laidOut) return false;
    const { picture, info } = laidOut;
    try {
      return drawPages(options, input, picture, info);
    } finally {
      picture.close();
    }
  } finally {
    source.close();
  }
}

function drawPages(options, input, picture, info) {
  const what = unfitRequest(options, input, info);
  if (what) {
    complain(input, what);
    return false;
  }
  // One page to a file; every page where each has a file of its own, or
  // where netpbm images follow each other down standard output.
  const everyPage = !options.page && (!options.output || (options.output === '-' && options.format === 'pnm'));
  const first = options.page ?? 1;
  const last = everyPage ? info.pages : first;
  // Checked before anything is written: a header of a few bytes can
  // declare billions of pixels, and the image drawn is what would be made.
  picture.setMaxPixels(options.maxPixels);
  const drawOptions = {
    longestSide: options.size ?? 0, scaleX: options.scaleX, scaleY: options.scaleY, pixels: TORVANE_PIXELS_EXACT,
  };
  const pastEnd = [];
  for (let page = first; page <= last; ++page) {
    const started = picture.startPage(page, drawOptions);
    switch (started.status) {
      case TORVANE_OK:
        if (!drawPage(options, input, picture, started, page, info.pages)) return false;
        break;
      case TORVANE_ERR_PAGE_PAST_END:
        pastEnd.push(page);
        break;
      case TORVANE_ERR_OVER_PIXEL_LIMIT:
        complain(input, format(_('%s; --max-pixels raises it'),
          overPixelLimitText(page, started.width, started.height, picture.pixelLimit(page))));
        return false;
      default:
        complain(input, layoutProblemText(picture, started.status, info, {},
          started.status === TORVANE_ERR_READ ? picture.readError() : null));
        return false;
    }
  }
  if (pastEnd.length > 0) {
    complain(input, format(P_('page %s lies past the end of the file', 'pages %s lie past the end of the file',
      pastEnd.length), pageRangesText(pastEnd)));
    return false;
  }
  return true;
}

function misuse(options) {
  if (options.output && options.outputDir) return _('-o and --output-dir do not go together');
  if (options.size && (options.scaleX !== 1 || options.scaleY !== 1)) return _('--size and --scale do not go together');
  if (options.output && options.inputs.length > 1) return _('-o takes one FILE');
  const standardInputs = options.inputs.filter((input) => input === STANDARD_INPUT_NAME).length;
  if (standardInputs > 1) return _('standard input (-) can be read only once');
  if (standardInputs === 1 && !options.output && !options.outputDir) {
    return _('standard input (-) needs -o FILE or --output-dir DIR');
  }
  return '';
}

function usageError(what) {
  say(2, `${PROGRAM}: ${what}\n${format(_('Try \'%s --help\' for more information.\n'), PROGRAM)}`);
  return PNG_EXIT_FAILURE;
}

// Prints --help or --version; a failed write is a failure, as GNU's
// programs have it.
function printInformation(message) {
  try {
    const bytes = Buffer.from(message, 'utf8');
    for (let done = 0; done < bytes.length;) done += fs.writeSync(1, bytes, done, bytes.length - done);
    return PNG_EXIT_SUCCESS;
  } catch (error) {
    say(2, `${PROGRAM}: ${failure(_('write error'), error)}\n`);
    return PNG_EXIT_FAILURE;
  }
}

export function runTorvanePng(argumentsGiven) {
  const parsed = parsePngOptions(argumentsGiven);
  if (parsed.error) return usageError(parsed.error);
  const options = parsed.options;
  if (options.help) return printInformation(pngHelpText());
  if (options.version) {
    return printInformation(`${PROGRAM} (torvane) ${VERSION}\n` +
      _('Copyright (C) 2026 the torvane developers.\n' +
        'License MIT: <https://opensource.org/licenses/MIT>.\n' +
        'This is free software: you are free to change and redistribute it.\n' +
        'There is NO WARRANTY, to the extent permitted by law.\n'));
  }
  if (options.inputs.length === 0) return usageError(_('no FILE given'));
  const what = misuse(options);
  if (what) return usageError(what);
  // Made before the first picture is read, as mkdir -p DIR would make it.
  if (options.outputDir) {
    try {
      fs.mkdirSync(options.outputDir, { recursive: true });
      if (!fs.statSync(options.outputDir).isDirectory()) throw Object.assign(new Error(), { code: 'ENOTDIR' });
    } catch (error) {
      complain(options.outputDir, failure(_('cannot create directory'), error));
      return PNG_EXIT_FAILURE;
    }
  }
  let allDrawn = true;
  for (const input of options.inputs) allDrawn = drawPicture(options, input) && allDrawn;
  return allDrawn ? PNG_EXIT_SUCCESS : PNG_EXIT_FAILURE;
}

