// SPDX-License-Identifier: MIT
// The page in headless Chromium: files given through the file input and by a
// drop, converted to the bytes quibw32 writes with #exact ticked and
// faithfully without it, with no request leaving the machine and no error on
// the console.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { after, before, test } from 'node:test';

import puppeteer from 'puppeteer-core';

import { corpus, native, nativeFaithful, sourceDir } from './support.mjs';

const webDir = process.env.QUIB_WEB;
if (!webDir) throw new Error('QUIB_WEB is not set: run the tests with make test-js');
const screenshot = path.join(webDir, '..', 'page-test.png');
// No step of a browser that hangs may hold the run for longer.
const bounded = { timeout: 60_000 };

// Chromium from QUIB_CHROMIUM, or the first of the usual names on PATH.
function chromium() {
  if (process.env.QUIB_CHROMIUM) return process.env.QUIB_CHROMIUM;
  for (const name of ['chromium', 'chromium-browser', 'google-chrome']) {
    try {
      return execFileSync('sh', ['-c', `command -v ${name}`], { encoding: 'utf8' }).trim();
    } catch {}
  }
  throw new Error('no Chromium found: install Debian\'s chromium or set QUIB_CHROMIUM');
}

const types = { '.html': 'text/html', '.css': 'text/css', '.js': 'text/javascript', '.mjs': 'text/javascript', '.wasm': 'application/wasm', '.svg': 'image/svg+xml' };

const samples = ['sample.rtf', 'sample.html', 'sample.txt'].map((name) => path.join(sourceDir, 'examples', name));
// A few corpus files of each format: the first, a middle one and the last.
const corpusFiles = ['rtf', 'html', 'text'].flatMap((format) => {
  const files = corpus().filter((f) => f.format === format);
  return [...new Set([0, files.length >> 1, files.length - 1])].filter((i) => files[i]).map((i) => files[i].file);
});
const formatOf = (file) => ({ '.rtf': 'rtf', '.html': 'html', '.txt': 'text' })[path.extname(file)];
const outName = (file, to) => `${path.basename(file, path.extname(file))}.${{ rtf: 'rtf', html: 'html', text: 'txt' }[to]}`;

let server;
let browser;
let page;
let origin;
let profile;
let downloads;
const problems = [];

before(async () => {
  server = createServer((req, res) => {
    const name = decodeURIComponent(new URL(req.url, 'http://127.0.0.1').pathname).replace(/^\/$/, '/index.html');
    const file = path.join(webDir, path.normalize(name));
    if (!file.startsWith(webDir) || !existsSync(file)) {
      res.writeHead(404).end();
      return;
    }
    res.writeHead(200, { 'Content-Type': types[path.extname(file)] ?? 'application/octet-stream' });
    res.end(readFileSync(file));
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  origin = `http://127.0.0.1:${server.address().port}`;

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
  page = await browser.newPage();
  await page.setViewport({ width: 420, height: 900 });
  page.on('console', (m) => m.type() === 'error' && problems.push(`console: ${m.text()}`));
  page.on('pageerror', (e) => problems.push(`page error: ${e.message}`));
  page.on('request', (r) => {
    const url = new URL(r.url());
    if (!['blob:', 'data:', 'about:'].includes(url.protocol) && url.hostname !== '127.0.0.1') problems.push(`request: ${r.url()}`);
  });
  const cdp = await page.createCDPSession();
  await cdp.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: downloads });
  await page.goto(`${origin}/`);
  await page.waitForFunction(() => document.getElementById('status').textContent.startsWith('Ready'));
}, bounded);

after(async () => {
  await browser?.close();
  server?.close();
  for (const dir of [profile, downloads]) if (dir) rmSync(dir, { recursive: true, force: true });
}, bounded);

// Waits for the batch of `files` to be converted into `to`, then reads every
// download link's bytes in the page.
async function converted(files, to, timeout = 30_000) {
  const last = outName(files.at(-1), to);
  await page.waitForFunction(
    (name, n) => document.getElementById('download')?.download === name && document.querySelectorAll('a.download').length === n
      && document.getElementById('status').textContent.startsWith('Converted'),
    { timeout }, last, files.length);
  return page.evaluate(async () => {
    const links = [...document.querySelectorAll('a.download')];
    return Promise.all(links.map(async (a) => {
      const bytes = new Uint8Array(await (await fetch(a.href)).arrayBuffer());
      let s = '';
      for (const b of bytes) s += String.fromCharCode(b);
      return { name: a.download, data: btoa(s) };
    }));
  });
}

function check(got, files, to, fontSizes, from) {
  assert.deepEqual(got.map((g) => g.name), files.map((f) => outName(f, to)));
  for (const [i, file] of files.entries()) {
    const want = native(readFileSync(file), from ?? formatOf(file), to, fontSizes);
    assert.deepEqual(new Uint8Array(Buffer.from(got[i].data, 'base64')), want, `${path.basename(file)} -> ${to}`);
  }
}

test('files from the picker convert into each format, as the choices change', bounded, async () => {
  const files = [...samples, ...corpusFiles];
  await page.click('#exact');
  await page.select('#to', 'html');
  await (await page.$('#file')).uploadFile(...files);
  check(await converted(files, 'html'), files, 'html', false);
  // The HTML output is rendered without scripts, and shown as source.
  const view = await page.evaluate(() => ({
    sandbox: document.getElementById('preview').getAttribute('sandbox'),
    hidden: document.getElementById('preview').hidden,
    same: document.getElementById('preview').srcdoc === document.getElementById('source').textContent,
  }));
  assert.deepEqual(view, { sandbox: '', hidden: false, same: true });

  await page.click('#font-sizes');
  await page.select('#to', 'rtf');
  check(await converted(files, 'rtf'), files, 'rtf', true);
  await page.select('#to', 'text');
  check(await converted(files, 'text'), files, 'text', true);
  assert.equal(await page.$eval('#preview', (e) => e.hidden), true);
  await page.click('#font-sizes');
});

test('a dropped file converts, with the input format chosen by hand', bounded, async () => {
  await page.select('#from', 'text');
  await page.select('#to', 'html');
  const box = await (await page.$('#drop')).boundingBox();
  const at = { x: box.x + box.width / 2, y: box.y + box.height / 2 };
  const data = { items: [], files: [samples[0]], dragOperationsMask: 1 };
  const cdp = await page.createCDPSession();
  for (const type of ['dragEnter', 'dragOver', 'drop']) await cdp.send('Input.dispatchDragEvent', { type, ...at, data });
  check(await converted([samples[0]], 'html'), [samples[0]], 'html', false, 'text');
});

test('the download link saves the file under its name', bounded, async () => {
  await page.click('#download');
  const file = path.join(downloads, 'sample.html');
  for (let i = 0; i < 100 && !existsSync(file); i++) await new Promise((r) => setTimeout(r, 50));
  assert.deepEqual(new Uint8Array(readFileSync(file)), native(readFileSync(samples[0]), 'text', 'html'));
  await page.select('#from', 'auto');
});

test('every control is reached with the keyboard', bounded, async () => {
  await page.evaluate(() => document.activeElement?.blur());
  const reached = new Set();
  for (let i = 0; i < 14; i++) {
    await page.keyboard.press('Tab');
    reached.add(await page.evaluate(() => document.activeElement?.id));
  }
  // (The charset choice is off in the exact mode, which the page is in here.)
  assert.equal(await page.$eval('#charset', (e) => e.disabled), true);
  for (const id of ['file', 'from', 'to', 'font-sizes', 'exact', 'download', 'source']) assert.ok(reached.has(id), `Tab reaches #${id}`);
});

// Every file of the corpus: the page's pictures (data: URLs) shown in the
// preview too.
test('without #exact the page converts faithfully, every file of the corpus as the program does, and shows the HTML rendered', { timeout: 600_000 }, async () => {
  await page.click('#exact');
  const files = [...samples, ...corpus().map((f) => f.file)];
  await (await page.$('#file')).uploadFile(...files);
  const got = await converted(files, 'html', 540_000);
  for (const [i, file] of files.entries()) {
    assert.deepEqual(new Uint8Array(Buffer.from(got[i].data, 'base64')), nativeFaithful(file, formatOf(file), 'html'),
      `${path.basename(file)} -> html`);
  }
  const view = await page.evaluate(() => ({
    hidden: document.getElementById('preview').hidden,
    doctype: document.getElementById('preview').srcdoc.startsWith('<!DOCTYPE html>'),
    charset: /read as \S+ \((bom|declared|detected|default|given)\)/.test(document.querySelector('#results li:last-child .sizes').textContent),
  }));
  assert.deepEqual(view, { hidden: false, doctype: true, charset: true });
});

test('the charset chosen beside From reads the files, and the page says so', bounded, async () => {
  // Cyrillic in windows-1251, which the detector would not read as KOI8-R.
  const dir = mkdtempSync(path.join(tmpdir(), 'quib-charset-'));
  after(() => rmSync(dir, { recursive: true, force: true }));
  const file = path.join(dir, 'cyrillic.txt');
  writeFileSync(file, Buffer.from([0xcf, 0xf0, 0xe8, 0xe2, 0xe5, 0xf2, 0x2c, 0x20, 0xec, 0xe8, 0xf0, 0x0a]));
  assert.equal(await page.$eval('#charset', (e) => e.value), '', 'from the document by default');
  for (const charset of ['KOI8-R', '']) {
    await page.select('#charset', charset);
    await (await page.$('#file')).uploadFile(file);
    const got = await converted([file], 'html');
    assert.deepEqual(new Uint8Array(Buffer.from(got[0].data, 'base64')), nativeFaithful(file, 'text', 'html', { charset }), charset);
    const shown = await page.$eval('#results li:last-child .sizes', (e) => e.textContent);
    assert.match(shown, charset ? /read as KOI8-R \(given\)/ : /read as \S+ \((detected|default)\)/);
  }
});

test('no console error and no request off this machine', bounded, async () => {
  await page.screenshot({ path: screenshot, fullPage: true });
  assert.deepEqual(problems, []);
});

test('a file without a known extension is read as quib reads it, by its first bytes', bounded, async () => {
  const dir = mkdtempSync(path.join(tmpdir(), 'quib-page-'));
  const cases = [['bom', '\xEF\xBB\xBF \r\n<b>h', 'html'], ['blank_rtf', '\n {\\rtf1 \\b b}', 'rtf'], ['other.dat', 'x<y', 'text']];
  const files = cases.map(([name, head]) => {
    const file = path.join(dir, name);
    writeFileSync(file, Buffer.from(head, 'latin1'));
    return file;
  });
  // quibw32's bytes: the exact mode, which the test before left off.
  if (!(await page.$eval('#exact', (e) => e.checked))) await page.click('#exact');
  await page.select('#from', 'auto');
  await page.select('#to', 'html');
  await (await page.$('#file')).uploadFile(...files);
  const got = await converted(files, 'html');
  for (const [i, [name, head, from]] of cases.entries()) {
    const want = native(Buffer.from(head, 'latin1'), from, 'html', false);
    assert.deepEqual(new Uint8Array(Buffer.from(got[i].data, 'base64')), want, name);
  }
  rmSync(dir, { recursive: true });
});
