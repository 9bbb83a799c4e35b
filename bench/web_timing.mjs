// What the web benchmarks share: the median, and torvane's time on a
// picture, as bench/large.sh times it (a new .DAT each run, timed by the
// shell from fork to wait).
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';

export function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = sorted.length >> 1;
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
}

// The `torvane` program's time on `picture`, in milliseconds, into a new .DAT.
export function nativeMs(torvane, picture) {
  const folder = path.dirname(path.resolve(picture));
  const stem = path.basename(picture).split('.')[0];
  fs.rmSync(path.join(folder, `${stem}.DAT`), { force: true });
  const [start, end] = execFileSync('bash', ['-c', 's=$EPOCHREALTIME; "$0" "$1" >/dev/null; e=$EPOCHREALTIME; echo "$s $e"',
    torvane, stem], { cwd: folder, encoding: 'utf8' }).trim().split(' ').map(Number);
  fs.rmSync(path.join(folder, `${stem}.DAT`), { force: true });
  return (end - start) * 1000;
}
