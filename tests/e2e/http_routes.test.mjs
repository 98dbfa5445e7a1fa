// The route table of the real executable as the routing layer serves it: redirects and failure
// pages byte for byte, percent-decoded paths, parameter precedence and multipart forms.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { multipartForm, request, stableHead, urlencodedForm } from '../support/http.mjs';
import { startKelvaran } from '../support/kelvaran.mjs';

const create = (port, fields, path = '/report') => request(port, { method: 'POST', path, ...urlencodedForm(fields) });

test('302 and 500 answers byte for byte', async (t) => {
  const server = await startKelvaran();
  t.after(server.stop);

  const created = await create(server.port, { name: 'One', variant: 'table', query: 'SELECT 1' });
  assert.equal(stableHead(created), 'HTTP/1.1 302 Found\r\nLocation: /report/B\r\nContent-Length: 0\r\nDate: *\r\nX-Content-Type-Options: nosniff\r\nConnection: close');
  assert.equal(created.body.length, 0);

  const missing = await request(server.port, { method: 'POST', path: '/report', ...urlencodedForm({ variant: 'table' }) });
  assert.equal(
    stableHead(missing),
    'HTTP/1.1 500 Internal Server Error\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: 56\r\nDate: *\r\nX-Content-Type-Options: nosniff\r\nConnection: close',
  );
  assert.equal(missing.body.toString(), '<h1>500 Internal Server Error</h1>Param: name not found!');
});

test('paths are matched percent-decoded', async (t) => {
  const server = await startKelvaran();
  t.after(server.stop);
  await create(server.port, { name: 'One', variant: 'table', query: 'SELECT 1' });

  assert.equal((await request(server.port, { path: '/report/%42' })).status, 200);
  // /report/B%2Fedit is matched as /report/B/edit: the view route takes "B/edit" as a key, finds no
  // report and passes; the edit route answers.
  const edit = await request(server.port, { path: '/report/B%2Fedit' });
  assert.equal(edit.status, 200);
  assert.match(edit.body.toString(), /SELECT 1/);
  assert.equal((await request(server.port, { path: '/report/a%2Fb' })).status, 404);
});

test('GET / logs its line on standard error', async (t) => {
  const server = await startKelvaran();
  t.after(server.stop);
  assert.equal((await request(server.port, { path: '/' })).status, 200);
  assert.equal(server.stderr().split('\n').filter((l) => !l.startsWith('Migrating: ')).join('\n'), '[Info] serving request /\n');
});

test('parameters: capture over form body over query string; multipart like urlencoded', async (t) => {
  const server = await startKelvaran();
  t.after(server.stop);

  // The body's "name" wins over the query string's; the query string gives what the body lacks.
  const created = await create(server.port, [['name', 'from body'], ['variant', 'table']], '/report?name=from+query&query=SELECT+42');
  assert.equal(created.status, 302);
  let edit = await request(server.port, { path: '/report/B/edit' });
  assert.match(edit.body.toString(), /value="from body"/);
  assert.match(edit.body.toString(), /SELECT 42/);

  // The capture "1" wins over a body field and a query parameter of that name.
  const updated = await create(server.port, [['1', 'C'], ['name', 'renamed'], ['variant', 'table'], ['query', 'SELECT 7']], '/report/AB/edit?1=D');
  assert.equal(updated.status, 302);
  assert.equal(updated.headers.find(([n]) => n === 'Location')[1], '/report/AB');

  const multipart = await request(server.port, {
    method: 'POST',
    path: '/report',
    ...multipartForm([['name', 'multi part'], ['variant', 'ratio'], ['query', "SELECT 'a', 1"]]),
  });
  assert.equal(multipart.status, 302);
  edit = await request(server.port, { path: multipart.headers.find(([n]) => n === 'Location')[1] + '/edit' });
  assert.match(edit.body.toString(), /value="multi part"/);
  assert.match(edit.body.toString(), /SELECT &#39;a&#39;, 1/);
});
