// The package's torvane against the native one, in the C and the C.UTF-8
// locales: on each case, the same exit status, the same bytes on
// standard output, and the same files left behind, byte for byte, with
// their modes (no temporary file left, an old target kept on failure).
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { copyOf, folderContents, native, run, startProgramTests } from './fixtures.mjs';

const { installed, pictures } = startProgramTests();

const write = (folder, name, bytes) => fs.writeFileSync(path.join(folder, name), bytes);
const copy = (folder, from, to) => fs.copyFileSync(path.join(folder, from), path.join(folder, to));

// [what, arguments, how the folder is made ready]
const CASES = [
  ['a three-plane picture', ['BARS3']],
  ['a four-plane picture, its extension replaced', ['BARS4.XYZ']],
  ['a name cut at its first dot', ['BARS3.KRU.old']],
  ['a picture in a folder whose name has a dot', ['pics.v1/BARS4'], (folder) => {
    fs.mkdirSync(path.join(folder, 'pics.v1'));
    copy(folder, 'BARS4.KRU', 'pics.v1/BARS4.KRU');
  }],
  ['a picture named in another case', ['LOWER'], (folder) => copy(folder, 'BARS3.KRU', 'lower.kru')],
  ['no argument', []],
  ['two arguments', ['BARS3', 'BARS4']],
  ['a missing picture', ['NOTHERE']],
  ['a folder where the picture should be', ['FOLDER'], (folder) => fs.mkdirSync(path.join(folder, 'FOLDER.KRU'))],
  ['no KORU picture, and the old .DAT kept', ['NOTES'], (folder) => {
    copy(folder, 'NOTES.TXT', 'NOTES.KRU');
    write(folder, 'NOTES.DAT', 'the old one');
  }],
  ['a header cut short', ['CUT']],
  ['pages past the end of the file', ['SHORT']],
  ['a header that declares a .DAT of 1 GB', ['BOMB']],
  ['many large pages in a few kilobytes', ['MANY']],
  ['a read-only target', ['BARS3'], (folder) => {
    write(folder, 'BARS3.DAT', 'read-only');
    fs.chmodSync(path.join(folder, 'BARS3.DAT'), 0o444);
  }],
  ['a target that is a folder', ['HELD'], (folder) => {
    copy(folder, 'BARS4.KRU', 'HELD.KRU');
    fs.mkdirSync(path.join(folder, 'HELD.DAT'));
  }],
  ['a target that is a link to a device', ['LINKED'], (folder) => {
    copy(folder, 'BARS4.KRU', 'LINKED.KRU');
    fs.symlinkSync('/dev/null', path.join(folder, 'LINKED.DAT'));
  }],
  ['a target that is a link to nothing', ['DANGLING'], (folder) => {
    copy(folder, 'BARS3.KRU', 'DANGLING.KRU');
    fs.symlinkSync('nowhere/at/all', path.join(folder, 'DANGLING.DAT'));
  }],
  ['an old target replaced, keeping its mode', ['BARS4'], (folder) => {
    write(folder, 'BARS4.DAT', 'the old one');
    fs.chmodSync(path.join(folder, 'BARS4.DAT'), 0o640);
  }],
  ['a name of UTF-8 that is not found', ['写真']],
];

for (const locale of ['C', 'C.UTF-8']) {
  describe(`torvane in the ${locale} locale`, () => {
    for (const [what, args, prepare] of CASES) {
      test(what, () => {
        const base = copyOf(pictures, 'case');
        prepare?.(base);
        const nativeFolder = copyOf(base, 'native');
        const npmFolder = copyOf(base, 'npm');
        try {
          const expected = run(native('torvane'), args, { cwd: nativeFolder, locale });
          const actual = run(installed.bin('torvane'), args, { cwd: npmFolder, locale });
          assert.equal(actual.status, expected.status, `status: ${actual.stderr}`);
          assert.deepEqual(actual.stdout, expected.stdout);
          assert.deepEqual(actual.stderr, expected.stderr);
          assert.deepEqual(folderContents(npmFolder), folderContents(nativeFolder));
        } finally {
          for (const folder of [base, nativeFolder, npmFolder]) fs.rmSync(folder, { recursive: true, force: true });
        }
      });
    }
  });
}

test('torvane reads a picture from a pipe, whole', () => {
  const folder = copyOf(pictures, 'pipe');
  try {
    const fifo = path.join(folder, 'PIPE.KRU');
    run('mkfifo', [fifo]);
    const feeder = run('sh', ['-c', `cat BARS4.KRU > PIPE.KRU & ${JSON.stringify(installed.bin('torvane'))} PIPE; wait`], { cwd: folder });
    assert.equal(feeder.status, 0);
    assert.deepEqual(fs.readFileSync(path.join(folder, 'PIPE.DAT')), fs.readFileSync(path.join(folder, 'BARS4.DAT')));
  } finally {
    fs.rmSync(folder, { recursive: true, force: true });
  }
});
