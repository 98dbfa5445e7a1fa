// HTTP/1.1 over a raw socket, so that tests see the answer exactly as the server wrote it.
import net from 'node:net';

// Sends `data` (a string or Buffer) as it is to 127.0.0.1:`port` and collects every byte until
// the server closes the connection.
export function rawExchange(port, data, { timeoutMs = 20000 } = {}) {
  return new Promise((resolve, reject) => {
    const socket = net.connect({ port, host: '127.0.0.1' });
    const chunks = [];
    socket.setTimeout(timeoutMs, () => {
      socket.destroy();
      reject(new Error('no end of answer in time'));
    });
    socket.on('connect', () => socket.write(data));
    socket.on('data', (d) => chunks.push(d));
    socket.on('error', reject);
    socket.on('close', () => resolve(Buffer.concat(chunks)));
  });
}

// Splits a whole HTTP/1.1 answer into { status, headers: [[name, value], ...], body (Buffer), head }.
export function parseAnswer(raw) {
  const end = raw.indexOf('\r\n\r\n');
  if (end < 0) throw new Error(`no head in answer: ${JSON.stringify(raw.toString())}`);
  const head = raw.subarray(0, end).toString('latin1');
  const [statusLine, ...lines] = head.split('\r\n');
  const status = Number(statusLine.split(' ')[1]);
  const headers = lines.map((line) => {
    const colon = line.indexOf(':');
    return [line.slice(0, colon), line.slice(colon + 1).trim()];
  });
  return { status, headers, body: raw.subarray(end + 4), head };
}

// The first header of that name (any case), or undefined.
export function header(answer, name) {
  const found = answer.headers.find(([n]) => n.toLowerCase() === name.toLowerCase());
  return found?.[1];
}

// The head with the Date value replaced by "*", for byte-exact comparisons.
export function stableHead(answer) {
  return answer.head.replace(/\r\nDate: [^\r]*/, '\r\nDate: *');
}

// One request on its own connection ("Connection: close"). `body` may be a string or Buffer; a
// Content-Length is added for it. Returns the parsed answer with `raw`.
export async function request(port, { method = 'GET', path = '/', headers = {}, body } = {}) {
  let text = `${method} ${path} HTTP/1.1\r\nHost: 127.0.0.1:${port}\r\nConnection: close\r\n`;
  for (const [name, value] of Object.entries(headers)) text += `${name}: ${value}\r\n`;
  const bodyBytes = body === undefined ? null : Buffer.from(body);
  if (bodyBytes) text += `Content-Length: ${bodyBytes.length}\r\n`;
  const raw = await rawExchange(port, bodyBytes ? Buffer.concat([Buffer.from(text + '\r\n'), bodyBytes]) : text + '\r\n');
  return { ...parseAnswer(raw), raw };
}

// A form body and its Content-Type: `fields` is a list of [name, value] pairs (or an object).
export function urlencodedForm(fields) {
  const body = new URLSearchParams(Array.isArray(fields) ? fields : Object.entries(fields)).toString();
  return { body, headers: { 'Content-Type': 'application/x-www-form-urlencoded' } };
}

export function multipartForm(fields, boundary = '----kelvaranTestBoundary7MA4YWxk') {
  const pairs = Array.isArray(fields) ? fields : Object.entries(fields);
  let body = '';
  for (const [name, value] of pairs) {
    body += `--${boundary}\r\nContent-Disposition: form-data; name="${name}"\r\n\r\n${value}\r\n`;
  }
  body += `--${boundary}--\r\n`;
  return { body, headers: { 'Content-Type': `multipart/form-data; boundary=${boundary}` } };
}
