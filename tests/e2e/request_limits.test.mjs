// The limits on request bodies, against the real executable over real sockets: the process-wide
// budget of bodies being received (503 beyond it, HTTP/1.1 and HTTP/2 counted together), and the
// progress a body must keep making (a trickle is cut off, a slow but steady body is not).
import assert from 'node:assert/strict';
import http2 from 'node:http2';
import net from 'node:net';
import { test } from 'node:test';

import { startKelvaran } from '../support/kelvaran.mjs';

const MiB = 1024 * 1024;
const budget = 128 * MiB;  // the bodies the whole process takes in at once
const bodyLimit = 8 * MiB;

async function serve(t) {
  const server = await startKelvaran();
  t.after(server.stop);
  return server;
}

// Opens a connection and sends the head of a POST that announces `length` body bytes and asks
// to be told before sending it; resolves with the first line the server answers and the socket.
function announce(port, length) {
  return new Promise((resolve, reject) => {
    const socket = net.connect({ port, host: '127.0.0.1' });
    let seen = '';
    socket.on('error', reject);
    socket.on('connect', () =>
      socket.write(`POST /report HTTP/1.1\r\nHost: x\r\nContent-Type: application/x-www-form-urlencoded\r\n` +
        `Content-Length: ${length}\r\nExpect: 100-continue\r\n\r\n`));
    socket.on('data', function first(d) {
      seen += d.toString('latin1');
      if (!seen.includes('\r\n')) return;
      socket.off('data', first);
      resolve({ line: seen.slice(0, seen.indexOf('\r\n')), socket });
    });
  });
}

// An HTTP/2 session with prior knowledge, once its connection is up.
function h2Connect(port) {
  return new Promise((resolve, reject) => {
    const session = http2.connect(`http://127.0.0.1:${port}`);
    session.once('error', reject);
    session.once('connect', () => {
      session.on('error', () => {});
      resolve(session);
    });
  });
}

// Resolves once the server has read every frame sent before (its PING acknowledgement came).
function settled(session) {
  return new Promise((resolve, reject) => session.ping((err) => (err ? reject(err) : resolve())));
}

function h2Answer(stream) {
  return new Promise((resolve, reject) => {
    let status;
    const chunks = [];
    stream.on('response', (headers) => (status = headers[':status']));
    stream.on('data', (d) => chunks.push(d));
    stream.on('end', () => resolve({ status, body: Buffer.concat(chunks).toString() }));
    stream.on('error', reject);
  });
}

test('bodies beyond the process budget get 503, HTTP/1.1 and HTTP/2 counted together', async (t) => {
  const server = await serve(t);
  const held = [];
  t.after(() => held.forEach((s) => s.destroy()));

  // One HTTP/2 stream announces a body of the largest size and sends part of it.
  const session = await h2Connect(server.port);
  t.after(() => session.destroy());
  const upload = session.request({ ':method': 'POST', ':path': '/report', 'content-length': String(bodyLimit) });
  upload.on('error', () => {});
  upload.write(Buffer.alloc(1000, 'a'));
  await settled(session);

  // HTTP/1.1 requests take the rest of the budget; the next one is turned away before its body.
  for (let i = 1; i < budget / bodyLimit; ++i) {
    const { line, socket } = await announce(server.port, bodyLimit);
    held.push(socket);
    assert.equal(line, 'HTTP/1.1 100 Continue', `request ${i}`);
  }
  const refused = await announce(server.port, 1);
  held.push(refused.socket);
  assert.equal(refused.line, 'HTTP/1.1 503 Service Unavailable');

  // So is an HTTP/2 body, announced or not; the connection goes on.
  const announced = h2Answer(session.request({ ':method': 'POST', ':path': '/report', 'content-length': '5' }));
  const unannouncedStream = session.request({ ':method': 'POST', ':path': '/report' });
  const unannounced = h2Answer(unannouncedStream);
  unannouncedStream.end('a=b');
  assert.deepEqual(await announced, { status: 503, body: 'Service Unavailable' });
  assert.deepEqual(await unannounced, { status: 503, body: 'Service Unavailable' });
  const page = session.request({ ':path': '/' });
  page.end();
  assert.equal((await h2Answer(page)).status, 200);

  // Once the HTTP/2 upload is gone its share is free again.
  upload.close(http2.constants.NGHTTP2_CANCEL);
  await settled(session);
  const admitted = await announce(server.port, bodyLimit);
  held.push(admitted.socket);
  assert.equal(admitted.line, 'HTTP/1.1 100 Continue');
});

// Writes `pieces` to a socket or stream, one every `everyMs`, and records when the server ends it.
function trickle(write, pieces, everyMs) {
  let i = 0;
  const timer = setInterval(() => {
    if (i < pieces.length) write(pieces[i++]);
  }, everyMs);
  return () => clearInterval(timer);
}

test('a body must keep coming: a trickle is cut off, a slow steady upload is answered', async (t) => {
  const server = await serve(t);
  const started = Date.now();
  const seconds = () => (Date.now() - started) / 1000;

  // HTTP/1.1: 40 KiB at once, then one byte every two seconds.
  const trickled = new Promise((resolve, reject) => {
    const socket = net.connect({ port: server.port, host: '127.0.0.1' });
    let stop = () => {};
    const answer = [];
    socket.on('connect', () => {
      socket.write(`POST /nowhere HTTP/1.1\r\nHost: x\r\nContent-Length: 100000\r\n\r\n`);
      socket.write(Buffer.alloc(40 * 1024, 'a'));
      stop = trickle((b) => socket.write(b), Array(60).fill('a'), 2000);
    });
    socket.on('data', (d) => answer.push(d));
    socket.on('error', () => {});
    socket.on('close', () => {
      stop();
      resolve({ at: seconds(), answer: Buffer.concat(answer).toString() });
    });
    setTimeout(() => reject(new Error('the trickling connection was never closed')), 60000).unref();
  });

  // HTTP/1.1: 2 KiB every second, 36 pieces; slower than any page load but always moving.
  const steady = new Promise((resolve, reject) => {
    const socket = net.connect({ port: server.port, host: '127.0.0.1' });
    const answer = [];
    let stop = () => {};
    socket.on('connect', () => {
      socket.write(`POST /nowhere HTTP/1.1\r\nHost: x\r\nConnection: close\r\nContent-Length: ${36 * 2048}\r\n\r\n`);
      stop = trickle((b) => socket.write(b), Array(36).fill(Buffer.alloc(2048, 'b')), 1000);
    });
    socket.on('data', (d) => answer.push(d));
    socket.on('error', reject);
    socket.on('close', () => {
      stop();
      resolve({ at: seconds(), answer: Buffer.concat(answer).toString() });
    });
  });

  // HTTP/2: the same trickle on a stream.
  const h2Session = await h2Connect(server.port);
  const h2Trickled = new Promise((resolve) => {
    const session = h2Session;
    const stream = session.request({ ':method': 'POST', ':path': '/nowhere', 'content-length': '100000' });
    stream.on('error', () => {});
    stream.write(Buffer.alloc(40 * 1024, 'a'));
    const stop = trickle((b) => stream.write(b), Array(60).fill('a'), 2000);
    session.on('close', () => {
      stop();
      resolve({ at: seconds() });
    });
    setTimeout(() => {
      stop();
      session.destroy();
      resolve({ at: Infinity });
    }, 60000).unref();
  });

  const [cut, answered, h2Cut] = await Promise.all([trickled, steady, h2Trickled]);
  assert.equal(cut.answer, '', 'no answer to a body that stopped coming');
  assert.ok(cut.at >= 29 && cut.at < 45, `HTTP/1.1 trickle closed after ${cut.at} s`);
  assert.ok(h2Cut.at >= 29 && h2Cut.at < 45, `HTTP/2 trickle closed after ${h2Cut.at} s`);
  assert.match(answered.answer, /^HTTP\/1\.1 404 Not Found\r\n/);
  assert.ok(answered.at >= 35, `the steady body took ${answered.at} s`);
});
