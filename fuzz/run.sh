#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds and runs the fuzz targets: quib_fuzz (every reader into every
# writer, inputs of up to 8 KiB) and quib_fuzz_pieces (the faithful mode read
# in pieces of random sizes against the whole read, inputs of up to 1 MiB).
#
#   bash fuzz/run.sh smoke   # build, replay the seeds with the gcc build, fuzz each target ~30 s
#   bash fuzz/run.sh long    # build, fuzz each target FUZZ_SECONDS (default 600)
#   bash fuzz/run.sh replay FILE_OR_FOLDER...          # run inputs of quib_fuzz through the gcc build
#   bash fuzz/run.sh replay-pieces FILE_OR_FOLDER...   # the same for quib_fuzz_pieces
#
# Settings from the environment:
#   FUZZ_SECONDS    how long to fuzz each target (smoke 30, long 600)
#   FUZZ_JOBS       parallel fuzzing processes (default 1; more uses libFuzzer's fork mode)
#   FUZZ_BUILD_DIR  where builds, seeds, the corpus and crash reproducers go (default build-fuzz/)
#   FUZZ_GCC_DIR    where the gcc replay build goes (default $FUZZ_BUILD_DIR/gcc)
#   QUIB_CORPUS_DIR real documents to seed from, in rtf/, html/ and txt/ (default
#                   ../shared/corpus where it is, else tests/data/corpus)
#   CXX_CLANG       the clang++ to build the target with (default clang++-14, else clang++)
#   QUIB_FUZZ_MARKDOWN_WORDS  1 to check that the Markdown, read back by
#                   cmark-gfm, shows the words of the text output (default: 1 in
#                   long and replay, 0 in smoke, as it still finds open faults)
#
# The first byte of every input chooses the pairing (see quib_fuzz.cpp); the
# seeds get one for each output format. Exits non-zero when the fuzzer finds a
# crash, a leak, a timeout or a difference between the input paths, and prints
# the reproducer.
set -euo pipefail

mode=${1:-smoke}
shift || true
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
work=${FUZZ_BUILD_DIR:-$root/build-fuzz}
clang_dir=$work/clang
gcc_dir=${FUZZ_GCC_DIR:-$work/gcc}
seeds=$work/seeds
corpus=$work/corpus
pieces_seeds=$work/seeds-pieces
pieces_corpus=$work/corpus-pieces
artifacts=$work/artifacts
docs=${QUIB_CORPUS_DIR:-$root/../shared/corpus}
[ -n "${QUIB_CORPUS_DIR:-}" ] || [ -d "$docs" ] || docs=$root/tests/data/corpus
jobs=${FUZZ_JOBS:-1}
max_len=8192
pieces_max_len=$((1 << 20))
cpus=$(nproc 2>/dev/null || echo 2)

case $mode in
  smoke)
    seconds=${FUZZ_SECONDS:-30}
    export QUIB_FUZZ_MARKDOWN_WORDS=${QUIB_FUZZ_MARKDOWN_WORDS:-0}
    ;;
  long)
    seconds=${FUZZ_SECONDS:-600}
    export QUIB_FUZZ_MARKDOWN_WORDS=${QUIB_FUZZ_MARKDOWN_WORDS:-1}
    ;;
  replay | replay-pieces)
    seconds=0
    export QUIB_FUZZ_MARKDOWN_WORDS=${QUIB_FUZZ_MARKDOWN_WORDS:-1}
    ;;
  *)
    echo "usage: $0 smoke|long|replay|replay-pieces [FILE_OR_FOLDER...]" >&2
    exit 2
    ;;
esac

say() { echo "fuzz: $*"; }

build_gcc() {
  if ! command -v g++ >/dev/null; then
    say "g++ not found; scripts/install-deps installs it" >&2
    exit 1
  fi
  cmake -S "$root/fuzz" -B "$gcc_dir" -DCMAKE_CXX_COMPILER=g++ -DCMAKE_BUILD_TYPE=Debug \
    -DQUIB_FUZZ_LIBFUZZER=OFF -DQUIB_FUZZ_SANITIZE=OFF >"$work/gcc-configure.log" 2>&1 ||
    { cat "$work/gcc-configure.log"; exit 1; }
  cmake --build "$gcc_dir" -j "$cpus" --target quib_fuzz_replay quib_fuzz_pieces_replay >"$work/gcc-build.log" 2>&1 ||
    { grep -E -A3 'error|Error' "$work/gcc-build.log" | head -40; say "gcc build failed; log: $work/gcc-build.log" >&2; exit 1; }
}

build_clang() {
  local cxx=${CXX_CLANG:-}
  if [ -z "$cxx" ]; then
    for c in clang++-14 clang++; do
      if command -v "$c" >/dev/null; then cxx=$c; break; fi
    done
  fi
  if [ -z "$cxx" ]; then
    say "clang++ not found; scripts/install-deps installs clang and libclang-rt-14-dev" >&2
    exit 1
  fi
  cmake -S "$root/fuzz" -B "$clang_dir" -DCMAKE_CXX_COMPILER="$cxx" >"$work/clang-configure.log" 2>&1 ||
    { cat "$work/clang-configure.log"; exit 1; }
  if ! cmake --build "$clang_dir" -j "$cpus" --target quib_fuzz quib_fuzz_pieces >"$work/clang-build.log" 2>&1; then
    grep -E -A3 'error|Error' "$work/clang-build.log" | head -40
    say "building with -fsanitize=fuzzer failed (log: $work/clang-build.log);" \
      "libFuzzer comes with libclang-rt-14-dev" >&2
    exit 1
  fi
}

# Writes one seed: the pairing byte, then at most max_len - 1 bytes of the document.
seed() {
  local out=$1 byte=$2 src=$3
  printf "\\x$(printf %02x "$byte")" >"$out"
  head -c $((max_len - 1)) "$src" >>"$out"
}

# Seeds every document for all three outputs. The pairing byte's upper bits
# (read size, font sizes) vary from one seed to the next.
make_seeds() {
  rm -rf "$seeds"
  mkdir -p "$seeds" "$work/inline"
  local n=0 in to src dir
  local -a dirs=(rtf html txt)

  printf '%s' '{\rtf1\ansi \b Hi\b0\par}' >"$work/inline/0-hello"
  printf '%s' '{\rtf1\ansi{\fonttbl{\f0\fswiss Arial;}{\f1 Times;}}\f1\fs24 big\fs-7 \qc mid\ql\plain  a;b  \i\ul c\par\pard d}' >"$work/inline/0-words"
  printf '%s\n%s\r\n%s' '{\rtf1 caf\'"'"'e9 au \{x\} \\b y' '{\info{\title T}}{\colortbl;\red0\blue255;}' '\fs99999999999999999999 z}' >"$work/inline/0-escapes"
  printf '%s' '{\rtf1{\fonttbl\f0 never closed' >"$work/inline/0-unclosed"
  printf '%s\n%s' '<html><b>x</b><p><br><center>c</center><i>i</i><em>e</em></font>' '&amp;&lt;&gt;&quot;&nbsp;&AMP; & ; >' >"$work/inline/1-tags"
  printf '%s\r\n%s' '<font size=3>x</font><B>y</B><b' '>z<a href="x>y">t</a>< b>unclosed <p' >"$work/inline/1-odd"
  printf 'ab cd\n\tx\r\ny  z\n\n%0200d\n' 0 >"$work/inline/2-lines"
  printf '%s\n' '\par{}<b>&amp;;;;\\' >"$work/inline/2-markup"

  for src in "$work"/inline/*; do
    in=${src##*/}
    in=${in%%-*}
    for to in 0 1 2; do
      seed "$seeds/inline-$in$to-${src##*/}" $(((in * 3 + to) | ((n % 8) << 5) | ((n / 8 % 2) << 4))) "$src"
      n=$((n + 1))
    done
  done

  if [ -d "$docs" ]; then
    for in in 0 1 2; do
      dir=$docs/${dirs[$in]}
      [ -d "$dir" ] || continue
      for src in "$dir"/*; do
        [ -f "$src" ] || continue
        for to in 0 1 2; do
          seed "$seeds/doc-$in$to-${src##*/}" $(((in * 3 + to) | ((n % 8) << 5) | ((n / 8 % 2) << 4))) "$src"
          n=$((n + 1))
        done
      done
    done
  else
    say "no documents at $docs; seeding from the inline inputs only"
  fi
  say "$(find "$seeds" -type f | wc -l) seeds in $seeds"
}

# Writes one seed of quib_fuzz_pieces: its two settings bytes, then at most
# pieces_max_len - 2 bytes of the document.
pieces_seed() {
  local out=$1 byte0=$2 byte1=$3 src=$4
  printf "\\x$(printf %02x "$byte0")\\x$(printf %02x "$byte1")" >"$out"
  head -c $((pieces_max_len - 2)) "$src" >>"$out"
}

# Seeds quib_fuzz_pieces with every document whole, for all three outputs,
# and with the inline inputs grown past the sniffing window. The settings
# (largest piece, charset given, wrapping, fragment, font sizes) vary from one
# seed to the next; a third of the seeds leave the charset to the document.
make_pieces_seeds() {
  rm -rf "$pieces_seeds"
  mkdir -p "$pieces_seeds" "$work/inline-pieces"
  local n=0 in to src dir b0 b1
  local -a dirs=(rtf html txt)

  # A carriage return and a line feed on either side of where the sniffing
  # window ends, in <pre> and in flowing text, and references, tags and
  # multi-byte characters cut by it.
  { printf '<pre>'; head -c 65540 /dev/zero | tr '\0' a; printf '\r\nb'; } >"$work/inline-pieces/1-pre-crlf"
  { printf '<p>'; head -c 65533 /dev/zero | tr '\0' a; printf '\r\n&amp;\r\n<b>b</b>\xc3\xa9'; } >"$work/inline-pieces/1-crlf-refs"
  { head -c 65535 /dev/zero | tr '\0' a; printf '\r\nb\xc2\x85c'; } >"$work/inline-pieces/2-crlf"
  { printf '{\\rtf1 '; head -c 65530 /dev/zero | tr '\0' a; printf '\\par\r\n\\u233?\\'"'"'e9}'; } >"$work/inline-pieces/0-par"

  for src in "$work"/inline-pieces/* "$work"/inline/*; do
    in=${src##*/}
    in=${in%%-*}
    for to in 0 1 2; do
      b0=$(((in * 3 + to) | ((n % 8) << 5) | ((n / 8 % 2) << 4)))
      b1=$((0x40 | (n % 3 == 0 ? 0 : n % 16) | ((n / 3 % 2) << 4) | ((n / 5 % 2) << 5)))
      pieces_seed "$pieces_seeds/inline-$in$to-${src##*/}" $b0 $b1 "$src"
      n=$((n + 1))
    done
  done

  if [ -d "$docs" ]; then
    for in in 0 1 2; do
      dir=$docs/${dirs[$in]}
      [ -d "$dir" ] || continue
      for src in "$dir"/*; do
        [ -f "$src" ] || continue
        for to in 0 1 2; do
          b0=$(((in * 3 + to) | ((n % 8) << 5) | ((n / 8 % 2) << 4)))
          b1=$(((n % 3 == 0 ? 0 : n % 16) | ((n / 3 % 2) << 4) | ((n / 5 % 2) << 5)))
          pieces_seed "$pieces_seeds/doc-$in$to-${src##*/}" $b0 $b1 "$src"
          n=$((n + 1))
        done
      done
    done
  fi
  say "$(find "$pieces_seeds" -type f | wc -l) seeds in $pieces_seeds"
}

# Fuzzes TARGET for $seconds over CORPUS and SEEDS with inputs of up to
# MAX_LEN bytes, and fails on anything the fuzzer reports.
fuzz() {
  local target=$1 target_corpus=$2 target_seeds=$3 len=$4
  shift 4
  mkdir -p "$target_corpus" "$artifacts"
  local stamp=$work/.fuzz-start log=$work/fuzz-$mode-$target.log rc=0
  touch "$stamp"
  local -a args=(-dict="$root/fuzz/dict" -max_len="$len" -timeout=10 -rss_limit_mb=2048
                 -max_total_time="$seconds" -print_final_stats=1 -artifact_prefix="$artifacts/$target-")
  # Fork mode goes on after a crash, so that a long run reports all it finds.
  if [ "$jobs" -gt 1 ]; then args+=(-fork="$jobs" -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1); fi
  say "fuzzing $target for ${seconds}s with $jobs job(s); log in $log"
  "$clang_dir/$target" "${args[@]}" "$@" "$target_corpus" "$target_seeds" >"$log" 2>&1 || rc=$?
  grep -E '^#[0-9]+[[:space:]]+(INITED|DONE)|^stat::|^Done [0-9]+ runs|^INFO: fuzzed for' "$log" | sed 's/^/fuzz: /' || true

  local found
  found=$(find "$artifacts" -type f -newer "$stamp" 2>/dev/null | sort)
  if [ $rc -ne 0 ] || [ -n "$found" ]; then
    grep -E 'ERROR|quib_fuzz(_pieces)?:|SUMMARY|Test unit written' "$log" | head -20 | sed 's/^/fuzz: /' || true
    say "the fuzzer stopped with status $rc; full log: $log"
    local replay=replay
    [ "$target" = quib_fuzz ] || replay=replay-pieces
    for f in $found; do
      say "reproducer: $f"
      say "  replay:  $clang_dir/$target $f"
      say "  or:      bash fuzz/run.sh $replay $f   (gcc build, for gdb and valgrind)"
    done
    exit 1
  fi
  say "no crash"
}

mkdir -p "$work"
case $mode in
  replay | replay-pieces)
    [ $# -gt 0 ] || { echo "usage: $0 $mode FILE_OR_FOLDER..." >&2; exit 2; }
    build_gcc
    if [ "$mode" = replay ]; then exec "$gcc_dir/quib_fuzz_replay" "$@"; fi
    exec "$gcc_dir/quib_fuzz_pieces_replay" "$@"
    ;;
  smoke)
    build_clang
    build_gcc
    make_seeds
    make_pieces_seeds
    "$gcc_dir/quib_fuzz_replay" "$seeds" 2>&1 | sed 's/^/fuzz: gcc /'
    "$gcc_dir/quib_fuzz_pieces_replay" "$pieces_seeds" 2>&1 | sed 's/^/fuzz: gcc pieces /'
    # A fixed seed, so that a run tells the same as the run before it on the
    # same tree; `long` explores.
    fuzz quib_fuzz "$corpus" "$seeds" "$max_len" -seed=1 "$@"
    fuzz quib_fuzz_pieces "$pieces_corpus" "$pieces_seeds" "$pieces_max_len" -seed=1 "$@"
    ;;
  long)
    build_clang
    make_seeds
    make_pieces_seeds
    fuzz quib_fuzz "$corpus" "$seeds" "$max_len" "$@"
    fuzz quib_fuzz_pieces "$pieces_corpus" "$pieces_seeds" "$pieces_max_len" "$@"
    ;;
esac
