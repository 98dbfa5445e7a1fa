// Which request targets and host names are served, decided from the request head before any of
// its body is read, over real sockets against the real executable. A target with a scheme is
// served only as an http or https URL that names a host: any other (another scheme, no host, an
// empty host) a URL reader in front of the server would take for a request elsewhere, or to no
// host at all. A host name holding a percent sign is never a local name, however it would decode.
// HTTP/2 refuses the same on the request's own stream, and the connection's other streams go on.
import assert from 'node:assert/strict';
import net from 'node:net';
import { test } from 'node:test';

import * as h2 from '../support/h2_frames.mjs';
import { rawExchange, request, urlencodedForm } from '../support/http.mjs';
import { freePort, startKelvaran } from '../support/kelvaran.mjs';

async function serve(t, options) {
  const server = await startKelvaran(options);
  t.after(server.stop);
  return server;
}

const listHas = async (server, name) =>
  (await request(server.port, { path: '/' })).body.toString().includes(`\n${name}</h3>`);

// Sends `text` on one connection and gives every byte the server sent until it closed.
const exchange = (port, text) => rawExchange(port, text).then((b) => b.toString('latin1'));

// A request that follows another in the same bytes: answered (404) only if the first was.
const next = 'GET /nothing HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n';

const reportForm = (name) => urlencodedForm({ name, query: 'SELECT 1 AS one', variant: 'table' }).body;

// A request creating the report `name`, its body and `next` behind it in the same bytes.
function creation(requestLine, fieldLines, name) {
  const body = reportForm(name);
  return `${requestLine}\r\n${fieldLines.map((l) => `${l}\r\n`).join('')}Connection: keep-alive\r\n` +
    `Content-Type: application/x-www-form-urlencoded\r\nContent-Length: ${body.length}\r\n\r\n${body}${next}`;
}

// The same head with its body announced but held back until the server says to go on, which a
// refusal from the head alone never does. Gives what the server sent until it closed the
// connection, or until it said to go on: it would then wait for the body.
function heldBack(port, requestLine, fieldLines) {
  const text = `${requestLine}\r\n${fieldLines.map((l) => `${l}\r\n`).join('')}Connection: keep-alive\r\n` +
    'Content-Type: application/x-www-form-urlencoded\r\nContent-Length: 1000\r\nExpect: 100-continue\r\n\r\n';
  return new Promise((resolve, reject) => {
    const socket = net.connect({ port, host: '127.0.0.1' });
    let answer = '';
    socket.setTimeout(20000, () => {
      socket.destroy();
      reject(new Error(`${requestLine}: no answer in time, only ${JSON.stringify(answer)}`));
    });
    socket.on('connect', () => socket.write(text));
    socket.on('error', reject);
    socket.on('data', (d) => {
      answer += d.toString('latin1');
      if (answer.includes(' 100 Continue\r\n')) socket.destroy();
    });
    socket.on('close', () => resolve(answer));
  });
}

// Checks that `answer` is one refusal alone: `status` with `body`, the connection closed, and the
// request sent behind it never answered.
function assertRefusedAlone(answer, status, body, label) {
  assert.ok(answer.startsWith(`HTTP/1.1 ${status} `), `${label}: ${answer}`);
  assert.equal(answer.split('HTTP/1.1 ').length - 1, 1, `${label}: ${answer}`);
  assert.match(answer, /\r\nConnection: close\r\n/, label);
  assert.ok(answer.endsWith(`\r\n\r\n${body}`), `${label}: ${answer}`);
}

test('HTTP/1.x: a target with a scheme is served only as an http or https URL naming a host; any other gets 400 and the connection closes', async (t) => {
  const server = await serve(t);
  const port = server.port;
  const own = `Host: 127.0.0.1:${port}`;
  // [request line, field lines, status]: each request creates a report of its own.
  const cases = [
    ['POST http:/report HTTP/1.1', [own], 400],
    ['POST mailto:/report HTTP/1.1', [own], 400],
    [`POST ftp://127.0.0.1:${port}/report HTTP/1.1`, [own], 400],
    ['POST http:///report HTTP/1.1', [own], 400],
    ['POST HTTP:report HTTP/1.1', [own], 400],
    ['POST web+report.v-1:/report HTTP/1.1', [own], 400],
    // The authority form belongs to CONNECT; as a target of anything else it names no path.
    [`POST 127.0.0.1:${port} HTTP/1.1`, [own], 400],
    [`POST localhost:${port} HTTP/1.1`, [`Host: localhost:${port}`], 400],
    // HTTP/1.0 without a Host: the target is all that names the request's host.
    [`POST ftp://127.0.0.1:${port}/report HTTP/1.0`, [], 400],
    ['POST http:/report HTTP/1.0', [], 400],
    // Served: an https or http URL naming this host (the scheme in any case), and the origin
    // form, a ":" after its first byte included.
    [`POST https://127.0.0.1:${port}/report HTTP/1.1`, [own], 302],
    [`POST hTTpS://127.0.0.1:${port}/report HTTP/1.1`, [own], 302],
    [`POST http://127.0.0.1:${port}/report HTTP/1.0`, [], 302],
    ['POST /report HTTP/1.1', [own], 302],
    ['POST /report?from=mailto:someone HTTP/1.1', [own], 302],
  ];
  for (const [index, [requestLine, fieldLines, status]] of cases.entries()) {
    const name = `target ${index}`;
    const label = `${requestLine} ${fieldLines}`;
    const answer = await exchange(port, creation(requestLine, fieldLines, name));
    if (status === 400) {
      assertRefusedAlone(answer, 400, 'Bad Request', label);
      assertRefusedAlone(await heldBack(port, requestLine, fieldLines), 400, 'Bad Request', `${label} held back`);
    } else {
      assert.match(answer, /^HTTP\/1\.1 302 [^]*\r\n\r\nHTTP\/1\.1 404 /, `${label}: ${answer}`);
    }
    assert.equal(await listHas(server, name), status === 302, label);
  }
});

test('HTTP/1.x: a host name holding a percent sign is not local: a loopback listener refuses it with 403; a wildcard listener serves it', async (t) => {
  const loopback = await serve(t);
  const wildcardPort = await freePort();
  const wildcard = await serve(t, { port: wildcardPort, listen: `0.0.0.0:${wildcardPort}` });
  // [request line, field lines]: without the percent sign each would name a local host, or one
  // with no dot, which is taken for local.
  const cases = (port) => [
    ['POST /report HTTP/1.1', ['Host: evil%2Eexample']],
    ['POST /report HTTP/1.1', [`Host: evil%2Eexample:${port}`]],
    ['POST /report HTTP/1.1', [`Host: [::1%25lo]:${port}`]],
    ['POST http://evil%2Eexample/report HTTP/1.0', []],
    [`POST http://evil%2Eexample:${port}/report HTTP/1.1`, [`Host: evil%2Eexample:${port}`]],
  ];
  for (const [index, [requestLine, fieldLines]] of cases(loopback.port).entries()) {
    const name = `percent host ${index}`;
    const label = `${requestLine} ${fieldLines}`;
    const answer = await exchange(loopback.port, creation(requestLine, fieldLines, name));
    assertRefusedAlone(answer, 403, 'Forbidden: host name not served on this address', label);
    assertRefusedAlone(await heldBack(loopback.port, requestLine, fieldLines), 403,
      'Forbidden: host name not served on this address', `${label} held back`);
    assert.ok(!(await listHas(loopback, name)), label);
  }

  // A wildcard listener judges no host name, a percent sign in it or not: every one is served.
  for (const [index, [requestLine, fieldLines]] of cases(wildcardPort).entries()) {
    const name = `percent host ${index} on a wildcard listener`;
    const answer = await exchange(wildcardPort, creation(requestLine, fieldLines, name));
    assert.match(answer, /^HTTP\/1\.1 302 [^]*\r\n\r\nHTTP\/1\.1 404 /, `${requestLine} ${fieldLines}: ${answer}`);
    assert.ok(await listHas(wildcard, name), requestLine);
  }
});

test('HTTP/2: a scheme other than http or https, a :path not in origin form or a percent sign in :authority is refused on its own stream; the others are served', async (t) => {
  const server = await serve(t);
  const port = server.port;
  const own = `127.0.0.1:${port}`;
  // A request creating the report `name`; `body` false holds its body back (the stream stays open).
  const create = (name, fields, { body = true } = {}) => {
    const form = reportForm(name);
    const head = { ':method': 'POST', ':authority': own, ...fields,
      'content-type': 'application/x-www-form-urlencoded', 'content-length': form.length };
    return { name, form: body ? form : undefined, open: !body, fields: head };
  };
  const list = (fields) => ({ fields: { ':method': 'GET', ':authority': own, ...fields } });
  const badRequest = [400, 'Bad Request'];
  const foreignName = [403, 'Forbidden: host name not served on this address'];
  // [stream, request, what it gets]; all the requests and their bodies go in one write. Two
  // changes at once would find the report store busy: one change is served.
  const streams = [
    [1, create('h2 foreign scheme', { ':scheme': 'foo', ':path': 'http://evil.example/report' }), badRequest],
    [3, create('h2 ftp', { ':scheme': 'ftp', ':path': '/report' }), badRequest],
    [5, create('h2 relative path', { ':scheme': 'foo', ':path': 'report' }), badRequest],
    [7, create('h2 asterisk', { ':scheme': 'FOO', ':path': '*' }), badRequest],
    [9, create('h2 held back', { ':scheme': 'ftp', ':path': '/report' }, { body: false }), badRequest],
    [11, create('h2 percent authority', { ':scheme': 'http', ':path': '/report', ':authority': 'evil%2Eexample' }), foreignName],
    [13, create('h2 percent held back', { ':scheme': 'http', ':path': '/report', ':authority': 'evil%2Eexample' }, { body: false }), foreignName],
    [15, create('h2 https', { ':scheme': 'https', ':path': '/report' }), 'served'],
    [17, list({ ':scheme': 'HTTP', ':path': '/' }), 'served'],
  ];
  const frames = streams.flatMap(([id, { form, open, fields }]) => {
    if (open) return [h2.headers(id, fields)];
    return form === undefined
      ? [h2.headers(id, fields, { endStream: true })]
      : [h2.headers(id, fields), h2.data(id, form, { endStream: true })];
  });
  const seen = await h2.exchange(port, Buffer.concat([h2.start(), h2.noHeaderTable, ...frames]), streams.map(([id]) => id));
  for (const [id, { name, fields }, gets] of streams) {
    const label = `${id} ${JSON.stringify(fields)}`;
    assert.equal(seen[id].headers, 1, label);
    assert.equal(seen[id].reset, undefined, label);
    if (gets !== 'served') {
      assert.equal(seen[id].status, gets[0], label);
      assert.equal(seen[id].data, gets[1], label);
    } else if (name) {
      assert.equal(seen[id].status, 302, label);
    } else {
      assert.equal(seen[id].status, 200, label);
      assert.match(seen[id].data, /<h1>Reports<\/h1>/, label);
    }
    if (name) assert.equal(await listHas(server, name), gets === 'served', label);
  }
});
