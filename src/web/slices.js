// A conversion's reads of a dropped file, made ahead of it by workers of
// their own. The core converts in its worker's thread, and a read that
// worker made itself would wait while it converts: the browser moves a
// File's bytes only when the thread that asked for them is free. Read by
// another worker, a few slices at a time, the file comes in while the
// core converts what came before, and in several reads at once, which
// Chromium serves faster than one after another. Slices go to the
// readers in turn.
//
// Memory stays bounded whatever the file's size: at most SLICES_AHEAD
// slices past the bytes asked for are read or held, and a slice is let go
// once its bytes are copied out.
'use strict';
/* exported SliceReader */

// Measured on a 64 MB picture in Chromium 156 (bench/web_page.mjs): two
// readers with 32 MiB ahead took 100 to 110 ms where one reader with
// 16 MiB ahead took 150 to 250, and four readers were slower than two.
const SLICE_BYTES = 4 << 20;
const SLICES_AHEAD = 8;
const READERS = 2;
const SMALL_FILE_BYTES = 4 * SLICE_BYTES;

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

class SliceReader {
  constructor(file, { sliceBytes = SLICE_BYTES, ahead = SLICES_AHEAD } = {}) {
    this.file = file;
    this.sliceBytes = sliceBytes;
    this.ahead = ahead;
    this.slices = new Map();  // start -> {promise, settle}
    const url = URL.createObjectURL(new Blob([`'use strict';\n(${sliceReaderMain})();\n`], { type: 'text/javascript' }));
    this.readers = [];
    try {
      for (let k = 0; k < READERS; ++k) this.readers.push(new Worker(url));
    } catch (error) {
      this.stop();
      throw error;
    } finally {
      URL.revokeObjectURL(url);
    }
    for (const reader of this.readers) {
      reader.onmessage = ({ data }) => this.slices.get(data.at)?.settle(data);
      reader.postMessage({ file });
    }
  }

  // The reader of `file`, or null where the core had better read it as it
  // does for drawing: a file of a few slices, which is read before two
  // workers are started (about 15 ms), or a browser that cannot start a
  // worker from a worker.
  static of(file) {
    if (file.size <= SMALL_FILE_BYTES) return null;
    try {
      return new SliceReader(file);
    } catch {
      return null;
    }
  }

  want(start) {
    if (this.slices.has(start)) return;
    let settle;
    const promise = new Promise((resolve) => { settle = resolve; });
    this.slices.set(start, { promise, settle });
    const reader = this.readers[(start / this.sliceBytes) % this.readers.length];
    reader.postMessage({ at: start, end: Math.min(start + this.sliceBytes, this.file.size) });
  }

  // Reads `size` bytes from `offset`, fewer where the file ends, handing
  // each piece to copy(bytes, at) with its place from `offset`; resolves
  // with the number read. Throws an Error with the browser's words where
  // the file cannot be read.
  async read(offset, size, copy) {
    const end = Math.min(offset + size, this.file.size);
    if (end <= offset) return 0;
    const first = offset - (offset % this.sliceBytes);
    const last = (end - 1) - ((end - 1) % this.sliceBytes);
    const horizon = Math.min(last + this.ahead * this.sliceBytes, this.file.size - 1);
    // Slices outside this read and those after it are not read on: the
    // core has gone elsewhere in the file.
    for (const start of this.slices.keys()) if (start < first || start > horizon) this.slices.delete(start);
    for (let start = first; start <= horizon; start += this.sliceBytes) this.want(start);
    for (let start = first; start <= last; start += this.sliceBytes) {
      const slice = this.slices.get(start);
      const { bytes, error } = await slice.promise;
      if (error !== undefined) throw new Error(error);
      const from = Math.max(offset, start);
      const to = Math.min(end, start + bytes.byteLength);
      copy(new Uint8Array(bytes, from - start, to - from), from - offset);
      // Read to its end: the core reads on from there.
      if (start + bytes.byteLength <= end && this.slices.get(start) === slice) this.slices.delete(start);
    }
    return end - offset;
  }

  stop() {
    for (const reader of this.readers) reader.terminate();
    this.slices.clear();
  }
}
