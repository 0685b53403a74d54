// SPDX-License-Identifier: MIT
// What the package's tests share: the folders they are given, and the native
// program's bytes for a conversion.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync, existsSync, readdirSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

function required(name) {
  const value = process.env[name];
  if (!value) throw new Error(`${name} is not set: run the tests with make test-js`);
  return value;
}

export const exe = required('QUIB_EXE');
export const batchExe = required('QUIB_BATCH');
export const packageDir = required('QUIB_JS');
export const sourceDir = fileURLToPath(new URL('../..', import.meta.url));
export const corpusDir = process.env.QUIB_CORPUS_DIR ?? '';

export const FORMATS = ['rtf', 'html', 'text'];
const letters = { rtf: 'r', html: 'h', text: 't' };

export const loadPackage = async (options) => (await import(path.join(packageDir, 'quib.mjs'))).load(options);

const scratch = mkdtempSync(path.join(tmpdir(), 'quib-js-'));
process.on('exit', () => rmSync(scratch, { recursive: true, force: true }));

// The bytes quibw32 writes for `input` converted from `from` to `to`.
export function native(input, from, to, fontSizes = false) {
  const src = path.join(scratch, 'in.dat');
  const dst = path.join(scratch, 'out.dat');
  writeFileSync(src, input);
  const args = [`-f${letters[from]}`, src, `-o${letters[to]}`, dst];
  if (fontSizes) args.push('-s');
  execFileSync(exe, args, { stdio: ['ignore', 'ignore', 'inherit'] });
  return new Uint8Array(readFileSync(dst));
}

// The bytes the program quib writes, in its faithful mode, for the file
// `file` (or the bytes `input`) converted from `from` to `to`, read in
// `charset` where one is given.
export function nativeFaithful(file, from, to, { charset = '' } = {}) {
  if (typeof file !== 'string') {
    writeFileSync(path.join(scratch, 'in.dat'), file);
    file = path.join(scratch, 'in.dat');
  }
  const args = ['-f', from, '-t', to, ...(charset ? ['--charset', charset] : []), file];
  return new Uint8Array(execFileSync(batchExe, args, { stdio: ['ignore', 'pipe', 'inherit'], maxBuffer: 1 << 30 }));
}

// The example documents, by format.
export const examples = {
  rtf: readFileSync(path.join(sourceDir, 'examples/sample.rtf')),
  html: readFileSync(path.join(sourceDir, 'examples/sample.html')),
  text: readFileSync(path.join(sourceDir, 'examples/sample.txt')),
};

// The corpus files with their format, or none where there is no corpus.
export function corpus() {
  const folders = { rtf: 'rtf', html: 'html', text: 'txt' };
  const files = [];
  for (const [format, folder] of Object.entries(folders)) {
    const dir = path.join(corpusDir, folder);
    if (!corpusDir || !existsSync(dir)) continue;
    for (const name of readdirSync(dir).sort()) files.push({ format, name, file: path.join(dir, name) });
  }
  return files;
}
