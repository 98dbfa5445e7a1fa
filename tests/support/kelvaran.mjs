// Running the real kelvaran executable in tests: the binary and database from the environment,
// free ports, temporary store folders, one-shot runs and a serving process.
import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import net from 'node:net';
import { tmpdir } from 'node:os';
import path from 'node:path';

// The executable under test (KELVARAN_BIN). Fails, never skips, when it is not set.
export function kelvaranBin() {
  const bin = process.env.KELVARAN_BIN;
  if (!bin) throw new Error('KELVARAN_BIN is not set: the path of the kelvaran executable');
  return bin;
}

// The libpq connection string of the test PostgreSQL server (KELVARAN_TEST_PG, set by
// scripts/with-postgres). Fails, never skips, when it is not set.
export function testPg() {
  const pg = process.env.KELVARAN_TEST_PG;
  if (!pg) throw new Error('KELVARAN_TEST_PG is not set: run the tests under scripts/with-postgres');
  return pg;
}

// A port on 127.0.0.1 that nothing listens on right now.
export function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.unref();
    server.on('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

// A fresh temporary folder, removed by the returned `remove`. Use it with `t.after(dir.remove)`.
export function tempDir() {
  const dir = mkdtempSync(path.join(tmpdir(), 'kelvaran-test-'));
  return { path: dir, file: (name) => path.join(dir, name), remove: () => rmSync(dir, { recursive: true, force: true }) };
}

// Runs kelvaran with `args` to its end: { code, signal, stdout, stderr }.
export function runKelvaran(args, { timeoutMs = 30000, argv0 } = {}) {
  return new Promise((resolve, reject) => {
    const child = spawn(kelvaranBin(), args, { stdio: ['ignore', 'pipe', 'pipe'], argv0 });
    const out = [];
    const err = [];
    child.stdout.on('data', (d) => out.push(d));
    child.stderr.on('data', (d) => err.push(d));
    const timer = setTimeout(() => {
      child.kill('SIGKILL');
      reject(new Error(`kelvaran ${args.join(' ')} did not end within ${timeoutMs} ms`));
    }, timeoutMs);
    child.on('error', reject);
    child.on('close', (code, signal) => {
      clearTimeout(timer);
      resolve({ code, signal, stdout: Buffer.concat(out).toString(), stderr: Buffer.concat(err).toString() });
    });
  });
}

function canConnect(port) {
  return new Promise((resolve) => {
    const socket = net.connect({ port, host: '127.0.0.1' });
    socket.on('connect', () => {
      socket.destroy();
      resolve(true);
    });
    socket.on('error', () => resolve(false));
  });
}

// Starts `kelvaran serve` on 127.0.0.1 at a free port against the test database with a new store
// file, and waits until it accepts connections. Options: `store` (a store file path; default a
// new file in a temporary folder), `pg` (default testPg()), `listen` (the address text; default
// 127.0.0.1 and the port), `extraArgs`.
// Returns { port, store, child, stdout(), stderr(), stop(), exited }. `stop` sends SIGINT and
// waits for the end; call it with `t.after(server.stop)`.
export async function startKelvaran(options = {}) {
  const dir = tempDir();
  const port = options.port ?? (await freePort());
  const store = options.store ?? dir.file('store.db');
  const args = ['serve', '--listen', options.listen ?? `127.0.0.1:${port}`, '--pg', options.pg ?? testPg(), ...(options.extraArgs ?? []), store];
  const child = spawn(kelvaranBin(), args, { stdio: ['ignore', 'pipe', 'pipe'] });
  const out = [];
  const err = [];
  child.stdout.on('data', (d) => out.push(d));
  child.stderr.on('data', (d) => err.push(d));
  const exited = new Promise((resolve) => child.on('close', (code, signal) => resolve({ code, signal })));
  let ended = null;
  exited.then((e) => (ended = e));

  const deadline = Date.now() + (options.startTimeoutMs ?? 30000);
  while (!(await canConnect(port))) {
    if (ended) {
      dir.remove();
      throw new Error(`kelvaran serve ended before listening (${JSON.stringify(ended)}): ${Buffer.concat(err)}`);
    }
    if (Date.now() > deadline) {
      child.kill('SIGKILL');
      dir.remove();
      throw new Error('kelvaran serve did not listen in time');
    }
    await new Promise((r) => setTimeout(r, 25));
  }
  return {
    port,
    store,
    child,
    exited,
    stdout: () => Buffer.concat(out).toString(),
    stderr: () => Buffer.concat(err).toString(),
    stop: async () => {
      if (!ended) child.kill('SIGINT');
      const result = await exited;
      dir.remove();
      return result;
    },
  };
}
