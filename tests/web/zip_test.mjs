// The page's ZIP writer (src/web/zip.js), run as its worker runs it, in
// Node, and read back by unzip and zipinfo: the ZIP64 records where a
// number does not fit its field, down to a number that fills the field
// exactly; names that are paths refused; and the date and time of each
// entry as the clock said them.
//
// usage: node tests/web/zip_test.mjs
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import vm from 'node:vm';
import { pseudoRandom } from './pictures.mjs';
import { check, expect, finish } from './checks.mjs';

const repository = path.resolve(path.dirname(new URL(import.meta.url).pathname), '../..');
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'torvane-zip-'));
const at = (name) => path.join(work, name);


// ---- The ZIP writer, read back by unzip ----------------------------------------

// zip.js as the worker runs it, in a context of its own; `now`, where
// given, is the time its clock says.
function zipWriter(now = null) {
  const clock = now === null ? Date : class extends Date {
    constructor(...given) {
      if (given.length === 0) super(now.getTime());
      else super(...given);
    }
  };
  const context = vm.createContext({ Blob, TextEncoder, Date: clock });
  const source = (name) => fs.readFileSync(path.join(repository, 'src/web', name), 'utf8');
  vm.runInContext(`${source('crc32.js')}\n${source('zip.js')}
    this.exported = { StoredZipWriter, ZipRefusal };`, context);
  return context.exported;
}

await check('the ZIP writer writes ZIP64 records where a field cannot hold its number, and unzip reads them', async () => {
  const { StoredZipWriter } = zipWriter();
  const files = [['a.png', pseudoRandom(50, 1)], ['b.png', pseudoRandom(300, 2)], ['c.png', pseudoRandom(10, 3)]];
  // The limits lowered, so that a few bytes need what 4 GiB would.
  const cases = [
    { what: 'every number fits', limits: undefined, zip64: false },
    { what: 'sizes and offsets past the field', limits: { entries: 0xFFFF, bytes: 100 }, zip64: true },
    { what: 'more entries than the field', limits: { entries: 2, bytes: 0xFFFFFFFF }, zip64: true },
  ];
  for (const { what, limits, zip64 } of cases) {
    const writer = new StoredZipWriter(limits);
    for (const [name, bytes] of files) writer.add(name, new Uint8Array(bytes));
    const zip = Buffer.from(await writer.finish().arrayBuffer());
    const file = at('written.zip');
    fs.writeFileSync(file, zip);
    expect(zip.includes(Buffer.from('PK\x06\x06', 'latin1')) === zip64, `${what}: ZIP64 end record ${!zip64 ? 'written' : 'missing'}`);
    execFileSync('unzip', ['-tq', file], { stdio: 'pipe' });
    for (const [name, bytes] of files) {
      const unzipped = execFileSync('unzip', ['-p', file, name]);
      expect(unzipped.equals(bytes), `${what}: ${name} unzips to ${unzipped.length} other bytes`);
    }
  }
});

await check('the ZIP writer refuses a name that is a path', async () => {
  const { StoredZipWriter, ZipRefusal } = zipWriter();
  for (const name of ['../up.png', 'a/b.png', 'a\\b.png', '..', '']) {
    let refused = false;
    try {
      new StoredZipWriter().add(name, new Uint8Array(1));
    } catch (error) {
      refused = error instanceof ZipRefusal;
    }
    expect(refused, `${JSON.stringify(name)} was written`);
  }
});

// The ZIP that `entries` ([name, bytes]) make under `limits`, written to a
// file and tested whole by unzip: its bytes and its file.
async function written(entries, { limits, now = null } = {}) {
  const { StoredZipWriter } = zipWriter(now);
  const writer = new StoredZipWriter(limits);
  for (const [name, bytes] of entries) writer.add(name, new Uint8Array(bytes));
  const zip = Buffer.from(await writer.finish().arrayBuffer());
  const file = at('written.zip');
  fs.writeFileSync(file, zip);
  execFileSync('unzip', ['-tq', file], { stdio: 'pipe' });
  for (const [name, bytes] of entries) {
    const unzipped = execFileSync('unzip', ['-p', file, name]);
    expect(unzipped.equals(bytes), `${name} unzips to ${unzipped.length} other bytes`);
  }
  return { zip, file };
}

// What of the ZIP holds ZIP64 records: for each entry, whether its local
// header's sizes are all ones with a ZIP64 extra field after, and whether
// its directory record has one, as zipinfo tells; and whether the ZIP64
// end record is there.
function zip64Parts(zip, file) {
  const entries = [];
  for (let local = 0; zip.readUInt32LE(local) === 0x04034B50;) {
    const nameLength = zip.readUInt16LE(local + 26);
    const extraLength = zip.readUInt16LE(local + 28);
    const extraId = extraLength >= 4 ? zip.readUInt16LE(local + 30 + nameLength) : null;
    const allOnes = zip.readUInt32LE(local + 18) === 0xFFFFFFFF && zip.readUInt32LE(local + 22) === 0xFFFFFFFF;
    const size = allOnes ? Number(zip.readBigUInt64LE(local + 30 + nameLength + 4)) : zip.readUInt32LE(local + 22);
    entries.push({ localZip64: allOnes && extraId === 0x0001, size });
    local += 30 + nameLength + extraLength + size;
  }
  const listing = execFileSync('zipinfo', ['-v', file], { encoding: 'utf8' });
  const records = listing.split(/^Central directory entry #\d+:$/m).slice(1);
  records.forEach((record, index) => {
    entries[index].directoryZip64 = /subfield with ID 0x0001/.test(record);
  });
  return { entries, end: zip.includes(Buffer.from('PK\x06\x06', 'latin1')) };
}

await check('a number that fills its field exactly goes in the ZIP64 records, as one past it does, and one below it does not', async () => {
  // The limits lowered, so that a few bytes stand for 0xFFFFFFFF and 0xFFFF.
  // A local header is 30 bytes and its name; a directory record 46 and its name.
  const name = (index) => `${index}.png`;  // 5 bytes
  const cases = [
    { what: 'an entry of exactly the most bytes', limit: 100, sizes: [100], entryZip64: [true], end: true },
    // (Either directory lies past the limit: its end record is ZIP64 for that.)
    { what: 'an entry of one byte less', limit: 100, sizes: [99], entryZip64: [false], end: true },
    // 35 + 65 bytes: the second entry starts exactly at the limit.
    { what: 'an entry that starts exactly at the most', limit: 100, sizes: [65, 1], entryZip64: [false, 'offset'], end: true },
    { what: 'an entry that starts one byte before it', limit: 100, sizes: [64, 1], entryZip64: [false, false], end: true },
    // One entry's directory record is 51 bytes long; it starts after 35
    // bytes and the entry's.
    { what: 'a directory that starts exactly at the most', limit: 52, sizes: [17], entryZip64: [false], end: true },
    { what: 'a directory exactly the most bytes long', limit: 51, sizes: [10], entryZip64: [false], end: true },
    { what: 'a directory that starts, and ends, before the most', limit: 52, sizes: [16], entryZip64: [false], end: false },
  ];
  for (const { what, limit, sizes, entryZip64, end } of cases) {
    const entries = sizes.map((size, index) => [name(index), pseudoRandom(size, index + 1)]);
    const { zip, file } = await written(entries, { limits: { entries: 0xFFFF, bytes: limit } });
    const parts = zip64Parts(zip, file);
    parts.entries.forEach((entry, index) => {
      const wanted = entryZip64[index];
      expect(entry.localZip64 === (wanted === true), `${what}: entry ${index}'s local header ${entry.localZip64 ? 'has' : 'lacks'} ZIP64 sizes`);
      expect(entry.directoryZip64 === Boolean(wanted), `${what}: entry ${index}'s directory record ${entry.directoryZip64 ? 'has' : 'lacks'} a ZIP64 field`);
    });
    expect(parts.end === end, `${what}: ZIP64 end record ${parts.end ? 'written' : 'missing'}`);
  }
  const entries = (count) => Array.from({ length: count }, (_, index) => [name(index), pseudoRandom(3, index + 1)]);
  for (const [count, end] of [[3, true], [2, false]]) {
    const { zip, file } = await written(entries(count), { limits: { entries: 3, bytes: 0xFFFFFFFF } });
    expect(zip64Parts(zip, file).end === end, `${count} entries where 3 fill the field: ZIP64 end record ${end ? 'missing' : 'written'}`);
  }
});

await check('each entry carries the date and time the clock said, as zipinfo reads them, to the two seconds DOS keeps', async () => {
  const cases = [
    { now: new Date(2027, 0, 4, 13, 37, 42), listed: '20270104.133742' },
    { now: new Date(1999, 11, 31, 23, 59, 59), listed: '19991231.235958' },  // an odd second, one before
    { now: new Date(1980, 0, 1, 0, 0, 0), listed: '19800101.000000' },       // the first DOS can hold
    { now: new Date(2107, 11, 31, 23, 59, 58), listed: '21071231.235958' },  // the last
    { now: new Date(2000, 1, 29, 9, 5, 7), listed: '20000229.090506' },
    // A clock outside what DOS holds gives its nearest end.
    { now: new Date(1970, 0, 1, 0, 0, 0), listed: '19800101.000000' },
    { now: new Date(2200, 5, 1, 12, 0, 0), listed: '21071231.235958' },
  ];
  for (const { now, listed } of cases) {
    const { file } = await written([['a.png', pseudoRandom(10, 1)], ['b.png', pseudoRandom(10, 2)]], { now });
    const times = [...execFileSync('zipinfo', ['-T', file], { encoding: 'utf8' }).matchAll(/ (\d{8}\.\d{6}) [ab]\.png$/gm)]
      .map(([, time]) => time);
    expect(times.length === 2 && times.every((time) => time === listed), `at ${now}: the entries say ${times}, not ${listed}`);
  }
});

fs.rmSync(work, { recursive: true, force: true });
finish();
