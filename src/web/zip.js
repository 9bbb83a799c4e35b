// ZIP files with every entry stored: PNG is compressed already. Made in
// the worker that draws the pages into it, an entry at a time, so that only
// the parts made so far are held, as the pieces of a Blob. The CRC-32 is
// crc32.js's, loaded before this file.
//
// Each entry is a local header, its name and its bytes; a central
// directory and the end record follow. Numbers are little-endian; names
// are UTF-8 (flag bit 11). Where a size, an offset or the number of entries
// does not fit its field, the field holds all ones and the number is in a
// ZIP64 record instead: an extra field (id 1) for an entry, and a ZIP64 end
// record with its locator before the end record.
//
//   local header, 30 bytes + name + extra
//     0  4  signature 0x04034b50 ("PK\3\4")
//     4  2  version needed: 20, or 45 with ZIP64
//     6  2  flags: 0x0800, UTF-8 names
//     8  2  method: 0, stored
//    10  4  DOS time, then DOS date
//    14  4  CRC-32
//    18  4  compressed size, then 4 size (the same, stored)
//    26  2  name length, then 2 extra length
//   central directory record, 46 bytes + name + extra
//     0  4  signature 0x02014b50 ("PK\1\2")
//     4  2  version made by, then the 26 bytes of the local header from 4
//    32  2  comment length, disk number, internal attributes (2 each),
//    38  4  external attributes
//    42  4  offset of the local header
//   end record, 22 bytes: 0x06054b50, disk numbers (2 + 2), entries on this
//   disk and in all (2 + 2), directory size (4), directory offset (4),
//   comment length (2).
'use strict';
/* exported StoredZipWriter, ZipRefusal */
/* global crc32 */

// The largest numbers the short fields hold; a test may lower them to see
// the ZIP64 records on small files.
const ZIP_FIELD_LIMITS = { entries: 0xFFFF, bytes: 0xFFFFFFFF };

class ZipRefusal extends Error {}

class StoredZipWriter {
  constructor(limits = ZIP_FIELD_LIMITS) {
    this.limits = limits;
    this.parts = [];
    this.directory = [];
    this.offset = 0;  // where the next local header goes
    this.count = 0;
    [this.dosTime, this.dosDate] = dosTimeAndDate(new Date());
  }

  // Adds an entry named `name` holding `bytes` (a Uint8Array). A name is a
  // file's own, never a path: one with a separator or ".." is refused.
  add(name, bytes) {
    if (/[/\\]|\.\./.test(name) || name === '') throw new ZipRefusal(`the name ${name} is no file's`);
    const encodedName = new TextEncoder().encode(name);
    if (encodedName.length > 0xFFFF) throw new ZipRefusal('a name too long for a ZIP entry');
    const size = bytes.length;
    if (!Number.isSafeInteger(this.offset + size + 30 + encodedName.length + 20))
      throw new ZipRefusal('too large for a ZIP file');
    const crc = crc32(bytes);
    const bigSize = size >= this.limits.bytes;
    const bigOffset = this.offset >= this.limits.bytes;
    const fields = (view, at, extraLength, zip64) => {
      view.setUint16(at, zip64 ? 45 : 20, true);  // version needed
      view.setUint16(at + 2, 0x0800, true);       // flags: UTF-8 names
      view.setUint16(at + 4, 0, true);            // method: stored
      view.setUint16(at + 6, this.dosTime, true);
      view.setUint16(at + 8, this.dosDate, true);
      view.setUint32(at + 10, crc, true);
      view.setUint32(at + 14, bigSize ? 0xFFFFFFFF : size, true);  // compressed size
      view.setUint32(at + 18, bigSize ? 0xFFFFFFFF : size, true);  // size
      view.setUint16(at + 22, encodedName.length, true);
      view.setUint16(at + 24, extraLength, true);
    };
    // The local header's extra holds both sizes whenever it is there.
    const localExtra = bigSize ? zip64Extra([size, size]) : new Uint8Array(0);
    const local = record(30, (view) => {
      view.setUint32(0, 0x04034B50, true);
      fields(view, 4, localExtra.length, bigSize);
    });
    // The directory's holds only the numbers its fields could not.
    const directoryExtra = zip64Extra([...(bigSize ? [size, size] : []), ...(bigOffset ? [this.offset] : [])]);
    const central = record(46, (view) => {
      view.setUint32(0, 0x02014B50, true);
      view.setUint16(4, bigSize || bigOffset ? 45 : 20, true);  // version made by
      fields(view, 6, directoryExtra.length, bigSize || bigOffset);
      view.setUint32(42, bigOffset ? 0xFFFFFFFF : this.offset, true);
    });
    this.parts.push(local, encodedName, localExtra, bytes);
    this.directory.push(central, encodedName, directoryExtra);
    this.offset += local.length + encodedName.length + localExtra.length + size;
    this.count += 1;
  }

  // The ZIP file, as a Blob of the parts.
  finish() {
    const directorySize = this.directory.reduce((sum, part) => sum + part.length, 0);
    const directoryOffset = this.offset;
    const manyEntries = this.count >= this.limits.entries;
    const zip64 = manyEntries || directorySize >= this.limits.bytes || directoryOffset >= this.limits.bytes;
    const tail = [];
    if (zip64) {
      const zip64EndOffset = directoryOffset + directorySize;
      tail.push(record(56, (view) => {
        view.setUint32(0, 0x06064B50, true);        // "PK\6\6"
        setUint64(view, 4, 44);                     // the size of what follows
        view.setUint16(12, 45, true);               // version made by
        view.setUint16(14, 45, true);               // version needed
        setUint64(view, 24, this.count);            // entries on this disk
        setUint64(view, 32, this.count);            // entries in all
        setUint64(view, 40, directorySize);
        setUint64(view, 48, directoryOffset);
      }), record(20, (view) => {
        view.setUint32(0, 0x07064B50, true);        // "PK\6\7"
        setUint64(view, 8, zip64EndOffset);
        view.setUint32(16, 1, true);                // disks in all
      }));
    }
    tail.push(record(22, (view) => {
      view.setUint32(0, 0x06054B50, true);          // "PK\5\6"
      const entries = manyEntries ? 0xFFFF : this.count;
      view.setUint16(8, entries, true);
      view.setUint16(10, entries, true);
      view.setUint32(12, zip64 ? 0xFFFFFFFF : directorySize, true);
      view.setUint32(16, zip64 ? 0xFFFFFFFF : directoryOffset, true);
    }));
    return new Blob([...this.parts, ...this.directory, ...tail], { type: 'application/zip' });
  }

  // The bytes the file will have, but for its directory.
  get size() {
    return this.offset;
  }
}

// The local time `when` as DOS writes it, to two seconds: the time is
// hours (5 bits), minutes (6) and seconds halved (5), the date years since
// 1980 (7 bits), month (4) and day (5). A clock outside 1980 to 2107 gives
// the nearest of those ends.
function dosTimeAndDate(when) {
  const year = when.getFullYear();
  if (year < 1980) return [0, (1 << 5) | 1];  // 1980-01-01 00:00:00
  if (year > 2107) return [(23 << 11) | (59 << 5) | 29, (127 << 9) | (12 << 5) | 31];  // 2107-12-31 23:59:58
  return [
    (when.getHours() << 11) | (when.getMinutes() << 5) | (when.getSeconds() >> 1),
    ((year - 1980) << 9) | ((when.getMonth() + 1) << 5) | when.getDate(),
  ];
}

function record(size, fill) {
  const bytes = new Uint8Array(size);
  fill(new DataView(bytes.buffer));
  return bytes;
}

function setUint64(view, at, value) {
  view.setUint32(at, value % 0x100000000, true);
  view.setUint32(at + 4, Math.floor(value / 0x100000000), true);
}

// The ZIP64 extra field holding `numbers`, 8 bytes each; empty for none.
function zip64Extra(numbers) {
  if (numbers.length === 0) return new Uint8Array(0);
  return record(4 + 8 * numbers.length, (view) => {
    view.setUint16(0, 0x0001, true);
    view.setUint16(2, 8 * numbers.length, true);
    numbers.forEach((number, index) => setUint64(view, 4 + 8 * index, number));
  });
}
