// The package as npm packs and installs it: what the tarball holds and
// its manifest says, an install with no network, and its declarations
// checked by TypeScript against a small program.
import { after, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { installPackage, repository, tarball } from './fixtures.mjs';

const installed = installPackage();
after(() => fs.rmSync(installed.folder, { recursive: true, force: true }));

test('the tarball holds the module, its declarations, both programs, the README and the licence, and no .wasm beside them', () => {
  const listed = execFileSync('tar', ['-tzf', tarball()], { encoding: 'utf8' }).split('\n').filter(Boolean).sort();
  for (const file of ['package/package.json', 'package/index.js', 'package/index.d.ts', 'package/README.md',
    'package/LICENSE', 'package/lib/core.mjs', 'package/bin/torvane.js', 'package/bin/torvane-png.js']) {
    assert.ok(listed.includes(file), `${file} is missing from ${listed.join(' ')}`);
  }
  assert.deepEqual(listed.filter((file) => file.endsWith('.wasm')), []);
  assert.equal(path.basename(tarball()), `torvane-${JSON.parse(fs.readFileSync(path.join(installed.packageDir, 'package.json'))).version}.tgz`);
});

test('the manifest: an ES module with exports and types, both bins, Node 18 on, MIT, no runtime dependency', () => {
  const manifest = JSON.parse(fs.readFileSync(path.join(installed.packageDir, 'package.json'), 'utf8'));
  assert.equal(manifest.name, 'torvane');
  assert.equal(manifest.type, 'module');
  assert.deepEqual(manifest.exports['.'], { types: './index.d.ts', default: './index.js' });
  assert.deepEqual(manifest.bin, { torvane: 'bin/torvane.js', 'torvane-png': 'bin/torvane-png.js' });
  assert.equal(manifest.engines.node, '>=18');
  assert.equal(manifest.license, 'MIT');
  assert.equal(manifest.dependencies, undefined);
  assert.match(manifest.version, /^\d+\.\d+\.\d+$/);
  const licence = fs.readFileSync(path.join(installed.packageDir, 'LICENSE'), 'utf8');
  assert.equal(licence, fs.readFileSync(path.join(repository, 'LICENSE'), 'utf8'));
});

test('installs from the tarball with no network, as one package', () => {
  assert.match(installed.log, /added 1 package/);
  for (const program of ['torvane', 'torvane-png']) assert.ok(fs.existsSync(installed.bin(program)), program);
});

test('the programs say who they are, and run from npx offline', () => {
  const version = spawnSync('npx', ['--offline', 'torvane-png', '--version'], { cwd: installed.folder, encoding: 'utf8' });
  assert.equal(version.status, 0, version.stderr);
  assert.match(version.stdout, /^torvane-png \(torvane\) \d+\.\d+\.\d+\n/);
  const usage = spawnSync('npx', ['--offline', 'torvane'], { cwd: installed.folder, encoding: 'latin1' });
  assert.equal(usage.status, 1);
  assert.match(usage.stdout, /^torvane \d+\.\d+\.\d+ \(\d{4}-\d\d-\d\d\) - KORU to monochrome \.DAT converter/);
});

test('index.d.ts checks against a small TypeScript program, and refuses its wrong uses', () => {
  const example = path.join(installed.folder, 'example.ts');
  fs.copyFileSync(path.join(repository, 'tests/npm/types_example.ts'), example);
  const tsc = path.join(repository, 'node_modules/typescript/bin/tsc');
  const checked = spawnSync(process.execPath, [tsc, '--noEmit', '--strict', '--target', 'es2022', '--module', 'nodenext',
    '--moduleResolution', 'nodenext', '--types', 'node', '--typeRoots', path.join(repository, 'node_modules/@types'),
    example], { cwd: installed.folder, encoding: 'utf8' });
  assert.equal(checked.status, 0, checked.stdout + checked.stderr);
});
