#!/usr/bin/env node
// torvane NAME[.EXT]: the KORU picture NAME.KRU converted into NAME.DAT
// beside it, as the native torvane converts it.
import { runTorvane } from '../lib/torvane_run.js';
import { Console, localeIsUtf8 } from '../lib/console.js';

const console = new Console({ utf8: localeIsUtf8() });
const status = runTorvane(process.argv.slice(2), console);
console.flush();
process.exitCode = status;
