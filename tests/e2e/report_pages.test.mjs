// The report pages over HTTP against the real executable, its SQLite store and PostgreSQL:
// listing, viewing, creating, editing, updating and deleting reports.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import net from 'node:net';
import { test } from 'node:test';

import { header, request, urlencodedForm } from '../support/http.mjs';
import { startKelvaran, testPg } from '../support/kelvaran.mjs';

const html = 'text/html; charset=utf-8';

async function serve(t, options) {
  const server = await startKelvaran(options);
  t.after(server.stop);
  return server;
}

function get(server, path) {
  return request(server.port, { path });
}

function post(server, path, fields) {
  return request(server.port, { method: 'POST', path, ...urlencodedForm(fields) });
}

function del(server, path, options = {}) {
  return request(server.port, { method: 'DELETE', path, ...options });
}

// Creates a report through the form and returns the path that the answer redirects to.
async function create(server, name, query, variant = 'table') {
  const answer = await post(server, '/report', { name, query, variant });
  assert.equal(answer.status, 302, answer.body.toString());
  return header(answer, 'Location');
}

// The names in the rows of the report list, in order.
async function listedNames(server) {
  const answer = await get(server, '/');
  assert.equal(answer.status, 200);
  return [...answer.body.toString().matchAll(/<\/span>\n([^<]*)<\/h3>/g)].map((m) => m[1]);
}

function alertText(body) {
  const m = /<div class="alert alert-danger" role="alert">([^]*?)<\/div>/.exec(body);
  return m?.[1];
}

// Standard error after start-up: the "Migrating: " lines of a new store file come first.
function requestLog(server) {
  return server.stderr().replace(/^(Migrating: [^\n]*\n)*/, '');
}

function failure(message) {
  return `<h1>500 Internal Server Error</h1>${message}`;
}

test('a report is created, shown, edited, updated and deleted through its routes', async (t) => {
  const server = await serve(t);

  const empty = await get(server, '/');
  assert.equal(empty.status, 200);
  assert.equal(header(empty, 'Content-Type'), html);
  assert.match(empty.body.toString(), /<div class="container"><\/div>\n<\/body>\n<\/html>\n$/);

  const location = await create(server, 'Sales <2016>', "SELECT 'a&b' AS x, 2 AS y");
  assert.equal(location, '/report/B');

  const shown = await get(server, '/report/B');
  assert.equal(shown.status, 200);
  assert.equal(header(shown, 'Content-Type'), html);
  const page = shown.body.toString();
  assert.ok(page.includes('<a class="btn btn-lg btn-default" href="/report/B/edit">'));
  assert.ok(page.includes('<span class="fa fa-table"></span>\nSales &lt;2016&gt;</h1>'));
  assert.ok(page.includes('<thead><tr><th> x</th>\n<th> y</th>\n</tr>\n</thead>\n<tbody><tr><td>a&amp;b</td>\n<td>2</td>\n</tr>\n</tbody>'));

  const edit = await get(server, '/report/B/edit');
  assert.equal(edit.status, 200);
  const form = edit.body.toString();
  assert.ok(form.includes('required value="Sales &lt;2016&gt;">'));
  assert.ok(form.includes('<option selected="selected">table</option>'));
  assert.ok(form.includes('rows="15">SELECT &#39;a&amp;b&#39; AS x, 2 AS y</textarea>'));

  const updated = await post(server, '/report/B/edit', { name: 'Shares', query: "SELECT 'x', 1.5", variant: 'ratio' });
  assert.equal(updated.status, 302);
  assert.equal(header(updated, 'Location'), '/report/B');
  assert.equal(updated.body.length, 0);
  assert.deepEqual(await listedNames(server), ['Shares']);
  const ratio = (await get(server, '/report/B')).body.toString();
  assert.ok(ratio.includes('<span class="fa fa-pie-chart"></span>\nShares</h1>'));

  const deleted = await del(server, '/report/B');
  assert.equal(deleted.status, 302);
  assert.equal(header(deleted, 'Location'), '/');
  assert.deepEqual(await listedNames(server), []);
  assert.equal((await get(server, '/report/B')).status, 404);
  assert.equal((await get(server, '/report/B/edit')).status, 404);

  const again = await del(server, '/report/B');
  assert.equal(again.status, 500);
  assert.equal(again.body.toString(), failure('Report does not exist'));

  assert.match(requestLog(server), /^(\[Info\] serving request \/\n)+$/);
});

test('the new-report page, and the list in name order with one line logged per request', async (t) => {
  const server = await serve(t);
  const page = await get(server, '/report');
  assert.equal(page.status, 200);
  assert.equal(header(page, 'Content-Type'), html);
  assert.ok(page.body.toString().includes('<form method="POST" id="create-form" action="/report">'));

  for (const name of ['b', 'A', 'a']) await create(server, name, 'SELECT 1');
  assert.deepEqual(await listedNames(server), ['A', 'a', 'b']);
  assert.equal(requestLog(server), '[Info] serving request /\n');
});

test('missing form fields fail in the order name, query, variant and store nothing', async (t) => {
  const server = await serve(t);
  const cases = [
    [{}, 'name'],
    [{ variant: 'table', query: 'SELECT 1' }, 'name'],
    [{ name: 'n' }, 'query'],
    [{ name: 'n', variant: 'nonsense' }, 'query'],
    [{ name: 'n', query: 'SELECT 1' }, 'variant'],
  ];
  for (const [fields, missing] of cases) {
    const answer = await post(server, '/report', fields);
    assert.equal(answer.status, 500, JSON.stringify(fields));
    assert.equal(answer.body.toString(), failure(`Param: ${missing} not found!`));
  }
  assert.deepEqual(await listedNames(server), []);

  // The update form reads its fields the same way, once the report exists.
  await create(server, 'kept', 'SELECT 1');
  const update = await post(server, '/report/B/edit', { name: 'n', variant: 'table' });
  assert.equal(update.status, 500);
  assert.equal(update.body.toString(), failure('Param: query not found!'));
  assert.deepEqual(await listedNames(server), ['kept']);
});

test('a variant that is no report type passes the request on to the 404 answer', async (t) => {
  const server = await serve(t);
  for (const variant of ['Table', 'chart', 'table ', '']) {
    const answer = await post(server, '/report', { name: 'n', query: 'SELECT 1', variant });
    assert.equal(answer.status, 404, JSON.stringify(variant));
    assert.equal(answer.body.toString(), '<h1>404: File Not Found!</h1>');
  }
  assert.deepEqual(await listedNames(server), []);

  await create(server, 'kept', 'SELECT 1');
  assert.equal((await post(server, '/report/B/edit', { name: 'x', query: 'q', variant: 'chart' })).status, 404);
  // Leading white space and parentheses are accepted.
  assert.equal(await create(server, 'spaced', 'SELECT 1', ' (progress)'), '/report/C');
  assert.deepEqual(await listedNames(server), ['kept', 'spaced']);
  assert.ok((await get(server, '/report/C/edit')).body.toString().includes('<option selected="selected">progress</option>'));
});

test('form fields come from the body first, then from the query string', async (t) => {
  const server = await serve(t);
  const answer = await request(server.port, {
    method: 'POST',
    path: '/report?query=SELECT%202&name=fromquery',
    ...urlencodedForm({ name: 'frombody', variant: 'table' }),
  });
  assert.equal(answer.status, 302);
  assert.deepEqual(await listedNames(server), ['frombody']);
  assert.ok((await get(server, '/report/B/edit')).body.toString().includes('rows="15">SELECT 2</textarea>'));
});

test('form and query values that are not UTF-8 are stored and shown with U+FFFD', async (t) => {
  const server = await serve(t);
  const form = { 'Content-Type': 'application/x-www-form-urlencoded' };
  const created = await request(server.port, {
    method: 'POST', path: '/report', headers: form, body: 'name=bad%FF%FEutf8%C3&query=q%80&variant=table',
  });
  assert.equal(created.status, 302);
  // From the query string, and raw bytes in a multipart body.
  assert.equal((await request(server.port, {
    method: 'POST', path: '/report?name=%E2%82&query=%ED%A0%80', headers: form, body: 'variant=ratio',
  })).status, 302);
  const boundary = 'b0undary';
  const multipart = Buffer.concat([
    Buffer.from(`--${boundary}\r\nContent-Disposition: form-data; name="name"\r\n\r\nraw`),
    Buffer.from([0xff, 0xc3, 0x28]),
    Buffer.from(`\r\n--${boundary}\r\nContent-Disposition: form-data; name="query"\r\n\r\nq\r\n`),
    Buffer.from(`--${boundary}\r\nContent-Disposition: form-data; name="variant"\r\n\r\ntable\r\n--${boundary}--\r\n`),
  ]);
  assert.equal((await request(server.port, {
    method: 'POST', path: '/report', headers: { 'Content-Type': `multipart/form-data; boundary=${boundary}` }, body: multipart,
  })).status, 302);

  const list = (await get(server, '/')).body;
  assert.ok(list.equals(Buffer.from(list.toString('utf8'), 'utf8')), 'the list is well-formed UTF-8');
  assert.deepEqual(await listedNames(server), ['bad\uFFFD\uFFFDutf8\uFFFD', 'raw\uFFFD\uFFFD(', '\uFFFD']);
  const edit = (await get(server, '/report/B/edit')).body;
  assert.ok(edit.equals(Buffer.from(edit.toString('utf8'), 'utf8')), 'the edit page is well-formed UTF-8');
  assert.ok(edit.toString().includes('required value="bad\uFFFD\uFFFDutf8\uFFFD">'));
  assert.ok(edit.toString().includes('rows="15">q\uFFFD</textarea>'));
  // A surrogate encoded in UTF-8 is ill-formed: one U+FFFD for each of its bytes.
  assert.ok((await get(server, '/report/C/edit')).body.toString().includes('rows="15">\uFFFD\uFFFD\uFFFD</textarea>'));
  const stored = execFileSync('sqlite3', [server.store, 'SELECT hex(name) FROM reports ORDER BY id'], { encoding: 'utf8' });
  assert.equal(stored, `${Buffer.from('bad\uFFFD\uFFFDutf8\uFFFD').toString('hex').toUpperCase()}\nEFBFBD\n${Buffer.from('raw\uFFFD\uFFFD(').toString('hex').toUpperCase()}\n`);
});

test('a key text with leading A digits names the same report and is kept in the redirect', async (t) => {
  const server = await serve(t);
  await create(server, 'one', 'SELECT 1');
  const edit = await get(server, '/report/AAB/edit');
  assert.equal(edit.status, 200);
  const form = edit.body.toString();
  assert.ok(form.includes('<form method="DELETE" id="delete-form" action="/report/B">'));
  assert.ok(form.includes('<form method="POST" id="update-form" action="/report/B/edit">'));
  assert.ok(form.includes('href="/report/B"><span class="fa fa-caret-left">'));

  const view = await get(server, '/report/AAB');
  assert.ok(view.body.toString().includes('href="/report/B/edit"'));

  const updated = await post(server, '/report/AAB/edit', { name: 'uno', query: 'SELECT 1', variant: 'table' });
  assert.equal(updated.status, 302);
  assert.equal(header(updated, 'Location'), '/report/AAB');
  assert.deepEqual(await listedNames(server), ['uno']);

  // Keeping the report's own name is no clash.
  assert.equal((await post(server, '/report/B/edit', { name: 'uno', query: 'SELECT 2', variant: 'table' })).status, 302);
});

test('the edit route answers only after the view route passed on', async (t) => {
  const server = await serve(t);
  await create(server, 'one', 'SELECT 1');
  // The view pattern reads "B/edit" as a key of its own; store a report under that key.
  const digits = 'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/';
  const key = [...'B/edit'].reduce((k, c) => k * 64n + BigInt(digits.indexOf(c)), 0n);
  execFileSync('sqlite3', [server.store,
    `INSERT INTO reports(id, name, query, variant) VALUES (${key}, 'shadow', 'SELECT ''shadowed''', 'table')`]);

  const shadowed = (await get(server, '/report/B/edit')).body.toString();
  assert.ok(shadowed.includes('<span class="fa fa-table"></span>\nshadow</h1>'));
  assert.ok(shadowed.includes('<td>shadowed</td>'));
  assert.ok(!shadowed.includes('update-form'));

  // Without that report the request goes on to the edit route.
  assert.equal((await del(server, '/report/B/edit')).status, 302);
  const edit = (await get(server, '/report/B/edit')).body.toString();
  assert.ok(edit.includes('id="update-form"'));
});

test('a stored text holding a NUL is shown whole on the failure page', async (t) => {
  const server = await serve(t);
  await create(server, 'one', 'SELECT 1', 'ratio');
  // The stored variant is a NUL followed by a report type word.
  execFileSync('sqlite3', [server.store, "UPDATE reports SET variant = CAST(X'00726174696F' AS TEXT) WHERE id = 1"]);
  for (const path of ['/report/B', '/report/B/edit']) {
    const answer = await get(server, path);
    assert.equal(answer.status, 500, path);
    assert.equal(answer.body.toString(), failure('get ReportKey {unReportKey = StoreKey {unStoreKey = 1}}: field variant: Invalid ReportType: \uFFFDratio'), path);
  }
  const list = await get(server, '/');
  assert.equal(list.status, 500);
  assert.equal(list.body.toString(), failure('field variant: Invalid ReportType: \uFFFDratio'));
});

test('deleting reports: missing keys fail, a body plays no part', async (t) => {
  const server = await serve(t);
  for (const path of ['/report/B', '/report/B/edit', '/report/Zz']) {
    const answer = await del(server, path);
    assert.equal(answer.status, 500, path);
    assert.equal(answer.body.toString(), failure('Report does not exist'));
  }
  await create(server, 'one', 'SELECT 1');
  await create(server, 'two', 'SELECT 2');
  const answer = await del(server, '/report/C', urlencodedForm({ delete: '1' }));
  assert.equal(answer.status, 302);
  assert.deepEqual(await listedNames(server), ['one']);
  assert.equal((await del(server, '/report/C')).status, 500);
});

test('a name that is already stored fails with the constraint text and stores nothing', async (t) => {
  const server = await serve(t);
  await create(server, 'same', 'SELECT 1');
  await create(server, 'other', 'SELECT 1');
  const duplicate = await post(server, '/report', { name: 'same', query: 'SELECT 2', variant: 'ratio' });
  assert.equal(duplicate.status, 500);
  // The result code's name is the store's own single word for a constraint violation.
  const constraint = duplicate.body.toString();
  assert.match(constraint, /^<h1>500 Internal Server Error<\/h1>SQLite3 returned \w*[Cc]onstraint\w* while attempting to perform step\.$/);

  const renamed = await post(server, '/report/C/edit', { name: 'same', query: 'SELECT 3', variant: 'table' });
  assert.equal(renamed.status, 500);
  assert.equal(renamed.body.toString(), constraint);
  assert.deepEqual(await listedNames(server), ['other', 'same']);
  assert.ok((await get(server, '/report/C/edit')).body.toString().includes('rows="15">SELECT 1</textarea>'));
});

test('the view page of each report type and of the failures of a run', async (t) => {
  const server = await serve(t);
  const view = async (name, query, variant) => {
    const answer = await get(server, await create(server, name, query, variant));
    assert.equal(answer.status, 200, name);
    assert.equal(header(answer, 'Content-Type'), html);
    return answer.body.toString();
  };

  const table = await view('table', "SELECT x AS \"<n>\", x * 2 AS d FROM generate_series(1, 3) AS x", 'table');
  assert.ok(table.includes('<th> &lt;n&gt;</th>\n<th> d</th>\n'));
  assert.ok(table.includes('<tr><td>3</td>\n<td>6</td>\n</tr>\n</tbody>\n</table>\n</div>\n</div>\n</body>'));
  assert.ok(!table.includes('renderChart'));

  const progress = await view('progress',
    "SELECT timestamp '2016-03-01 14:05:09.5' AS t, 1.5 AS \"a</script>\", 2 AS b", 'progress');
  assert.ok(progress.includes('<canvas id="chart" width="1200" height="600">'));
  const call = /<script>renderChart\(\{type: "progress",\ndata: (.*)\}\);<\/script>\n<\/body>/s.exec(progress);
  assert.ok(call, progress);
  assert.ok(!call[1].includes('<'));
  assert.deepEqual(JSON.parse(call[1]), {
    labels: ['a</script>', 'b'],
    rows: [{ timestamp: '2016-03-01T14:05:09.5', values: [1.5, 2] }],
  });

  const ratio = await view('ratio', "SELECT * FROM (VALUES ('</script>', 3), ('b', 1)) AS v(l, n)", 'ratio');
  assert.ok(ratio.includes('<div class="col-md-4 vcenter" id="chart-legend"></div>'));
  const ratioCall = /renderChart\(\{type: "ratio",\ndata: (.*)\}\);/s.exec(ratio);
  assert.deepEqual(JSON.parse(ratioCall[1]), { rows: [{ label: '</script>', value: 3 }, { label: 'b', value: 1 }] });

  const errors = [
    ['null cell', 'SELECT 1 AS a, NULL AS b', 'table', /./],
    ['one column', 'SELECT 1', 'progress', /^expected at least two columns$/],
    ['syntax', 'SELEC 1', 'table', /^execute: .*syntax error/s],
  ];
  for (const [name, query, variant, message] of errors) {
    const page = await view(name, query, variant);
    assert.match(alertText(page), message, name);
    assert.ok(page.includes('<span class="fa fa-table"></span>\n</h1>'), name);
    assert.ok(!page.includes('<table') && !page.includes('renderChart'), name);
  }
});

// A TCP relay in front of the test server, so that this test alone can take "its" PostgreSQL
// away: closing the relay drops the open connections and refuses new ones.
async function relayTo(pg) {
  const host = /host=(\S+)/.exec(pg)?.[1] ?? '127.0.0.1';
  const port = Number(/port=(\d+)/.exec(pg)?.[1] ?? 5432);
  const sockets = new Set();
  const relay = net.createServer((client) => {
    const upstream = net.connect({ host, port });
    for (const s of [client, upstream]) {
      sockets.add(s);
      s.on('error', () => {});
      s.on('close', () => { client.destroy(); upstream.destroy(); sockets.delete(s); });
    }
    client.pipe(upstream);
    upstream.pipe(client);
  });
  await new Promise((resolve) => relay.listen(0, '127.0.0.1', resolve));
  return {
    pg: pg.replace(/host=\S+/, 'host=127.0.0.1').replace(/port=\d+/, `port=${relay.address().port}`),
    stop: () => new Promise((resolve) => {
      relay.close(resolve);
      for (const s of sockets) s.destroy();
    }),
  };
}

test('with PostgreSQL gone the view page shows the error with status 200 and the list still answers', async (t) => {
  const relay = await relayTo(testPg());
  t.after(relay.stop);
  const server = await serve(t, { pg: relay.pg });
  const location = await create(server, 'live', 'SELECT 1 AS one');
  assert.ok((await get(server, location)).body.toString().includes('<td>1</td>'));

  await relay.stop();
  // The first run may meet the dropped connection; the next ones cannot connect at all.
  for (let i = 0; i < 2; i++) {
    const answer = await get(server, location);
    assert.equal(answer.status, 200);
    assert.ok(alertText(answer.body.toString()).length > 0);
  }
  const refused = alertText((await get(server, location)).body.toString());
  assert.match(refused, /^connect: /);
  assert.deepEqual(await listedNames(server), ['live']);
});

test('a COPY report fails its run with the status text, ends the copy and frees its connection', async (t) => {
  const server = await serve(t);
  const table = `kelvaran_copy_in_${process.pid}`;
  execFileSync('psql', ['-qX', '-v', 'ON_ERROR_STOP=1', testPg(), '-c', `CREATE TABLE ${table} (n int)`]);
  t.after(() => execFileSync('psql', ['-qX', testPg(), '-c', `DROP TABLE IF EXISTS ${table}`]));
  const copies = [
    [await create(server, 'copy out', 'COPY (SELECT 1) TO STDOUT'), 'execute: PGRES_COPY_OUT: '],
    [await create(server, 'copy in', `COPY ${table} FROM STDIN`), 'execute: PGRES_COPY_IN: '],
    [await create(server, 'copy out of a table', `COPY ${table} TO STDOUT`), 'execute: PGRES_COPY_OUT: '],
  ];
  // More copies at once than the pool has connections: each must answer, and each must give its
  // connection up, or the views after them would wait for good.
  const answers = await Promise.all(copies.map(([path]) => get(server, path)));
  for (const [i, answer] of answers.entries()) {
    assert.equal(answer.status, 200);
    assert.equal(alertText(answer.body.toString()), copies[i][1]);
  }
  const again = await Promise.all([0, 1, 2].map((i) => get(server, copies[i][0])));
  assert.deepEqual(again.map((a) => alertText(a.body.toString())), copies.map(([, text]) => text));
  const plain = await get(server, await create(server, 'after the copies', 'SELECT 7 AS seven'));
  assert.ok(plain.body.toString().includes('<tr><td>7</td>\n</tr>\n'));
  // No backend is left in a copy: their connections were closed (a closed backend leaves the
  // server a moment later).
  let stuck;
  for (let attempt = 0; attempt < 50; ++attempt) {
    stuck = execFileSync('psql', ['-qXAt', testPg(), '-c',
      `SELECT count(*) FROM pg_stat_activity WHERE query LIKE 'COPY %${table}%' OR query LIKE 'COPY (SELECT 1)%'`])
      .toString().trim();
    if (stuck === '0') break;
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
  assert.equal(stuck, '0');
});

test('a stored query holding a NUL fails its run instead of running the text before the NUL', async (t) => {
  const server = await serve(t);
  const path = await create(server, 'nul', 'SELECT 1 AS a\u0000; SELECT 2');
  const page = (await get(server, path)).body.toString();
  assert.equal(alertText(page),
    'the query holds a NUL character (at byte 13), which cannot be sent to PostgreSQL: it would end the statement there');
  assert.ok(!page.includes('<table'));
});
