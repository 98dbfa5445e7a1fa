// The pages in Chromium against the real executable and PostgreSQL: the charts of progress and
// ratio reports, and a report created, edited and deleted through the forms. A screenshot of each
// page is kept under test-artifacts/browser/.
import { test } from 'node:test';
import assert from 'node:assert/strict';

import { chartCanvasIsDrawn, openPage, saveScreenshot, serverAndBrowser } from '../support/browser.mjs';
import { header, request, urlencodedForm } from '../support/http.mjs';

const session = serverAndBrowser();

// Creates a report through the form route and gives the URL of its view page.
async function createReport(fields) {
  const answer = await request(session.server.port, { method: 'POST', path: '/report', ...urlencodedForm(fields) });
  assert.equal(answer.status, 302, answer.body.toString());
  return header(answer, 'Location');
}

// Opens a report's view page and waits until its chart is drawn.
async function openChart(reportUrl) {
  const opened = await openPage(session.context);
  const answer = await opened.page.goto(session.url + reportUrl);
  assert.equal(answer.status(), 200);
  await opened.page.waitForFunction(chartCanvasIsDrawn);
  return opened;
}

test('a progress report draws its line chart from the report rows', async () => {
  const url = await createReport({
    name: 'Daily sales',
    variant: 'progress',
    query: `SELECT day, sales, costs FROM (VALUES
              ('2016-03-05 00:00'::timestamp, 3, 1.5),
              ('2016-03-06 12:30', 5, 2.25),
              ('2016-04-01 00:00', 4, 0)) AS t(day, sales, costs)`,
  });
  const { page, pageErrors } = await openChart(url);
  const data = await page.evaluate(() => ({
    type: chart.config.type,
    labels: chart.data.labels,
    datasets: chart.data.datasets.map((set) => ({ label: set.label, data: set.data })),
  }));
  assert.deepEqual(data, {
    type: 'line',
    labels: ["Sa, 05. 03. '16", "Su, 06. 03. '16", "Fr, 01. 04. '16"],
    datasets: [
      { label: 'sales', data: [3, 5, 4] },
      { label: 'costs', data: [1.5, 2.25, 0] },
    ],
  });
  assert.deepEqual(pageErrors, []);
  await saveScreenshot(page, 'view-progress');
  await page.close();
});

test('a progress report labels dates after the year 9999 on its axis', async () => {
  const url = await createReport({
    name: 'Far times',
    variant: 'progress',
    query: `SELECT day, n FROM (VALUES
              ('9999-12-31 00:00'::timestamp, 1),
              ('10000-01-01 00:00', 2),
              ('10000-03-01 12:00', 3)) AS t(day, n)`,
  });
  const { page, pageErrors } = await openChart(url);
  // The year without its first two characters, as for any year.
  assert.deepEqual(await page.evaluate(() => chart.data.labels), ["Fr, 31. 12. '99", "Sa, 01. 01. '000", "We, 01. 03. '000"]);
  assert.deepEqual(pageErrors, []);
  await page.close();
});

test('a ratio report draws its doughnut chart from the report rows', async () => {
  const url = await createReport({
    name: 'Shares by region',
    variant: 'ratio',
    query: `SELECT region, share FROM (VALUES ('north', 2), ('south', 1.5), ('</script><b>east', 0.5)) AS t(region, share)`,
  });
  const { page, pageErrors } = await openChart(url);
  const data = await page.evaluate(() => ({
    type: chart.config.type,
    labels: chart.data.labels,
    data: chart.data.datasets[0].data,
    backgroundColor: chart.data.datasets[0].backgroundColor,
  }));
  assert.deepEqual(data, {
    type: 'doughnut',
    labels: ['north', 'south', '</script><b>east'],
    data: [2, 1.5, 0.5],
    backgroundColor: ['rgba(151,187,205,1)', 'rgba(220,220,220,1)', 'rgba(70,191,189,1)'],
  });
  assert.deepEqual(pageErrors, []);
  await saveScreenshot(page, 'view-ratio');
  await page.close();
});

test('a delete whose request fails leaves the edit page in place with the failure shown', async () => {
  const reportPath = await createReport({ name: 'Kept when delete fails', variant: 'table', query: 'SELECT 1' });
  const { page, pageErrors } = await openPage(session.context);
  await page.goto(`${session.url}${reportPath}/edit`);
  // The DELETE breaks on its way, as when the server has gone away.
  await page.route((url) => url.pathname === reportPath, (route) =>
    route.request().method() === 'DELETE' ? route.abort('connectionrefused') : route.continue());

  for (let press = 0; press < 2; press++) {
    await page.getByRole('button', { name: 'Delete' }).click();
    const alert = page.getByRole('alert');
    await alert.waitFor({ timeout: 10000 });
    assert.equal(await alert.count(), 1);
    assert.equal(await alert.innerText(), 'The report could not be deleted: Failed to fetch');
  }
  assert.equal(page.url(), `${session.url}${reportPath}/edit`);
  assert.equal(await page.inputValue('input[name="name"]'), 'Kept when delete fails');
  await saveScreenshot(page, 'edit-delete-failed');
  assert.deepEqual(pageErrors, []);
  assert.equal((await page.request.get(session.url + reportPath)).status(), 200);
  await page.close();
});

test('a report created, edited and deleted through the forms ends on the list without it', async () => {
  const { page, pageErrors } = await openPage(session.context);
  // The DELETE requests that reached the server, with their answers. (A redirect not followed
  // shows up in the browser as a request to its target that is aborted before it is sent.)
  const deletes = [];
  page.on('response', (response) => {
    if (response.request().method() === 'DELETE') deletes.push([new URL(response.url()).pathname, response.status()]);
  });
  const reportNames = () => page.locator('.report h3').allInnerTexts().then((names) => names.map((n) => n.trim()));

  await page.goto(`${session.url}/`);
  await saveScreenshot(page, 'list');
  const namesBefore = await reportNames();

  await page.getByText('Create report').click();
  await page.waitForURL(`${session.url}/report`);
  await page.fill('input[name="name"]', 'Weekly revenue');
  await page.selectOption('select[name="variant"]', 'table');
  await page.fill('textarea[name="query"]', "SELECT 'week 1' AS week, 120 AS revenue");
  await saveScreenshot(page, 'new-report');
  await page.getByRole('button', { name: 'Create' }).click();
  await page.waitForURL(/\/report\/[A-Za-z0-9+/]+$/);
  const reportPath = new URL(page.url()).pathname;
  assert.deepEqual(await page.locator('table th').allInnerTexts(), ['week', 'revenue']);
  assert.deepEqual(await page.locator('table td').allInnerTexts(), ['week 1', '120']);
  await saveScreenshot(page, 'view-table');

  await page.getByText('Edit report').click();
  await page.waitForURL(`${session.url}${reportPath}/edit`);
  assert.equal(await page.inputValue('input[name="name"]'), 'Weekly revenue');
  await page.fill('input[name="name"]', 'Weekly revenue (net)');
  await saveScreenshot(page, 'edit-report');
  await page.getByRole('button', { name: 'Update' }).click();
  await page.waitForURL(`${session.url}${reportPath}`);
  assert.match(await page.locator('h1').innerText(), /Weekly revenue \(net\)/);

  await page.goto(`${session.url}/`);
  assert.ok((await reportNames()).includes('Weekly revenue (net)'));

  await page.goto(`${session.url}${reportPath}/edit`);
  await page.getByRole('button', { name: 'Delete' }).click();
  await page.waitForURL(`${session.url}/`);
  await page.waitForLoadState('load');
  assert.deepEqual(await reportNames(), namesBefore);
  await saveScreenshot(page, 'list-after-delete');
  // One DELETE, to the report's URL, answered by the redirect; no DELETE of the list followed.
  assert.deepEqual(deletes, [[reportPath, 302]]);
  const answer = await page.request.get(`${session.url}${reportPath}`);
  assert.equal(answer.status(), 404);
  assert.deepEqual(pageErrors, []);
  await page.close();
});
