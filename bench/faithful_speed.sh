#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The faithful mode against the exact mode of quib, on every pairing of the
# generated benchmark documents:
#   1. instructions under callgrind on the 4 MiB documents (repeatable on a
#      busy machine), faithful and exact and their ratio;
#   2. wall time on the 32 MiB documents, the best of N runs of each mode,
#      the two modes taking turns, and their ratio (the target is 1.5); and
#      the median of the N rounds' own ratios, which a busy machine moves
#      less than the best times.
#
#   bash bench/faithful_speed.sh BUILD_DIR [ROUNDS]
#
# The documents are written by gen_docs.py into BUILD_DIR/bench-data (once);
# the callgrind profiles go to BUILD_DIR/bench-out/faithful, one per run
# (callgrind_annotate them to see where the time goes).
set -uo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
if [ $# -lt 1 ]; then
  echo "usage: bash bench/faithful_speed.sh BUILD_DIR [ROUNDS]" >&2
  exit 2
fi
build=$(cd "$1" 2>/dev/null && pwd) || { echo "no build folder $1" >&2; exit 2; }
rounds=${2:-5}
exe=$build/quib
[ -x "$exe" ] || { echo "no $exe: build the program first" >&2; exit 1; }
data=$build/bench-data
out=$build/bench-out/faithful
mkdir -p "$out"
python3 "$here/gen_docs.py" "$data" >/dev/null || exit 1

documents="letter:rtf page:html notes:text"
formats="text html rtf"

if command -v valgrind >/dev/null 2>&1; then
  echo "instructions, 4 MiB documents (callgrind)"
  jobs_at_once=$(( $(nproc) / 2 > 0 ? $(nproc) / 2 : 1 ))
  for d in $documents; do
    name=${d%%:*}; from=${d##*:}
    file=$(ls "$data/$name"-4m.* | head -1)
    for to in $formats; do
      for mode in faithful exact; do
        flag=; [ $mode = exact ] && flag=--exact
        while [ "$(jobs -r | wc -l)" -ge "$jobs_at_once" ]; do sleep 0.2; done
        valgrind --tool=callgrind --callgrind-out-file="$out/$name.$to.$mode.out" \
          "$exe" -q -j 1 $flag -f "$from" -t "$to" -o /dev/null "$file" >"$out/$name.$to.$mode.log" 2>&1 &
      done
    done
  done
  wait
  for d in $documents; do
    name=${d%%:*}
    for to in $formats; do
      f=$(grep -oP 'Collected : \K[0-9]+' "$out/$name.$to.faithful.log")
      e=$(grep -oP 'Collected : \K[0-9]+' "$out/$name.$to.exact.log")
      printf "  %-6s -> %-5s faithful %12d  exact %12d  ratio %.2f\n" "$name" "$to" "$f" "$e" "$(echo "$f / $e" | bc -l)"
    done
  done
else
  echo "no valgrind: the instruction counts are left out"
fi

echo "wall time, 32 MiB documents, best of $rounds rounds"
for d in $documents; do
  name=${d%%:*}; from=${d##*:}
  file=$(ls "$data/$name".* | grep -v -- -4m | head -1)
  for to in $formats; do
    python3 - "$exe" "$from" "$to" "$file" "$rounds" <<'EOF'
import os, statistics, subprocess, sys, time
exe, src, to, path, rounds = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4], int(sys.argv[5])
best = {}
ratios = []
for r in range(rounds):
    took = {}
    # The modes in turns, the one that goes first changing every round.
    for mode in ("faithful", "exact") if r % 2 == 0 else ("exact", "faithful"):
        args = [exe, "-q", "-j", "1", "-f", src, "-t", to, "-o", os.devnull, path]
        if mode == "exact":
            args.insert(1, "--exact")
        start = time.perf_counter()
        subprocess.run(args, check=True)
        took[mode] = time.perf_counter() - start
        best[mode] = min(best.get(mode, float("inf")), took[mode])
    ratios.append(took["faithful"] / took["exact"])
name = os.path.basename(path).split(".")[0]
print(f"  {name:6} -> {to:5} faithful {best['faithful'] * 1000:7.1f} ms  exact {best['exact'] * 1000:7.1f} ms"
      f"  ratio {best['faithful'] / best['exact']:.2f}  median of the rounds' ratios {statistics.median(ratios):.2f}")
EOF
  done
done
