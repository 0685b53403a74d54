#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Markdown output against text output of quib's faithful mode (the target is
# 1.2 times), on the generated benchmark documents of 32 MiB and on the
# largest real RTF and HTML documents of the corpus: wall time of the two,
# taking turns, the one that goes first changing every round; the median of
# the rounds' ratios with its spread (lowest and highest), and the peak
# memory of Markdown output from 1 MiB to 1 GiB of the generated page.
#
#   bash bench/markdown_speed.sh BUILD_DIR [ROUNDS]
#
# The documents are written by gen_docs.py into BUILD_DIR/bench-data (once).
set -uo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
if [ $# -lt 1 ]; then
  echo "usage: bash bench/markdown_speed.sh BUILD_DIR [ROUNDS]" >&2
  exit 2
fi
build=$(cd "$1" 2>/dev/null && pwd) || { echo "no build folder $1" >&2; exit 2; }
rounds=${2:-9}
exe=$build/quib
[ -x "$exe" ] || { echo "no $exe: build the program first" >&2; exit 1; }
data=$build/bench-data
python3 "$here/gen_docs.py" "$data" >/dev/null || exit 1
corpus=${QUIB_CORPUS_DIR:-$here/../../shared/corpus}

files=""
for name in letter page notes; do
  files="$files $(ls "$data/$name".* | grep -v -- -4m | head -1)"
done
for folder in rtf html; do
  [ -d "$corpus/$folder" ] && files="$files $(ls -S "$corpus/$folder"/* | head -1)"
done

echo "Markdown against text output, wall time, median of $rounds alternating rounds (lowest-highest)"
python3 - "$exe" "$rounds" $files <<'EOF'
import os, statistics, subprocess, sys, time
exe, rounds, paths = sys.argv[1], int(sys.argv[2]), sys.argv[3:]
kinds = {".rtf": "rtf", ".html": "html", ".htm": "html", ".txt": "text"}
for path in paths:
    src = kinds.get(os.path.splitext(path)[1].lower(), "text")
    took = {"markdown": [], "text": []}
    ratios = []
    for r in range(rounds):
        this = {}
        for to in ("markdown", "text") if r % 2 == 0 else ("text", "markdown"):
            start = time.perf_counter()
            subprocess.run([exe, "-q", "-j", "1", "-f", src, "-t", to, "-o", os.devnull, path], check=True)
            this[to] = time.perf_counter() - start
            took[to].append(this[to])
        ratios.append(this["markdown"] / this["text"])
    size = os.path.getsize(path) / 2**20
    print(f"  {os.path.basename(path)[:40]:40} {size:6.1f} MiB  markdown {statistics.median(took['markdown']) * 1000:7.1f} ms"
          f"  text {statistics.median(took['text']) * 1000:7.1f} ms  ratio {statistics.median(ratios):.3f}"
          f" ({min(ratios):.3f}-{max(ratios):.3f})")
EOF

echo "peak memory of Markdown output (KiB), the generated page repeated"
page=$(ls "$data"/page.* | grep -v -- -4m | head -1)
for mib in 1 16 256 1024; do
  python3 - "$page" "$mib" <<'EOF' | /usr/bin/time -f "  $mib MiB: %M KiB" "$exe" -q -j 1 -f html -t markdown -o /dev/null - 2>&1
import sys
piece = open(sys.argv[1], "rb").read()
want = int(sys.argv[2]) << 20
out = sys.stdout.buffer
while want > 0:
    n = min(want, len(piece))
    out.write(piece[:n])
    want -= n
EOF
done
