// SPDX-License-Identifier: MIT
// The page opened from a file URL in headless Chromium, as by a double
// click: quib.html, which carries everything inside it, converts files to the
// bytes quibw32 writes (with #exact ticked) and saves them all as one .zip,
// and faithfully by default; index.html, which
// needs a server for its module, says so in words.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { pathToFileURL } from 'node:url';
import { after, before, test } from 'node:test';

import puppeteer from 'puppeteer-core';

import { corpus, native, sourceDir } from './support.mjs';

const webDir = process.env.QUIB_WEB;
if (!webDir) throw new Error('QUIB_WEB is not set: run the tests with make test-js');
const bounded = { timeout: 60_000 };

function chromium() {
  if (process.env.QUIB_CHROMIUM) return process.env.QUIB_CHROMIUM;
  for (const name of ['chromium', 'chromium-browser', 'google-chrome']) {
    try {
      return execFileSync('sh', ['-c', `command -v ${name}`], { encoding: 'utf8' }).trim();
    } catch {}
  }
  throw new Error('no Chromium found: install Debian\'s chromium or set QUIB_CHROMIUM');
}

const samples = ['sample.rtf', 'sample.html', 'sample.txt'].map((name) => path.join(sourceDir, 'examples', name));
const corpusFiles = ['rtf', 'html', 'text'].flatMap((format) => corpus().filter((f) => f.format === format).slice(0, 1).map((f) => f.file));
const formatOf = (file) => ({ '.rtf': 'rtf', '.html': 'html', '.txt': 'text' })[path.extname(file)];
const outName = (file) => `${path.basename(file, path.extname(file))}.html`;

let browser;
let profile;
let downloads;

before(async () => {
  profile = mkdtempSync(path.join(tmpdir(), 'quib-chromium-'));
  downloads = mkdtempSync(path.join(tmpdir(), 'quib-downloads-'));
  browser = await puppeteer.launch({
    executablePath: chromium(),
    headless: true,
    userDataDir: profile,
    args: [
      '--headless', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
      '--disable-component-update', '--disable-sync',
      ...(process.getuid?.() === 0 ? ['--no-sandbox'] : []),
    ],
  });
}, bounded);

after(async () => {
  await browser?.close();
  for (const dir of [profile, downloads]) if (dir) rmSync(dir, { recursive: true, force: true });
}, bounded);

// A page opened from the file, with what it met: console errors, page errors
// and requests for anything but the page itself, blobs and data.
async function open(file) {
  const page = await browser.newPage();
  const problems = [];
  page.on('console', (m) => m.type() === 'error' && problems.push(`console: ${m.text()}`));
  page.on('pageerror', (e) => problems.push(`page error: ${e.message}`));
  const url = pathToFileURL(file).href;
  page.on('request', (r) => {
    if (r.url() !== url && !['blob:', 'data:', 'about:'].includes(new URL(r.url()).protocol)) problems.push(`request: ${r.url()}`);
  });
  await page.goto(url);
  return { page, problems };
}

// The files of a .zip, as Python's zipfile reads them.
function unzipped(file) {
  const script = 'import base64, json, sys, zipfile\n'
    + 'z = zipfile.ZipFile(sys.argv[1])\n'
    + 'assert z.testzip() is None\n'
    + 'print(json.dumps([[i.filename, base64.b64encode(z.read(i)).decode()] for i in z.infolist()]))';
  return JSON.parse(execFileSync('python3', ['-c', script, file], { encoding: 'utf8' }))
    .map(([name, data]) => ({ name, bytes: new Uint8Array(Buffer.from(data, 'base64')) }));
}

test('quib.html from a file URL converts files and saves them all as one .zip', bounded, async () => {
  const { page, problems } = await open(path.join(webDir, 'quib.html'));
  await page.waitForFunction(() => document.getElementById('status').textContent.startsWith('Ready'));
  assert.equal(await page.$eval('#exact', (e) => e.checked), false, 'faithful by default');
  await page.click('#exact');
  // The three samples all give sample.html, and the first comes again: each
  // copy goes into the archive under a name of its own.
  const files = [...samples, ...corpusFiles, samples[0]];
  await (await page.$('#file')).uploadFile(...files);
  await page.waitForFunction((n) => document.querySelectorAll('a.download').length === n && !document.getElementById('all').hidden
    && document.getElementById('status').textContent.startsWith('Converted'), {}, files.length);
  const want = files.map((file) => native(readFileSync(file), formatOf(file), 'html'));

  const cdp = await page.createCDPSession();
  await cdp.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: downloads });
  assert.equal(await page.$eval('#download-all', (a) => a.textContent), `Download all ${files.length} files as one .zip`);
  await page.click('#download-all');
  const archive = path.join(downloads, 'converted.zip');
  for (let i = 0; i < 100 && !existsSync(archive); i++) await new Promise((r) => setTimeout(r, 50));
  const got = unzipped(archive);
  assert.deepEqual(got.map((f) => f.name),
    ['sample.html', 'sample (2).html', 'sample (3).html', ...corpusFiles.map(outName), 'sample (4).html']);
  for (const [i, file] of files.entries()) assert.deepEqual(got[i].bytes, want[i], path.basename(file));
  assert.deepEqual(problems, []);
  await page.close();
});

test('index.html from a file URL says why the converter cannot load', bounded, async () => {
  const { page } = await open(path.join(webDir, 'index.html'));
  await page.waitForFunction(() => !document.getElementById('status').textContent.startsWith('Loading'));
  assert.match(await page.$eval('#status', (e) => e.textContent), /does not let a page opened from a file load the script beside it\. Open quib\.html instead/);
  await page.close();
});
