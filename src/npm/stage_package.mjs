// Stages the Node package's folder, for npm pack: the files of package/
// as they are, the module built by emscripten as lib/core.mjs, the
// project's licence, the version in package.json and the version and
// release date that the programs print, in lib/version.js. The folder is
// made whole beside its place and then put there.
//
// usage: node stage_package.mjs PACKAGE_SOURCE CORE_MODULE LICENSE VERSION DATE OUTPUT
import fs from 'node:fs';
import path from 'node:path';

const [source, coreModule, licence, version, releaseDate, output] = process.argv.slice(2);
if (!output) {
  console.error('usage: node stage_package.mjs PACKAGE_SOURCE CORE_MODULE LICENSE VERSION DATE OUTPUT');
  process.exit(2);
}
const staging = `${output}.new`;
fs.rmSync(staging, { recursive: true, force: true });
fs.cpSync(source, staging, { recursive: true });
fs.copyFileSync(coreModule, path.join(staging, 'lib', 'core.mjs'));
fs.copyFileSync(licence, path.join(staging, 'LICENSE'));
const manifestPath = path.join(staging, 'package.json');
const manifest = JSON.parse(fs.readFileSync(manifestPath, 'utf8'));
manifest.version = version;
fs.writeFileSync(manifestPath, `${JSON.stringify(manifest, null, 2)}\n`);
fs.writeFileSync(path.join(staging, 'lib', 'version.js'),
  '// Written by stage_package.mjs from the project\'s CMakeLists.txt.\n' +
  `export const VERSION = '${version}';\nexport const RELEASE_DATE = '${releaseDate}';\n`);
fs.rmSync(output, { recursive: true, force: true });
fs.renameSync(staging, output);
