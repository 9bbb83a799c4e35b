// torvane's console messages. The texts are Shift_JIS, as on the DOS
// console they were written for, and are shown in UTF-8 where the locale
// names UTF-8, else as the Shift_JIS bytes they are. Standard output is a
// text stream: every line feed goes out as CR LF. On a terminal each
// message goes out at once; otherwise whole messages are held and written
// 4096 bytes at most at a time, so that torvanes writing into one pipe
// never mix their lines. Failed writes are not reported.
import fs from 'node:fs';
import tty from 'node:tty';
import { VERSION, RELEASE_DATE } from './version.js';

// The texts in Shift_JIS, byte for byte, and in UTF-8; the tests check
// that the two agree. ﾌｧｲﾙ is half-width katakana, single bytes in
// Shift_JIS; the progress line's full stop is full-width and the line
// ends in a carriage return only.
const sjis = (...parts) => Buffer.from(parts.map((part) =>
  typeof part === 'string' ? Buffer.from(part, 'latin1') : Buffer.from(part)).reduce(
  (all, part) => Buffer.concat([all, part]), Buffer.alloc(0)));
export const TEXTS = {
  usage: {
    shiftJis: sjis('   ', [0x8E, 0x67, 0x97, 0x70, 0x96, 0x40], ' : torvane ', [0xCC, 0xA7, 0xB2, 0xD9, 0x96, 0xBC], '[.KRU]\n'),
    utf8: '   使用法 : torvane ﾌｧｲﾙ名[.KRU]\n',
  },
  sourceMissing: {
    shiftJis: sjis([0x83, 0x74, 0x83, 0x40, 0x83, 0x43, 0x83, 0x8B], ' %s ',
      [0x82, 0xAA, 0x8C, 0xA9, 0x82, 0xC2, 0x82, 0xA9, 0x82, 0xE8, 0x82, 0xDC, 0x82, 0xB9, 0x82, 0xF1, 0x82, 0xE6], '\n'),
    utf8: 'ファイル %s が見つかりませんよ\n',
  },
  targetFailed: {
    shiftJis: sjis([0x8F, 0x6F, 0x97, 0xCD, 0x83, 0x74, 0x83, 0x40, 0x83, 0x43, 0x83, 0x8B], ' %s ',
      [0x82, 0xAA, 0x83, 0x49, 0x81, 0x5B, 0x83, 0x76, 0x83, 0x93, 0x82, 0xC5, 0x82, 0xAB, 0x82, 0xDC, 0x82, 0xB9, 0x82, 0xF1], '\n'),
    utf8: '出力ファイル %s がオープンできません\n',
  },
  readError: {
    shiftJis: sjis([0x83, 0x74, 0x83, 0x40, 0x83, 0x43, 0x83, 0x8B, 0x93, 0xC7, 0x82, 0xDD, 0x8D, 0x9E, 0x82, 0xDD,
      0x83, 0x47, 0x83, 0x89, 0x81, 0x5B, 0x82, 0xC5, 0x82, 0xB7], '\n'),
    utf8: 'ファイル読み込みエラーです\n',
  },
  wrongFormat: {
    shiftJis: sjis('%s ', [0x82, 0xCD], 'KORU', [0x83, 0x74, 0x83, 0x48, 0x81, 0x5B, 0x83, 0x7D, 0x83, 0x62, 0x83, 0x67,
      0x82, 0xC5, 0x82, 0xCD, 0x97, 0x4C, 0x82, 0xE8, 0x82, 0xDC, 0x82, 0xB9, 0x82, 0xF1], '\n'),
    utf8: '%s はKORUフォーマットでは有りません\n',
  },
  progress: {
    shiftJis: sjis([0x95, 0xCF, 0x8A, 0xB7, 0x92, 0x86, 0x82, 0xC5, 0x82, 0xB7, 0x81, 0x44, 0x82, 0xB5, 0x82, 0xCE,
      0x82, 0xE7, 0x82, 0xAD, 0x82, 0xA8, 0x91, 0xD2, 0x82, 0xBF, 0x89, 0xBA, 0x82, 0xB3, 0x82, 0xA2], ' %d / %d\r'),
    utf8: '変換中です．しばらくお待ち下さい %d / %d\r',
  },
  writeFailed: {
    shiftJis: sjis([0x8F, 0x6F, 0x97, 0xCD, 0x83, 0x74, 0x83, 0x40, 0x83, 0x43, 0x83, 0x8B], ' %s ',
      [0x82, 0xC9, 0x8F, 0x91, 0x82, 0xAB, 0x8D, 0x9E, 0x82, 0xDF, 0x82, 0xDC, 0x82, 0xB9, 0x82, 0xF1], '\n'),
    utf8: '出力ファイル %s に書き込めません\n',
  },
};

export function bannerText() {
  return `torvane ${VERSION} (${RELEASE_DATE}) - KORU to monochrome .DAT converter. ` +
    'Copyright (c) 2026 the torvane developers.\n';
}

// A code set's name in capitals without '-' and '_': "utf8", "UTF-8".
const folded = (codeset) => codeset.replace(/[-_]/g, '').toUpperCase();

// Whether the locale that the environment names (LC_ALL, else LC_CTYPE,
// else LANG) states UTF-8 as its code set, as in "ja_JP.UTF-8@variant".
export function localeIsUtf8(environment = process.env) {
  const locale = ['LC_ALL', 'LC_CTYPE', 'LANG'].map((name) => environment[name]).find((value) => value);
  if (!locale || !locale.includes('.')) return false;
  const codeset = locale.slice(locale.indexOf('.') + 1).split('@')[0];
  return folded(codeset) === 'UTF8';
}

const CONSOLE_BUFFER = 4096;

export class Console {
  constructor({ utf8, fd = 1 }) {
    this.utf8 = utf8;
    this.fd = fd;
    this.immediate = tty.isatty(fd);
    this.pending = [];
    this.pendingSize = 0;
  }

  printBanner() {
    this.emit(Buffer.from(bannerText().replace(/\n/g, '\r\n'), 'latin1'));
  }

  // Fills the text's %s and %d directives with `values` in order. A name
  // goes out in the bytes the user gave it (UTF-8 in Node's arguments).
  print(message, values = []) {
    const text = TEXTS[message];
    const form = this.utf8 ? Buffer.from(text.utf8, 'utf8') : text.shiftJis;
    const pieces = [];
    let copied = 0;
    let next = 0;
    for (let at = form.indexOf(0x25); at >= 0 && next < values.length; at = form.indexOf(0x25, at + 1)) {
      if (at + 1 === form.length || (form[at + 1] !== 0x73 && form[at + 1] !== 0x64)) continue;
      pieces.push(form.subarray(copied, at), Buffer.from(String(values[next++]), 'utf8'));
      copied = at + 2;
      at += 1;
    }
    pieces.push(form.subarray(copied));
    this.emit(withCrLf(Buffer.concat(pieces)));
  }

  emit(bytes) {
    if (this.immediate) {
      write(this.fd, bytes);
      return;
    }
    if (this.pendingSize + bytes.length > CONSOLE_BUFFER) {
      this.flush();
      if (bytes.length > CONSOLE_BUFFER) {
        write(this.fd, bytes);
        return;
      }
    }
    this.pending.push(bytes);
    this.pendingSize += bytes.length;
  }

  flush() {
    if (this.pendingSize > 0) write(this.fd, Buffer.concat(this.pending, this.pendingSize));
    this.pending = [];
    this.pendingSize = 0;
  }
}

function withCrLf(bytes) {
  const out = [];
  let copied = 0;
  for (let at = bytes.indexOf(0x0A); at >= 0; at = bytes.indexOf(0x0A, at + 1)) {
    out.push(bytes.subarray(copied, at), Buffer.from('\r\n'));
    copied = at + 1;
  }
  out.push(bytes.subarray(copied));
  return Buffer.concat(out);
}

// Writes all of `bytes`; a failed write is given up silently.
export function write(fd, bytes) {
  let done = 0;
  while (done < bytes.length) {
    try {
      done += fs.writeSync(fd, bytes, done, bytes.length - done);
    } catch (error) {
      if (error.code !== 'EAGAIN') return false;
    }
  }
  return true;
}
