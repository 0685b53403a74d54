// SPDX-License-Identifier: MIT
// The package under Node: the same bytes as quibw32 in the exact mode and as
// quib in the faithful one, its errors, its strings and its memory.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { copyFileSync, mkdirSync, mkdtempSync, readFileSync, rmSync, symlinkSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { describe, test } from 'node:test';

import { FORMATS, corpus, corpusDir, examples, exe, loadPackage, native, nativeFaithful, packageDir, sourceDir } from './support.mjs';

const builds = { simd: await loadPackage({ simd: true }), nosimd: await loadPackage({ simd: false }) };

// Every byte value, and markup of each format with runs longer than a vector.
const allBytes = new Uint8Array(1024).map((_, i) => (i * 7) & 0xff);
const mixed = new TextEncoder().encode(
  '{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}\\fs28 \\b bold\\b0  \\i it\\plain\\qc x\\par\r\n' +
    '<p>a&amp;b &lt;c&gt; <b>d</b><center>e</center><br>&quot;&nbsp;</p>\n' +
    'caf\u00e9 ' + 'long-run-of-text-without-a-break-'.repeat(6) + '\\\'e9 {\\ul u}\n',
);

describe('conversions match quibw32', () => {
  for (const [build, quib] of Object.entries(builds)) {
    test(`${build}: examples, every byte value and mixed markup in all nine pairings`, () => {
      for (const from of FORMATS) {
        for (const [name, input] of [[`sample.${from}`, examples[from]], ['all bytes', allBytes], ['mixed', mixed]]) {
          for (const to of FORMATS) {
            for (const fontSizes of [false, true]) {
              const got = quib.convert(input, from, to, { fontSizes, exact: true });
              assert.deepEqual(got, native(input, from, to, fontSizes), `${name} ${from} -> ${to} fontSizes=${fontSizes}`);
            }
          }
        }
      }
    });
  }

  const files = corpus();
  test('corpus files, each into every format, both builds', () => {
    assert.ok(files.length > 0, `no documents in ${corpusDir || 'QUIB_CORPUS_DIR, which is not set'}`);
    for (const { format, name, file } of files) {
      const input = readFileSync(file);
      for (const to of FORMATS) {
        const fontSizes = format === 'rtf';
        const want = native(input, format, to, fontSizes);
        for (const [build, quib] of Object.entries(builds)) {
          assert.deepEqual(quib.convert(input, format, to, { fontSizes, exact: true }), want, `${build}: ${name} -> ${to}`);
        }
      }
    }
  });
});

// The faithful mode detects the charset of an undeclared legacy document
// with the detector the program has, so that every front reads it alike.
describe('faithful conversions match quib', () => {
  const files = corpus();
  test('corpus files, each into every format, both builds', () => {
    assert.ok(files.length > 0, `no documents in ${corpusDir || 'QUIB_CORPUS_DIR, which is not set'}`);
    for (const { format, name, file } of files) {
      const input = new Uint8Array(readFileSync(file));
      for (const to of FORMATS) {
        const want = nativeFaithful(file, format, to);
        for (const [build, quib] of Object.entries(builds)) {
          assert.deepEqual(quib.convert(input, format, to), want, `${build}: ${name} -> ${to}`);
        }
      }
    }
  });

  test('the bench documents of 4 MiB, generated and joined from the corpus, into every format, both builds', async () => {
    // Converters of their own, whose memory grows for these documents.
    const own = { simd: await loadPackage({ simd: true }), nosimd: await loadPackage({ simd: false }) };
    const dir = mkdtempSync(path.join(tmpdir(), 'quib-bench-docs-'));
    try {
      const bench = path.join(sourceDir, 'bench');
      execFileSync('python3', [path.join(bench, 'gen_docs.py'), dir, '--only', 'letter-4m.rtf', 'page-4m.html', 'notes-4m.txt'], { stdio: 'ignore' });
      execFileSync('python3', [path.join(bench, 'join_corpus.py'), corpusDir, dir], { stdio: 'ignore' });
      const docs = { 'letter-4m.rtf': 'rtf', 'page-4m.html': 'html', 'notes-4m.txt': 'text', 'real-small.rtf': 'rtf', 'real-small.html': 'html', 'real-small.txt': 'text' };
      for (const [name, format] of Object.entries(docs)) {
        const file = path.join(dir, name);
        const input = new Uint8Array(readFileSync(file));
        for (const to of FORMATS) {
          const want = nativeFaithful(file, format, to);
          for (const [build, quib] of Object.entries(own)) {
            assert.ok(Buffer.from(quib.convert(input, format, to)).equals(want), `${build}: ${name} -> ${to}`);
          }
        }
      }
    } finally {
      rmSync(dir, { recursive: true, force: true });
    }
  });

  test('an undeclared legacy charset is detected, as the program detects it', () => {
    // Cyrillic in windows-1251 and in IBM866, Greek in windows-1253, none declared.
    const cyrillic = 'Привет, мир! Это проверка кодировки текста, который не объявляет свою кодировку.\n'.repeat(3);
    for (const [charset, bytes] of [['windows-1251', encode1251(cyrillic)], ['IBM866', encode866(cyrillic)]]) {
      const got = builds.simd.convertWithCharset(bytes, 'text', 'text');
      assert.deepEqual(got.charset, { name: charset, source: 'detected' });
      assert.equal(new TextDecoder().decode(got.output), cyrillic);
      assert.deepEqual(got.output, nativeFaithful(bytes, 'text', 'text'));
    }
  });
});

// Cyrillic letters into the two single-byte pages above (no other letters).
function encode1251(s) {
  return Uint8Array.from(s, (c) => (c >= 'А' && c <= 'я' ? c.charCodeAt(0) - 0x410 + 0xc0 : c.charCodeAt(0)));
}
function encode866(s) {
  return Uint8Array.from(s, (c) => {
    const u = c.charCodeAt(0);
    if (u >= 0x410 && u <= 0x43f) return u - 0x410 + 0x80;
    if (u >= 0x440 && u <= 0x44f) return u - 0x440 + 0xe0;
    return u;
  });
}

describe('strings', () => {
  const quib = builds.simd;
  const encode = (s) => new TextEncoder().encode(s);

  test('a string gives a string, UTF-8 both ways', () => {
    const input = '{\\rtf1 \\b Gr\u00fc\u00dfe, \u65e5\u672c \u{1f600}\\par\n}';
    const got = quib.convert(input, 'rtf', 'html', { exact: true });
    assert.equal(typeof got, 'string');
    assert.equal(got, new TextDecoder().decode(native(encode(input), 'rtf', 'html')));
    assert.equal(got, '<html>\n<b>Gr\u00fc\u00dfe, \u65e5\u672c \u{1f600}<br>\n</html>\n');
  });

  test('output that is not valid UTF-8 decodes with U+FFFD; bytes stay exact', () => {
    // Plain-text output cuts a long word after 80 bytes, here in the middle of
    // a two-byte character.
    const input = 'a' + '\u00e9'.repeat(60);
    const bytes = quib.convert(encode(input), 'text', 'text', { exact: true });
    assert.deepEqual(bytes, native(encode(input), 'text', 'text'));
    const text = quib.convert(input, 'text', 'text', { exact: true });
    assert.equal(text, new TextDecoder().decode(bytes));
    assert.ok(text.includes('\ufffd'));
    // Bytes of another character set go through unchanged as bytes.
    assert.deepEqual(quib.convert(new Uint8Array([0x63, 0xe9]), 'text', 'text', { exact: true }), new Uint8Array([0x63, 0xe9]));
  });

  test('a Buffer is a Uint8Array and gives a Uint8Array', () => {
    const got = quib.convert(Buffer.from('x'), 'text', 'text');
    assert.equal(Object.getPrototypeOf(got), Uint8Array.prototype);
    assert.deepEqual(got, encode('x'));
  });
});

describe('faithful mode', () => {
  const quib = builds.simd;
  test('the default: text decoded, and the charset it was read in', () => {
    const { output, charset } = quib.convertWithCharset(new Uint8Array([0x63, 0xe9]), 'text', 'text', { charset: 'windows-1252' });
    assert.deepEqual(output, new Uint8Array([0x63, 0xc3, 0xa9]));
    assert.deepEqual(charset, { name: 'windows-1252', source: 'given' });
    assert.equal(quib.convertWithCharset('x', 'text', 'text', { exact: true }).charset, null);
  });
  test('wrap and fragment', () => {
    assert.equal(quib.convert('aaa bbb ccc', 'text', 'text', { wrap: 7 }), 'aaa bbb\nccc');
    assert.equal(quib.convert('a<b', 'text', 'html', { fragment: true }), '<p>a&lt;b</p>\n');
    assert.throws(() => quib.convert('x', 'text', 'text', { wrap: -1 }), RangeError);
    assert.throws(() => quib.convert('x', 'text', 'text', { charset: 1252 }), TypeError);
    assert.throws(() => quib.convert('x', 'text', 'text', { charset: 'no-such-charset' }), RangeError);
    assert.equal(quib.convert('x', 'text', 'text'), 'x');
  });
});

describe('markdown', () => {
  // The quib program of the same build: the library's own bytes.
  const program = path.join(path.dirname(exe), 'quib');
  test('the bytes of the quib program, in both builds and through a Converter', () => {
    for (const from of FORMATS) {
      for (const input of [examples[from], mixed]) {
        const want = new Uint8Array(execFileSync(program, ['-f', from, '-t', 'md', '-'], { input }));
        for (const [build, quib] of Object.entries(builds)) {
          assert.deepEqual(quib.convert(input, from, 'markdown'), want, `${build}: ${from}`);
          const converter = new quib.Converter(from, 'markdown');
          const pieces = [converter.push(input), converter.finish()];
          assert.deepEqual(new Uint8Array(Buffer.concat(pieces)), want, `${build} Converter: ${from}`);
        }
      }
    }
  });
  test('written by the faithful mode alone, read by none', () => {
    const quib = builds.simd;
    assert.throws(() => quib.convert('x', 'html', 'markdown', { exact: true }), { name: 'TypeError', message: /exact mode writes RTF, HTML and text, not Markdown/ });
    assert.throws(() => quib.convert('# x', 'markdown', 'html'), { name: 'TypeError', message: /Markdown is written, not read/ });
    assert.equal(quib.convert('<img alt=a src="data:image/png;base64,iVBORw==">', 'html', 'markdown', { noPictureData: true }).includes('data:'), false);
  });
});

describe('errors', () => {
  const quib = builds.simd;
  test('a bad format name throws a TypeError naming the choices', () => {
    for (const [from, to] of [['pdf', 'html'], ['rtf', 'HTML'], [undefined, 'rtf'], ['text', 1]]) {
      assert.throws(() => quib.convert('x', from, to), (e) => e instanceof TypeError && /"rtf", "html", "text" or "markdown"/.test(e.message));
    }
  });
  test('input that is not a string or a Uint8Array, and options that are not an object, throw a TypeError', () => {
    for (const input of [42, null, new ArrayBuffer(2), [1, 2]]) {
      assert.throws(() => quib.convert(input, 'text', 'text'), TypeError);
    }
    assert.throws(() => quib.convert('x', 'text', 'text', null), TypeError);
  });
  test('detect reads a file as quib does: its extension, else its first bytes', () => {
    const cases = [
      ['upper.RTF', '<b>', 'rtf'],
      ['page.XHTML', '', 'html'],
      ['notes.Text', '{\\rtf1', 'text'],
      ['named.htm.doc', '{\\rtf1 r', 'rtf'],
      ['in.rtf/file', ' <b>', 'html'],
      ['bom', '\xEF\xBB\xBF \r\n<b>h', 'html'],
      ['blank_rtf', '\n {\\rtf1 b', 'rtf'],
      ['short', '{\\rt', 'text'],
      ['other.dat', 'x<y', 'text'],
      ['empty', '', 'text'],
      ['late', ' '.repeat(5000) + '<b>', 'text'],
    ];
    for (const quib of Object.values(builds)) {
      for (const [name, head, want] of cases) {
        const bytes = Uint8Array.from(head, (c) => c.charCodeAt(0));
        assert.equal(quib.detect(name, bytes), want, name);
      }
      assert.throws(() => quib.detect('x', 'text'), TypeError);
      assert.deepEqual(quib.memory().heapInUse, 0);
    }
  });
  test('the converter works on after an error', () => {
    assert.throws(() => quib.convert('x', 'doc', 'rtf'), TypeError);
    assert.equal(quib.convert('x', 'text', 'text'), 'x');
  });
});

describe('memory', () => {
  test('10,000 conversions in a row keep no memory', () => {
    for (const quib of Object.values(builds)) {
      const input = new Uint8Array(Buffer.concat([examples.rtf, allBytes, mixed]));
      quib.convert(input, 'rtf', 'html');
      const before = quib.memory();
      for (let i = 0; i < 10000; i++) quib.convert(input, FORMATS[i % 3], FORMATS[(i / 3 | 0) % 3], { fontSizes: i % 2 === 0 });
      assert.deepEqual(quib.memory(), before);
      assert.equal(before.heapInUse, 0);
    }
  });

  test('a large document gives its memory back', () => {
    const quib = builds.simd;
    const start = quib.memory().size;
    // '<' becomes '&lt;': 192 MiB of output leave more memory than is kept.
    const input = new Uint8Array(48 << 20).fill(0x3c);
    const output = quib.convert(input, 'text', 'html', { exact: true });
    assert.equal(output.length, '<html>\n'.length + 4 * input.length + '</html>\n'.length);
    assert.deepEqual(quib.memory(), { heapInUse: 0, size: start });
  });
});

describe('package', () => {
  test('the version is the project version', () => {
    const pkg = JSON.parse(readFileSync(path.join(packageDir, 'package.json'), 'utf8'));
    const cmake = readFileSync(path.join(sourceDir, 'CMakeLists.txt'), 'utf8').match(/project\(quib VERSION ([0-9.]+)/)[1];
    assert.equal(pkg.version, `${cmake}.0`);
    assert.equal(pkg.name, 'quib');
    for (const file of pkg.files) readFileSync(path.join(packageDir, file));
  });

  test("the TypeScript declarations type a consumer, as an ES module and as CommonJS, with Node's types and without", () => {
    const dir = mkdtempSync(path.join(tmpdir(), 'quib-ts-'));
    try {
      mkdirSync(path.join(dir, 'node_modules'));
      symlinkSync(packageDir, path.join(dir, 'node_modules', 'quib'));
      for (const name of ['consumer.mts', 'consumer.cts', 'consumer-node.mts']) copyFileSync(path.join(sourceDir, 'js/test/types', name), path.join(dir, name));
      const tsc = path.join(sourceDir, 'js/node_modules/typescript/bin/tsc');
      const flags = ['--noEmit', '--strict', '--module', 'node16', '--target', 'es2022'];
      // Without Node's types, then with them.
      execFileSync(process.execPath, [tsc, ...flags, 'consumer.mts', 'consumer.cts'], { cwd: dir, stdio: 'inherit' });
      symlinkSync(path.join(sourceDir, 'js/node_modules/@types'), path.join(dir, 'node_modules', '@types'));
      execFileSync(process.execPath, [tsc, ...flags, 'consumer-node.mts', 'consumer.mts'], { cwd: dir, stdio: 'inherit' });
    } finally {
      rmSync(dir, { recursive: true, force: true });
    }
  });

  test("the README's JavaScript examples print what they show", () => {
    execFileSync('python3', [path.join(sourceDir, 'tests/docs/run_examples.py'), '--bin', path.dirname(exe), '--package', packageDir,
      '--kinds', 'js', path.join(sourceDir, 'README.md')], { stdio: 'inherit' });
  });

  test('CommonJS entry point, without fetch, gives the same converter', () => {
    const script = `globalThis.fetch = () => { throw new Error('fetch called'); };
      require(${JSON.stringify(path.join(packageDir, 'quib.cjs'))}).load().then((q) =>
        process.stdout.write(q.convert(process.argv[1], 'rtf', 'text', { exact: true })));`;
    const out = execFileSync(process.execPath, ['-e', script, examples.rtf.toString('latin1')], { encoding: 'latin1' });
    assert.equal(out, Buffer.from(native(examples.rtf, 'rtf', 'text')).toString('latin1'));
  });
});
