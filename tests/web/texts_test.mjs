// The page's texts against the library that the page runs: every status
// that the built module names has an English and a Japanese text under its
// key, the English word for word torvane_strerror's; every particulars
// part (`KEY_detail`) belongs to a key and is in both languages; and the
// numbers that worker_core.js copies from the library (its statuses and the
// offsets of the structures it reads) are the ones the header and the
// glue's checks give.
//
// usage: node tests/web/texts_test.mjs WEB_DIR   (after make web)
import fs from 'node:fs';
import path from 'node:path';
import vm from 'node:vm';
import { checkProblems, finish } from './checks.mjs';

const [webDir] = process.argv.slice(2);
if (!webDir) {
  console.error('usage: node tests/web/texts_test.mjs WEB_DIR');
  process.exit(2);
}
const repository = path.resolve(path.dirname(new URL(import.meta.url).pathname), '../..');
const read = (...parts) => fs.readFileSync(path.join(repository, ...parts), 'utf8');


const sandbox = { self: {} };
vm.runInNewContext(read('src/web/texts.js'), sandbox);
const { en, ja } = sandbox.self.torvaneTexts;

// The module as the worker loads it, in a worker's clothes.
const glue = fs.readFileSync(path.join(webDir, 'torvane-core.js'), 'utf8');
const createTorvaneCore = new Function('self', `${glue}\nreturn createTorvaneCore;`)(
  { location: { href: 'file:///torvane-core.js' } });
const core = await createTorvaneCore();

const header = read('include/torvane/torvane.h');
const headerNumbers = Object.fromEntries(
  [...header.matchAll(/^#define (TORVANE_\w+) (\d+)\b/gm)].map(([, name, value]) => [name, Number(value)]));
const lastStatus = Math.max(...Object.entries(headerNumbers)
  .filter(([name]) => name.startsWith('TORVANE_ERR_')).map(([, value]) => value));

const statuses = Array.from({ length: lastStatus + 1 }, (_, status) => ({
  status,
  key: core.UTF8ToString(core._torvane_status_name(status)),
  english: core.UTF8ToString(core._torvane_strerror(status)),
}));

checkProblems(`every status 0..${lastStatus} has a key of its own, and the next is none`, [
  ...statuses.filter(({ key }) => !/^[a-z_]+$/.test(key) || key === 'unknown')
    .map(({ status, key }) => `status ${status}: key "${key}"`),
  ...(new Set(statuses.map(({ key }) => key)).size === statuses.length ? [] : ['two statuses share a key']),
  ...(core.UTF8ToString(core._torvane_status_name(lastStatus + 1)) === 'unknown'
    ? [] : [`status ${lastStatus + 1} has a key: the header lacks it`]),
]);

checkProblems('every status has an English text equal to torvane_strerror', statuses
  .filter(({ key, english }) => en[key] !== english)
  .map(({ key, english }) => `${key}: the page says ${JSON.stringify(en[key])}, the library ${JSON.stringify(english)}`));

checkProblems('every status has a Japanese text', statuses
  .filter(({ key }) => typeof ja[key] !== 'string' || ja[key] === '' || ja[key] === en[key])
  .map(({ key }) => `${key}: ${JSON.stringify(ja[key])}`));

checkProblems('both languages have the same keys, and every particulars part belongs to a key', [
  ...Object.keys(en).filter((key) => !(key in ja)).map((key) => `${key}: no Japanese`),
  ...Object.keys(ja).filter((key) => !(key in en)).map((key) => `${key}: no English`),
  ...Object.keys(en).filter((key) => key.endsWith('_detail') && !(key.slice(0, -'_detail'.length) in en))
    .map((key) => `${key}: no key of its own`),
]);

// The library's numbers and layouts are those that the page's worker
// (worker_core.js) and the Node package (lib/core.js) copy.
const layouts = { torvane_info: 'INFO', torvane_dat_shape: 'DAT_SHAPE', torvane_draw_options: 'DRAW_OPTIONS', torvane_image: 'IMAGE' };
// The glue pins each offset with a static_assert (module_layout.h); the scripts must agree.
const layoutHeader = read('src/web/module_layout.h');
const pinned = [
  ...layoutHeader.matchAll(/static_assert\(offsetof\((\w+), (\w+)\) == (\d+)\)/g),
].map(([, type, field, offset]) => [type, field, Number(offset)]).concat(
  [...layoutHeader.matchAll(/static_assert\(sizeof\((torvane_\w+)\) == (\d+)\)/g)]
    .map(([, type, size]) => [type, 'size', Number(size)]));
for (const script of ['src/web/worker_core.js', 'src/npm/package/lib/core.js']) {
  const copy = read(script);
  const shown = path.basename(path.dirname(script)) === 'lib' ? 'lib/core.js' : 'worker_core.js';
  checkProblems(`the library numbers that ${shown} copies are the header's`, [...copy
    .matchAll(/^(?:export )?const (TORVANE_\w+) = (\d+);/gm)]
    .filter(([, name, value]) => headerNumbers[name] !== Number(value))
    .map(([, name, value]) => `${name} is ${value} in ${shown}, ${headerNumbers[name]} in the header`));
  const jsLayouts = Object.fromEntries(Object.values(layouts).map((name) => {
    const literal = copy.match(new RegExp(`const ${name} = (\\{[^}]*\\});`));
    return [name, literal ? new Function(`return ${literal[1]};`)() : {}];
  }));
  checkProblems(`the offsets ${shown} reads the structures at are those the glue pins`, [
    ...(pinned.length > 20 ? [] : [`only ${pinned.length} offsets pinned`]),
    ...pinned.filter(([type, field, offset]) => field in jsLayouts[layouts[type]] && jsLayouts[layouts[type]][field] !== offset)
      .map(([type, field, offset]) => `${type}.${field}: ${offset} in the glue, ${jsLayouts[layouts[type]][field]} in ${shown}`),
    ...Object.entries(layouts).flatMap(([type, name]) => Object.keys(jsLayouts[name])
      .filter((field) => !pinned.some(([t, f]) => t === type && f === field))
      .map((field) => `${name}.${field} is not pinned in module_layout.h`)),
  ]);
}

finish();
