#!/usr/bin/env node
// torvane-png [OPTION]... FILE...: the pages of KORU and .DAT pictures
// drawn as PNG or netpbm images, as the native torvane-png draws them.
import { runTorvanePng } from '../lib/png_run.js';

process.exitCode = runTorvanePng(process.argv.slice(2));
