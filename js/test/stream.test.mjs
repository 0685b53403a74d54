// SPDX-License-Identifier: MIT
// The streaming interface: the same bytes as the one-shot call however the
// input is cut into pieces, a Transform for Node's streams, its errors, and
// memory that stays put over a 2 GiB stream.
import assert from 'node:assert/strict';
import { createReadStream } from 'node:fs';
import { Readable, Writable } from 'node:stream';
import { pipeline } from 'node:stream/promises';
import path from 'node:path';
import { readFileSync } from 'node:fs';
import { describe, test } from 'node:test';

import { FORMATS, corpus, examples, loadPackage, sourceDir } from './support.mjs';

const builds = { simd: await loadPackage({ simd: true }), nosimd: await loadPackage({ simd: false }) };
const quib = builds.simd;

// The input pushed in the given pieces, then finished.
function streamed(q, pieces, from, to, options) {
  const converter = new q.Converter(from, to, options);
  const output = pieces.map((piece) => converter.push(piece));
  output.push(converter.finish());
  return new Uint8Array(Buffer.concat(output));
}

const cut = (input, size) => Array.from({ length: Math.ceil(input.length / size) }, (_, i) => input.subarray(i * size, (i + 1) * size));

// A few corpus files of each format: the first, a middle one and the last.
const corpusFiles = FORMATS.flatMap((format) => {
  const files = corpus().filter((f) => f.format === format);
  return [...new Set([0, files.length >> 1, files.length - 1])].filter((i) => files[i]).map((i) => files[i]);
});

describe('every split of the input gives the one-shot bytes', () => {
  test('the examples, cut in two at every byte and in pieces of 1 to 64 bytes, all nine pairings, both builds', () => {
    for (const [build, q] of Object.entries(builds)) {
      for (const from of FORMATS) {
        const input = new Uint8Array(examples[from]);
        for (const to of FORMATS) {
          for (const fontSizes of [false, true]) {
            const want = q.convert(input, from, to, { fontSizes });
            for (let at = 0; at <= input.length; at++) {
              const got = streamed(q, [input.subarray(0, at), input.subarray(at)], from, to, { fontSizes });
              assert.deepEqual(got, want, `${build} sample.${from} -> ${to} cut at ${at}`);
            }
            for (let size = 1; size <= 64; size++) {
              assert.deepEqual(streamed(q, cut(input, size), from, to, { fontSizes }), want, `${build} sample.${from} -> ${to} in ${size}-byte pieces`);
            }
          }
        }
      }
    }
  });

  test('corpus files in pieces of 1 to 16 bytes and across the 256 KiB buffers, into every format',
    { skip: corpusFiles.length === 0 && 'no corpus' }, () => {
      for (const { format, name, file } of corpusFiles) {
        const input = new Uint8Array(readFileSync(file));
        for (const to of FORMATS) {
          const want = quib.convert(input, format, to);
          for (const size of [...Array(16).keys()].map((i) => i + 1).concat([4093, 65536, 262143, 262145])) {
            assert.deepEqual(streamed(quib, cut(input, size), format, to), want, `${name} -> ${to} in ${size}-byte pieces`);
          }
        }
      }
    });

  test('strings are sent as UTF-8; empty pieces and an empty input are fine', () => {
    const text = 'caf\u00e9 <b>x</b>\n';
    const want = quib.convert(new TextEncoder().encode(text), 'html', 'rtf');
    assert.deepEqual(streamed(quib, ['', 'caf\u00e9 <b', '', '>x</b>\n'], 'html', 'rtf'), want);
    assert.deepEqual(streamed(quib, [], 'rtf', 'html'), quib.convert(new Uint8Array(0), 'rtf', 'html'));
  });

  test('faithful by default as the one-shot call, and each option of both modes the same', () => {
    const latin = Uint8Array.from(Buffer.from('caf\xe9 au lait, caf\xe9 noir\n', 'latin1'));
    const rtf = new TextEncoder().encode('{\\rtf1\\ansi \\b caf\\\'e9\\b0  au lait\\par}trailing bytes');
    const cases = [
      [latin, 'text', 'html', {}],
      [latin, 'text', 'html', { exact: true }],
      [latin, 'text', 'text', { charset: 'windows-1252', wrap: 9 }],
      [latin, 'text', 'html', { fragment: true, charset: 'latin1' }],
      [rtf, 'rtf', 'text', {}],
      [rtf, 'rtf', 'html', { exact: true, fontSizes: true }],
    ];
    for (const [input, from, to, options] of cases) {
      const want = quib.convert(input, from, to, options);
      for (const size of [1, 5, input.length]) {
        assert.deepEqual(streamed(quib, cut(input, size), from, to, options), want, `${JSON.stringify(options)} in ${size}-byte pieces`);
      }
    }
    assert.notDeepEqual(quib.convert(latin, 'text', 'html'), quib.convert(latin, 'text', 'html', { exact: true }));
    assert.throws(() => new quib.Converter('text', 'html', { charset: 'no-such' }), { name: 'RangeError', message: /no charset is named "no-such"/ });
    assert.throws(() => new quib.Converter('text', 'text', { wrap: -1 }), { name: 'RangeError', message: /wrap must be/ });
  });
});

describe('a Transform stream', () => {
  test('a file piped through createStream gives the one-shot bytes', async () => {
    const file = path.join(sourceDir, 'examples/sample.rtf');
    const chunks = [];
    await pipeline(
      createReadStream(file, { highWaterMark: 7 }),
      quib.createStream({ from: 'rtf', to: 'html', fontSizes: true }),
      new Writable({ write(chunk, encoding, callback) { chunks.push(chunk); callback(); } }));
    assert.deepEqual(new Uint8Array(Buffer.concat(chunks)), quib.convert(readFileSync(file), 'rtf', 'html', { fontSizes: true }));
  });

  test('wrong formats and options throw; a finished converter takes nothing more', () => {
    assert.throws(() => quib.createStream({ from: 'rtf', to: 'pdf' }), { name: 'TypeError', message: /to must be "rtf", "html", "text" or "markdown", not "pdf"/ });
    assert.throws(() => new quib.Converter('markdown', 'html'), { name: 'TypeError', message: /Markdown is written, not read/ });
    assert.throws(() => new quib.Converter('html', 'markdown', { exact: true }), { name: 'TypeError', message: /not Markdown/ });
    assert.throws(() => quib.createStream(), { name: 'TypeError', message: /from must be/ });
    assert.throws(() => new quib.Converter('rtf', 'html', 3), { name: 'TypeError', message: /options must be an object/ });
    const converter = new quib.Converter('text', 'html');
    assert.throws(() => converter.push(42), { name: 'TypeError', message: /Uint8Array or a string/ });
    converter.push('a\n');
    converter.finish();
    assert.equal(converter.memory().size, 0);
    assert.throws(() => converter.push('b'), /has finished/);
    assert.throws(() => converter.finish(), /has finished/);
  });
});

describe('bounded memory', () => {
  // A block of RTF whose conversion is the same for each copy of it: the
  // output of n copies is `head + n * body` bytes long.
  const block = new TextEncoder().encode('{\\b bold}\\plain  and \\i italic\\plain\\par\n' + 'plain words, '.repeat(300) + '\\par\n');
  const GiB = 1024 ** 3;

  test('2 GiB generated on the fly convert through createStream in the memory of the first piece', { timeout: 240_000 }, async () => {
    const lengthOf = (n) => quib.convert(new Uint8Array(Buffer.concat(Array(n).fill(block))), 'rtf', 'text').length;
    const body = lengthOf(2) - lengthOf(1);
    const head = lengthOf(1) - body;
    assert.equal(lengthOf(5), head + 5 * body);

    const piece = new Uint8Array(Buffer.concat(Array(Math.ceil(65536 / block.length)).fill(block)));
    const copies = Math.ceil((2 * GiB) / piece.length);
    let sent = 0;
    const input = new Readable({
      read() {
        this.push(sent++ < copies ? piece : null);
      },
    });
    const stream = quib.createStream({ from: 'rtf', to: 'text' });
    let size = 0;
    let memory = 0;
    let largest = 0;
    await pipeline(input, stream, new Writable({
      write(chunk, encoding, callback) {
        size += chunk.length;
        const now = stream.memory().size;
        if (memory === 0) memory = now;
        largest = Math.max(largest, now);
        callback();
      },
    }));
    assert.equal(size, head + (copies * piece.length / block.length) * body);
    assert.equal(largest, memory, 'the module\'s memory did not grow');
    assert.ok(memory <= 4 * 1024 * 1024, `the module has ${memory} bytes of memory`);
  });
});
