// Makes the one-file page: the template with its style sheet and scripts
// inlined, and the worker's source (the core's glue, with the module
// inlined, then worker.js) in a script block that the page starts the
// worker from. Nothing in the result refers to another file.
//
// usage: node assemble.mjs TEMPLATE CORE_GLUE OUTPUT
import fs from 'node:fs';
import path from 'node:path';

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
  [/<script src="([^"]+)"><\/script>/g,
    (_, file) => `<script>\n${inlined(read(path.join(folder, file)), 'script', file)}</script>`],
];
for (const [pattern, replace] of replacements) page = page.replace(pattern, replace);
if (/\s(src|href)="(?!#|data:)[^"]*"/.test(page.replace(/<script[\s\S]*?<\/script>/g, ''))) {
  console.error('assemble: the page still refers to another file');
  process.exit(1);
}
fs.writeFileSync(outputPath, page);
