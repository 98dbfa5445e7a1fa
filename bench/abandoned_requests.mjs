// Clients that leave, against a running server: the load generator of abandoned-requests.sh.
// Prints one line of name=value figures.
//
// usage: node bench/abandoned_requests.mjs SCENARIO PORT SLOW_PATH FAST_PATH [SERVER_PID]
//   abandon-h1  200 views of the slow report, each on its own connection, closed right after the
//               request is sent; then the time of one view of the fast report (fast_s).
//   abandon-h2  200 views of the slow report on one HTTP/2 connection, each HEADERS followed by
//               RST_STREAM (CANCEL), all in one write; then the fast report's time over HTTP/2.
//   abandon-h2-queued
//               120 views of the slow report on one HTTP/2 connection (within its stream limit),
//               their RST_STREAMs in one later write, once the views wait for the report pool
//               (sent in one write, a view's reset comes before it has read its report).
//   flood       10,000 HEADERS + RST_STREAM pairs for the slow report over 10 HTTP/2
//               connections, as fast as they are taken; meanwhile the fast report is viewed over
//               and over (its worst time during the flood and in the two seconds after), three
//               live views of the slow report are made, and the server's resident memory is read
//               before and after (needs SERVER_PID).
//   live-h1     100 live views of the slow report, one connection each: how many are answered
//   live-h2     and when the last is; the same as 100 streams of one HTTP/2 connection.
import http2 from 'node:http2';
import net from 'node:net';
import { readFileSync } from 'node:fs';

import * as h2 from '../tests/support/h2_frames.mjs';

const [scenario, portText, slowPath, fastPath, pidText] = process.argv.slice(2);
const port = Number(portText);
const authority = `127.0.0.1:${port}`;
const seconds = (since) => (performance.now() - since) / 1000;

function rssMiB(pid) {
  const line = readFileSync(`/proc/${pid}/status`, 'utf8').split('\n').find((l) => l.startsWith('VmRSS:'));
  return Number(line.split(/\s+/)[1]) / 1024;
}

// One HTTP/1.1 view on a new connection: its status, or an error text.
function viewH1(path, timeoutMs = 120000) {
  return new Promise((resolve) => {
    const socket = net.connect({ port, host: '127.0.0.1' });
    const chunks = [];
    socket.setTimeout(timeoutMs, () => {
      socket.destroy();
      resolve('timeout');
    });
    socket.on('error', (e) => resolve(e.code));
    socket.on('data', (d) => chunks.push(d));
    socket.on('close', () => resolve(Number(Buffer.concat(chunks).subarray(9, 12).toString()) || 'no answer'));
    // Not ended after the request: the server takes a client's end for its leaving.
    socket.write(`GET ${path} HTTP/1.1\r\nHost: ${authority}\r\nConnection: close\r\n\r\n`);
  });
}

async function h2Session() {
  const session = http2.connect(`http://${authority}`);
  await new Promise((resolve, reject) => {
    session.once('error', reject);
    session.once('connect', resolve);
  });
  session.on('error', () => {});
  return session;
}

function viewH2(session, path, timeoutMs = 120000) {
  return new Promise((resolve) => {
    const stream = session.request({ ':path': path });
    let status;
    const timer = setTimeout(() => {
      stream.close(http2.constants.NGHTTP2_CANCEL);
      resolve('timeout');
    }, timeoutMs);
    stream.on('response', (h) => (status = h[':status']));
    stream.on('data', () => {});
    stream.on('error', (e) => {
      clearTimeout(timer);
      resolve(e.code);
    });
    stream.on('close', () => {
      clearTimeout(timer);
      resolve(status ?? 'no answer');
    });
    stream.end();
  });
}

// A raw HTTP/2 connection that reads and drops what the server sends, noting a GOAWAY.
function rawH2() {
  const socket = net.connect({ port, host: '127.0.0.1' });
  const state = { socket, goAway: null, closed: false };
  let pending = Buffer.alloc(0);
  socket.on('error', () => {});
  socket.on('close', () => (state.closed = true));
  socket.on('data', (d) => {
    pending = Buffer.concat([pending, d]);
    while (pending.length >= 9) {
      const length = pending.readUIntBE(0, 3);
      if (pending.length < 9 + length) break;
      if (pending[3] === 0x7 && length >= 8) state.goAway = pending.readUInt32BE(9 + 4);
      pending = pending.subarray(9 + length);
    }
  });
  return state;
}

function pairs(path, first, count) {
  const frames = [];
  for (let i = 0; i < count; ++i) {
    const id = first + 2 * i;
    frames.push(h2.headers(id, { ':method': 'GET', ':scheme': 'http', ':path': path, ':authority': authority },
      { endStream: true }), h2.rstStream(id));
  }
  return Buffer.concat(frames);
}

async function timedFast(view) {
  const started = performance.now();
  const status = await view();
  return { status, time: seconds(started) };
}

async function abandonH1() {
  await Promise.all(Array.from({ length: 200 }, () => new Promise((resolve) => {
    const socket = net.connect({ port, host: '127.0.0.1' });
    socket.on('error', resolve);
    socket.on('close', resolve);
    socket.end(`GET ${slowPath} HTTP/1.1\r\nHost: ${authority}\r\n\r\n`, resolve);
  })));
  const fast = await timedFast(() => viewH1(fastPath));
  console.log(`fast_status=${fast.status} fast_s=${fast.time.toFixed(3)}`);
}

async function abandonH2() {
  const raw = rawH2();
  const bytes = Buffer.concat([h2.start(), pairs(slowPath, 1, 200)]);
  await new Promise((resolve) => raw.socket.write(bytes, resolve));
  const session = await h2Session();
  const fast = await timedFast(() => viewH2(session, fastPath));
  console.log(`fast_status=${fast.status} fast_s=${fast.time.toFixed(3)} write_bytes=${bytes.length} ` +
    `goaway=${raw.goAway ?? 'none'}`);
  session.close();
  raw.socket.destroy();
}

async function abandonH2Queued() {
  const raw = rawH2();
  const views = 120;
  const ids = Array.from({ length: views }, (_, i) => 1 + 2 * i);
  const requests = ids.map((id) => h2.headers(id, { ':method': 'GET', ':scheme': 'http', ':path': slowPath,
    ':authority': authority }, { endStream: true }));
  await new Promise((resolve) => raw.socket.write(Buffer.concat([h2.start(), ...requests]), resolve));
  await new Promise((r) => setTimeout(r, 300));
  await new Promise((resolve) => raw.socket.write(Buffer.concat(ids.map((id) => h2.rstStream(id))), resolve));
  const session = await h2Session();
  const fast = await timedFast(() => viewH2(session, fastPath));
  console.log(`fast_status=${fast.status} fast_s=${fast.time.toFixed(3)} goaway=${raw.goAway ?? 'none'}`);
  session.close();
  raw.socket.destroy();
}

async function flood() {
  const pid = Number(pidText);
  const rssBefore = rssMiB(pid);
  const prober = await h2Session();
  const live = await h2Session();
  const liveViews = [1, 2, 3].map(() => viewH2(live, slowPath));

  // The fast report is viewed over and over, from the first pair until two seconds after the last.
  let probing = true;
  const during = [];
  const afterwards = [];
  const lost = [];
  let floodEnded = false;
  const probe = (async () => {
    while (probing) {
      const duringFlood = !floodEnded;
      const fast = await timedFast(() => viewH2(prober, fastPath, 60000));
      if (fast.status !== 200) lost.push(fast.status);
      (duringFlood ? during : afterwards).push(fast.time);
    }
  })();

  const started = performance.now();
  const connections = Array.from({ length: 10 }, () => rawH2());
  const perConnection = 1000;
  const batch = 100;  // pairs per write
  let pairsSent = 0;
  await Promise.all(connections.map(async (raw) => {
    await new Promise((resolve) => raw.socket.write(h2.start(), resolve));
    for (let sent = 0; sent < perConnection && !raw.closed; sent += batch) {
      await new Promise((resolve) => raw.socket.write(pairs(slowPath, 1 + 2 * sent, batch), (e) => {
        if (!e) pairsSent += batch;
        resolve();
      }));
    }
  }));
  const floodSeconds = seconds(started);
  floodEnded = true;
  await new Promise((r) => setTimeout(r, 2000));
  probing = false;
  await probe;
  const liveStatus = await Promise.all(liveViews);
  for (const status of liveStatus) if (status !== 200) lost.push(status);
  const rssAfter = rssMiB(pid);
  const calmed = connections.filter((raw) => raw.goAway === 0xb).length;
  const worst = (times) => (times.length ? Math.max(...times).toFixed(3) : '-');
  console.log(`pairs_sent=${pairsSent} flood_s=${floodSeconds.toFixed(2)} ` +
    `during_max_s=${worst(during)} after_max_s=${worst(afterwards)} probes=${during.length + afterwards.length} ` +
    `live_answers=${liveStatus.filter((s) => s === 200).length}/3 lost=${lost.length} ` +
    `rss_growth_mib=${(rssAfter - rssBefore).toFixed(1)} enhance_your_calm=${calmed}/10`);
  for (const raw of connections) raw.socket.destroy();
  prober.close();
  live.close();
}

async function liveViews(protocol) {
  const started = performance.now();
  const times = [];
  let session;
  if (protocol === 'h2') session = await h2Session();
  const statuses = await Promise.all(Array.from({ length: 100 }, async () => {
    const status = protocol === 'h2' ? await viewH2(session, slowPath) : await viewH1(slowPath);
    times.push(seconds(started));
    return status;
  }));
  console.log(`answered=${statuses.filter((s) => s === 200).length}/100 last_s=${Math.max(...times).toFixed(2)}`);
  session?.close();
}

switch (scenario) {
  case 'abandon-h1': await abandonH1(); break;
  case 'abandon-h2': await abandonH2(); break;
  case 'abandon-h2-queued': await abandonH2Queued(); break;
  case 'flood': await flood(); break;
  case 'live-h1': await liveViews('h1'); break;
  case 'live-h2': await liveViews('h2'); break;
  default:
    console.error(`unknown scenario ${scenario}`);
    process.exit(2);
}
