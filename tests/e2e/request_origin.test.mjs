// Who may change what, decided from the request head before any handler runs, over real sockets
// against the real executable: clients that are not browsers (no Origin, no Sec-Fetch-Site) and
// the server's own pages change reports; other origins do not; a loopback listener serves only
// local host names; HTTP/2 decides the same from ":authority". A request names one host: a Host
// beside an absolute-form target or an HTTP/2 ":authority" that names another is refused. And the
// framing of an HTTP/1.1 head that the decision depends on: exactly one Host, and a body length
// read one way only.
import assert from 'node:assert/strict';
import http2 from 'node:http2';
import { test } from 'node:test';

import * as h2 from '../support/h2_frames.mjs';
import { header, parseAnswer, rawExchange, request, urlencodedForm } from '../support/http.mjs';
import { freePort, startKelvaran } from '../support/kelvaran.mjs';

async function serve(t, options) {
  const server = await startKelvaran(options);
  t.after(server.stop);
  return server;
}

// One HTTP/1.1 request written as given: `head` lines without the request line's end.
async function raw(port, requestLine, lines, body = '') {
  const text = `${requestLine}\r\n${lines.map((l) => `${l}\r\n`).join('')}Connection: close\r\n\r\n${body}`;
  return parseAnswer(await rawExchange(port, text));
}

const reportForm = (name) => urlencodedForm({ name, query: 'SELECT 1 AS one', variant: 'table' });

const listHas = async (server, name) =>
  (await request(server.port, { path: '/' })).body.toString().includes(`\n${name}</h3>`);

test('without Origin and Sec-Fetch-Site, as curl sends, reports are created, updated and deleted', async (t) => {
  const server = await serve(t);
  const created = await request(server.port, { method: 'POST', path: '/report', ...reportForm('by a script') });
  assert.equal(created.status, 302);
  const location = header(created, 'Location');
  const updated = await request(server.port, { method: 'POST', path: `${location}/edit`, ...reportForm('renamed by a script') });
  assert.equal(updated.status, 302);
  assert.ok(await listHas(server, 'renamed by a script'));
  const deleted = await request(server.port, { method: 'DELETE', path: location });
  assert.equal(deleted.status, 302);
  assert.equal((await request(server.port, { path: location })).status, 404);
});

test('a change from another origin gets 403 before its body is read; its own origin and its own pages pass', async (t) => {
  const server = await serve(t);
  const own = `http://127.0.0.1:${server.port}`;
  const keep = header(await request(server.port, { method: 'POST', path: '/report', ...reportForm('kept') }), 'Location');

  const refused = [
    { Origin: 'http://evil.example' },
    { Origin: 'null' },
    { Origin: `http://127.0.0.1:${server.port + 1}` },
    { Origin: `http://localhost:${server.port}` },
    { Origin: `http://127.0.0.1` },
    { 'Sec-Fetch-Site': 'cross-site' },
    { 'Sec-Fetch-Site': 'same-site' },
    { 'Sec-Fetch-Site': 'cross-site', Origin: own },
  ];
  for (const headers of refused) {
    const label = JSON.stringify(headers);
    const form = reportForm(`planted ${label}`);
    const create = await request(server.port, { method: 'POST', path: '/report', body: form.body, headers: { ...form.headers, ...headers } });
    assert.equal(create.status, 403, label);
    assert.equal(create.body.toString(), 'Forbidden: cross-origin request', label);
    assert.equal(header(create, 'Content-Type'), 'text/plain; charset=utf-8', label);
    assert.equal(header(create, 'Connection'), 'close', label);
    const update = await request(server.port, { method: 'POST', path: `${keep}/edit`, body: form.body, headers: { ...form.headers, ...headers } });
    assert.equal(update.status, 403, label);
    assert.equal((await request(server.port, { method: 'DELETE', path: keep, headers })).status, 403, label);
  }
  assert.ok(await listHas(server, 'kept'));
  assert.ok(!(await request(server.port, { path: '/' })).body.toString().includes('planted'));

  // Refused from the head alone: a body announced but never sent is not waited for, and a client
  // that asks before sending its body is not told to go on.
  for (const extra of [[], ['Expect: 100-continue']]) {
    const answer = await raw(server.port, 'POST /report HTTP/1.1',
      [`Host: 127.0.0.1:${server.port}`, 'Origin: http://evil.example', 'Content-Length: 1000', ...extra]);
    assert.equal(answer.status, 403, extra.join());
    assert.ok(!answer.head.includes('100 Continue'));
  }

  for (const headers of [{ Origin: own }, { Origin: `HTTP://127.0.0.1:${server.port}` }, { 'Sec-Fetch-Site': 'same-origin' },
    { 'Sec-Fetch-Site': 'none' }, { 'Sec-Fetch-Site': 'same-origin', Origin: 'http://elsewhere.example' }]) {
    const label = JSON.stringify(headers);
    const form = reportForm(`own ${label}`);
    const create = await request(server.port, { method: 'POST', path: '/report', body: form.body, headers: { ...form.headers, ...headers } });
    assert.equal(create.status, 302, label);
    assert.equal((await request(server.port, { method: 'DELETE', path: header(create, 'Location'), headers })).status, 302, label);
  }

  // Reading is open to every site: a link from elsewhere opens a report.
  const linked = await request(server.port, { path: keep, headers: { 'Sec-Fetch-Site': 'cross-site', Origin: 'http://wiki.example' } });
  assert.equal(linked.status, 200);
});

test('a loopback listener serves local host names only; a wildcard listener serves any', async (t) => {
  const loopback = await serve(t);
  const port = loopback.port;
  for (const host of [`127.0.0.1:${port}`, `localhost:${port}`, `[::1]:${port}`, 'kelvaran', `reports.localhost:${port}`]) {
    const answer = await raw(port, 'GET / HTTP/1.1', [`Host: ${host}`]);
    assert.equal(answer.status, 200, host);
  }
  for (const host of [`rebind.example.com:${port}`, 'rebind.example.com', `127.0.0.1.nip.example:${port}`]) {
    for (const target of ['/', '/assets/css/style.css', '/report']) {
      const answer = await raw(port, `GET ${target} HTTP/1.1`, [`Host: ${host}`]);
      assert.equal(answer.status, 403, `${host} ${target}`);
      assert.equal(answer.body.toString(), 'Forbidden: host name not served on this address');
    }
  }
  // A foreign name cannot change anything either, even naming itself as the origin.
  const form = 'name=planted&query=SELECT+1&variant=table';
  const planted = await raw(port, 'POST /report HTTP/1.1', [`Host: rebind.example.com:${port}`, 'Sec-Fetch-Site: same-origin',
    'Content-Type: application/x-www-form-urlencoded', `Content-Length: ${form.length}`], form);
  assert.equal(planted.status, 403);
  assert.ok(!(await listHas(loopback, 'planted')));

  const wildcardPort = await freePort();
  await serve(t, { port: wildcardPort, listen: `0.0.0.0:${wildcardPort}` });
  for (const host of [`rebind.example.com:${wildcardPort}`, `127.0.0.1:${wildcardPort}`]) {
    assert.equal((await raw(wildcardPort, 'GET / HTTP/1.1', [`Host: ${host}`])).status, 200, host);
  }
});

// An HTTP/2 session with prior knowledge.
function h2Connect(port) {
  return new Promise((resolve, reject) => {
    const session = http2.connect(`http://127.0.0.1:${port}`);
    session.once('error', reject);
    session.once('connect', () => resolve(session));
  });
}

// One HTTP/2 request: { status, headers, body }.
function h2Request(session, headers, body) {
  return new Promise((resolve, reject) => {
    const stream = session.request(headers, { endStream: body === undefined });
    const chunks = [];
    let head;
    stream.on('response', (h) => (head = h));
    stream.on('data', (d) => chunks.push(d));
    stream.on('end', () => resolve({ status: head[':status'], headers: head, body: Buffer.concat(chunks).toString() }));
    stream.on('error', reject);
    if (body !== undefined) stream.end(body);
  });
}

test('HTTP/2 decides the same from :authority, Origin and Sec-Fetch-Site', async (t) => {
  const loopback = await serve(t);
  const port = loopback.port;
  const session = await h2Connect(port);
  t.after(() => session.close());
  const get = (authority) => h2Request(session, { ':method': 'GET', ':path': '/', ':authority': authority });
  for (const authority of [`127.0.0.1:${port}`, `localhost:${port}`, `[::1]:${port}`, 'kelvaran']) {
    assert.equal((await get(authority)).status, 200, authority);
  }
  const foreign = await get(`rebind.example.com:${port}`);
  assert.equal(foreign.status, 403);
  assert.equal(foreign.body, 'Forbidden: host name not served on this address');
  assert.equal(foreign.headers['x-content-type-options'], 'nosniff');

  const post = (extra, name) => h2Request(session, {
    ':method': 'POST', ':path': '/report', ':authority': `127.0.0.1:${port}`,
    'content-type': 'application/x-www-form-urlencoded', ...extra,
  }, reportForm(name).body);
  for (const extra of [{ origin: 'http://evil.example' }, { origin: 'null' }, { 'sec-fetch-site': 'cross-site' }]) {
    const refused = await post(extra, `planted ${JSON.stringify(extra)}`);
    assert.equal(refused.status, 403, JSON.stringify(extra));
    assert.equal(refused.body, 'Forbidden: cross-origin request');
  }
  assert.ok(!(await request(port, { path: '/' })).body.toString().includes('planted'));
  for (const [extra, name] of [[{}, 'no browser'], [{ origin: `http://127.0.0.1:${port}` }, 'own origin'], [{ 'sec-fetch-site': 'same-origin' }, 'own page']]) {
    assert.equal((await post(extra, name)).status, 302, name);
  }
  const kept = (await post({}, 'kept over HTTP/2')).headers.location;
  const del = (extra) => h2Request(session, { ':method': 'DELETE', ':path': kept, ':authority': `127.0.0.1:${port}`, ...extra });
  assert.equal((await del({ origin: 'http://evil.example' })).status, 403);
  assert.equal((await del({ origin: `http://127.0.0.1:${port}` })).status, 302);

  const wildcardPort = await freePort();
  await serve(t, { port: wildcardPort, listen: `0.0.0.0:${wildcardPort}` });
  const wide = await h2Connect(wildcardPort);
  t.after(() => wide.close());
  const served = await h2Request(wide, { ':method': 'GET', ':path': '/', ':authority': `rebind.example.com:${wildcardPort}` });
  assert.equal(served.status, 200);
});

test('the form pages refuse frames of other sites; list and view pages do not; every answer is nosniff', async (t) => {
  const server = await serve(t);
  const location = header(await request(server.port, { method: 'POST', path: '/report', ...reportForm('framed') }), 'Location');
  for (const [target, framesRefused] of [['/report', true], [`${location}/edit`, true], ['/', false], [location, false],
    ['/assets/js/script.js', false], ['/nothing', false]]) {
    const answer = await request(server.port, { path: target });
    assert.equal(header(answer, 'X-Content-Type-Options'), 'nosniff', target);
    assert.equal(header(answer, 'Content-Security-Policy'), framesRefused ? "frame-ancestors 'self'" : undefined, target);
    assert.equal(header(answer, 'X-Frame-Options'), framesRefused ? 'SAMEORIGIN' : undefined, target);
  }
});

// Sends `text` on one connection and gives every byte the server sent until it closed.
const exchange = (port, text) => rawExchange(port, text).then((b) => b.toString('latin1'));

// A request that follows another in the same bytes: answered (404) only if the first was.
const next = 'GET /nothing HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n';

const chunkedBody = (body) => `${body.length.toString(16)}\r\n${body}\r\n0\r\n\r\n`;

test('a head without one Host, or with a body length read more than one way, is refused and the connection closed', async (t) => {
  const server = await serve(t);
  const port = server.port;
  // After each refused head the same bytes carry a second request: it is never answered, so the
  // server cannot be made to read one stream as requests a proxy in front did not see.
  const form = urlencodedForm({ name: 'framed two ways', query: 'SELECT 1', variant: 'table' }).body;
  const formType = 'Content-Type: application/x-www-form-urlencoded\r\n';
  const cases = [
    ['GET / HTTP/1.1\r\n\r\n', 400],
    ['GET / HTTP/1.1\r\nHost: x\r\nHost: y\r\n\r\n', 400],
    ['GET / HTTP/1.1\r\nHost: x\r\nHost: x\r\n\r\n', 400],
    ['GET / HTTP/1.0\r\nHost: x\r\nHost: x\r\n\r\n', 400],
    ['POST /report HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked, identity\r\n\r\n', 400],
    ['POST /report HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: xchunked\r\n\r\n', 400],
    ['POST /report HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked, chunked\r\n\r\n', 400],
    ['POST /report HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\nTransfer-Encoding: identity\r\n\r\n', 400],
    ['POST /report HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: gzip, chunked\r\n\r\n0\r\n\r\n', 501],
    // HTTP/1.0 has no Transfer-Encoding: a proxy of that version reads the body by its length or
    // to the end of the connection, not as chunks.
    [`POST /report HTTP/1.0\r\nConnection: keep-alive\r\n${formType}Transfer-Encoding: chunked\r\n\r\n${chunkedBody(form)}`, 400],
    [`POST /report HTTP/1.0\r\nHost: x\r\nConnection: keep-alive\r\n${formType}Transfer-Encoding: gzip, chunked\r\n\r\n${chunkedBody(form)}`, 400],
    [`POST /report HTTP/1.0\r\nConnection: keep-alive\r\n${formType}Transfer-Encoding: chunked\r\nContent-Length: ${form.length}\r\n\r\n${form}`, 400],
    // A length beside chunks, or two lengths.
    [`POST /report HTTP/1.1\r\nHost: x\r\n${formType}Content-Length: ${form.length}\r\nTransfer-Encoding: chunked\r\n\r\n${chunkedBody(form)}`, 400],
    [`POST /report HTTP/1.1\r\nHost: x\r\n${formType}Transfer-Encoding: chunked\r\nContent-Length: ${form.length}\r\n\r\n${chunkedBody(form)}`, 400],
    [`POST /report HTTP/1.1\r\nHost: x\r\n${formType}Content-Length: ${form.length}\r\nContent-Length: 0\r\n\r\n${form}`, 400],
    [`POST /report HTTP/1.1\r\nHost: x\r\n${formType}Content-Length: 0, ${form.length}\r\n\r\n${form}`, 400],
  ];
  for (const [head, status] of cases) {
    const answer = await exchange(port, head + next);
    const label = JSON.stringify(head);
    assert.equal(answer.split('HTTP/1.1 ').length - 1, 1, `${label}: ${answer}`);
    assert.ok(answer.startsWith(`HTTP/1.1 ${status} `), `${label}: ${answer}`);
    assert.match(answer, /\r\nConnection: close\r\n/, label);
  }
  assert.ok(!(await listHas(server, 'framed two ways')));
  // An HTTP/1.0 request needs no Host; a chunked body is read.
  assert.match(await exchange(port, 'GET / HTTP/1.0\r\n\r\n'), /^HTTP\/1\.1 200 /);
  const chunked = await exchange(port, 'POST /report HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n' +
    'Content-Type: application/x-www-form-urlencoded\r\nConnection: close\r\n\r\n' +
    '29\r\nname=chunked&query=SELECT+1&variant=table\r\n0\r\n\r\n');
  assert.match(chunked, /^HTTP\/1\.1 302 /);
  // The same length given twice has one reading: the body and the request after it are served.
  for (const [name, twice] of [['one length in two fields', (l) => `Content-Length: ${l}\r\nContent-Length: ${l}\r\n`],
    ['one length listed twice', (l) => `Content-Length: ${l}, ${l}\r\n`]]) {
    const body = urlencodedForm({ name, query: 'SELECT 1', variant: 'table' }).body;
    const answer = await exchange(port, `POST /report HTTP/1.1\r\nHost: x\r\n${formType}${twice(body.length)}\r\n${body}${next}`);
    assert.match(answer, /^HTTP\/1\.1 302 [^]*\r\n\r\nHTTP\/1\.1 404 /, name);
    assert.ok(await listHas(server, name), name);
  }
});

test('an absolute-form target names the request\'s host: a Host naming another gets 400 and the connection closes', async (t) => {
  const loopback = await serve(t);
  const wildcardPort = await freePort();
  const wildcard = await serve(t, { port: wildcardPort, listen: `0.0.0.0:${wildcardPort}` });
  // [request line, Host lines, status]; every request creates a report, and a request follows it
  // in the same bytes, answered only when the first was served.
  const cases = (port) => [
    [`POST http://evil.example:${port}/report HTTP/1.1`, [`Host: 127.0.0.1:${port}`], 400],
    [`POST http://127.0.0.1:${port}/report HTTP/1.1`, [`Host: evil.example:${port}`], 400],
    [`POST http://127.0.0.1:${port}/report HTTP/1.1`, [`Host: 127.0.0.1:${port + 1}`], 400],
    [`POST http://127.0.0.1:${port}/report HTTP/1.1`, ['Host: 127.0.0.1'], 400],
    ['POST http://127.0.0.1/report HTTP/1.1', ['Host: 127.0.0.1:443'], 400],
    [`POST http://kelvaran@127.0.0.1:${port}/report HTTP/1.1`, [`Host: 127.0.0.1:${port}`], 400],
    [`POST http://127.0.0.1:${port}/report HTTP/1.0`, ['Host: kelvaran'], 400],
    // The same host, however written, and an HTTP/1.0 request's target alone.
    [`POST http://127.0.0.1:${port}/report HTTP/1.1`, [`Host: 127.0.0.1:${port}`], 302],
    ['POST HTTP://LocalHost/report?x HTTP/1.1', ['Host: localhost:80'], 302],
    ['POST https://kelvaran:443/report HTTP/1.1', ['Host: Kelvaran'], 302],
    [`POST http://127.0.0.1:${port}/report HTTP/1.0`, [], 302],
  ];
  for (const server of [loopback, wildcard]) {
    for (const [requestLine, hosts, status] of cases(server.port)) {
      const name = `${requestLine} ${hosts}`;
      const body = urlencodedForm({ name, query: 'SELECT 1', variant: 'table' }).body;
      const answer = await exchange(server.port, `${requestLine}\r\n${hosts.map((h) => `${h}\r\n`).join('')}Connection: keep-alive\r\n` +
        `Content-Type: application/x-www-form-urlencoded\r\nContent-Length: ${body.length}\r\n\r\n${body}${next}`);
      const label = `${server === loopback ? 'loopback' : 'wildcard'} ${name}`;
      assert.ok(answer.startsWith(`HTTP/1.1 ${status} `), `${label}: ${answer}`);
      if (status === 400) {
        assert.equal(answer.split('HTTP/1.1 ').length - 1, 1, `${label}: ${answer}`);
        assert.match(answer, /\r\nConnection: close\r\n/, label);
        assert.match(answer, /\r\n\r\nBad Request: Host names another host than the target$/, label);
      } else {
        assert.match(answer, /\r\n\r\nHTTP\/1\.1 404 /, label);
      }
      assert.equal(await listHas(server, name), status === 302, label);
    }
  }

  // On a loopback listener the target's host is the one that must be local, whatever Host says.
  for (const [requestLine, hosts] of [
    [`GET http://rebind.example.com:${loopback.port}/ HTTP/1.0`, []],
    [`GET http://rebind.example.com:${loopback.port}/ HTTP/1.1`, [`Host: REBIND.example.com:${loopback.port}`]],
  ]) {
    const answer = await raw(loopback.port, requestLine, hosts);
    assert.equal(answer.status, 403, requestLine);
    assert.equal(answer.body.toString(), 'Forbidden: host name not served on this address');
  }
});

test('HTTP/2: a host field naming another host than :authority gets 400 on its stream; the handler never sees it', async (t) => {
  const server = await serve(t);
  const port = server.port;
  const create = (name, fields) => {
    const form = urlencodedForm({ name, query: 'SELECT 1 AS one', variant: 'table' }).body;
    return { name, form, fields: { ':method': 'POST', ':scheme': 'http', ':path': '/report', ...fields,
      'content-type': 'application/x-www-form-urlencoded', 'content-length': form.length } };
  };
  const list = (fields) => ({ fields: { ':method': 'GET', ':scheme': 'http', ':path': '/', ...fields } });
  // [stream, request, what it gets]; all the requests and their bodies go in one write. Two
  // changes at once would find the report store busy: one change is served.
  const streams = [
    [1, create('two hosts', { ':authority': `127.0.0.1:${port}`, host: 'evil.example' }), 400],
    [3, create('one host', { ':authority': `127.0.0.1:${port}`, host: `127.0.0.1:${port}` }), 'served'],
    [5, create('two local hosts', { ':authority': `127.0.0.1:${port}`, host: `localhost:${port}` }), 400],
    [7, create('two ports', { ':authority': `127.0.0.1:${port}`, host: '127.0.0.1' }), 400],
    [9, create('foreign authority', { ':authority': `evil.example:${port}`, host: `127.0.0.1:${port}` }), 400],
    [11, list({ ':authority': 'Kelvaran', host: 'kelvaran:80' }), 'served'],
    [13, list({ host: `127.0.0.1:${port}` }), 'served'],
    // Neither: the library resets the stream (PROTOCOL_ERROR).
    [15, list({}), 'reset'],
  ];
  const frames = streams.flatMap(([id, { form, fields }]) => form === undefined
    ? [h2.headers(id, fields, { endStream: true })]
    : [h2.headers(id, fields), h2.data(id, form, { endStream: true })]);
  const seen = await h2.exchange(port, Buffer.concat([h2.start(), ...frames]), streams.map(([id]) => id));
  for (const [id, { name, fields }, gets] of streams) {
    const label = `${id} ${JSON.stringify(fields)}`;
    if (gets === 'reset') {
      assert.equal(seen[id].reset, 1, label);
      continue;
    }
    assert.equal(seen[id].headers, 1, label);
    assert.equal(seen[id].reset, undefined, label);
    if (gets === 400) assert.equal(seen[id].data, 'Bad Request: Host names another host than the target', label);
    else if (!name) assert.match(seen[id].data, /<h1>Reports<\/h1>/, label);
    if (name) assert.equal(await listHas(server, name), gets === 'served', label);
  }
});
