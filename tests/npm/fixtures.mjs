// What the Node package's tests share: the packed tarball installed
// offline into a temporary folder of its own, pictures made in another,
// and runs of the native programs and of the package's, in a locale.
import { execFileSync, spawnSync } from 'node:child_process';
import { after } from 'node:test';
import crypto from 'node:crypto';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { koruHeader, manyPagesPicture, pseudoRandom } from '../web/pictures.mjs';
import { decodePng } from '../web/images.mjs';

export const repository = path.resolve(path.dirname(new URL(import.meta.url).pathname), '../..');
export const buildDir = process.env.TORVANE_BUILD_DIR || path.join(repository, 'build');
export const npmDir = process.env.TORVANE_NPM_DIR || path.join(repository, 'build-web/npm');

export function tarball() {
  const packed = fs.readdirSync(npmDir).filter((name) => /^torvane-.*\.tgz$/.test(name));
  if (packed.length !== 1) throw new Error(`no one torvane-VERSION.tgz in ${npmDir}: make npm packs it`);
  return path.join(npmDir, packed[0]);
}

export function temporaryFolder(what) {
  return fs.mkdtempSync(path.join(os.tmpdir(), `torvane-npm-${what}-`));
}

// npm, kept from every registry: a registry that is no server, and
// --offline, so that an install that wanted the network fails.
export const OFFLINE_NPM = ['--offline', '--no-audit', '--no-fund', '--registry', 'http://127.0.0.1:9/'];

// Installs the tarball into a new folder: { folder, log, bin(name), module }.
export function installPackage() {
  const folder = temporaryFolder('install');
  fs.writeFileSync(path.join(folder, 'package.json'), '{ "name": "torvane-user", "private": true }\n');
  const log = execFileSync('npm', ['install', ...OFFLINE_NPM, tarball()],
    { cwd: folder, encoding: 'utf8', env: { ...process.env, npm_config_cache: path.join(folder, '.npm-cache') } });
  const packageDir = path.join(folder, 'node_modules', 'torvane');
  return {
    folder, log, packageDir,
    bin: (name) => path.join(folder, 'node_modules', '.bin', name),
    module: path.join(packageDir, 'index.js'),
  };
}

// The environment of a locale: C (ASCII) or C.UTF-8, nothing else of the caller's.
export function localeEnvironment(locale) {
  return { PATH: process.env.PATH, HOME: process.env.HOME, LC_ALL: locale };
}

// Runs `program` in `cwd`: { status, stdout, stderr } as bytes.
// `environment` adds to the locale's.
export function run(program, args, { cwd, locale = 'C', input, environment = {} } = {}) {
  const result = spawnSync(program, args, {
    cwd, env: { ...localeEnvironment(locale), ...environment }, input: input ?? '', maxBuffer: 256 * 2 ** 20,
    timeout: 120000,
  });
  if (result.error) throw result.error;
  return { status: result.status, stdout: result.stdout, stderr: result.stderr };
}

export const native = (name) => path.join(buildDir, name);

// Every file under `folder`, by its path there: PNG images by their
// pixels, the rest by their bytes' digest, with the mode of each.
export function folderContents(folder) {
  const contents = {};
  const walk = (at) => {
    for (const entry of fs.readdirSync(path.join(folder, at), { withFileTypes: true })) {
      const name = path.join(at, entry.name);
      const full = path.join(folder, name);
      if (entry.isDirectory()) {
        contents[`${name}/`] = 'folder';
        walk(name);
        continue;
      }
      const status = fs.statSync(full);
      const bytes = status.size > 2 ** 28 ? null : fs.readFileSync(full);
      let what;
      if (!bytes) what = `${status.size} bytes`;
      else if (name.endsWith('.png')) what = pixelsDigest(bytes);
      else what = crypto.createHash('sha256').update(bytes).digest('hex');
      contents[name] = `${(status.mode & 0o777).toString(8)} ${what}`;
    }
  };
  walk('.');
  return contents;
}

export function pixelsDigest(png) {
  try {
    const { width, height, rgba } = decodePng(png);
    return `${width}x${height} ${crypto.createHash('sha256').update(rgba).digest('hex')}`;
  } catch (error) {
    return `no PNG: ${error.message}`;
  }
}

// The pictures of the tests, into `folder`, made with the native
// programs where they are .DAT files.
export function makePictures(folder) {
  const at = (name) => path.join(folder, name);
  execFileSync(native('korugen'), [folder]);
  // One page of 4096 x 256 pixels: its .DAT's header leaves 1 x 256 x 512
  // and 1 x 512 x 256 open, and the KORU picture beside it tells which.
  fs.writeFileSync(at('SHAPES.KRU'), Buffer.concat([
    koruHeader({ rowBytes: 512, rows: 256, pages: 1 }), Buffer.from([0xFF, 0xFF, 0, 0]), Buffer.alloc(4),
    pseudoRandom(256 * 3 * 512, 0x9E3779B9),
  ]));
  for (const picture of ['BARS3', 'BARS4', 'SHAPES']) execFileSync(native('torvane'), [picture], { cwd: folder });
  fs.copyFileSync(at('SHAPES.DAT'), at('LONE.DAT'));
  // 48 bytes that declare one page of 262136 x 32767 pixels in four
  // planes: 8.6 G pixels, and a .DAT of 1 GB.
  fs.writeFileSync(at('BOMB.KRU'), koruHeader({ kind: 0x25, rowBytes: 32767, rows: 32767, pages: 1, tableEnd: -4 }));
  fs.writeFileSync(at('NOTES.TXT'), 'Pictures from the club floppy, 1991.\n');
  // Three pages, the last two past the end of the file.
  fs.writeFileSync(at('SHORT.KRU'), Buffer.concat([
    koruHeader({ rowBytes: 80, rows: 400, pages: 3, pageStride: 30000 }), Buffer.from([0xFF, 0xFF, 0, 0]),
    Buffer.alloc(4), pseudoRandom(2000, 7),
  ]));
  // A KORU header cut short, and a .DAT cut inside its pages.
  fs.writeFileSync(at('CUT.KRU'), fs.readFileSync(at('BARS4.KRU')).subarray(0, 30));
  fs.writeFileSync(at('CUT.DAT'), fs.readFileSync(at('BARS4.DAT')).subarray(0, 9000));
  // Many large pages in a few kilobytes.
  fs.writeFileSync(at('MANY.KRU'), manyPagesPicture({ width: 640, height: 400, pages: 300 }));
  // Four pages of 64 x 16 pixels, three planes, of 1, 2, 4 and 8 colours.
  fs.writeFileSync(at('FEW.KRU'), Buffer.concat([
    koruHeader({ rowBytes: 8, rows: 16, pages: 4, pageStride: 16 * 24 }), Buffer.from([0xFF, 0xFF, 0, 0]),
    Buffer.alloc(4),
    ...[0, 1, 2, 3].map((planesSet) => {
      const noise = pseudoRandom(16 * 24, 0x1234567 + planesSet);
      for (let byte = 0; byte < noise.length; ++byte) if (byte % 24 >= 8 * planesSet) noise[byte] = 0;
      return noise;
    }),
  ]));
  return at;
}

// A copy of `source` folder's files into a new folder, for one run.
export function copyOf(source, what) {
  const folder = temporaryFolder(what);
  fs.cpSync(source, folder, { recursive: true });
  return folder;
}

// The start of a test file of the programs: the package installed, the
// pictures made in a folder of their own, both removed when it ends.
export function startProgramTests() {
  const installed = installPackage();
  const pictures = temporaryFolder('pictures');
  makePictures(pictures);
  after(() => {
    fs.rmSync(pictures, { recursive: true, force: true });
    fs.rmSync(installed.folder, { recursive: true, force: true });
  });
  return { installed, pictures };
}

// The Japanese locale as tests/po/check_japanese.sh makes it: ja_JP.UTF-8
// made by localedef into `folder`, and the native programs' translations
// from the build; null where localedef cannot make it.
export function japaneseEnvironment(folder) {
  const locales = path.join(folder, 'locales');
  fs.mkdirSync(locales, { recursive: true });
  spawnSync('localedef', ['-i', 'ja_JP', '-f', 'UTF-8', path.join(locales, 'ja_JP.UTF-8')]);
  if (!fs.existsSync(path.join(locales, 'ja_JP.UTF-8', 'LC_CTYPE'))) return null;
  return { LOCPATH: locales, LANGUAGE: 'ja', TORVANE_LOCALEDIR: path.join(buildDir, 'locale') };
}
