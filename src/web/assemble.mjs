// Makes the one-file page: the template with its style sheet and scripts
// inlined, the worker's source (the core's glue, with the module inlined,
// then worker.js) in a script block that the page starts the worker from,
// and the sample picture, deflated and in base64, in a block of its own.
// Nothing in the result refers to another file; its icon is a data: URL.
//
// usage: node assemble.mjs TEMPLATE CORE_GLUE OUTPUT
import fs from 'node:fs';
import path from 'node:path';
import zlib from 'node:zlib';

const [templatePath, gluePath, outputPath] = process.argv.slice(2);
if (!outputPath) {
  console.error('usage: node assemble.mjs TEMPLATE CORE_GLUE OUTPUT');
  process.exit(2);
}
const folder = path.dirname(templatePath);
const read = (file) => fs.readFileSync(file, 'utf8');

// Text inlined into a block must not end the block early.
function inlined(text, element, file) {
  if (new RegExp(`</${element}|<!--`, 'i').test(text)) {
    console.error(`assemble: ${file} holds "</${element}" or "<!--" and cannot be inlined`);
    process.exit(1);
  }
  return text;
}

// The worker's source: the glue, then its scripts (`files`, separated by
// spaces) in order, in one scope. The glue would fetch the module's
// inlined data: URL; with no fetch in its scope it decodes the URL in
// place, so the worker makes no request of any kind.
const workerSource = (files) =>
  '(() => {\nconst fetch = undefined;\n' + read(gluePath) + '\n' +
  files.split(' ').map((file) => inlined(read(path.join(folder, file)), 'script', file)).join('\n') + '\n})();\n';

let page = read(templatePath);
const replacements = [
  [/<link rel="stylesheet" href="([^"]+)">/g,
    (_, file) => `<style>\n${inlined(read(path.join(folder, file)), 'style', file)}</style>`],
  [/<script type="text\/plain" id="worker-source" data-src="([^"]+)"><\/script>/g,
    (_, files) => `<script type="text/plain" id="worker-source">\n${inlined(workerSource(files), 'script', files)}</script>`],
  [/<script type="text\/plain" id="sample-picture" data-name="([^"]+)" data-src="([^"]+)"><\/script>/g,
    (_, name, file) => `<script type="text/plain" id="sample-picture" data-name="${name}">\n` +
      `${zlib.deflateSync(fs.readFileSync(path.join(folder, file)), { level: 9 }).toString('base64')}\n</script>`],
  [/<script src="([^"]+)"><\/script>/g,
    (_, file) => `<script>\n${inlined(read(path.join(folder, file)), 'script', file)}</script>`],
];
for (const [pattern, replace] of replacements) page = page.replace(pattern, replace);
if (/\s(src|href)="(?!#|data:)[^"]*"/.test(page.replace(/<script[\s\S]*?<\/script>/g, ''))) {
  console.error('assemble: the page still refers to another file');
  process.exit(1);
}
fs.writeFileSync(outputPath, page);
