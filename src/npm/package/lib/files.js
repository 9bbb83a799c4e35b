// The files of the package's programs, read and written by Node as the
// native programs read and write theirs: a picture read a slice at a time
// where it lies (a pipe or a device read whole, to a bound); a name
// looked for again ignoring ASCII case, as files copied from DOS media
// are named; and a new file made under a temporary name beside its
// target and renamed into place once whole, so that a target is never
// half-written and an old one stays as it was when anything fails.
import fs from 'node:fs';
import path from 'node:path';
import crypto from 'node:crypto';

// A pipe or a device is read whole, up to this, as natively.
export const HELD_SOURCE_LIMIT = 64 * 2 ** 20;

// The system's words for its errors, as strerror gives them on Linux.
const ERROR_TEXTS = {
  ENOENT: 'No such file or directory', EACCES: 'Permission denied', EPERM: 'Operation not permitted',
  EISDIR: 'Is a directory', ENOTDIR: 'Not a directory', EIO: 'Input/output error',
  ENOSPC: 'No space left on device', EDQUOT: 'Disk quota exceeded', ENOMEM: 'Cannot allocate memory',
  EEXIST: 'File exists', EROFS: 'Read-only file system', EFBIG: 'File too large',
  ELOOP: 'Too many levels of symbolic links', ENAMETOOLONG: 'File name too long',
  EINVAL: 'Invalid argument', EBADF: 'Bad file descriptor', ENXIO: 'No such device or address',
  EMFILE: 'Too many open files', ETXTBSY: 'Text file busy', EBUSY: 'Device or resource busy',
  EPIPE: 'Broken pipe', EAGAIN: 'Resource temporarily unavailable',
};

export function errorText(error) {
  const code = error && error.code;
  if (code && ERROR_TEXTS[code]) return ERROR_TEXTS[code];
  return String((error && error.message) || error);
}

function systemError(code) {
  return Object.assign(new Error(ERROR_TEXTS[code] || code), { code });
}

// What a file is, to tell whether another program changed it meanwhile.
function stampOf(status) {
  return `${status.dev}:${status.ino}:${status.size}:${status.mtimeMs}:${status.ctimeMs}`;
}

// Reads up to HELD_SOURCE_LIMIT bytes of `fd` to its end; EFBIG past that.
function readWhole(fd) {
  const pieces = [];
  let held = 0;
  for (;;) {
    const piece = Buffer.allocUnsafe(1 << 16);
    let read;
    try {
      read = fs.readSync(fd, piece, 0, piece.length, null);
    } catch (error) {
      if (error.code === 'EAGAIN') continue;
      throw error;
    }
    if (read === 0) break;
    held += read;
    if (held > HELD_SOURCE_LIMIT) throw systemError('EFBIG');
    pieces.push(piece.subarray(0, read));
  }
  return Buffer.concat(pieces, held);
}

// A picture opened for reading: { size, read(offset, into) → count,
// changed() → whether it is no longer what it was, close() }. Throws the
// system's error where it cannot be opened; a directory gives EISDIR.
export function openSource(name) {
  const fd = fs.openSync(name, 'r');
  let status;
  try {
    status = fs.fstatSync(fd);
    if (status.isDirectory()) throw systemError('EISDIR');
    if (!status.isFile()) {
      const held = heldSource(readWhole(fd));
      fs.closeSync(fd);
      return held;
    }
  } catch (error) {
    fs.closeSync(fd);
    throw error;
  }
  const stamp = stampOf(status);
  let open = true;
  return {
    size: status.size,
    read: (offset, into) => fs.readSync(fd, into, 0, into.length, offset),
    changed: () => stampOf(fs.fstatSync(fd)) !== stamp,
    close: () => {
      if (open) fs.closeSync(fd);
      open = false;
    },
  };
}

function heldSource(bytes) {
  return {
    size: bytes.length,
    read: (offset, into) => {
      const end = Math.min(bytes.length, offset + into.length);
      if (offset >= end) return 0;
      into.set(bytes.subarray(offset, end));
      return end - offset;
    },
    changed: () => false,
    close: () => {},
  };
}

// Standard input, read whole to the bound.
export function standardInputSource() {
  return heldSource(readWhole(0));
}

function directoryOf(name) {
  const slash = name.lastIndexOf('/');
  return slash < 0 ? '.' : name.slice(0, slash + 1) || '/';
}

function lastComponent(name) {
  return name.slice(name.lastIndexOf('/') + 1);
}

function equalIgnoringAsciiCase(a, b) {
  const fold = (text) => text.replace(/[A-Z]/g, (c) => c.toLowerCase());
  return a.length === b.length && fold(a) === fold(b);
}

// Opens `name`, or where no file has that name, the one file beside it
// whose name equals it ignoring ASCII case.
export function openSourceAnyCase(name) {
  try {
    return openSource(name);
  } catch (error) {
    if (error.code !== 'ENOENT') throw error;
    let entries;
    try {
      entries = fs.readdirSync(directoryOf(name));
    } catch {
      throw error;
    }
    const wanted = lastComponent(name);
    const found = entries.filter((entry) => equalIgnoringAsciiCase(entry, wanted));
    if (found.length !== 1) throw error;
    return openSource(name.slice(0, name.length - wanted.length) + found[0]);
  }
}

// Why an existing `name` may not be replaced, as a system error, or null.
// The permission bits are checked explicitly: root may open any file for
// writing and would otherwise replace read-only files.
function whyNotReplaceable(name) {
  let status;
  try {
    status = fs.statSync(name);
  } catch (error) {
    return error.code === 'ENOENT' ? null : error;
  }
  if (status.isDirectory()) return systemError('EISDIR');
  if ((status.mode & 0o222) === 0) return systemError('EACCES');
  try {
    fs.accessSync(name, fs.constants.W_OK);
    return null;
  } catch (error) {
    return error;
  }
}

// The temporary files not yet renamed into place, removed where the
// process ends early.
const temporaries = new Set();
process.on('exit', () => {
  for (const temporary of temporaries) {
    try {
      fs.unlinkSync(temporary);
    } catch {
      // Gone already.
    }
  }
});

// A new file for `name`: { fd, refused, commit(size), discard() }. Its
// bytes go to `fd` at the offsets given; commit(size) sets its size (the
// zeros not written are a hole), takes the mode of the file it replaces,
// syncs it where it replaces one and renames it into place. Something at
// `name` that is neither a file nor a directory (a device, a pipe) is not
// replaced: the target is `refused`, and its commit fails with EEXIST.
// Throws the system's error where the file cannot be made.
export function createTarget(name) {
  const problem = whyNotReplaceable(name);
  if (problem) throw problem;
  let replaced = null;
  try {
    replaced = fs.lstatSync(name);
  } catch {
    // None: a new file.
  }
  let refused = false;
  try {
    const status = fs.statSync(name);
    refused = !status.isFile() && !status.isDirectory();
  } catch {
    // A link to nothing is replaced as a file is.
  }
  const temporary = path.join(directoryOf(name),
    `.torvane-${crypto.randomBytes(8).toString('hex').slice(0, 10)}.tmp`);
  const fd = fs.openSync(temporary, 'wx', 0o666);
  temporaries.add(temporary);
  let open = true;
  const discard = () => {
    if (open) fs.closeSync(fd);
    open = false;
    if (temporaries.delete(temporary)) fs.rmSync(temporary, { force: true });
  };
  return {
    fd,
    refused,
    commit(size) {
      try {
        if (refused) throw systemError('EEXIST');
        fs.ftruncateSync(fd, size);
        if (replaced && replaced.isFile()) fs.fchmodSync(fd, replaced.mode & 0o7777);
        if (replaced) fs.fsyncSync(fd);
        fs.closeSync(fd);
        open = false;
        fs.renameSync(temporary, name);
        temporaries.delete(temporary);
      } catch (error) {
        discard();
        throw error;
      }
    },
    discard,
  };
}
