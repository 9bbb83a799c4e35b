// Stages the Node package's folder, for npm pack: the files of package/
// as they are, the module built by emscripten as lib/core.mjs, the
// project's licence, the version in package.json and the version and
// release date that the programs print, in lib/version.js. The folder is
// made whole beside its place and then put there.
//
// torvane-png's Japanese texts go from po/ja.po into lib/ja.json.
//
// usage: node stage_package.mjs PACKAGE_SOURCE CORE_MODULE LICENSE VERSION DATE JA_PO OUTPUT
import fs from 'node:fs';
import path from 'node:path';

const [source, coreModule, licence, version, releaseDate, japanesePo, output] = process.argv.slice(2);
if (!output) {
  console.error('usage: node stage_package.mjs PACKAGE_SOURCE CORE_MODULE LICENSE VERSION DATE JA_PO OUTPUT');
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
fs.writeFileSync(path.join(staging, 'lib', 'ja.json'), `${JSON.stringify(poTexts(fs.readFileSync(japanesePo, 'utf8')))}\n`);
fs.rmSync(output, { recursive: true, force: true });
fs.renameSync(staging, output);

// A .po file's translated texts: { msgid: msgstr }, and for a text with
// plural forms { msgid: [msgstr[0], ...] }; fuzzy and empty ones left out.
function poTexts(po) {
  const texts = {};
  for (const entry of po.split(/\n\s*\n/)) {
    if (/^#,.*\bfuzzy\b/m.test(entry)) continue;
    const fields = {};
    let field = null;
    for (const line of entry.split('\n')) {
      const start = line.match(/^(msgid|msgid_plural|msgstr(?:\[\d+\])?) (".*")$/);
      if (start) {
        field = start[1];
        fields[field] = JSON.parse(start[2]);
      } else if (field && /^".*"$/.test(line)) {
        fields[field] += JSON.parse(line);
      }
    }
    if (!fields.msgid) continue;
    if (fields.msgid_plural !== undefined) {
      const forms = Object.keys(fields).filter((name) => name.startsWith('msgstr[')).sort().map((name) => fields[name]);
      if (forms.some((form) => form)) texts[fields.msgid] = forms;
    } else if (fields.msgstr) {
      texts[fields.msgid] = fields.msgstr;
    }
  }
  return texts;
}
