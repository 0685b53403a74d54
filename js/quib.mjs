// SPDX-License-Identifier: MIT
// quib in WebAssembly: converts documents between RTF, HTML and plain text,
// faithfully (the document's own text, decoded) or, with { exact: true },
// with the same bytes as the quibw32 program.
//
//   import { load } from 'quib';
//   const quib = await load();
//   quib.convert('{\\rtf1 \\b Hi\\par\n}', 'rtf', 'text');                   // 'Hi\n'
//   quib.convert('{\\rtf1 \\b Hi\\par\n}', 'rtf', 'html', { exact: true });  // '<html>\n<b>Hi<br>\n</html>\n'
//
// The module is read from this file's folder: from the file system under
// Node, fetched relative to this script in a browser.
//
// Under Node the converter also streams (stream.mjs):
//
//   fs.createReadStream('big.rtf').pipe(quib.createStream({ from: 'rtf', to: 'html' })).pipe(out);
import { streaming } from './stream.mjs';

const FORMATS = ['rtf', 'html', 'text', 'markdown'];
// How the charset was chosen, by the library's number (quib::CharsetSource).
const CHARSET_SOURCES = [null, 'bom', 'declared', 'detected', 'default', 'given'];
// Bits of the module's flags.
const FONT_SIZES = 1;
const EXACT = 2;
const FRAGMENT = 4;
const NO_PICTURE_DATA = 8;
// The first bytes of a document that detect() looks at, as quib does.
const HEAD = 4096;

// A module of one function that returns a vector: valid where the engine has
// WebAssembly SIMD.
const SIMD_PROBE = new Uint8Array([0, 97, 115, 109, 1, 0, 0, 0, 1, 5, 1, 96, 0, 1, 123, 3, 2, 1, 0, 10, 8, 1, 6, 0, 65, 0, 253, 15, 11]);

// After a conversion that left the module's memory larger than this, the
// module starts again with a fresh memory, so that one large document does
// not keep its memory for the life of the page. Below it the memory is kept:
// growing a fresh one costs about as much as converting into it.
const KEEP_MEMORY = 256 * 1024 * 1024;

const encoder = new TextEncoder();
const decoder = new TextDecoder();
const modules = new Map();

const isNode = typeof process === 'object' && typeof process.versions?.node === 'string';

async function readModule(name) {
  // A page may carry the module itself, in base64 in a data block named
  // after the file, as quib.html does, so that it works from a file URL.
  const block = globalThis.document?.getElementById(name);
  if (block?.type === 'application/wasm+base64') return Uint8Array.from(atob(block.textContent.trim()), (c) => c.charCodeAt(0));
  const url = new URL(name, import.meta.url);
  if (isNode) {
    const { readFile } = await import('node:fs/promises');
    return readFile(url);
  }
  const response = await fetch(url);
  if (!response.ok) throw new Error(`quib: could not load ${url}: ${response.status} ${response.statusText}`);
  return response.arrayBuffer();
}

function compile(simd, kind = 'quib') {
  const name = `${kind}-${simd ? 'simd' : 'nosimd'}.wasm`;
  if (!modules.has(name)) {
    const compiled = readModule(name).then((bytes) => WebAssembly.compile(bytes));
    compiled.catch(() => modules.delete(name));
    modules.set(name, compiled);
  }
  return modules.get(name);
}

// The module ends a run whose memory cannot grow any more: with a trap, or
// through its exit.
class ModuleExit extends Error {}

function start(module) {
  const { exports } = new WebAssembly.Instance(module, {
    env: { emscripten_notify_memory_growth() {} },
    wasi_snapshot_preview1: {
      proc_exit(code) {
        throw new ModuleExit(`exit ${code}`);
      },
    },
  });
  exports._initialize();
  return exports;
}

// The NUL-terminated sentence at `at` in the module's memory.
function sentence(run, at) {
  const bytes = new Uint8Array(run.memory.buffer, at);
  return decoder.decode(bytes.subarray(0, bytes.indexOf(0)));
}

function formatNumber(name, which) {
  const n = FORMATS.indexOf(name);
  if (n < 0) {
    throw new TypeError(`quib.convert: ${which} must be "rtf", "html", "text" or "markdown", not ${JSON.stringify(String(name))}`);
  }
  return n;
}

function converter(module, simd) {
  let wasm = start(module);

  function convertWithCharset(input, from, to, options = {}) {
    const fromNumber = formatNumber(from, 'from');
    const toNumber = formatNumber(to, 'to');
    if (options === null || typeof options !== 'object') {
      throw new TypeError('quib.convert: options must be an object such as { fontSizes: true }');
    }
    const { charset = '', wrap = 0 } = options;
    if (typeof charset !== 'string') throw new TypeError('quib.convert: charset must be a string');
    if (!Number.isInteger(wrap) || wrap < 0 || wrap > 0x7fffffff) {
      throw new RangeError('quib.convert: wrap must be 0 (none) or a number of characters');
    }
    const flags = (options.fontSizes ? FONT_SIZES : 0) | (options.exact ? EXACT : 0) | (options.fragment ? FRAGMENT : 0) |
      (options.noPictureData ? NO_PICTURE_DATA : 0);
    const charsetBytes = encoder.encode(charset);
    let bytes;
    if (typeof input === 'string') bytes = encoder.encode(input);
    else if (input instanceof Uint8Array) bytes = input;
    else throw new TypeError('quib.convert: input must be a string or a Uint8Array');

    const run = wasm;
    // Markdown is written by the faithful mode alone, and never read.
    const refused = run.quib_refusal(fromNumber, toNumber, flags) >>> 0;
    if (refused !== 0) throw new TypeError(`quib.convert: ${sentence(run, refused)}`);
    let inPtr = 0;
    let result = 0;
    try {
      // The input, with the charset's name behind it.
      inPtr = run.malloc(Math.max(bytes.length + charsetBytes.length, 1)) >>> 0;
      if (inPtr === 0) throw new ModuleExit('no memory for the input');
      new Uint8Array(run.memory.buffer, inPtr, bytes.length).set(bytes);
      new Uint8Array(run.memory.buffer, inPtr + bytes.length, charsetBytes.length).set(charsetBytes);
      result =
        run.quib_convert(inPtr, bytes.length, fromNumber, toNumber, flags, inPtr + bytes.length, charsetBytes.length, wrap) >>> 0;
      if (result === 0) throw new RangeError(`quib.convert: no charset is named ${JSON.stringify(charset)}`);
      const [data, size, name, nameSize, source] = new Uint32Array(run.memory.buffer, result, 5);
      const output = new Uint8Array(run.memory.buffer, data, size);
      const readIn = source === 0 ? null : { name: decoder.decode(new Uint8Array(run.memory.buffer, name, nameSize)), source: CHARSET_SOURCES[source] };
      return { output: typeof input === 'string' ? decoder.decode(output) : output.slice(), charset: readIn };
    } catch (e) {
      if (!(e instanceof ModuleExit || e instanceof WebAssembly.RuntimeError)) throw e;
      // The run stopped half way: its memory is dropped with it.
      inPtr = result = 0;
      wasm = start(module);
      throw new RangeError(`quib.convert: out of memory converting ${bytes.length} bytes`, { cause: e });
    } finally {
      if (result) run.quib_free(result);
      if (inPtr) run.free(inPtr);
      if (wasm === run && run.memory.buffer.byteLength > KEEP_MEMORY) wasm = start(module);
    }
  }

  // The format quib reads a file as: the one its name's extension selects
  // (.rtf; .html, .htm, .xhtml; .txt, .text, in any case), else the one its
  // first bytes show ("{\rtf" RTF, "<" HTML, each after an optional UTF-8
  // byte-order mark and blanks; anything else text).
  function detect(name, bytes) {
    if (typeof name !== 'string') throw new TypeError('quib.detect: name must be a string');
    if (!(bytes instanceof Uint8Array)) throw new TypeError('quib.detect: bytes must be a Uint8Array');
    const nameBytes = encoder.encode(name);
    const head = bytes.subarray(0, HEAD);
    const run = wasm;
    const ptr = run.malloc(Math.max(nameBytes.length + head.length, 1)) >>> 0;
    if (ptr === 0) throw new RangeError('quib.detect: out of memory');
    try {
      new Uint8Array(run.memory.buffer, ptr, nameBytes.length).set(nameBytes);
      new Uint8Array(run.memory.buffer, ptr + nameBytes.length, head.length).set(head);
      const byName = run.quib_format_from_name(ptr, nameBytes.length);
      return FORMATS[byName >= 0 ? byName : run.quib_format_from_bytes(ptr + nameBytes.length, head.length)];
    } finally {
      run.free(ptr);
    }
  }

  return {
    convert: (input, from, to, options) => convertWithCharset(input, from, to, options).output,
    convertWithCharset,
    detect,
    simd,
    // What the module holds between calls: the bytes of its heap in use and
    // the size of its memory.
    memory() {
      return { heapInUse: wasm.quib_heap_in_use() >>> 0, size: wasm.memory.buffer.byteLength };
    },
  };
}

// Loads the module and gives a converter. `simd` chooses the build with or
// without WebAssembly SIMD; by default the engine's support decides.
// `streams` adds the Converter class and createStream (a Node Transform),
// from a module of their own: by default under Node only.
export async function load({ simd = WebAssembly.validate(SIMD_PROBE), streams = isNode } = {}) {
  const quib = converter(await compile(Boolean(simd)), Boolean(simd));
  if (streams) {
    const [module, { Transform }] = await Promise.all([
      compile(Boolean(simd), 'quib-stream'), isNode ? import('node:stream') : { Transform: null }]);
    Object.assign(quib, streaming(module, Transform));
  }
  return quib;
}

export const formats = Object.freeze([...FORMATS]);
