// Debian's Chromium driven by playwright-core, for the browser tests. A missing browser makes the
// launch throw, so the tests fail instead of being skipped.
import { after, before } from 'node:test';
import { chromium } from 'playwright-core';
import { mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

import { startKelvaran } from './kelvaran.mjs';

export const chromiumPath = '/usr/bin/chromium';

const chromiumArgs = [
  '--headless',
  '--no-sandbox',
  '--disable-gpu',
  '--disable-quic',
  '--no-first-run',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
];

// Screenshots are kept under test-artifacts/ for a person to look at; they are not committed.
const artifactDir = path.join(path.dirname(fileURLToPath(import.meta.url)), '..', '..', 'test-artifacts', 'browser');

// Launches Chromium with a fresh profile and the time zone fixed to UTC (TZ), and gives its
// browser context.
// `close()` ends the browser and removes the profile.
export async function launchBrowser() {
  const profile = mkdtempSync(path.join(tmpdir(), 'kelvaran-chromium-'));
  let context;
  try {
    context = await chromium.launchPersistentContext(profile, {
      executablePath: chromiumPath,
      headless: true,
      args: chromiumArgs,
      env: { ...process.env, TZ: 'UTC' },
      locale: 'en-GB',
      viewport: { width: 1280, height: 900 },
    });
  } catch (error) {
    rmSync(profile, { recursive: true, force: true });
    throw error;
  }
  return {
    context,
    async close() {
      await context.close();
      rmSync(profile, { recursive: true, force: true });
    },
  };
}

// Opens a page that records what the page writes to its console and every error it throws.
export async function openPage(context) {
  const page = await context.newPage();
  const consoleTexts = [];
  const pageErrors = [];
  page.on('console', (message) => consoleTexts.push(message.text()));
  page.on('pageerror', (error) => pageErrors.push(error));
  return { page, consoleTexts, pageErrors };
}

// Saves a full-page screenshot as test-artifacts/browser/<name>.png.
export async function saveScreenshot(page, name) {
  mkdirSync(artifactDir, { recursive: true });
  await page.screenshot({ path: path.join(artifactDir, `${name}.png`), fullPage: true });
}

// For a test file: starts the real server and a browser before its tests and ends both after
// them. The returned object gets `server`, `url` (the server's base URL) and `context`.
export function serverAndBrowser() {
  const session = {};
  let browser;
  before(async () => {
    session.server = await startKelvaran();
    session.url = `http://127.0.0.1:${session.server.port}`;
    browser = await launchBrowser();
    session.context = browser.context;
  });
  after(async () => {
    await browser?.close();
    await session.server?.stop();
  });
  return session;
}

// True when the view page's chart canvas has any pixel that is not fully transparent; run it in
// the page (page.evaluate or page.waitForFunction).
export function chartCanvasIsDrawn() {
  const canvas = document.getElementById('chart');
  const pixels = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
  for (let i = 3; i < pixels.length; i += 4) if (pixels[i] !== 0) return true;
  return false;
}
