// SPDX-License-Identifier: MIT
// The page: converts the files it is given, one after another, with the
// converter in WebAssembly. Nothing leaves the machine.
import { load } from './quib.mjs';
import { zip } from './zip.js';

const $ = (id) => document.getElementById(id);
const fileInput = $('file');
const drop = $('drop');
const status = $('status');
const results = $('results');
const extensions = { rtf: 'rtf', html: 'html', text: 'txt', markdown: 'md' };
const names = { rtf: 'RTF', html: 'HTML', text: 'plain text', markdown: 'Markdown' };
const types = { rtf: 'application/rtf', html: 'text/html', text: 'text/plain', markdown: 'text/markdown' };
const utf8 = new TextDecoder('utf-8', { fatal: true });
const windows1252 = new TextDecoder('windows-1252');

let quib;
let batch = [];      // the files last given, converted again when a choice changes
let urls = [];       // the download links of the batch, given back with it
let run = 0;         // the number of the batch being converted
let outputs = [];    // the converted files of the batch, { name, bytes }, for the archive of them all

// The input format: the one chosen, or else the one quib reads the file as
// (its extension, or failing that its first bytes).
function inputFormat(name, bytes) {
  const chosen = $('from').value;
  return chosen !== 'auto' ? chosen : quib.detect(name, bytes);
}

function outputName(name, to) {
  const dot = name.lastIndexOf('.');
  return `${dot > 0 ? name.slice(0, dot) : name}.${extensions[to]}`;
}

// Faithful output is UTF-8 (RTF is ASCII); exact output carries the bytes of
// its input: show UTF-8 where the bytes are valid UTF-8, and Windows-1252
// where they are not.
function asText(bytes) {
  try {
    return utf8.decode(bytes);
  } catch {
    return windows1252.decode(bytes);
  }
}

const count = (n) => `${n.toLocaleString('en')} byte${n === 1 ? '' : 's'}`;

function show(entry) {
  $('view').hidden = false;
  $('view-title').textContent = entry.title;
  const text = asText(entry.output);
  $('source').textContent = text;
  const preview = $('preview');
  preview.hidden = entry.to !== 'html';
  preview.srcdoc = entry.to === 'html' ? text : '';
}

function addResult(file, from, to, { output, charset }) {
  const name = outputName(file.name, to);
  const url = URL.createObjectURL(new Blob([output], { type: types[to] }));
  urls.push(url);
  const title = `${file.name}: ${names[from]} to ${names[to]}`;
  const item = document.createElement('li');
  const link = document.createElement('a');
  link.className = 'download';
  link.href = url;
  link.download = name;
  link.textContent = `Download ${name}`;
  const sizes = document.createElement('span');
  sizes.className = 'sizes';
  const readIn = charset ? `, read as ${charset.name} (${charset.source})` : '';
  sizes.textContent = `from ${file.name} (${names[from]}, ${count(file.size)}${readIn}) to ${names[to]}, ${count(output.length)}`;
  const button = document.createElement('button');
  button.type = 'button';
  button.className = 'show';
  button.textContent = 'Show';
  const entry = { title, to, output };
  outputs.push({ name, bytes: output });
  button.addEventListener('click', () => show(entry));
  item.append(link, sizes, button);
  results.append(item);
  // #download is the link of the last converted file.
  $('download')?.removeAttribute('id');
  link.id = 'download';
  show(entry);
}

function addError(file, message) {
  const item = document.createElement('li');
  item.className = 'error';
  item.textContent = `${file.name}: ${message}`;
  results.append(item);
}

async function convertAll(files) {
  const mine = ++run;
  batch = files;
  for (const url of urls) URL.revokeObjectURL(url);
  urls = [];
  results.replaceChildren();
  outputs = [];
  $('all').hidden = true;
  $('download')?.removeAttribute('id');
  $('view').hidden = true;
  const to = $('to').value;
  // The exact mode reads bytes as they are: it has no charset to be given.
  const exact = $('exact').checked;
  $('charset').disabled = exact;
  const options = { fontSizes: $('font-sizes').checked, exact, charset: exact ? '' : $('charset').value };
  for (const [i, file] of files.entries()) {
    status.textContent = `Converting ${file.name} (${i + 1} of ${files.length})…`;
    let bytes;
    try {
      bytes = new Uint8Array(await file.arrayBuffer());
    } catch (e) {
      if (mine === run) addError(file, `could not be read (${e.message})`);
      continue;
    }
    if (mine !== run) return;
    const from = inputFormat(file.name, bytes);
    try {
      addResult(file, from, to, quib.convertWithCharset(bytes, from, to, options));
    } catch (e) {
      addError(file, e.message);
    }
    // Let the page show each result before the next file.
    await new Promise((resolve) => setTimeout(resolve));
    if (mine !== run) return;
  }
  offerAll();
  status.textContent = `Converted ${files.length} file${files.length === 1 ? '' : 's'}.`;
}

// Names in the archive are told apart: a second "a.html" becomes "a (2).html".
function unique(files) {
  const used = new Set();
  return files.map(({ name, bytes }) => {
    let unused = name;
    for (let n = 2; used.has(unused); n++) {
      const dot = name.lastIndexOf('.');
      unused = dot > 0 ? `${name.slice(0, dot)} (${n})${name.slice(dot)}` : `${name} (${n})`;
    }
    used.add(unused);
    return { name: unused, bytes };
  });
}

// The link to one .zip of every converted file, for a batch of more than one.
function offerAll() {
  if (outputs.length < 2) return;
  const url = URL.createObjectURL(zip(unique(outputs)));
  urls.push(url);
  const link = $('download-all');
  link.href = url;
  link.textContent = `Download all ${outputs.length} files as one .zip`;
  $('all').hidden = false;
}

function take(fileList) {
  const files = [...fileList];
  if (files.length > 0 && quib) convertAll(files);
}

fileInput.addEventListener('change', () => {
  take(fileInput.files);
  // The batch is kept; choosing the same files again converts them again.
  fileInput.value = '';
});
for (const id of ['from', 'charset', 'to', 'font-sizes', 'exact']) {
  $(id).addEventListener('change', () => take(batch));
}

// A drop anywhere on the page; dropped files are never opened by the browser
// itself.
document.addEventListener('dragover', (e) => {
  e.preventDefault();
  drop.classList.add('over');
});
document.addEventListener('dragleave', (e) => {
  if (e.relatedTarget === null) drop.classList.remove('over');
});
document.addEventListener('drop', (e) => {
  e.preventDefault();
  drop.classList.remove('over');
  take(e.dataTransfer?.files ?? []);
});

try {
  quib = await load();
  status.textContent = 'Ready: drop or choose files.';
  take(fileInput.files);
} catch (e) {
  status.textContent = `The converter could not be loaded: ${e.message}`;
}
