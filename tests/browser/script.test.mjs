// The browser script's functions, run in Chromium on a small page that loads the script and the
// chart library from the real server's asset route.
import { test } from 'node:test';
import assert from 'node:assert/strict';

import { chartCanvasIsDrawn, openPage, serverAndBrowser } from '../support/browser.mjs';

const session = serverAndBrowser();

// A page with the view page's canvas and a query field, loading the chart library and the script
// the way the pages do.
async function scriptPage() {
  const opened = await openPage(session.context);
  await opened.page.setContent(`<!DOCTYPE html>
<html><head><script src="${session.url}/assets/js/chart.min.js"></script></head>
<body><div id="chart-space"><canvas id="chart" width="1200" height="600"></canvas></div>
<textarea rows="5">SELECT 1 FROM t</textarea><textarea></textarea>
<script src="${session.url}/assets/js/script.js"></script></body></html>`);
  return opened;
}

test('the page runs in UTC', async () => {
  const { page } = await scriptPage();
  assert.equal(await page.evaluate(() => new Date(2016, 2, 5).getTimezoneOffset()), 0);
  await page.close();
});

test('the script loads on a page without the chart library, as the form pages load it', async () => {
  const { page, pageErrors } = await openPage(session.context);
  await page.setContent(`<!DOCTYPE html><html><body><textarea></textarea>
<script src="${session.url}/assets/js/script.js"></script><script>allowTextareaTabs();</script></body></html>`);
  assert.equal(await page.evaluate(() => typeof Chart), 'undefined');
  assert.equal(await page.evaluate(() => typeof renderChart), 'function');
  assert.deepEqual(pageErrors, []);
  await page.close();
});

test('renderChart with a type other than progress or ratio only writes "Unhandled type: " and the type', async () => {
  const { page, consoleTexts, pageErrors } = await scriptPage();
  for (const type of ['table', 'pie']) {
    await page.evaluate((type) => renderChart({ type, data: { rows: [{ label: 'a', value: 1 }] } }), type);
    assert.ok(consoleTexts.includes(`Unhandled type: ${type}`), JSON.stringify(consoleTexts));
  }
  assert.equal(await page.evaluate(() => typeof chart), 'undefined');
  assert.equal(await page.evaluate(chartCanvasIsDrawn), false);
  assert.deepEqual(pageErrors, []);
  await page.close();
});

test('renderChart sets the chart defaults and draws progress and ratio data on the canvas', async () => {
  const cases = [
    ['progress', { labels: ['sales', 'costs'], rows: [
      { timestamp: '2016-03-05T00:00:00', values: [3, 1] },
      { timestamp: '2016-03-06T00:00:00', values: [5, 2] },
    ] }, 'line'],
    ['ratio', { rows: [{ label: 'north', value: 2 }, { label: 'south', value: 1 }] }, 'doughnut'],
  ];
  for (const [type, data, chartType] of cases) {
    const { page, pageErrors } = await scriptPage();
    await page.evaluate(({ type, data }) => renderChart({ type, data }), { type, data });
    await page.waitForFunction(chartCanvasIsDrawn);
    const drawn = await page.evaluate(() => ({
      type: chart.config.type,
      defaultFontSize: Chart.defaults.global.defaultFontSize,
      legendPosition: Chart.defaults.global.legend.position,
      responsive: Chart.defaults.global.responsive,
      animationDuration: chart.options.animation.duration,
      cutoutPercentage: chart.options.cutoutPercentage,
    }));
    assert.deepEqual(drawn, {
      type: chartType, defaultFontSize: 22, legendPosition: 'bottom', responsive: true,
      animationDuration: 1000, cutoutPercentage: 45,
    });
    assert.deepEqual(pageErrors, []);
    await page.close();
  }
});

test('shortDate writes weekday, day, month and the year without its century', async () => {
  const { page } = await scriptPage();
  // [year, month (0-based), day] in local time, and the label.
  const cases = [
    [[2016, 2, 5], "Sa, 05. 03. '16"],
    [[2016, 2, 6], "Su, 06. 03. '16"],
    [[2016, 2, 7], "Mo, 07. 03. '16"],
    [[2016, 2, 8], "Tu, 08. 03. '16"],
    [[2016, 2, 9], "We, 09. 03. '16"],
    [[2016, 2, 10], "Th, 10. 03. '16"],
    [[2016, 2, 11], "Fr, 11. 03. '16"],
    [[2016, 2, 1], "Tu, 01. 03. '16"],
    [[2009, 0, 31], "Sa, 31. 01. '09"],
    [[2015, 11, 31], "Th, 31. 12. '15"],
    [[2000, 9, 10], "Tu, 10. 10. '00"],
  ];
  const labels = await page.evaluate(
    (dates) => dates.map(([y, m, d]) => shortDate(new Date(y, m, d, 23, 59, 59))),
    cases.map(([date]) => date),
  );
  assert.deepEqual(labels, cases.map(([, label]) => label));
  // The chart JSON's timestamps carry no zone and are read as local time.
  assert.equal(await page.evaluate(() => shortDate(new Date('2016-03-05T23:59:59.5'))), "Sa, 05. 03. '16");
  await page.close();
});

test('shortDate uses the local date, not the UTC one', async () => {
  const { page } = await scriptPage();
  const cdp = await session.context.newCDPSession(page);
  await cdp.send('Emulation.setTimezoneOverride', { timezoneId: 'Asia/Tokyo' });
  // 2016-03-04 20:00 UTC is Saturday 5 March, 05:00, in Tokyo.
  assert.equal(await page.evaluate(() => shortDate(new Date(Date.UTC(2016, 2, 4, 20)))), "Sa, 05. 03. '16");
  await page.close();
});

test('rgbDataToColour writes rgba() with the opacity, 1 when absent or 0', async () => {
  const { page } = await scriptPage();
  const cases = [
    [[151, 187, 205], undefined, 'rgba(151,187,205,1)'],
    [[151, 187, 205], 0, 'rgba(151,187,205,1)'],
    [[0, 0, 0], 0.4, 'rgba(0,0,0,0.4)'],
    [[255, 76, 45], 0.80, 'rgba(255,76,45,0.8)'],
    [[228, 139, 23], 0.9, 'rgba(228,139,23,0.9)'],
    [[1, 2, 3], 1, 'rgba(1,2,3,1)'],
  ];
  const texts = await page.evaluate(
    (cases) => cases.map(([rgb, opacity]) => rgbDataToColour(rgb, opacity === null ? undefined : opacity)),
    cases.map(([rgb, opacity]) => [rgb, opacity === undefined ? null : opacity]),
  );
  assert.deepEqual(texts, cases.map(([, , text]) => text));
  await page.close();
});

test('the colours go round: the thirteenth data set takes the first colour again', async () => {
  const { page, pageErrors } = await scriptPage();
  assert.deepEqual(await page.evaluate(() => colourRGB), [
    [151, 187, 205], [220, 220, 220], [70, 191, 189], [255, 76, 45], [105, 101, 111], [154, 179, 105],
    [253, 199, 0], [148, 159, 177], [211, 191, 178], [143, 50, 52], [183, 190, 219], [228, 139, 23],
  ]);
  const labels = Array.from({ length: 13 }, (_, i) => `set ${i + 1}`);
  const datasets = await page.evaluate((labels) => {
    const rows = [
      { timestamp: '2016-03-05T00:00:00', values: labels.map((_, i) => i) },
      { timestamp: '2016-03-06T12:30:00', values: labels.map((_, i) => 2 * i) },
    ];
    renderLineChart(document.getElementById('chart').getContext('2d'), { labels, rows });
    return chart.data.datasets.map((set) => ({
      label: set.label, data: set.data, lineTension: set.lineTension,
      fillColor: set.fillColor, strokeColor: set.strokeColor, pointColor: set.pointColor,
      pointHighlightFill: set.pointHighlightFill, pointHighlightStroke: set.pointHighlightStroke,
    }));
  }, labels);
  assert.equal(datasets.length, 13);
  const first = { fillColor: 'rgba(151,187,205,0.4)', strokeColor: 'rgba(151,187,205,0.9)', pointColor: 'rgba(151,187,205,0.9)' };
  assert.deepEqual(datasets[0], {
    label: 'set 1', data: [0, 0], lineTension: 0.35, ...first,
    pointHighlightFill: '#fff', pointHighlightStroke: 'rgba(220,220,220,1)',
  });
  assert.equal(datasets[11].fillColor, 'rgba(228,139,23,0.4)');
  assert.deepEqual(datasets[12], {
    label: 'set 13', data: [12, 24], lineTension: 0.35, ...first,
    pointHighlightFill: '#fff', pointHighlightStroke: 'rgba(220,220,220,1)',
  });
  assert.deepEqual(await page.evaluate(() => chart.data.labels), ["Sa, 05. 03. '16", "Su, 06. 03. '16"]);
  assert.deepEqual(pageErrors, []);
  await page.close();
});

test('a doughnut with one row has one slice of the first colour, 0.8 opaque under the pointer', async () => {
  const { page, pageErrors } = await scriptPage();
  const set = await page.evaluate(() => {
    renderDoughnutChart(document.getElementById('chart').getContext('2d'), { rows: [{ label: 'only', value: 7 }] });
    return { labels: chart.data.labels, ...chart.data.datasets[0] };
  });
  assert.deepEqual(set.labels, ['only']);
  assert.deepEqual(set.data, [7]);
  assert.deepEqual(set.backgroundColor, ['rgba(151,187,205,1)']);
  assert.deepEqual(set.hoverBackgroundColor, ['rgba(151,187,205,0.8)']);
  assert.deepEqual(pageErrors, []);
  await page.close();
});

test('a tab typed in the query field is undone and redone like any other edit', async () => {
  const { page, pageErrors } = await openPage(session.context);
  await page.setContent(`<!DOCTYPE html><html><body><textarea></textarea>
<script src="${session.url}/assets/js/script.js"></script><script>allowTextareaTabs();</script></body></html>`);
  const query = page.locator('textarea');
  await query.focus();
  await page.keyboard.type('ab');
  await page.keyboard.press('Tab');
  await page.keyboard.type('c');
  assert.equal(await query.inputValue(), 'ab\tc');
  // However the browser groups the edits, undo goes back to the empty field and redo all the way
  // forward again.
  const undone = [];
  for (let i = 0; i < 3; i++) {
    await page.keyboard.press('Control+z');
    undone.push(await query.inputValue());
  }
  assert.equal(undone.at(-1), '', JSON.stringify(undone));
  for (let i = 0; i < 3; i++) await page.keyboard.press('Control+Shift+z');
  assert.equal(await query.inputValue(), 'ab\tc');
  assert.deepEqual(pageErrors, []);
  await page.close();
});

test('Tab and Shift+Tab in the query field put a tab in place of the selection and keep the focus', async () => {
  const { page, pageErrors } = await scriptPage();
  await page.evaluate(() => allowTextareaTabs());
  const query = page.locator('textarea').first();
  const state = () => query.evaluate((t) => ({
    value: t.value, start: t.selectionStart, end: t.selectionEnd, focused: document.activeElement === t,
  }));

  await query.focus();
  await query.evaluate((t) => t.setSelectionRange(7, 8)); // the "1"
  await page.keyboard.press('Tab');
  assert.deepEqual(await state(), { value: 'SELECT \t FROM t', start: 8, end: 8, focused: true });

  await page.keyboard.press('Shift+Tab'); // an empty selection: nothing is replaced
  assert.deepEqual(await state(), { value: 'SELECT \t\t FROM t', start: 9, end: 9, focused: true });

  await query.evaluate((t) => t.setSelectionRange(0, t.value.length));
  await page.keyboard.press('Shift+Tab');
  assert.deepEqual(await state(), { value: '\t', start: 1, end: 1, focused: true });

  // Other keys keep their own action.
  await page.keyboard.type('x');
  await page.keyboard.press('Enter');
  assert.deepEqual(await state(), { value: '\tx\n', start: 3, end: 3, focused: true });

  // Only the first textarea of the page is handled: Tab leaves the second one.
  const other = page.locator('textarea').nth(1);
  await other.focus();
  await page.keyboard.press('Tab');
  assert.equal(await other.inputValue(), '');
  assert.equal(await other.evaluate((t) => document.activeElement === t), false);
  assert.deepEqual(pageErrors, []);
  await page.close();
});
