#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The program and its unit tests built for other machines: aarch64
# (little-endian ARM) and s390x (big-endian), with Debian's cross compilers,
# run under qemu-user. Every document of the corpus and of examples/ goes
# through all nine pairings (RTF input also with -s) under each build and
# under the build of this machine; the standard output, the standard error
# and the exit status must be the same byte for byte.
#
#   bash tests/cross/run.sh NATIVE_BUILD_DIR [CROSS_BUILD_DIR]
#
# Settings from the environment: QUIB_CORPUS_DIR (default ../shared/corpus
# where it is, else tests/data/corpus),
# JOBS (parallel runs and compile jobs, default the number of processors),
# QUIB_CROSS_TRIPLES (default "aarch64-linux-gnu s390x-linux-gnu"),
# CMAKE_ARGS (passed to the configuration of each cross build).
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
native=$(realpath "${1:?usage: $0 NATIVE_BUILD_DIR [CROSS_BUILD_DIR]}")/quibw32
work=$(realpath -m "${2:-$root/build-cross}")
corpus=${QUIB_CORPUS_DIR:-}
if [ -z "$corpus" ]; then
  corpus=$root/tests/data/corpus
  [ ! -d "$root/../shared/corpus" ] || corpus=$(cd "$root/../shared/corpus" && pwd)
fi
jobs=${JOBS:-$(nproc 2>/dev/null || echo 2)}
read -r -a triples <<< "${QUIB_CROSS_TRIPLES:-aarch64-linux-gnu s390x-linux-gnu}"
read -r -a cmake_args <<< "${CMAKE_ARGS:-}"
toolchain=$root/tests/cross/toolchain.cmake
gtest_src=/usr/src/googletest

say() { echo "cross: $*"; }
fail() {
  echo "cross: $*" >&2
  exit 1
}

[ -x "$native" ] || fail "no native program at $native"
[ -f "$gtest_src/CMakeLists.txt" ] || fail "no GoogleTest sources in $gtest_src (scripts/install-deps installs googletest)"
for t in "${triples[@]}"; do
  for tool in "$t-g++" "qemu-${t%%-*}"; do
    command -v "$tool" > /dev/null || fail "$tool not found (scripts/install-deps installs it)"
  done
done

# CLI11 is headers alone, the same for every target: the build machine's copy
# serves, though the cross build looks for packages in the target's root only.
cli11_dir=
for d in /usr/share/cmake/CLI11 /usr/lib/cmake/CLI11 /usr/lib/*/cmake/CLI11; do
  [ -f "$d/CLI11Config.cmake" ] && cli11_dir=$d && break
done
[ -n "$cli11_dir" ] || fail "no CLI11 (scripts/install-deps installs libcli11-dev)"

# Builds GoogleTest, then the program and the unit tests, for one target.
build_target() {
  local t=$1 dir=$work/$1
  mkdir -p "$dir"
  if [ ! -f "$dir/gtest-root/lib/cmake/GTest/GTestConfig.cmake" ]; then
    cmake -S "$gtest_src" -B "$dir/gtest" -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DQUIB_CROSS_TRIPLE="$t" \
      -DCMAKE_BUILD_TYPE=Release -DBUILD_GMOCK=OFF -DCMAKE_INSTALL_PREFIX="$dir/gtest-root" > "$dir/gtest.log"
    cmake --build "$dir/gtest" -j "$jobs" >> "$dir/gtest.log"
    cmake --install "$dir/gtest" >> "$dir/gtest.log"
  fi
  # Configured once CMake has written the build system; a configure that
  # stopped half-way leaves a cache alone, which goes before the next try.
  if [ ! -f "$dir/quib/Makefile" ] && [ ! -f "$dir/quib/build.ninja" ]; then
    rm -rf "$dir/quib/CMakeCache.txt" "$dir/quib/CMakeFiles"
    cmake -S "$root" -B "$dir/quib" -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DQUIB_CROSS_TRIPLE="$t" \
      -DCMAKE_BUILD_TYPE=Release -DQUIB_CORPUS_DIR="$corpus" \
      -DGTest_DIR="$dir/gtest-root/lib/cmake/GTest" -DCLI11_DIR="$cli11_dir" "${cmake_args[@]}" > "$dir/quib.log"
  fi
  # The static link of GoogleTest warns of its network functions, which
  # the tests do not use.
  cmake --build "$dir/quib" -j "$jobs" --target quibw32 quib_tests 2>&1 | grep -v -e getaddrinfo -e 'SocketWriter' \
    >> "$dir/quib.log" || true
  [ -x "$dir/quib/quibw32" ] && [ -x "$dir/quib/tests/quib_tests" ] || fail "$t: build failed, see $dir/quib.log"
}

for t in "${triples[@]}"; do
  say "building for $t"
  build_target "$t"
done

# The unit tests that run in the process, in shards side by side; those that
# start a program (the command line, its faults, the corpus through it, quib)
# need the system's own processes and files and run natively, and the
# comparison below covers the program under qemu. The cross builds have no
# charset detector (Debian's uchardet is installed for this machine alone),
# so the tests of what it detects run natively too.
say "unit tests under qemu"
no_detector='Sniff.OrderOfSources:FaithfulHtml.TextAsChromiumShowsIt:FaithfulHtml.SameFromAStreamGivenAFewBytesAtATime'
no_detector+=':FaithfulHtml.TitleLanguageAndCharsetSource:FaithfulText.LinesDecoded:Html5libEncoding.UndeclaredBig5TextIsDetected'
pids=()
for t in "${triples[@]}"; do
  for ((shard = 0; shard < jobs; shard++)); do
    GTEST_TOTAL_SHARDS=$jobs GTEST_SHARD_INDEX=$shard "qemu-${t%%-*}" "$work/$t/quib/tests/quib_tests" \
      --gtest_filter="-*CommandLine*:*Faults*:*Corpus*:*Batch*:$no_detector" --gtest_brief=1 > "$work/$t/unit.$shard.log" 2>&1 &
    pids+=("$!:$t:$shard")
  done
done
failed=0
for p in "${pids[@]}"; do
  IFS=: read -r pid t shard <<< "$p"
  if ! wait "$pid"; then
    cat "$work/$t/unit.$shard.log"
    say "$t: unit tests failed (shard $shard)" >&2
    failed=1
  fi
done
[ $failed -eq 0 ] || exit 1

# One document through every pairing under every build; prints a line for
# each run that differs from the native one.
compare_document() {
  local doc=$1 scratch from to s t
  scratch=$(mktemp -d)
  for from in r h t; do
    for to in r h t; do
      for s in "" -s; do
        [ -n "$s" ] && [ $from != r ] && continue
        local args=("$doc" "-F$from" "-O$to" $s)
        { "$native" "${args[@]}" 2> "$scratch/native.err"; echo "status $?"; } > "$scratch/native.out"
        for t in $CROSS_TRIPLES; do
          { "qemu-${t%%-*}" "$CROSS_WORK/$t/quib/quibw32" "${args[@]}" 2> "$scratch/cross.err"; echo "status $?"; } \
            > "$scratch/cross.out"
          if ! cmp -s "$scratch/native.out" "$scratch/cross.out" || ! cmp -s "$scratch/native.err" "$scratch/cross.err"; then
            echo "differs on $t: quibw32 ${args[*]}"
          fi
        done
      done
    done
  done
  rm -rf "$scratch"
}
export -f compare_document
export native CROSS_WORK=$work CROSS_TRIPLES="${triples[*]}"

# A few command lines besides: the usage text, the failure messages, a name
# without a dot, standard input and an output file. Prints what each run
# printed, its status and the file it wrote.
command_lines() {
  local run=("$@") line
  cp "$root/examples/sample.rtf" letter
  cp "$root/examples/sample.txt" .
  while IFS= read -r line; do
    eval "set -- $line"
    echo "quibw32 $line"
    local status=0
    "${run[@]}" "$@" > said 2>&1 < sample.txt || status=$?
    echo "status $status" >> said
    cksum < said
    if [ -f out.html ]; then
      cksum < out.html
      rm out.html
    fi
  done <<'LINES'
'-?'
missing.rtf
letter -Ot
-Ft -Or
-s letter -o out.html
LINES
}

scratch=$(mktemp -d)
docs=$scratch/docs
trap 'rm -rf "$scratch"' EXIT
(cd "$scratch" && command_lines "$native") > "$scratch/native.lines"
for t in "${triples[@]}"; do
  (cd "$scratch" && command_lines "qemu-${t%%-*}" "$work/$t/quib/quibw32") > "$scratch/$t.lines"
  diff "$scratch/native.lines" "$scratch/$t.lines" > /dev/null || fail "$t: a command line differs from the native build"
done
find "$root/examples" -type f > "$docs"
if [ -d "$corpus" ]; then
  find "$corpus" -type f >> "$docs"
else
  fail "no corpus at $corpus (QUIB_CORPUS_DIR)"
fi
count=$(wc -l < "$docs")
say "comparing $count documents, all pairings, with the native build"
differences=$(xargs -d '\n' -n 1 -P "$jobs" bash -c 'compare_document "$1"' _ < "$docs")
if [ -n "$differences" ]; then
  echo "$differences" | head -n 50 >&2
  fail "$(echo "$differences" | wc -l) runs differ from the native build"
fi
say "${triples[*]}: unit tests passed, $count documents the same as native"
