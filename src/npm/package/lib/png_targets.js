// Where torvane-png's images go: a file of its own beside the picture or
// in a directory, made under a temporary name and renamed into place; the
// one file that -o names, written where it is (it may be a pipe or a
// device); or standard output. Each through a buffer.
import fs from 'node:fs';
import { createTarget } from './files.js';
import { _ } from './translation.js';

const STANDARD_INPUT_NAME = '-';
// Names the images of a picture read from standard input.
const STANDARD_INPUT_STEM = 'stdin';
const WRITE_BUFFER = 64 * 1024;

function lastComponent(name) {
  return name.slice(name.lastIndexOf('/') + 1);
}

// PIC.KRU-1.png, its number as wide as the picture's last page's.
export function pagePngName(input, page, pages, extension) {
  return `${input}-${String(page).padStart(String(pages).length, '0')}${extension}`;
}

// Where the image's bytes go: a buffer over a descriptor, whose finish()
// throws where a write failed.
export function bufferedOut(fd) {
  let held = Buffer.alloc(WRITE_BUFFER);
  let filled = 0;
  let at = 0;
  let error = null;
  const flush = () => {
    for (let done = 0; done < filled && !error;) {
      try {
        done += fs.writeSync(fd, held, done, filled - done, fd <= 2 ? null : at + done);
      } catch (problem) {
        if (problem.code !== 'EAGAIN') error = problem;
      }
    }
    at += filled;
    filled = 0;
  };
  return {
    write(bytes) {
      if (error) return;
      if (filled + bytes.length > held.length) flush();
      if (bytes.length > held.length) {
        const saved = held;
        held = Buffer.from(bytes);
        filled = bytes.length;
        flush();
        held = saved;
        return;
      }
      held.set(bytes, filled);
      filled += bytes.length;
    },
    finish() {
      flush();
      if (error) throw error;
      return at;
    },
  };
}

// Where page `page` goes: { fd, name, commit(size), discard() }.
export function pageTarget(options, input, page, pages, extension) {
  const plain = (fd, name) => ({ fd, name, commit: () => {}, discard: () => {} });
  if (options.output === '-') return plain(1, _('standard output'));
  if (options.output) {
    const fd = fs.openSync(options.output, 'w', 0o666);
    return { fd, name: options.output, commit: () => fs.closeSync(fd), discard: () => fs.closeSync(fd) };
  }
  const name = options.outputDir
    ? `${options.outputDir}/${pagePngName(input === STANDARD_INPUT_NAME ? STANDARD_INPUT_STEM : lastComponent(input), page, pages, extension)}`
    : pagePngName(input, page, pages, extension);
  try {
    const target = createTarget(name);
    return { ...target, name };
  } catch (error) {
    throw Object.assign(error, { targetName: name });
  }
}

