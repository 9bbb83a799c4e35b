// torvane-png's command line, read as GNU getopt_long reads one, as the
// native program reads it: options and files in any order, "--" ends the
// options, a long option may be abbreviated to any unique prefix and takes
// its value as "--size=128" or "--size 128", a short one as "-o FILE" or
// "-oFILE". A lone "-" is a file: standard input.
import { DEFAULT_MAX_PIXELS } from './core.js';
import { HELD_SOURCE_LIMIT } from './files.js';
import { _, format } from './translation.js';

export const LARGEST_PAGE_FIELD = 32767;

const OPTIONS = [
  { long: 'output', short: 'o', value: true }, { long: 'output-dir', short: 'd', value: true },
  { long: 'page', short: 'p', value: true }, { long: 'size', short: 's', value: true },
  { long: 'scale', value: true }, { long: 'format', short: 'f', value: true },
  { long: 'pages', value: true }, { long: 'rows', value: true },
  { long: 'row-bytes', value: true }, { long: 'max-pixels', value: true },
  { long: 'help', short: 'h', value: false }, { long: 'version', short: 'V', value: false },
];

// A whole number from `low` to `high`, digits only; null otherwise.
function wholeNumber(text, low, high) {
  if (!/^[0-9]+$/.test(text)) return null;
  const value = BigInt(text);
  return value < BigInt(low) || value > BigInt(high) ? null : Number(value);
}

// Applies one option's value; an error text when the value is no good.
function apply(spec, shown, value, options) {
  const bad = (wanted) => format(_('invalid argument \'%s\' for \'%s\': %s'), value, shown, _(wanted));
  const number = (low, high) => wholeNumber(value, low, high);
  switch (spec.long) {
    case 'output':
      if (value === '') return bad('a file name, or - for standard output');
      options.output = value;
      break;
    case 'output-dir':
      if (value === '') return bad('a directory');
      options.outputDir = value;
      break;
    case 'page': {
      const page = number(1, LARGEST_PAGE_FIELD);
      if (page === null) return bad('a page number from 1 to 32767');
      options.page = page;
      break;
    }
    case 'size': {
      const size = number(1, 2 ** 20);
      if (size === null) return bad('a whole number of pixels from 1 to 1048576');
      options.size = size;
      break;
    }
    case 'scale': {
      const cross = value.indexOf('x');
      const across = cross < 0 ? value : value.slice(0, cross);
      const down = cross < 0 ? across : value.slice(cross + 1);
      const x = wholeNumber(across, 1, 64);
      const y = wholeNumber(down, 1, 64);
      if (x === null || y === null) return bad('K or KxM, each a whole number from 1 to 64');
      options.scaleX = x;
      options.scaleY = y;
      break;
    }
    case 'format':
      if (value !== 'png' && value !== 'pnm') return bad('png or pnm');
      options.format = value;
      break;
    case 'pages':
    case 'rows':
    case 'row-bytes': {
      const field = number(1, LARGEST_PAGE_FIELD);
      if (field === null) return bad('a whole number from 1 to 32767');
      options.shape[spec.long === 'row-bytes' ? 'rowBytes' : spec.long] = field;
      break;
    }
    case 'max-pixels': {
      const pixels = wholeNumber(value, 0, 2n ** 63n - 1n);
      if (pixels === null) return bad('a whole number of pixels, 0 for no limit');
      options.maxPixels = BigInt(value);
      break;
    }
    case 'help':
      options.help = true;
      break;
    case 'version':
      options.version = true;
      break;
  }
  return '';
}

// { options, error }: the options, and what is wrong with the line or ''.
export function parsePngOptions(argumentsGiven) {
  const options = {
    inputs: [], output: null, outputDir: null, page: null, size: null, scaleX: 1, scaleY: 1,
    format: 'png', shape: {}, maxPixels: BigInt(DEFAULT_MAX_PIXELS), help: false, version: false,
  };
  const parsed = { options, error: '' };
  let optionsEnd = false;
  for (let i = 0; i < argumentsGiven.length; ++i) {
    const argument = argumentsGiven[i];
    if (optionsEnd || argument === '-' || argument === '' || argument[0] !== '-') {
      options.inputs.push(argument);
      continue;
    }
    if (argument === '--') {
      optionsEnd = true;
      continue;
    }
    const takeValue = (spec, shown, attached) => {
      if (attached !== null) {
        parsed.error = apply(spec, shown, attached, options);
      } else if (i + 1 < argumentsGiven.length) {
        parsed.error = apply(spec, shown, argumentsGiven[++i], options);
      } else {
        parsed.error = spec.short && shown.length === 2
          ? format(_('option requires an argument -- \'%c\''), spec.short)
          : format(_('option \'%s\' requires an argument'), shown);
      }
      return parsed.error === '';
    };
    if (argument.startsWith('--')) {
      const equals = argument.indexOf('=');
      const name = argument.slice(2, equals < 0 ? undefined : equals);
      const attached = equals < 0 ? null : argument.slice(equals + 1);
      const exact = OPTIONS.find((spec) => spec.long === name);
      const prefixed = name === '' ? [] : OPTIONS.filter((spec) => spec.long.startsWith(name));
      const found = exact || prefixed[0];
      if (!found) {
        parsed.error = format(_('unrecognized option \'--%s\''), name);
        return parsed;
      }
      if (!exact && prefixed.length > 1) {
        parsed.error = format(_('option \'--%s\' is ambiguous'), name);
        return parsed;
      }
      const shown = `--${found.long}`;
      if (!found.value) {
        if (attached !== null) {
          parsed.error = format(_('option \'%s\' doesn\'t allow an argument'), shown);
          return parsed;
        }
        apply(found, shown, '', options);
        continue;
      }
      if (!takeValue(found, shown, attached)) return parsed;
      continue;
    }
    // One or more short options: "-hV", "-o FILE", "-oFILE".
    for (let k = 1; k < argument.length; ++k) {
      const found = OPTIONS.find((spec) => spec.short === argument[k]);
      if (!found) {
        parsed.error = format(_('invalid option -- \'%c\''), argument[k]);
        return parsed;
      }
      const shown = `-${argument[k]}`;
      if (!found.value) {
        apply(found, shown, '', options);
        continue;
      }
      if (!takeValue(found, shown, k + 1 < argument.length ? argument.slice(k + 1) : null)) return parsed;
      break;
    }
  }
  return parsed;
}

// In paragraphs, as the native program has them, each translated alone.
export function pngHelpText() {
  return _('Usage: torvane-png [OPTION]... FILE...\n' +
    'Draw the pages of KORU and .DAT pictures as PNG (or netpbm) images.\n' +
    'With FILE -, read standard input. By default every page of each FILE is\n' +
    'written beside it as FILE-N.png, N the page number.\n') +
    '\n' +
    _('Output:\n' +
    '  -o, --output=FILE      write one page (the first, or --page) to FILE;\n' +
    '                         - writes it to standard output\n' +
    '  -d, --output-dir=DIR   write every page\'s image into DIR, made if missing\n' +
    '  -p, --page=N           draw page N only\n' +
    '  -f, --format=FORMAT    png (the default) or pnm: raw PBM for .DAT pages,\n' +
    '                         raw PPM for KORU pages; with -o - and no --page,\n' +
    '                         every page goes out, one image after another\n') +
    '\n' +
    _('Size:\n' +
    '  -s, --size=N           scale the page down, averaging areas, so that its\n' +
    '                         longer side is at most N pixels; never up\n' +
    '      --scale=K[xM]      enlarge by repeating each pixel K times across and\n' +
    '                         M times down (M is K when not given)\n') +
    '\n' +
    _('Shape of a .DAT picture, where its header and size leave a choice:\n' +
    '      --pages=N          the number of pages\n' +
    '      --rows=N           the rows of a page\n' +
    '      --row-bytes=N      the bytes of a row, 8 pixels a byte\n') +
    '\n' +
    format(_('Limits:\n' +
    '      --max-pixels=N     refuse a page whose image would have more than N\n' +
    '                         pixels (default %llu; 0: no limit); a\n' +
    '                         thumbnail made with --size counts at its own size\n' +
    'Standard input, a pipe or a device is read whole, up to %llu MiB; a larger\n' +
    'picture must be a file, named as FILE.\n'), DEFAULT_MAX_PIXELS, HELD_SOURCE_LIMIT / 2 ** 20) +
    '\n' +
    _('  -h, --help             display this help and exit\n' +
    '  -V, --version          output version information and exit\n') +
    '\n' +
    _('Exit status: 0 when every page asked for was drawn; 1 otherwise.\n');
}
