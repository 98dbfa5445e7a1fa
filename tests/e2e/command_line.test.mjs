// The command line of the real executable where its standard streams are not what they usually
// are.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { test } from 'node:test';

import { kelvaranBin } from '../support/kelvaran.mjs';

// Runs `kelvaran ARGS` through the shell with `redirect` applied to it: { code, stdout, stderr }.
function runRedirected(args, redirect) {
  return new Promise((resolve) => {
    execFile('sh', ['-c', `"$0" "$@" ${redirect}`, kelvaranBin(), ...args], (error, stdout, stderr) => {
      resolve({ code: error ? error.code : 0, stdout, stderr });
    });
  });
}

test('version: a failed write of standard output ends with status 1 and says why on standard error', async () => {
  const full = await runRedirected(['version'], '> /dev/full');
  assert.equal(full.code, 1);
  assert.equal(full.stderr, 'kelvaran: standard output: No space left on device\n');

  const closed = await runRedirected(['version'], '>&-');
  assert.equal(closed.code, 1);
  assert.equal(closed.stderr, 'kelvaran: standard output: Bad file descriptor\n');

  // Written as usual, the line and status 0.
  const ok = await runRedirected(['version'], '');
  assert.deepEqual(ok, { code: 0, stdout: 'Version 0.1.0.0\n', stderr: '' });
});
