// The asset route over real HTTP: the eleven embedded files byte for byte with their content
// types, and every other path under /assets/ ending at the 404 answer.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

import { header, request } from '../support/http.mjs';
import { startKelvaran } from '../support/kelvaran.mjs';

const root = path.join(path.dirname(fileURLToPath(import.meta.url)), '..', '..');

// Path under /assets/, content type, and the file whose bytes must be served unchanged.
const assets = [
  ['css/bootstrap.min.css', 'text/css', 'node_modules/bootstrap/dist/css/bootstrap.min.css'],
  ['css/font-awesome.min.css', 'text/css', 'node_modules/font-awesome/css/font-awesome.min.css'],
  ['css/style.css', 'text/css', 'assets/style.css'],
  ['fonts/FontAwesome.otf', 'application/x-font-otf', 'node_modules/font-awesome/fonts/FontAwesome.otf'],
  ['fonts/fontawesome-webfont.woff', 'application/font-woff', 'node_modules/font-awesome/fonts/fontawesome-webfont.woff'],
  ['fonts/fontawesome-webfont.svg', 'image/svg+xml', 'node_modules/font-awesome/fonts/fontawesome-webfont.svg'],
  ['fonts/fontawesome-webfont.eot', 'application/vnd.ms-fontobject', 'node_modules/font-awesome/fonts/fontawesome-webfont.eot'],
  ['fonts/fontawesome-webfont.woff2', 'application/font-woff2', 'node_modules/font-awesome/fonts/fontawesome-webfont.woff2'],
  ['fonts/fontawesome-webfont.ttf', 'application/x-font-ttf', 'node_modules/font-awesome/fonts/fontawesome-webfont.ttf'],
  ['js/chart.min.js', 'application/javascript', 'node_modules/chart.js/dist/Chart.min.js'],
  ['js/script.js', 'application/javascript', 'assets/script.js'],
];
const fileOf = (assetPath) => readFileSync(path.join(root, assets.find(([p]) => p === assetPath)[2]));

let server;
before(async () => {
  server = await startKelvaran();
});
after(async () => {
  await server?.stop();
});

const get = (target, method = 'GET') => request(server.port, { method, path: target });

test('each embedded file answers 200 with its content type and exactly the bytes of its source', async () => {
  for (const [assetPath, contentType, source] of assets) {
    const answer = await get(`/assets/${assetPath}`);
    assert.equal(answer.status, 200, assetPath);
    assert.equal(header(answer, 'Content-Type'), contentType, assetPath);
    assert.ok(answer.body.equals(readFileSync(path.join(root, source))), `${assetPath}: bytes differ from ${source}`);
    for (const name of ['cache-control', 'etag', 'last-modified', 'content-encoding']) {
      assert.equal(header(answer, name), undefined, `${assetPath}: ${name}`);
    }
  }
});

test('paths that are not embedded, and other methods, end at the 404 answer', async () => {
  const cases = [
    ['GET', '/assets/CSS/style.css'],
    ['GET', '/assets/css/Style.css'],
    ['GET', '/assets/css/'],
    ['GET', '/assets/css'],
    ['GET', '/assets/'],
    ['GET', '/assets'],
    ['GET', '/assets/css/style.css/'],
    ['GET', '/assets//css/style.css'],
    ['GET', '/assets/js/Chart.min.js'],
    ['GET', '/assets/fonts/glyphicons-halflings-regular.woff'],
    ['GET', '/assets/fonts/fontawesome-webfont.woff%3Fv=4.6.1'],
    ['GET', '/css/style.css'],
    ['POST', '/assets/css/style.css'],
    ['HEAD', '/assets/css/style.css'],
    ['DELETE', '/assets/js/script.js'],
  ];
  for (const [method, target] of cases) {
    const answer = await get(target, method);
    assert.equal(answer.status, 404, `${method} ${target}`);
    assert.equal(header(answer, 'Content-Type'), 'text/html', `${method} ${target}`);
    if (method !== 'HEAD') assert.equal(answer.body.toString(), '<h1>404: File Not Found!</h1>', `${method} ${target}`);
  }
});

test('the font URLs of the Font Awesome stylesheet, with their query parts, get the fonts', async () => {
  const stylesheetUrl = new URL(`http://127.0.0.1:${server.port}/assets/css/font-awesome.min.css`);
  const stylesheet = (await get(stylesheetUrl.pathname)).body.toString();
  const references = [...stylesheet.matchAll(/url\('([^']+)'\)/g)].map((match) => match[1]);
  assert.deepEqual(references, [
    '../fonts/fontawesome-webfont.eot?v=4.6.1',
    '../fonts/fontawesome-webfont.eot?#iefix&v=4.6.1',
    '../fonts/fontawesome-webfont.woff2?v=4.6.1',
    '../fonts/fontawesome-webfont.woff?v=4.6.1',
    '../fonts/fontawesome-webfont.ttf?v=4.6.1',
    '../fonts/fontawesome-webfont.svg?v=4.6.1#fontawesomeregular',
  ]);
  for (const reference of references) {
    // What a browser requests: the URL resolved against the stylesheet's, without the fragment.
    const url = new URL(reference, stylesheetUrl);
    const target = url.href.slice(url.origin.length).replace(/#.*$/, '');
    const answer = await get(target);
    assert.equal(answer.status, 200, target);
    const assetPath = url.pathname.replace(/^\/assets\//, '');
    assert.equal(header(answer, 'Content-Type'), assets.find(([p]) => p === assetPath)[1], target);
    assert.ok(answer.body.equals(fileOf(assetPath)), target);
  }
});
