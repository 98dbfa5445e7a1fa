// HTTP/2 frames written by hand, for clients that must put exact frames on the wire in one write
// (a request and its reset together), which node's http2 client does not allow.
// Header blocks use HPACK literals without indexing or Huffman coding. `exchange` sends such
// frames on a connection of its own and reads what each stream gets.

import net from 'node:net';

export const CANCEL = 0x8;

const preface = Buffer.from('PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n');

function frame(type, flags, streamId, payload) {
  const head = Buffer.alloc(9);
  head.writeUIntBE(payload.length, 0, 3);
  head[3] = type;
  head[4] = flags;
  head.writeUInt32BE(streamId, 5);
  return Buffer.concat([head, payload]);
}

// An HPACK integer with an N-bit prefix whose other bits are `high`.
function hpackInteger(value, bits, high = 0) {
  const max = (1 << bits) - 1;
  if (value < max) return Buffer.from([high | value]);
  const bytes = [high | max];
  for (value -= max; value >= 128; value >>= 7) bytes.push((value & 127) | 128);
  bytes.push(value);
  return Buffer.from(bytes);
}

function hpackString(text) {
  const bytes = Buffer.from(text);
  return Buffer.concat([hpackInteger(bytes.length, 7), bytes]);
}

// The client preface and an empty SETTINGS frame: what a connection starts with.
export function start() {
  return Buffer.concat([preface, frame(0x4, 0, 0, Buffer.alloc(0))]);
}

// HEADERS (END_HEADERS) with the fields in the order given (pseudo-header fields first); names
// are sent in lower case, as HTTP/2 requires.
export function headers(streamId, fields, { endStream = false } = {}) {
  const block = Buffer.concat(Object.entries(fields).flatMap(([name, value]) =>
    [Buffer.from([0]), hpackString(name.toLowerCase()), hpackString(String(value))]));
  return frame(0x1, 0x4 | (endStream ? 0x1 : 0), streamId, block);
}

export function data(streamId, payload, { endStream = false } = {}) {
  return frame(0x0, endStream ? 0x1 : 0, streamId, Buffer.from(payload));
}

export function rstStream(streamId, code = CANCEL) {
  const payload = Buffer.alloc(4);
  payload.writeUInt32BE(code, 0);
  return frame(0x3, 0, streamId, payload);
}

// A SETTINGS frame that leaves the server's header encoder no table (SETTINGS_HEADER_TABLE_SIZE
// 0): each answer's ":status" then comes from the static table or as a literal, which statusOf
// reads without keeping a decoder's table.
export const noHeaderTable = Buffer.from([0, 0, 6, 0x4, 0, 0, 0, 0, 0, 0, 0x1, 0, 0, 0, 0]);

// ":status 200" to "500" as HPACK static table entries 8 to 14.
const staticStatus = { 8: 200, 9: 204, 10: 206, 11: 304, 12: 400, 13: 404, 14: 500 };
// The Huffman codes of the digits, all a status is written with.
const huffmanDigits = { '00000': '0', '00001': '1', '00010': '2', '011001': '3', '011010': '4',
  '011011': '5', '011100': '6', '011101': '7', '011110': '8', '011111': '9' };

// The ":status" of an answer's header block, where it is the first field: after any table size
// updates, a static table entry, or a literal value under the name of static entry 8.
function statusOf(block) {
  let at = 0;
  while ((block[at] & 0xe0) === 0x20) ++at;
  if (block[at] & 0x80) return staticStatus[block[at] & 0x7f];
  const nameIndex = block[at] & (block[at] & 0x40 ? 0x3f : 0x0f);
  if (nameIndex !== 8) return undefined;
  const value = block.subarray(at + 2, at + 2 + (block[at + 1] & 0x7f));
  if (!(block[at + 1] & 0x80)) return Number(value.toString());
  const bits = [...value].map((b) => b.toString(2).padStart(8, '0')).join('');
  let digits = '';
  for (let i = 0; digits.length < 3 && i < bits.length;) {
    const code = bits.slice(i, i + 5) in huffmanDigits ? bits.slice(i, i + 5) : bits.slice(i, i + 6);
    digits += huffmanDigits[code] ?? '?';
    i += code.length;
  }
  return Number(digits);
}

// Sends `bytes` on an HTTP/2 connection of its own in one write and reads the server's frames
// until each stream in `streams` has ended (END_STREAM or RST_STREAM). Per stream: { headers
// (the count of HEADERS frames), status (read from the first; sure only on a connection that
// sent `noHeaderTable`), data (text), reset (the RST_STREAM code or undefined) }.
export function exchange(port, bytes, streams) {
  return new Promise((resolve, reject) => {
    const socket = net.connect({ port, host: '127.0.0.1' });
    const seen = new Map(streams.map((id) => [id, { headers: 0, status: undefined, data: '', reset: undefined, ended: false }]));
    let pending = Buffer.alloc(0);
    socket.setTimeout(20000, () => {
      socket.destroy();
      reject(new Error(`streams not ended in time: ${JSON.stringify([...seen])}`));
    });
    socket.on('connect', () => socket.write(bytes));
    socket.on('error', reject);
    socket.on('data', (d) => {
      pending = Buffer.concat([pending, d]);
      while (pending.length >= 9 && pending.length >= 9 + pending.readUIntBE(0, 3)) {
        const length = pending.readUIntBE(0, 3);
        const [type, flags] = [pending[3], pending[4]];
        const stream = seen.get(pending.readUInt32BE(5) & 0x7fffffff);
        const payload = pending.subarray(9, 9 + length);
        pending = pending.subarray(9 + length);
        if (!stream) continue;
        if (type === 0x1 && ++stream.headers === 1) stream.status = statusOf(payload);
        if (type === 0x0) stream.data += payload.toString();
        if (type === 0x3) stream.reset ??= payload.readUInt32BE(0);
        if (((type === 0x0 || type === 0x1) && (flags & 0x1)) || type === 0x3) stream.ended = true;
      }
      if ([...seen.values()].every((s) => s.ended)) {
        socket.destroy();
        resolve(Object.fromEntries(seen));
      }
    });
  });
}
