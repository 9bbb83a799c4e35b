// The torvane converter's run sequence, as the native program's: one
// argument, the names derived from it, the source opened (any case), the
// target made under a temporary name, the conversion with a progress line
// a page, and the one message of a failure. Exit statuses 0, 1 and 2.
import fs from 'node:fs';
import { core, withString, withMemory, text, ERRNO, TORVANE_OK, TORVANE_ERR_NOT_KORU, TORVANE_ERR_READ } from './core.js';
import { LibraryPicture } from './picture.js';
import { openSourceAnyCase, createTarget } from './files.js';

export const EXIT_SUCCESS = 0;
export const EXIT_USAGE = 1;
export const EXIT_FILE_ERROR = 2;

// The library's names rule: the last component cut at its first "." and
// ".KRU" or ".DAT" put after it.
export function deriveNames(argument) {
  const size = Buffer.byteLength(argument) + 8;
  return withString(argument, (name) => withMemory(size, (koru) => withMemory(size, (dat) => {
    if (core._torvane_names(name, koru, size, dat, size) !== TORVANE_OK) return null;
    return { source: text(koru), target: text(dat) };
  })));
}

// The bytes of the .DAT written to the target's descriptor at their
// offsets; zeros skipped are left as a hole, which commit() sizes.
function fileWriter(target, console) {
  let at = 0;
  return {
    written: () => at,
    // A target that is not replaced is refused before any page is made.
    begin: () => (target.refused ? ERRNO.EEXIST : 0),
    bytes(view) {
      if (!target.refused) {
        for (let done = 0; done < view.length;) done += fs.writeSync(target.fd, view, done, view.length - done, at + done);
      }
      at += view.length;
      return 0;
    },
    zeros(count) {
      at += count;
      return 0;
    },
    progress(page, pages) {
      console.print('progress', [page, pages]);
      return 0;
    },
  };
}

function convertInto(names, source, console) {
  let target;
  try {
    target = createTarget(names.target);
  } catch {
    console.print('targetFailed', [names.target]);
    return EXIT_FILE_ERROR;
  }
  let picture;
  try {
    picture = new LibraryPicture(source.size, source.read);
  } catch {
    target.discard();
    console.print('targetFailed', [names.target]);
    return EXIT_FILE_ERROR;
  }
  const writer = fileWriter(target, console);
  let status;
  try {
    status = picture.convert(writer);
  } finally {
    picture.close();
  }
  // A source rewritten in place, grown or cut short while it was read
  // gave bytes of neither version.
  if (status === TORVANE_OK) {
    try {
      if (source.changed()) status = TORVANE_ERR_READ;
    } catch {
      status = TORVANE_ERR_READ;
    }
  }
  if (status === TORVANE_OK) {
    try {
      target.commit(writer.written());
      return EXIT_SUCCESS;
    } catch {
      console.print('writeFailed', [names.target]);
      return EXIT_FILE_ERROR;
    }
  }
  target.discard();
  if (status === TORVANE_ERR_NOT_KORU) {
    console.print('wrongFormat', [names.source]);
  } else if (status === TORVANE_ERR_READ) {
    console.print('readError');
  } else {
    console.print('writeFailed', [names.target]);
  }
  return EXIT_FILE_ERROR;
}

export function runTorvane(argumentsGiven, console) {
  if (argumentsGiven.length !== 1) {
    console.printBanner();
    console.print('usage');
    return EXIT_USAGE;
  }
  const names = deriveNames(argumentsGiven[0]);
  let source;
  try {
    source = openSourceAnyCase(names.source);
  } catch (error) {
    // A pipe or a device too large to hold was found, and its reading failed.
    console.print(error.code === 'EFBIG' ? 'readError' : 'sourceMissing', [names.source]);
    return EXIT_FILE_ERROR;
  }
  try {
    return convertInto(names, source, console);
  } finally {
    source.close();
  }
}
