// ESLint's settings for the web page's scripts, its worker, the Node package and their tests
// (`make test-web` runs it; npx eslint runs it alone). The page's scripts
// are plain scripts, inlined in order into one page: each says with
// `/* exported */` what it gives the scripts after it and with `/* global */`
// what it takes from those before, so that a name used before it is given
// is an error here rather than in a visitor's browser.
import js from '@eslint/js';
import globals from 'globals';

const checked = {
  ...js.configs.recommended.rules,
  'no-unused-vars': ['error', { args: 'after-used', caughtErrors: 'none' }],
  'no-var': 'error',
  'prefer-const': 'error',
  eqeqeq: ['error', 'always'],
  'no-shadow': 'error',
  'no-implicit-globals': 'error',
  'no-restricted-globals': ['error', 'event', 'name', 'length', 'status'],
};

// A file of the page's, or of its tests, over this many lines holds more
// than one concern.
const LONGEST_FILE = { 'max-lines': ['error', { max: 350 }] };

export default [
  // What the builds make: the core's glue, and the Node package as staged.
  { ignores: ['build*/**'] },
  {
    files: ['src/web/**/*.js'],
    languageOptions: { ecmaVersion: 2022, sourceType: 'script', globals: globals.browser },
    rules: { ...checked, ...LONGEST_FILE, strict: ['error', 'global'] },
  },
  // The worker's scripts run in one function's scope, after the core's
  // glue, which gives createTorvaneCore (assemble.mjs): what they declare
  // at their top is no global.
  {
    files: ['src/web/worker.js', 'src/web/worker_core.js', 'src/web/worker_pictures.js', 'src/web/crc32.js',
      'src/web/zip.js', 'src/web/png.js', 'src/web/slices.js'],
    languageOptions: { globals: { ...globals.worker, createTorvaneCore: 'readonly' } },
    rules: { 'no-implicit-globals': 'off', strict: 'off' },
  },
  // The app's service worker runs on its own, in a service worker's scope.
  {
    files: ['src/web/service_worker.js'],
    languageOptions: { globals: globals.serviceworker },
    rules: { 'no-implicit-globals': 'off' },
  },
  {
    files: ['src/web/**/*.mjs', 'tests/web/**/*.mjs', 'bench/web_*.mjs', 'eslint.config.mjs'],
    languageOptions: { ecmaVersion: 2022, sourceType: 'module', globals: globals.node },
    rules: { ...checked, ...LONGEST_FILE },
  },
  // The Node package and its tests: ES modules for Node.
  {
    files: ['src/npm/**/*.js', 'src/npm/**/*.mjs', 'tests/npm/**/*.mjs'],
    languageOptions: { ecmaVersion: 2022, sourceType: 'module', globals: globals.node },
    rules: { ...checked, ...LONGEST_FILE },
  },
  // What the tests hand to the browser runs there.
  {
    files: ['tests/web/**/*.mjs', 'bench/web_*.mjs'],
    languageOptions: { globals: { ...globals.node, ...globals.browser } },
  },
];
