// The HTTP service of the real executable: the routing layer's own answers, path matching, signals
// and binding.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';
import { fileURLToPath } from 'node:url';

import { header, rawExchange, parseAnswer, request, stableHead } from '../support/http.mjs';
import { runKelvaran, startKelvaran, testPg } from '../support/kelvaran.mjs';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');

const notFoundHead = 'HTTP/1.1 404 Not Found\r\nContent-Type: text/html\r\nContent-Length: 29\r\nDate: *\r\nConnection: close';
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
      'HTTP/1.1 400 Bad Request\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: 11\r\nDate: *\r\nConnection: close',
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
  assert.equal(server.stdout(), '');
});

test('a second instance on the same address ends at bind with status 1', async (t) => {
  const first = await startKelvaran();
  t.after(first.stop);
  const second = await runKelvaran(['serve', '--listen', `127.0.0.1:${first.port}`, '--pg', testPg(), first.store + '.second']);
  assert.equal(second.code, 1);
  assert.equal(second.stderr, 'kelvaran: bind: Address already in use\n');
  // The first one still serves.
  assert.equal((await request(first.port, { path: '/x' })).status, 404);
});
