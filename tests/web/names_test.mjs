// The names the page saves under (src/web/names.js), run as the page runs
// it: a table of awkward names, each with the name the page must give its
// .DAT, its page's PNG, its ZIP of every page, and what every saved name
// must never be: without a stem, a path, a Windows device, holding a
// control or formatting character, or longer than a browser saves.
//
// usage: node tests/web/names_test.mjs
import fs from 'node:fs';
import path from 'node:path';
import vm from 'node:vm';
import { checkProblems, finish } from './checks.mjs';

const repository = path.resolve(path.dirname(new URL(import.meta.url).pathname), '../..');
const sandbox = { self: {}, TextEncoder };
vm.runInNewContext(fs.readFileSync(path.join(repository, 'src/web/names.js'), 'utf8'), sandbox);
const names = sandbox.self.torvaneNames;


const encoder = new TextEncoder();
const shown = (text) => JSON.stringify(text);
// What no saved name may be, whatever it was made from.
function unsafe(name) {
  const problems = [];
  if (/[/\\]|\.\./.test(name)) problems.push('a path');
  if (/^[. ]|[. ]$/.test(name)) problems.push('a dot or space at an end');
  if (/[\p{Cc}\p{Cf}\p{Zl}\p{Zp}\p{Cs}]/u.test(name)) problems.push('a control or formatting character');
  if (/^(CON|PRN|AUX|NUL|COM[0-9¹²³]|LPT[0-9¹²³]) *(\.|$)/i.test(name)) problems.push('a Windows device');
  if (encoder.encode(name).length > names.LONGEST_NAME_BYTES) problems.push(`${encoder.encode(name).length} bytes`);
  return problems;
}

// [the core's .DAT name, the dropped file's name, the .DAT, page 1 of 2's PNG, the ZIP of every page]
const cases = [
  // Plain names stay as they are.
  ['BARS4.DAT', 'BARS4.KRU', 'BARS4.DAT', 'BARS4.KRU-1.png', 'BARS4.KRU-pages.zip'],
  // Windows devices, in any case and with any extension, and spaces before it.
  ['CON.DAT', 'CON.KRU', 'CON_.DAT', 'CON_.KRU-1.png', 'CON_.KRU-pages.zip'],
  ['nul.DAT', 'nul.kru', 'nul_.DAT', 'nul_.kru-1.png', 'nul_.kru-pages.zip'],
  ['Aux.DAT', 'Aux.tar.KRU', 'Aux_.DAT', 'Aux_.tar.KRU-1.png', 'Aux_.tar.KRU-pages.zip'],
  ['PRN.DAT', 'PRN', 'PRN_.DAT', 'PRN-1.png', 'PRN-pages.zip'],
  ['COM1.DAT', 'COM1.KRU', 'COM1_.DAT', 'COM1_.KRU-1.png', 'COM1_.KRU-pages.zip'],
  ['lpt9.DAT', 'lpt9.KRU', 'lpt9_.DAT', 'lpt9_.KRU-1.png', 'lpt9_.KRU-pages.zip'],
  ['COM².DAT', 'COM².KRU', 'COM²_.DAT', 'COM²_.KRU-1.png', 'COM²_.KRU-pages.zip'],
  ['CON .DAT', 'CON .KRU', 'CON_.DAT', 'CON_.KRU-1.png', 'CON_.KRU-pages.zip'],
  // Names that only begin like a device are none.
  ['CONSOLE.DAT', 'CONSOLE.KRU', 'CONSOLE.DAT', 'CONSOLE.KRU-1.png', 'CONSOLE.KRU-pages.zip'],
  ['COM10.DAT', 'COM10.KRU', 'COM10.DAT', 'COM10.KRU-1.png', 'COM10.KRU-pages.zip'],
  ['LPT.DAT', 'LPT.KRU', 'LPT.DAT', 'LPT.KRU-1.png', 'LPT.KRU-pages.zip'],
  // Bidirectional controls: U+202E turns "URK.DAT" into what reads "TAD.KRU".
  ['\u202eURK.DAT', '\u202eURK.KRU', '_URK.DAT', '_URK.KRU-1.png', '_URK.KRU-pages.zip'],
  ['A\u2066B\u2069.DAT', 'A\u2066B\u2069.KRU', 'A_B_.DAT', 'A_B_.KRU-1.png', 'A_B_.KRU-pages.zip'],
  ['A\u200fB.DAT', 'A\u200fB.KRU', 'A_B.DAT', 'A_B.KRU-1.png', 'A_B.KRU-pages.zip'],
  // Controls, C0 and C1, zero widths, the byte order mark, a line separator.
  ['A\u0007\u0085B.DAT', 'A\u0007\u0085B.KRU', 'A__B.DAT', 'A__B.KRU-1.png', 'A__B.KRU-pages.zip'],
  ['\ufeffA\u200bB\u2028.DAT', '\ufeffA\u200bB\u2028.KRU', '_A_B_.DAT', '_A_B_.KRU-1.png', '_A_B_.KRU-pages.zip'],
  // Made a device by what is taken out: the control before the dot.
  ['CON\u202e.DAT', 'CON\u202e.KRU', 'CON_.DAT', 'CON_.KRU-1.png', 'CON_.KRU-pages.zip'],
  // A Japanese name keeps its characters.
  ['絵.DAT', '絵.KRU', '絵.DAT', '絵.KRU-1.png', '絵.KRU-pages.zip'],
];

checkProblems('each awkward name is saved under the name the table gives, and under no unsafe one', cases.flatMap(
  ([coreDat, dropped, dat, page, zip]) => {
    const made = { dat: names.datName(coreDat), page: names.pageName(dropped, 1, 2), zip: names.zipName(dropped) };
    const wanted = { dat, page, zip };
    return Object.keys(wanted).flatMap((kind) => [
      ...(made[kind] === wanted[kind] ? [] : [`${shown(dropped)}: ${kind} ${shown(made[kind])}, not ${shown(wanted[kind])}`]),
      ...unsafe(made[kind]).map((problem) => `${shown(dropped)}: ${kind} ${shown(made[kind])} is ${problem}`),
    ]);
  }));

checkProblems('a device name made distinct, or cut for length, stays no device and within the length', (() => {
  const problems = [];
  const together = names.distinct(['CON_.DAT', 'con_.DAT', 'NUL_.DAT']);
  if (together.join(' ') !== 'CON_.DAT con_-2.DAT NUL_.DAT') problems.push(`distinct: ${together}`);
  for (const taken of [`CON.${'x'.repeat(300)}`, `nul.${'絵'.repeat(100)}`, `COM3${'\u202e'.repeat(250)}`]) {
    for (const made of [names.datName(`${taken}.DAT`), names.pageName(taken, 1, 1), names.zipName(taken)]) {
      problems.push(...unsafe(made).map((problem) => `${shown(made.slice(0, 20))}…: ${problem}`));
    }
  }
  return problems;
})());

finish();
