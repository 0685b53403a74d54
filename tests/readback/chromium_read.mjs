// SPDX-License-Identifier: MIT
// Reads HTML files in headless Chromium, as a reader of the page sees them:
// for each, document.body.innerText, document.characterSet and
// document.compatMode, as JSON on standard output.
//
//   node chromium_read.mjs CHROMIUM NODE_MODULES LIST.json > OUT.json
//
// LIST.json is an array of absolute file names. Scripts are off; each file
// is loaded from disk.
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import path from 'node:path';

const [exe, nodeModules, list] = process.argv.slice(2);
const require = createRequire(path.join(path.resolve(nodeModules), 'noop.js'));
const puppeteer = require('puppeteer-core');

const files = JSON.parse(readFileSync(list, 'utf8'));
const browser = await puppeteer.launch({
  executablePath: exe,
  headless: true,
  args: ['--headless', '--disable-gpu', '--no-first-run', '--disable-background-networking', '--disable-component-update',
    '--disable-sync', '--allow-file-access-from-files', ...(process.getuid?.() === 0 ? ['--no-sandbox'] : [])],
});
const result = {};
try {
  const page = await browser.newPage();
  await page.setJavaScriptEnabled(false);
  for (const file of files) {
    try {
      await page.goto(`file://${file}`, { waitUntil: 'load', timeout: 120_000 });
      result[file] = await page.evaluate(() => ({
        text: document.body ? document.body.innerText : '',
        charset: document.characterSet,
        mode: document.compatMode,
      }));
    } catch (e) {
      result[file] = { error: String(e) };
    }
  }
} finally {
  await browser.close();
}
process.stdout.write(JSON.stringify(result));
