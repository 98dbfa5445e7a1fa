// The HTTP service of the real executable: the routing layer's own answers, path matching, signals
// and binding.
import assert from 'node:assert/strict';
import { existsSync, readFileSync } from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';
import { fileURLToPath } from 'node:url';

import { header, rawExchange, parseAnswer, request, stableHead } from '../support/http.mjs';
import { freePort, runKelvaran, startKelvaran, tempDir, testPg } from '../support/kelvaran.mjs';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');

const notFoundHead = 'HTTP/1.1 404 Not Found\r\nContent-Type: text/html\r\nContent-Length: 29\r\nDate: *\r\nX-Content-Type-Options: nosniff\r\nConnection: close';
const notFoundBody = '<h1>404: File Not Found!</h1>';

test('the routing layer answers 404, 400 and HEAD byte for byte', async (t) => {
  const server = await startKelvaran();
  t.after(server.stop);

  for (const [method, target] of [
    ['GET', '/nothing/here'],
    ['GET', '/report/'],
    ['POST', '/assets/css/style.css'],
    ['GET', '/assets/CSS/style.css'],
    ['GET', '/assets/'],
    ['get', '/assets/css/style.css'],
  ]) {
    const answer = await request(server.port, { method, path: target });
    assert.equal(stableHead(answer), notFoundHead, `${method} ${target}`);
    assert.equal(answer.body.toString(), notFoundBody, `${method} ${target}`);
  }

  // HEAD matches no route: the 404 head, without a body.
  const head = await request(server.port, { method: 'HEAD', path: '/' });
  assert.equal(stableHead(head), notFoundHead);
  assert.equal(head.body.length, 0);

  for (const unreadable of ['nonsense\r\n\r\n', 'GET / HTTP/1.1\r\nNo colon here\r\n\r\n', 'GET /%zz HTTP/1.1\r\nHost: x\r\n\r\n']) {
    const answer = parseAnswer(await rawExchange(server.port, unreadable));
    assert.equal(
      stableHead(answer),
      'HTTP/1.1 400 Bad Request\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: 11\r\nDate: *\r\nX-Content-Type-Options: nosniff\r\nConnection: close',
    );
    assert.equal(answer.body.toString(), 'Bad Request');
  }
});

test('paths are matched percent-decoded, without the query string', async (t) => {
  const server = await startKelvaran();
  t.after(server.stop);
  const style = readFileSync(path.join(root, 'assets/style.css'));
  for (const target of ['/assets/css/style.css', '/assets/css%2Fstyle.css', '/assets/%63ss/style.css?v=1']) {
    const answer = await request(server.port, { path: target });
    assert.equal(answer.status, 200, target);
    assert.equal(header(answer, 'Content-Type'), 'text/css', target);
    assert.deepEqual(answer.body, style, target);
  }
});

test('large bodies get 413 and the server goes on', async (t) => {
  const server = await startKelvaran();
  t.after(server.stop);
  const answer = await request(server.port, { method: 'POST', path: '/report', body: Buffer.alloc(9 * 1024 * 1024, 'a') });
  assert.equal(answer.status, 413);
  assert.equal(answer.body.toString(), 'Payload Too Large');
  assert.equal((await request(server.port, { path: '/x' })).status, 404);
});

test('SIGINT ends a serving process by that signal', async (t) => {
  const server = await startKelvaran();
  const ended = await server.stop();
  assert.equal(ended.signal, 'SIGINT');
});

test('a second instance on the same address ends at bind with status 1', async (t) => {
  const first = await startKelvaran();
  t.after(first.stop);
  const second = await runKelvaran(['serve', '--listen', `127.0.0.1:${first.port}`, '--pg', testPg(), first.store + '.second']);
  assert.equal(second.code, 1);
  assert.equal(second.stderr.split('\n').filter((l) => !l.startsWith('Migrating: ')).join('\n'), 'kelvaran: bind: Address already in use\n');
  // Binding comes after the store: its file is there.
  assert.ok(existsSync(first.store + '.second'));
  // The first one still serves.
  assert.equal((await request(first.port, { path: '/x' })).status, 404);
});

test('start-up: a bad address before the database, the database before the store', async (t) => {
  const dir = tempDir();
  t.after(dir.remove);
  const nowhere = `host=127.0.0.1 port=${await freePort()} user=postgres dbname=postgres connect_timeout=5`;

  const badAddress = await runKelvaran(['serve', '--listen', '8080', '--pg', nowhere, dir.file('a.db')]);
  assert.equal(badAddress.code, 1);
  assert.equal(badAddress.stderr, 'kelvaran: user error (--listen: Could not parse address)\n');
  assert.equal(badAddress.stdout, '');
  assert.ok(!existsSync(dir.file('a.db')));

  // A port above 65535 is refused the same way, whatever its 64-bit value would be.
  for (const listen of [':65536', '127.0.0.1:18446744073709551616', ':99999999999999999999999', '*:000070000']) {
    const tooHigh = await runKelvaran(['serve', '--listen', listen, '--pg', nowhere, dir.file('a.db')]);
    assert.equal(tooHigh.code, 1, listen);
    assert.equal(tooHigh.stderr, `kelvaran: user error (--listen: Port above 65535 in address "${listen}")\n`);
    assert.equal(tooHigh.stdout, '');
    assert.ok(!existsSync(dir.file('a.db')));
  }

  const noDatabase = await runKelvaran(['serve', '--listen', ':1', '--pg', nowhere, dir.file('b.db')]);
  assert.equal(noDatabase.code, 1);
  assert.match(noDatabase.stderr, /^kelvaran: SqlError \{state = "", nativeError = \d+, message = "connect: .*Connection refused.*"\}\n$/s);
  assert.equal(noDatabase.stdout, '');
  assert.ok(!existsSync(dir.file('b.db')));

  // A host name passes the address step and fails at binding, after the store is made.
  const hostName = await runKelvaran(['serve', '--listen', 'localhost:8080', '--pg', testPg(), dir.file('c.db')]);
  assert.equal(hostName.code, 1);
  assert.match(hostName.stderr, /^(Migrating: .*\n)+kelvaran: getaddrinfo: .*\n$/);
  assert.match(hostName.stdout, /^\[Debug#SQL\] /);
  assert.ok(existsSync(dir.file('c.db')));
});

test('a port written with leading zeros is served', async (t) => {
  const port = await freePort();
  const server = await startKelvaran({ port, listen: `127.0.0.1:000${port}` });
  t.after(server.stop);
  assert.equal((await request(port, { path: '/' })).status, 200);
});

test('--quiet leaves standard output empty', async (t) => {
  const server = await startKelvaran({ extraArgs: ['--quiet'] });
  await request(server.port, { path: '/' });
  const ended = await server.stop();
  assert.equal(ended.signal, 'SIGINT');
  assert.equal(server.stdout(), '');
  assert.match(server.stderr(), /^Migrating: /);
});
