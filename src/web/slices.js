// A conversion's reads of a dropped file, made ahead of it by workers of
// their own. The core converts in its worker's thread, and a read that
// worker made itself would wait while it converts: the browser moves a
// File's bytes only when the thread that asked for them is free. Read by
// another worker, a few slices at a time, the file comes in while the
// core converts what came before, and in several reads at once, which
// Chromium serves faster than one after another. Slices go to the
// readers in turn.
//
// Memory stays bounded whatever the file's size: only the slices of the
// bytes asked for last and those up to AHEAD_BYTES past them are read or
// held; a slice is let go once the core has read past it.
'use strict';
/* exported SliceReader */

// Measured on a 64 MB picture in Chromium 156 (bench/web_page.mjs):
// - Chromium shares its bandwidth among the reads in flight and answers
//   them in no set order, so the first slices are small, each twice the
//   one before from FIRST_SLICE_BYTES up to SLICE_BYTES: the core, whose
//   first reads grow alike (src/core/api/converting.cc), then begins within
//   a few milliseconds, where a first slice as large as the rest came only
//   with most of those in flight beside it.
// - A new slice is asked for as each one comes, not only as the core
//   reads on, so that reads stay in flight while the core waits for a
//   late one.
// - The slice that the core read last is kept until it reads past it:
//   its next read begins a little before the end of its last, at the row
//   that the last one cut, and a slice let go had to be read again.
// - With all three, the conversion took 53 ms where it took 61 (medians
//   of 11, in turn), with 4 MiB slices, 8 in flight. Slices of 8 MiB, 4
//   in flight, took 3 ms less again, in three such runs; 3 in flight, or
//   16 MiB slices, or 4 MiB slices 4 in flight, were slower, and three or
//   four readers no faster than two.
const FIRST_SLICE_BYTES = 256 << 10;
const SLICE_BYTES = 8 << 20;
const IN_FLIGHT = 4;
const AHEAD_BYTES = 32 << 20;
const READERS = 2;
const SMALL_FILE_BYTES = 16 << 20;

// The slice that holds byte `offset`, as [start, end); the end may lie
// past the file's.
function sliceAround(offset) {
  let start = 0;
  let size = FIRST_SLICE_BYTES;
  for (; size < SLICE_BYTES; size *= 2) {
    if (offset < start + size) return [start, start + size];
    start += size;
  }
  const from = start + Math.floor((offset - start) / SLICE_BYTES) * SLICE_BYTES;
  return [from, from + SLICE_BYTES];
}

// A reading worker: it answers each {at, end} with the file's bytes
// from `at` to `end`, moved, not copied, or with why they could not be
// read. It is started from this function's own source.
function sliceReaderMain() {
  let file = null;
  self.onmessage = ({ data }) => {
    if (data.file) {
      file = data.file;
      return;
    }
    const { at, end } = data;
    file.slice(at, end).arrayBuffer().then(
      (bytes) => postMessage({ at, bytes }, [bytes]),
      (error) => postMessage({ at, error: String((error && error.message) || error) }));
  };
}

// Readers started before their file is known: a worker takes 10 to 25 ms
// to start, which a conversion would otherwise wait before its first
// bytes. SliceReader.startReaders() makes them; the next SliceReader
// takes them.
let startedReaders = null;

function newReaders() {
  const url = URL.createObjectURL(new Blob([`'use strict';\n(${sliceReaderMain})();\n`], { type: 'text/javascript' }));
  const readers = [];
  try {
    for (let k = 0; k < READERS; ++k) readers.push(new Worker(url));
  } catch (error) {
    for (const reader of readers) reader.terminate();
    throw error;
  } finally {
    URL.revokeObjectURL(url);
  }
  return readers;
}

class SliceReader {
  constructor(file) {
    this.file = file;
    this.slices = new Map();  // start -> {promise, settle}
    this.inFlight = 0;        // slices asked for whose answer has not come
    this.next = 0;            // where the slices to ask for ahead go on from
    this.aheadEnd = 0;        // how far ahead slices are asked for
    this.turn = 0;
    this.readers = startedReaders || newReaders();
    startedReaders = null;
    for (const reader of this.readers) {
      reader.onmessage = ({ data }) => {
        this.inFlight -= 1;
        this.slices.get(data.at)?.settle(data);
        this.askAhead();
      };
      reader.postMessage({ file });
    }
  }

  // Starts the readers that the next SliceReader of a large file takes,
  // while the caller does other things.
  static startReaders() {
    if (startedReaders) return;
    try {
      startedReaders = newReaders();
    } catch {
      startedReaders = null;
    }
  }

  static isLarge(file) {
    return file.size > SMALL_FILE_BYTES;
  }

  // The reader of `file`, or null where the core had better read it as it
  // does for drawing: a file of a few slices, or a browser that cannot
  // start a worker from a worker.
  static of(file) {
    if (!SliceReader.isLarge(file)) return null;
    try {
      return new SliceReader(file);
    } catch {
      return null;
    }
  }

  want(start, end) {
    if (this.slices.has(start)) return;
    let settle;
    const promise = new Promise((resolve) => { settle = resolve; });
    this.slices.set(start, { promise, settle });
    this.inFlight += 1;
    this.readers[this.turn++ % this.readers.length].postMessage({ at: start, end: Math.min(end, this.file.size) });
  }

  // Asks for the slices after those asked for, up to IN_FLIGHT at once
  // and AHEAD_BYTES past the bytes the core asked for last.
  askAhead() {
    while (this.inFlight < IN_FLIGHT && this.next < this.aheadEnd) {
      const [start, end] = sliceAround(this.next);
      this.want(start, end);
      this.next = end;
    }
  }

  // Reads `size` bytes from `offset`, fewer where the file ends, handing
  // each piece to copy(bytes, at) with its place from `offset`; resolves
  // with the number read. Throws an Error with the browser's words where
  // the file cannot be read.
  async read(offset, size, copy) {
    const end = Math.min(offset + size, this.file.size);
    if (end <= offset) return 0;
    const [first] = sliceAround(offset);
    const [, lastEnd] = sliceAround(end - 1);
    this.aheadEnd = Math.min(end + AHEAD_BYTES, this.file.size);
    // Slices before this read and past the bytes ahead of it are let go:
    // the core has read past them, or gone elsewhere in the file. The core
    // may read again the end of the slice it read last, which is kept.
    for (const start of this.slices.keys()) if (start < first || start >= this.aheadEnd) this.slices.delete(start);
    // A read elsewhere than ahead reading expected: the slices ahead go
    // on from this read's.
    if (!this.slices.has(first) || this.next < lastEnd) this.next = lastEnd;
    for (let start = first; start < lastEnd;) {
      const [from, to] = sliceAround(start);
      this.want(from, to);
      start = to;
    }
    this.askAhead();
    for (let start = first; start < end;) {
      const { bytes, error } = await this.slices.get(start).promise;
      if (error !== undefined) throw new Error(error);
      const from = Math.max(offset, start);
      const to = Math.min(end, start + bytes.byteLength);
      copy(new Uint8Array(bytes, from - start, to - from), from - offset);
      start = sliceAround(start)[1];
    }
    return end - offset;
  }

  stop() {
    for (const reader of this.readers) reader.terminate();
    this.slices.clear();
  }
}
