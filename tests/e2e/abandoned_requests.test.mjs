// Work that no client waits for any more, against the real executable and PostgreSQL, over
// HTTP/1.1 and HTTP/2: report views abandoned while they wait for a connection leave without
// reaching PostgreSQL, a query whose client leaves is cancelled on the server and its connection
// closed, and a change that a client sent is stored even when the client leaves at once.
//
// The slow report sleeps for 30 s and counts its runs in a sequence (whose increments no rollback
// takes back), so anything that waited for abandoned work would take minutes, not seconds.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import http2 from 'node:http2';
import net from 'node:net';
import { test } from 'node:test';
import { promisify } from 'node:util';

import * as h2 from '../support/h2_frames.mjs';
import { header, request, urlencodedForm } from '../support/http.mjs';
import { startKelvaran, testPg } from '../support/kelvaran.mjs';

const run = promisify(execFile);

async function sql(text) {
  const { stdout } = await run('psql', ['-qXAt', '-v', 'ON_ERROR_STOP=1', testPg(), '-c', text]);
  return stdout.trim();
}

// Asks `probe` every 50 ms until it gives true; fails after `seconds`.
async function until(what, probe, seconds = 10) {
  const deadline = Date.now() + seconds * 1000;
  while (!(await probe())) {
    if (Date.now() > deadline) throw new Error(`${what}: not within ${seconds} s`);
    await new Promise((r) => setTimeout(r, 50));
  }
}

// A sequence of its own for the test, dropped afterwards; `runs()` is how often it was counted.
async function counter(t) {
  const name = `kelvaran_runs_${process.pid}_${Math.random().toString(36).slice(2, 8)}`;
  await sql(`CREATE SEQUENCE ${name}`);
  t.after(() => sql(`DROP SEQUENCE IF EXISTS ${name}`));
  return {
    name,
    slowQuery: `SELECT nextval('${name}') AS n, pg_sleep(30) AS s`,
    runs: async () => Number(await sql(`SELECT CASE WHEN is_called THEN last_value ELSE 0 END FROM ${name}`)),
    // The backends running the slow query now (psql's own query names the sequence as well).
    running: async () => (await sql(`SELECT pid FROM pg_stat_activity WHERE state = 'active' ` +
      `AND pid <> pg_backend_pid() AND query LIKE '%nextval(''${name}'')%'`)).split('\n').filter(Boolean).map(Number),
  };
}

async function serve(t) {
  const server = await startKelvaran();
  t.after(server.stop);
  return server;
}

async function createReport(server, name, query) {
  const answer = await request(server.port, { method: 'POST', path: '/report', ...urlencodedForm({ name, query, variant: 'table' }) });
  assert.equal(answer.status, 302, answer.body.toString());
  return header(answer, 'Location');
}

// The whole HTTP/1.1 answers at the start of `raw`, in order, each { status, body }.
function wholeAnswers(raw) {
  const found = [];
  for (let rest = raw; ;) {
    const end = rest.indexOf('\r\n\r\n');
    if (end < 0) return found;
    const length = Number(/\r\ncontent-length: *(\d+)/i.exec(rest.subarray(0, end).toString())?.[1] ?? 0);
    if (rest.length < end + 4 + length) return found;
    found.push({ status: Number(rest.subarray(9, 12).toString()), body: rest.subarray(end + 4, end + 4 + length).toString() });
    rest = rest.subarray(end + 4 + length);
  }
}

// Standard error after start-up: the "Migrating: " lines of a new store file come first.
function requestLog(server) {
  return server.stderr().replace(/^(Migrating: [^\n]*\n)*/, '');
}


// The two ways of being a client. `send` starts a request and returns { answer, leave }: `answer`
// resolves with { status, body } if the server answers; `leave()` abandons the request right
// away (HTTP/1.1: the connection is ended; HTTP/2: RST_STREAM CANCEL) and resolves once the
// server has seen it (HTTP/1.1: it closed the connection; HTTP/2: it acknowledged a later PING).
// With `leaveAtOnce` the client leaves in the same write as the request: HTTP/1.1 ends the
// connection with it; HTTP/2 sends the request's frames and its RST_STREAM together on a
// connection of its own and ends that (node's client would drop a body not yet sent); its
// `leave()` resolves once that is written.
const protocols = {
  'HTTP/1.1': async (t, port) => ({
    send(path, { method = 'GET', body, headers = {}, leaveAtOnce = false } = {}) {
      let text = `${method} ${path} HTTP/1.1\r\nHost: 127.0.0.1:${port}\r\n`;
      for (const [name, value] of Object.entries(headers)) text += `${name}: ${value}\r\n`;
      if (body !== undefined) text += `Content-Length: ${Buffer.byteLength(body)}\r\n`;
      text += `\r\n${body ?? ''}`;
      const socket = net.connect({ port, host: '127.0.0.1' });
      t.after(() => socket.destroy());
      socket.on('error', () => {});
      const chunks = [];
      socket.on('data', (d) => chunks.push(d));
      const closed = new Promise((resolve) => socket.on('close', resolve));
      // Ending the connection right with the request: the server sees its end as soon as the request.
      if (leaveAtOnce) socket.end(text); else socket.write(text);
      const answer = new Promise((resolve) => socket.on('data', function first() {
        const [whole] = wholeAnswers(Buffer.concat(chunks));
        if (!whole) return;
        socket.off('data', first);
        resolve(whole);
      }));
      return { answer, leave: async () => { socket.end(); await closed; } };
    },
  }),
  'HTTP/2': async (t, port) => {
    const session = http2.connect(`http://127.0.0.1:${port}`);
    t.after(() => session.destroy());
    await new Promise((resolve, reject) => {
      session.once('error', reject);
      session.once('connect', resolve);
    });
    session.on('error', () => {});
    const settled = () => new Promise((resolve, reject) => session.ping((err) => (err ? reject(err) : resolve())));
    return {
      send(path, { method = 'GET', body, headers = {}, leaveAtOnce = false } = {}) {
        if (leaveAtOnce) {
          // The whole request and its reset in one write, and the connection ended after them.
          const socket = net.connect({ port, host: '127.0.0.1' });
          t.after(() => socket.destroy());
          socket.on('error', () => {});
          const fields = { ':method': method, ':scheme': 'http', ':path': path, ':authority': `127.0.0.1:${port}`, ...headers };
          const written = new Promise((resolve) => socket.end(Buffer.concat([
            h2.start(), h2.headers(1, fields, { endStream: body === undefined }),
            ...(body === undefined ? [] : [h2.data(1, body, { endStream: true })]), h2.rstStream(1)]), resolve));
          return { answer: new Promise(() => {}), leave: () => written };
        }
        const stream = session.request({ ':method': method, ':path': path, ...headers });
        stream.on('error', () => {});
        const answer = new Promise((resolve) => {
          let status;
          const chunks = [];
          stream.on('response', (h) => (status = h[':status']));
          stream.on('data', (d) => chunks.push(d));
          stream.on('end', () => resolve({ status, body: Buffer.concat(chunks).toString() }));
        });
        stream.end(body);
        const leave = async () => {
          stream.close(http2.constants.NGHTTP2_CANCEL);
          await settled();
        };
        return { answer, leave };
      },
      settled,
    };
  },
};

// A server with the slow report and one other, and a client of the protocol.
async function withSlowReport(t, connect, otherQuery) {
  const server = await serve(t);
  const runs = await counter(t);
  const slow = await createReport(server, 'Slow', runs.slowQuery);
  const other = await createReport(server, 'Other', otherQuery);
  return { server, runs, slow, other, client: await connect(t, server.port) };
}

for (const [protocol, connect] of Object.entries(protocols)) {
  test(`${protocol}: views abandoned in the pool's queue never reach PostgreSQL; a live view queued behind them is answered`,
    { timeout: 90000 }, async (t) => {
      const { server, runs, slow, other: fast, client } = await withSlowReport(t, connect, 'SELECT 1 AS a');

      // Three views hold the pool's three connections, twenty more wait behind them, then a live one.
      const holders = [1, 2, 3].map(() => client.send(slow));
      await until('three slow queries running', async () => (await runs.running()).length === 3);
      const abandoned = Array.from({ length: 20 }, () => client.send(slow));
      await new Promise((r) => setTimeout(r, 200));
      const live = client.send(fast);
      await new Promise((r) => setTimeout(r, 200));

      // The waiting ones go first, then the running ones.
      for (const view of abandoned) await view.leave();
      for (const view of holders) await view.leave();
      const answer = await live.answer;
      assert.equal(answer.status, 200);
      assert.ok(answer.body.includes('<td>1</td>'), answer.body);
      assert.equal(await runs.runs(), 3, 'only the three that were running when their clients left ran');
      await until('no slow query left running', async () => (await runs.running()).length === 0);
      assert.equal(requestLog(server), '');
    });

  test(`${protocol}: a query whose client leaves is cancelled on the server, and the next view runs on a new connection`,
    { timeout: 60000 }, async (t) => {
      const { server, runs, slow, other: pidReport, client } =
        await withSlowReport(t, connect, 'SELECT pg_backend_pid() AS pid');
      const backend = async () => {
        const answer = await client.send(pidReport).answer;
        assert.equal(answer.status, 200);
        return Number(/<td>(\d+)<\/td>/.exec(answer.body)[1]);
      };

      // The pool holds one connection (opened at start-up); the slow view runs on it.
      const first = await backend();
      const view = client.send(slow);
      await until('the slow query running', async () => (await runs.running()).length === 1);
      assert.deepEqual(await runs.running(), [first]);

      await view.leave();
      await until('the slow query cancelled and its connection closed',
        async () => (await sql(`SELECT count(*) FROM pg_stat_activity WHERE pid = ${first}`)) === '0');
      const next = await backend();
      assert.notEqual(next, first);
      assert.equal(requestLog(server), '');
    });

  test(`${protocol}: a change sent by a client that leaves right after sending it lands whole`,
    { timeout: 60000 }, async (t) => {
      const server = await serve(t);
      const client = await connect(t, server.port);
      const sendAndLeave = async (method, path, fields) => {
        const form = fields ? urlencodedForm(fields) : {};
        await client.send(path, { method, body: form.body, headers: form.headers, leaveAtOnce: true }).leave();
      };
      const listed = async () => {
        const list = (await request(server.port, { path: '/' })).body.toString();
        return [...list.matchAll(/<\/span>\n([^<]*)<\/h3>/g)].map((m) => m[1]).join(', ');
      };
      const form = (name) => ({ name, query: 'SELECT 1 AS a', variant: 'table' });

      // Keys B, C and D in a new store. One change at a time: the store takes one write at once.
      const expected = [];
      for (const name of ['made 1', 'made 2', 'made 3']) {
        await sendAndLeave('POST', '/report', form(name));
        expected.push(name);
        await until(`${name} created`, async () => (await listed()) === expected.join(', '));
      }
      // An update and a delete first read the report, then change it: both steps happen.
      await sendAndLeave('POST', '/report/B/edit', form('renamed 1'));
      await until('the update stored', async () => (await listed()) === 'made 2, made 3, renamed 1');
      await sendAndLeave('DELETE', '/report/C');
      await until('the delete stored', async () => (await listed()) === 'made 3, renamed 1');
    });
}

// The connection is watched while a handler runs, and what the client sends meanwhile is the next
// request: it is kept and answered after the first, in order.
test('HTTP/1.1: a request pipelined while a slow one runs is answered after it', { timeout: 60000 }, async (t) => {
  const server = await serve(t);
  const slow = await createReport(server, 'Slow', 'SELECT pg_sleep(0.3) AS s');
  const fast = await createReport(server, 'Fast', 'SELECT 1 AS a');
  const socket = net.connect({ port: server.port, host: '127.0.0.1' });
  t.after(() => socket.destroy());
  let received = Buffer.alloc(0);
  const answers = new Promise((resolve, reject) => {
    socket.on('error', reject);
    socket.on('data', (d) => {
      received = Buffer.concat([received, d]);
      const found = wholeAnswers(received);
      if (found.length === 2) resolve(found);
    });
  });
  const get = (path) => `GET ${path} HTTP/1.1\r\nHost: 127.0.0.1:${server.port}\r\n\r\n`;
  socket.write(get(slow));
  await new Promise((r) => setTimeout(r, 100));
  socket.write(get(fast));
  const [first, second] = await answers;
  assert.equal(first.status, 200);
  assert.ok(first.body.includes('<th> s</th>'), first.body);
  assert.equal(second.status, 200);
  assert.ok(second.body.includes('<td>1</td>'), second.body);
});
