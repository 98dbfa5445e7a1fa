// HTTP/2 frames written by hand, for clients that must put exact frames on the wire in one write
// (a request and its reset together), which node's http2 client does not allow.
// Header blocks use HPACK literals without indexing or Huffman coding.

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
