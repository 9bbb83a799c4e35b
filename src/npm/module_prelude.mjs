/* eslint-disable no-unused-vars */
// Put before the module's glue, which was written for CommonJS: in an ES
// module Node has no require and no __dirname of its own.
import { createRequire } from 'node:module';
import { fileURLToPath } from 'node:url';
import { dirname } from 'node:path';

const require = createRequire(import.meta.url);
const __filename = fileURLToPath(import.meta.url);
const __dirname = dirname(__filename);
