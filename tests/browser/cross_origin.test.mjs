// Another website open in the same Chromium cannot drive the server through the user's browser:
// its forms and fetches that would change something are refused before any handler runs, and it
// cannot lay the form pages into a frame of its own. Its pages come from a second local HTTP
// server on another port; the server's PostgreSQL connections log every statement, so the test
// sees that a planted query never reaches PostgreSQL.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { randomBytes } from 'node:crypto';
import { readFileSync } from 'node:fs';
import http from 'node:http';

import { launchBrowser, openPage, saveScreenshot } from '../support/browser.mjs';
import { header, request, urlencodedForm } from '../support/http.mjs';
import { startKelvaran, testPg } from '../support/kelvaran.mjs';

let server;
let kelvaran;
let browser;
let attacker;

// A web server of another origin: `serve(html)` gives the URL of a page holding the HTML.
function startAttacker() {
  const pages = new Map();
  const site = http.createServer((req, res) => {
    const html = pages.get(req.url);
    res.writeHead(html === undefined ? 404 : 200, { 'Content-Type': 'text/html; charset=utf-8' });
    res.end(html ?? '');
  });
  return new Promise((resolve) => {
    site.listen(0, '127.0.0.1', () => {
      // Named "localhost", so that to the browser it is another site, not only another origin.
      const origin = `http://localhost:${site.address().port}`;
      resolve({
        origin,
        serve(html) {
          const path = `/page-${pages.size}`;
          pages.set(path, `<!DOCTYPE html><html><body style="margin:0">${html}</body></html>`);
          return origin + path;
        },
        close: () => new Promise((done) => site.close(done)),
      });
    });
  });
}

before(async () => {
  const logged = `${testPg()} options='-c log_statement=all'`;
  server = await startKelvaran({ pg: logged });
  kelvaran = `http://127.0.0.1:${server.port}`;
  attacker = await startAttacker();
  browser = await launchBrowser();
});
after(async () => {
  await browser?.close();
  await attacker?.close();
  await server?.stop();
});

const marker = () => `kelvaran_marker_${randomBytes(6).toString('hex')}`;
const statementLog = () => readFileSync(process.env.KELVARAN_TEST_PG_LOG, 'utf8');

const listPage = async () => (await request(server.port, { path: '/' })).body.toString();

async function createReport(name, query) {
  const answer = await request(server.port, { method: 'POST', path: '/report', ...urlencodedForm({ name, query, variant: 'table' }) });
  assert.equal(answer.status, 302, answer.body.toString());
  return header(answer, 'Location');
}

test('a form of another site that submits itself gets 403: nothing is stored and its query never runs', async () => {
  const planted = marker();
  const { page } = await openPage(browser.context);
  const url = attacker.serve(`
    <form id="f" method="POST" action="${kelvaran}/report">
      <input name="name" value="planted ${planted}">
      <input name="query" value="SELECT '${planted}' AS planted">
      <input name="variant" value="table">
    </form>
    <script>document.getElementById('f').submit();</script>`);
  const answered = page.waitForResponse((r) => r.url() === `${kelvaran}/report` && r.request().method() === 'POST');
  await page.goto(url);
  const answer = await answered;
  assert.equal(answer.status(), 403);
  assert.equal(await answer.text(), 'Forbidden: cross-origin request');
  await page.waitForURL(`${kelvaran}/report`);
  await saveScreenshot(page, 'cross-origin-form-refused');
  await page.close();

  assert.ok(!(await listPage()).includes(planted));
  // The log would have the query had it run: a report of this server's own shows up in it.
  const control = marker();
  const view = await request(server.port, { path: await createReport(`control ${control}`, `SELECT '${control}' AS c`) });
  assert.equal(view.status, 200);
  const log = statementLog();
  assert.ok(log.includes(control), 'the statement log holds the queries that ran');
  assert.ok(!log.includes(planted), 'the planted query reached PostgreSQL');
});

test("another site's fetch POST and DELETE change nothing", async () => {
  const kept = await createReport(`kept ${marker()}`, 'SELECT 1');
  const planted = marker();
  const { page } = await openPage(browser.context);
  const answers = [];
  page.on('response', (r) => {
    if (r.url().startsWith(kelvaran)) answers.push([r.request().method(), new URL(r.url()).pathname, r.status()]);
  });
  const url = attacker.serve(`
    <script>
      window.done = Promise.allSettled([
        fetch('${kelvaran}/report', { method: 'POST', mode: 'no-cors',
          body: new URLSearchParams({ name: '${planted}', query: 'SELECT 1', variant: 'table' }) }),
        fetch('${kelvaran}${kept}', { method: 'DELETE' }),
        fetch('${kelvaran}${kept}', { method: 'DELETE', mode: 'no-cors' }),
      ]);
    </script>`);
  await page.goto(url);
  await page.evaluate(() => window.done);
  await page.close();
  // The POST went out (a form-like POST needs no permission first) and was refused. The DELETE
  // asks permission first with an OPTIONS request, which no route grants.
  assert.deepEqual(answers.find(([method]) => method === 'POST'), ['POST', '/report', 403]);
  assert.ok(!answers.some(([method, , status]) => method === 'DELETE' && status !== 403));
  assert.ok(!(await listPage()).includes(planted));
  assert.equal((await request(server.port, { path: kept })).status, 200);
});

// An edit page in a frame of `framer`, covering the whole viewport, with the frame's element.
async function framed(framer, target) {
  const { page, pageErrors } = await openPage(browser.context);
  await page.goto(framer.serve(`<iframe src="${kelvaran}${target}" style="border:0;position:absolute;left:0;top:0;width:100%;height:100%"></iframe>`));
  await page.waitForLoadState('load');
  return { page, pageErrors, frame: page.frames().find((f) => f !== page.mainFrame()) };
}

test('another site cannot frame the form pages, so a click where Delete sits deletes nothing; the view page still frames', async () => {
  const name = `framed ${marker()}`;
  const reportPath = await createReport(name, 'SELECT 1 AS one');

  // Where the Delete button sits on the edit page at this viewport size.
  const { page: alone } = await openPage(browser.context);
  await alone.goto(`${kelvaran}${reportPath}/edit`);
  const box = await alone.getByRole('button', { name: 'Delete' }).boundingBox();
  await alone.close();
  const [x, y] = [box.x + box.width / 2, box.y + box.height / 2];

  for (const target of ['/report', `${reportPath}/edit`]) {
    const { page, frame } = await framed(attacker, target);
    assert.equal(await frame.locator('form').count(), 0, target);
    await page.mouse.click(x, y);
    await page.waitForTimeout(300);
    await saveScreenshot(page, `cross-origin-frame${target === '/report' ? '-new' : '-edit'}`);
    await page.close();
  }
  assert.equal((await request(server.port, { path: reportPath })).status, 200);

  const { page: viewFramed, frame } = await framed(attacker, reportPath);
  assert.equal(await frame.locator('td').first().innerText(), '1');
  assert.match(await frame.locator('h1').innerText(), new RegExp(name));
  await viewFramed.close();

  // The same click on the page itself does hit Delete.
  const { page: own } = await openPage(browser.context);
  await own.goto(`${kelvaran}${reportPath}/edit`);
  await own.mouse.click(x, y);
  await own.waitForURL(`${kelvaran}/`);
  assert.equal((await request(server.port, { path: reportPath })).status, 404);
  await own.close();
});
