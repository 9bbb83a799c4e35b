// The web tests' own bookkeeping, one for every script: each check named
// as it passes or fails, a failure with its stack or its list of
// problems, and at the end the exit status, 1 where any check failed.
let failures = 0;

// Runs `body`; a check fails where it throws.
export async function check(name, body) {
  try {
    await body();
    console.log(`ok - ${name}`);
  } catch (error) {
    failures += 1;
    console.log(`not ok - ${name}\n  ${String(error && error.stack || error).split('\n').join('\n  ')}`);
  }
}

// A check that fails where `problems`, a list of what is wrong, is not empty.
export function checkProblems(name, problems) {
  if (problems.length === 0) {
    console.log(`ok - ${name}`);
  } else {
    failures += 1;
    console.log(`not ok - ${name}\n  ${problems.join('\n  ')}`);
  }
}

export function expect(condition, message) {
  if (!condition) throw new Error(message);
}

// Ends the script with the checks' outcome.
export function finish() {
  if (failures > 0) {
    console.log(`${failures} check(s) failed`);
    process.exit(1);
  }
  console.log('all checks passed');
}
