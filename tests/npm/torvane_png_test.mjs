// The package's torvane-png against the native one, in the C, C.UTF-8 and
// ja_JP.UTF-8 locales: on each command line, the same exit status, the
// same bytes on standard output and standard error, and the same files
// left behind: PNG images with the same pixels, every other file byte for
// byte.
import { after, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import {
  copyOf, folderContents, japaneseEnvironment, native, pixelsDigest, run, startProgramTests, temporaryFolder,
} from './fixtures.mjs';

const { installed, pictures } = startProgramTests();
const japaneseFolder = temporaryFolder('japanese');
const japanese = japaneseEnvironment(japaneseFolder);
after(() => fs.rmSync(japaneseFolder, { recursive: true, force: true }));

// [what, arguments, the file given on standard input, whether the system's
// words for an error are part of the messages: those are glibc's own
// Japanese natively, and English in the package]
const CASES = [
  ['every page of KORU pictures and .DAT files', ['BARS3.KRU', 'BARS4.DAT', 'FEW.KRU']],
  ['into a folder made for them', ['-d', 'out/images', 'BARS4.KRU', 'BARS3.DAT']],
  ['one page into one file', ['-o', 'one.png', '-p', '2', 'BARS4.KRU']],
  ['one page to standard output', ['--output=-', '--page=2', 'BARS3.KRU']],
  ['every page to standard output as netpbm', ['-f', 'pnm', '-o', '-', 'BARS4.KRU']],
  ['netpbm images of a .DAT', ['--format', 'pnm', 'BARS3.DAT']],
  ['thumbnails', ['--size', '64', 'BARS4.KRU', 'BARS4.DAT']],
  ['thumbnails as netpbm', ['-s', '50', '-fpnm', 'BARS3.KRU', 'BARS3.DAT']],
  ['pixels repeated', ['--scale', '2x3', 'BARS3.KRU', 'FEW.KRU']],
  ['a picture from standard input', ['-o', 'in.png', '-'], 'BARS4.KRU'],
  ['a picture from standard input into a folder', ['-d', 'in', '-'], 'BARS3.DAT'],
  ['a .DAT settled by the KORU picture beside it', ['SHAPES.DAT']],
  ['a .DAT of several shapes alone', ['LONE.DAT']],
  ['a .DAT shape asked for', ['--rows', '512', 'LONE.DAT']],
  ['a .DAT shape that fits none', ['--rows=7', '--pages=2', 'LONE.DAT']],
  ['a .DAT cut short', ['CUT.DAT']],
  ['a KORU header cut short', ['CUT.KRU']],
  ['pages past the end of the file', ['SHORT.KRU']],
  ['no such page', ['-p', '9', 'BARS4.KRU']],
  ['a bomb refused', ['BOMB.KRU']],
  ['a bomb drawn reduced', ['--size', '200', 'BOMB.KRU']],
  ['the pixel limit lowered', ['--max-pixels', '1000', 'BARS4.KRU']],
  ['no picture at all', ['NOTES.TXT']],
  ['a missing file among good ones', ['BARS3.KRU', 'NOTHERE.KRU', 'BARS4.DAT'], null, 'system words'],
  ['-o the picture itself', ['-o', 'BARS4.KRU', 'BARS4.KRU']],
  ['--help', ['--help']],
  ['--version', ['-V']],
  ['an abbreviated option', ['--ver']],
  ['an ambiguous option', ['--pa', '2', 'BARS4.KRU']],
  ['an unknown option', ['--bogus', 'BARS4.KRU']],
  ['an unknown short option', ['-x', 'BARS4.KRU']],
  ['a missing value', ['BARS4.KRU', '-p']],
  ['a missing long value', ['BARS4.KRU', '--size']],
  ['a value out of range', ['--size=0', 'BARS4.KRU']],
  ['a bad scale', ['--scale', '2x', 'BARS4.KRU']],
  ['a bad format', ['-f', 'gif', 'BARS4.KRU']],
  ['a value given to --help', ['--help=yes']],
  ['no FILE', []],
  ['-o with two files', ['-o', 'x.png', 'BARS3.KRU', 'BARS4.KRU']],
  ['-o with --output-dir', ['-o', 'x.png', '-d', 'out', 'BARS3.KRU']],
  ['--size with --scale', ['--size', '9', '--scale', '2', 'BARS3.KRU']],
  ['standard input twice', ['-o', 'x.png', '-', '-']],
  ['standard input with nowhere to go', ['-']],
  ['files after --', ['--', '-p'], null, 'system words'],
];

const LOCALES = [['C', {}], ['C.UTF-8', {}], ['ja_JP.UTF-8', japanese]];
for (const [locale, environment] of LOCALES) {
  describe(`torvane-png in the ${locale} locale`, { skip: !environment && 'localedef cannot make ja_JP.UTF-8' }, () => {
    for (const [what, args, input, systemWords] of CASES) {
      test(what, { skip: systemWords && locale.startsWith('ja') && 'the system\'s words' }, () => {
        const nativeFolder = copyOf(pictures, 'native');
        const npmFolder = copyOf(pictures, 'npm');
        const stdin = input && fs.readFileSync(path.join(pictures, input));
        try {
          const expected = run(native('torvane-png'), args, { cwd: nativeFolder, locale, input: stdin, environment });
          const actual = run(installed.bin('torvane-png'), args, { cwd: npmFolder, locale, input: stdin, environment });
          assert.equal(actual.status, expected.status, `status: ${actual.stderr}`);
          assert.equal(actual.stderr.toString('latin1'), expected.stderr.toString('latin1'));
          if (expected.stdout.subarray(1, 4).toString('latin1') === 'PNG') {
            assert.equal(pixelsDigest(actual.stdout), pixelsDigest(expected.stdout));
          } else {
            assert.deepEqual(actual.stdout, expected.stdout);
          }
          assert.deepEqual(folderContents(npmFolder), folderContents(nativeFolder));
        } finally {
          for (const folder of [nativeFolder, npmFolder]) fs.rmSync(folder, { recursive: true, force: true });
        }
      });
    }
  });
}
