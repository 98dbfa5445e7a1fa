// HTTP/2 with prior knowledge on the executable's listening socket, through curl: every page,
// redirect, routing-layer answer and asset is the same over HTTP/2 as over HTTP/1.1.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import net from 'node:net';
import { test } from 'node:test';
import { promisify } from 'node:util';

import * as h2 from '../support/h2_frames.mjs';
import { startKelvaran } from '../support/kelvaran.mjs';

const run = promisify(execFile);

// One request through curl: { version, status, headers: [[lower-case name, value]...] without
// "date" (its value changes) and "connection" (HTTP/1.1 only), body (Buffer) }.
async function curl(port, target, { http2 = false, args = [] } = {}) {
  const { stdout } = await run(
    'curl',
    ['-s', '-i', '--max-time', '20', ...(http2 ? ['--http2-prior-knowledge'] : []), ...args, `http://127.0.0.1:${port}${target}`],
    { encoding: 'buffer', maxBuffer: 64 * 1024 * 1024 },
  );
  const end = stdout.indexOf('\r\n\r\n');
  const [statusLine, ...lines] = stdout.subarray(0, end).toString('latin1').split('\r\n');
  const headers = lines
    .map((line) => {
      const colon = line.indexOf(':');
      return [line.slice(0, colon).toLowerCase(), line.slice(colon + 1).trim()];
    })
    .filter(([name]) => name !== 'date' && name !== 'connection');
  const [version, status] = statusLine.split(' ');
  return { version, status: Number(status), headers, body: stdout.subarray(end + 4) };
}

// The same request over both protocols; asserts the answers agree and returns the HTTP/2 one.
async function same(port, target, args = []) {
  const one = await curl(port, target, { args });
  const two = await curl(port, target, { http2: true, args });
  assert.equal(one.version, 'HTTP/1.1', target);
  assert.equal(two.version, 'HTTP/2', target);
  assert.equal(two.status, one.status, target);
  assert.deepEqual(two.headers, one.headers, target);
  assert.deepEqual(two.body, one.body, target);
  return two;
}

const form = (name) => ['--data-urlencode', `name=${name}`, '--data-urlencode', 'variant=table', '--data-urlencode', 'query=SELECT 1 AS one'];

test('pages, redirects, the routing layer and assets are the same over HTTP/2 as over HTTP/1.1', async (t) => {
  const server = await startKelvaran();
  t.after(server.stop);
  const port = server.port;

  assert.equal((await same(port, '/nothing/here')).status, 404);
  assert.equal((await same(port, '/report/')).status, 404);
  const asset = await same(port, '/assets/css/bootstrap.min.css');
  assert.equal(asset.status, 200);
  assert.ok(asset.body.length > 100000);
  assert.equal((await same(port, '/assets/js/script.js')).status, 200);
  assert.equal((await same(port, '/report')).status, 200);

  // A report created over each protocol: the answers agree but for the new report's key.
  const one = await curl(port, '/report', { args: form('made over HTTP/1.1') });
  const two = await curl(port, '/report', { http2: true, args: form('made over HTTP/2') });
  assert.equal(one.status, 302);
  assert.equal(two.status, 302);
  assert.deepEqual(two.body, one.body);
  assert.deepEqual(two.headers.map(([name]) => name), one.headers.map(([name]) => name));
  const location = two.headers.find(([name]) => name === 'location')?.[1];
  assert.match(location, /^\/report\/[A-Za-z0-9+/]+$/);

  const view = await same(port, location);
  assert.equal(view.status, 200);
  assert.match(view.body.toString(), /made over HTTP\/2/);
  assert.equal((await same(port, `${location}/edit`)).status, 200);
  const list = await same(port, '/');
  assert.equal(list.status, 200);
  assert.match(list.body.toString(), /made over HTTP\/1\.1[\s\S]*made over HTTP\/2/);
});

test('a hundred streams on one HTTP/2 connection are all answered', async (t) => {
  const server = await startKelvaran();
  t.after(server.stop);
  const { stdout } = await run('h2load', ['-n', '100', '-c', '1', '-m', '100', `http://127.0.0.1:${server.port}/assets/css/style.css`]);
  assert.match(stdout, /requests: 100 total, 100 started, 100 done, 100 succeeded, 0 failed/);
  assert.match(stdout, /status codes: 100 2xx, 0 3xx, 0 4xx, 0 5xx/);
});

test('targets that begin with "//" or "/./" are matched as written over both protocols', async (t) => {
  const server = await startKelvaran();
  t.after(server.stop);
  const port = server.port;
  for (const name of ['one', 'two']) assert.equal((await curl(port, '/report', { args: form(name) })).status, 302);

  // curl sends the target exactly as given: over HTTP/2 it is the ":path".
  const exact = (target, args = []) => same(port, '/', ['--request-target', target, ...args]);
  for (const target of ['//', '///', '//report', '/./report', '/./', '//report/B', '//x/report/B/edit', '/report/./B', '/.//report']) {
    const answer = await exact(target);
    assert.equal(answer.status, 404, target);
    assert.equal(answer.body.toString(), '<h1>404: File Not Found!</h1>', target);
  }
  for (const target of ['//elsewhere/report/C', '/./report/C', '//report/C']) {
    assert.equal((await exact(target, ['-X', 'DELETE'])).status, 404, `DELETE ${target}`);
  }
  // Nothing was deleted, and the ordinary paths still answer.
  assert.equal((await same(port, '/report/B')).status, 200);
  assert.equal((await same(port, '/report/C')).status, 200);
  assert.match((await same(port, '/')).body.toString(), /one[\s\S]*two/);

  // An absolute-form target (HTTP/1.1) is matched by its path; its host is the Host that curl sends.
  const origin = `http://127.0.0.1:${port}`;
  for (const [target, status] of [
    [`${origin}/report`, 200],
    [`${origin}/report/B/edit`, 200],
    [origin, 200],
    [`${origin}//report`, 404],
    [`${origin}/./report`, 404],
  ]) {
    assert.equal((await curl(port, '/', { args: ['--request-target', target] })).status, status, target);
  }
});

// A client that opens and resets streams without end, each reset before its handler has anything
// to wait for, in writes of 100 HEADERS + RST_STREAM pairs: the library's stream-reset limit ends
// the connection with GOAWAY INTERNAL_ERROR, long before the flood is over, and the server says so
// on standard error, once.
test('a flood of 20,000 streams opened and reset gets GOAWAY INTERNAL_ERROR and one line on standard error', async (t) => {
  const server = await startKelvaran();
  t.after(server.stop);
  const before = server.stderr();
  const socket = net.connect({ port: server.port, host: '127.0.0.1' });
  t.after(() => socket.destroy());
  socket.on('error', () => {});
  let pending = Buffer.alloc(0);
  let goAway = null;
  socket.on('data', (d) => {
    pending = Buffer.concat([pending, d]);
    while (pending.length >= 9 && pending.length >= 9 + pending.readUIntBE(0, 3)) {
      const length = pending.readUIntBE(0, 3);
      if (pending[3] === 0x7) goAway = { lastStream: pending.readUInt32BE(9), code: pending.readUInt32BE(13) };
      pending = pending.subarray(9 + length);
    }
  });
  let closed = false;
  const ended = new Promise((resolve) => socket.on('close', () => resolve(closed = true)));
  const fields = { ':method': 'GET', ':scheme': 'http', ':path': '/', ':authority': `127.0.0.1:${server.port}` };
  await new Promise((resolve) => socket.write(h2.start(), resolve));
  for (let sent = 0; sent < 20000 && !closed; sent += 100) {
    const pairs = [];
    for (let id = 1 + 2 * sent; id < 1 + 2 * (sent + 100); id += 2) {
      pairs.push(h2.headers(id, fields, { endStream: true }), h2.rstStream(id));
    }
    await new Promise((resolve) => socket.write(Buffer.concat(pairs), () => resolve()));
  }
  await ended;

  assert.equal(goAway?.code, 0x2, `GOAWAY ${JSON.stringify(goAway)}`);
  assert.ok(goAway.lastStream < 2 * 20000 - 1, `last stream ${goAway.lastStream}`);
  // Besides the list page's own note of each request it served.
  const said = server.stderr().slice(before.length).split('\n').filter((line) => !line.startsWith('[Info] serving request /'));
  assert.deepEqual(said, ['HTTP/2 connection ended by the library with GOAWAY INTERNAL_ERROR: the client reset ' +
    'streams faster than its limit allows (1024 at once, then 128 a second)', '']);
});
