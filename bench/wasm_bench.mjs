// SPDX-License-Identifier: MIT
// The WebAssembly build under Node against the native program, on the 32 MiB
// RTF letter and HTML page of bench/gen_docs.py:
//
//   node bench/wasm_bench.mjs BUILD_DIR PACKAGE_DIR [ROUNDS]
//
// Each round times quibw32 converting the file into a file, then each build
// of the module converting the same bytes in memory (the document read
// beforehand, the copy into the module and out of it counted); the table
// gives medians and the ratio to the native wall time, against a target of
// 2 for the SIMD build. Then the size of each .wasm, plain and gzipped. Exits
// non-zero when a run fails or a build's bytes differ from the program's.
import { execFileSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { performance } from 'node:perf_hooks';
import { fileURLToPath } from 'node:url';
import { gzipSync } from 'node:zlib';

const [buildDir, packageDir, roundsArg] = process.argv.slice(2);
if (!buildDir || !packageDir) {
  console.error('usage: node bench/wasm_bench.mjs BUILD_DIR PACKAGE_DIR [ROUNDS]');
  process.exit(2);
}
const rounds = Number(roundsArg ?? process.env.QUIB_BENCH_ROUNDS ?? 5);
const exe = path.resolve(buildDir, 'quibw32');
const data = path.resolve(buildDir, 'bench-data');
const out = path.resolve(buildDir, 'bench-out');
const TARGET = 2;
const MIB = 1 << 20;

execFileSync('python3', [fileURLToPath(new URL('gen_docs.py', import.meta.url)), data], { stdio: 'inherit' });
const { load } = await import(path.resolve(packageDir, 'quib.mjs'));
const builds = { simd: await load({ simd: true }), nosimd: await load({ simd: false }) };

const letters = { rtf: 'r', html: 'h', text: 't' };
const pairings = [['rtf', 'html'], ['rtf', 'rtf'], ['rtf', 'text'], ['html', 'html'], ['html', 'rtf'], ['html', 'text']];
const docs = { rtf: 'letter.rtf', html: 'page.html' };
const median = (xs) => [...xs].sort((a, b) => a - b)[xs.length >> 1];

let failed = false;
console.log(`WebAssembly under Node ${process.version} against quibw32 (median of ${rounds} rounds, 32 MiB documents):`);
console.log('| Pairing | quibw32 MiB/s | SIMD MiB/s | SIMD / quibw32 | no SIMD MiB/s | no SIMD / quibw32 |');
console.log('|---|---|---|---|---|---|');
for (const [from, to] of pairings) {
  const file = path.join(data, docs[from]);
  const input = new Uint8Array(readFileSync(file));
  const result = path.join(out, `wasm-native.${to}`);
  const times = { native: [], simd: [], nosimd: [] };
  for (let r = 0; r < rounds; r++) {
    let t = performance.now();
    execFileSync(exe, [`-f${letters[from]}`, file, `-o${letters[to]}`, result], { stdio: 'ignore' });
    times.native.push(performance.now() - t);
    for (const [name, quib] of Object.entries(builds)) {
      t = performance.now();
      const output = quib.convert(input, from, to, { exact: true });
      times[name].push(performance.now() - t);
      if (r === 0 && Buffer.compare(output, readFileSync(result)) !== 0) {
        console.log(`FAILED: the ${name} build's ${from} -> ${to} differs from quibw32's`);
        failed = true;
      }
    }
  }
  const [native, simd, nosimd] = ['native', 'simd', 'nosimd'].map((k) => median(times[k]));
  const rate = (ms) => (input.length / MIB / (ms / 1000)).toFixed(1);
  console.log(`| ${from} -> ${to} | ${rate(native)} | ${rate(simd)} | ${(simd / native).toFixed(2)}x | ${rate(nosimd)} | ${(nosimd / native).toFixed(2)}x |`);
}
console.log(`  target: the SIMD build within ${TARGET}x the wall time of quibw32`);
// The memory is kept between calls: a converter's first large document also
// grows it.
{
  const input = new Uint8Array(readFileSync(path.join(data, docs.rtf)));
  const fresh = await load({ simd: true });
  const t = performance.now();
  fresh.convert(input, 'rtf', 'html', { exact: true });
  console.log(`  rtf -> html, the first call of a new converter (SIMD, memory grown from the start): ${(input.length / MIB / ((performance.now() - t) / 1000)).toFixed(1)} MiB/s`);
}
console.log();
console.log('Module sizes:');
for (const name of ['quib-simd.wasm', 'quib-nosimd.wasm']) {
  const bytes = readFileSync(path.join(packageDir, name));
  console.log(`  ${name}: ${bytes.length} bytes, ${gzipSync(bytes, { level: 9 }).length} gzipped`);
}
process.exit(failed ? 1 : 0);
