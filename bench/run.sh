#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Benchmarks of quibw32, against the targets printed beside each figure:
#   1. wall time of every pairing of input and output format on generated
#      and on real documents of 32 MiB, against a plain read and write copy
#      (`dd bs=256K`) and `cat` of the same file in the same run;
#   2. instructions per input byte of every pairing under callgrind, on 4 MiB
#      generated documents and smaller real ones;
#   3. peak memory, 4 MiB to 1 GiB;
#   4. the microbenchmarks (bench/micro_bench.cpp), when they are built;
#   5. quib on 10,000 small documents against quibw32 in a shell loop and
#      under xargs -P, and its peak memory (bench/batch.py);
#   6. the fidelity of the text output on the corpus against LibreOffice and
#      Chromium, quib faithful and exact and pandoc (bench/fidelity.py);
#   7. the faithful mode against the exact mode on the generated and the real
#      documents, on a folder of real small files and in Python's
#      convert_many, and its peak memory (bench/faithful.py).
#
# The real documents join the files of the corpus of real documents
# (QUIB_CORPUS_DIR, by default ../shared/corpus beside the source tree); see
# bench/join_corpus.py for which.
#
#   bash bench/run.sh BUILD_DIR
#
# The documents are written once into BUILD_DIR/bench-data, the outputs go to
# BUILD_DIR/bench-out. A figure that misses its target is reported, not
# failed; the exit status is non-zero only when a run of quibw32 (or of the
# microbenchmarks) fails. Environment:
#   QUIB_BENCH_ROUNDS=N     timed rounds per pairing (default 5)
#   QUIB_BENCH_BEFORE=DIR   another build whose quib runs in the same rounds
#                           of step 7, for a table of before and after
#   QUIB_BENCH_FAITHFUL_ROUNDS=N   rounds of step 7 (default 9)
#   QUIB_BENCH_ANNOTATE=1   also print the hottest functions and source lines
#                           from callgrind (source lines need a build
#                           configured with -DCMAKE_CXX_FLAGS=-g, which
#                           leaves the code as it is)
set -uo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
if [ $# -ne 1 ]; then
  echo "usage: bash bench/run.sh BUILD_DIR" >&2
  exit 2
fi
build=$(cd "$1" 2>/dev/null && pwd) || { echo "no build folder $1" >&2; exit 2; }
exe=$build/quibw32
if [ ! -x "$exe" ]; then
  echo "no $exe: build the program first" >&2
  exit 1
fi
data=$build/bench-data
out=$build/bench-out
mkdir -p "$out"
status=0

echo "quibw32 benchmarks: $exe"
echo "machine: $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg)"
echo

python3 "$here/gen_docs.py" "$data" || exit 1
# The real documents, joined from the corpus where it is found.
corpus=${QUIB_CORPUS_DIR:-$here/../../shared/corpus}
[ -n "${QUIB_CORPUS_DIR:-}" ] || [ -d "$corpus" ] || corpus=$here/../tests/data/corpus
if [ -d "$corpus" ]; then
  python3 "$here/join_corpus.py" "$corpus" "$data" || exit 1
else
  echo "no corpus at $corpus (QUIB_CORPUS_DIR): the real documents are left out"
fi
echo

# 1. Throughput against a plain copy and cat.
python3 "$here/measure.py" throughput "$exe" "$data" "$out" "${QUIB_BENCH_ROUNDS:-5}" || status=1
echo

# 2. Instructions per input byte, and where they go on request.
python3 "$here/measure.py" instructions "$exe" "$data" "$out" || status=1
if [ "${QUIB_BENCH_ANNOTATE:-0}" = 1 ] && command -v callgrind_annotate >/dev/null 2>&1; then
  for profile in letter-4m.rtf.rtf-html real-small.html.html-html real-small.html.html-rtf notes-4m.txt.text-text; do
    cg=$out/callgrind.$profile.out
    [ -f "$cg" ] || continue
    echo "  $profile, hottest functions:"
    callgrind_annotate --auto=no --threshold=99 "$cg" 2>/dev/null | grep -E '^ *[0-9,]+ \(' | sed -n '2,13p'
    echo "  $profile, hottest source lines (empty without -g):"
    python3 "$here/hot_lines.py" "$cg" "$data/${profile%.*}" 15
  done
fi
echo "  profiles: callgrind_annotate $out/callgrind.<document>.<pairing>.out"
echo

# 3. Peak memory.
python3 "$here/measure.py" memory "$exe" "$data" "$out" || status=1
echo

# 4. Microbenchmarks, built with the program where Google Benchmark is found.
micro=$build/bench/quib_micro_bench
if [ ! -x "$micro" ] && [ -f "$build/CMakeCache.txt" ]; then
  cmake --build "$build" --target quib_micro_bench >/dev/null 2>&1
fi
if [ -x "$micro" ]; then
  echo "Microbenchmarks (the generated 4 MiB documents):"
  QUIB_BENCH_DATA=$data "$micro" --benchmark_min_time=0.2 || { echo "FAILED: $micro"; status=1; }
else
  echo "Microbenchmarks: skipped, not built (Google Benchmark, Debian package libbenchmark-dev)"
fi

echo

# 5. quib, the program for many files.
if [ -x "$build/quib" ]; then
  python3 "$here/gen_docs.py" "$data" --many 10000 || exit 1
  python3 "$here/batch.py" "$build" "$data" "$out" || status=1
else
  echo "quib: skipped, $build/quib is not built"
fi

echo

# 6. Fidelity against LibreOffice and Chromium.
if [ -x "$build/quib" ] && [ -d "$corpus" ]; then
  echo "Fidelity of the text output on $corpus:"
  python3 "$here/fidelity.py" "$build" "$corpus" || status=1
else
  echo "Fidelity: skipped, no $build/quib or no corpus at $corpus"
fi

echo

# 7. The faithful mode against the exact mode.
if [ -x "$build/quib" ]; then
  python3 "$here/faithful.py" "$build" "$data" "$out" --rounds "${QUIB_BENCH_FAITHFUL_ROUNDS:-9}" \
    ${QUIB_BENCH_BEFORE:+--before "$QUIB_BENCH_BEFORE"} || status=1
else
  echo "Faithful against exact: skipped, $build/quib is not built"
fi

exit $status
