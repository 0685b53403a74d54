#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Prints the hottest source lines of a callgrind profile, with the
instructions that each line costs per input byte.

    python3 hot_lines.py CALLGRIND_OUT INPUT_FILE [COUNT]

The program must have been built with line information (configure with
-DCMAKE_CXX_FLAGS=-g, which leaves the code as it is); without it only
functions are known, and the list is empty. Costs are the line's own
instructions, summed over every function that the line was inlined into;
calls are not counted at the line that makes them.
"""

import os
import re
import subprocess
import sys

HEADER = re.compile(r"^-- Auto-annotated source: (.*)$")
MARK = re.compile(r"^-- line (\d+) -+$")
COST = re.compile(r"^\s*([\d,]+) \([\s\d.]+%\)  (.*)$")
UNCOSTED = re.compile(r"^\s*\.  ")


def hot_lines(profile):
    text = subprocess.run(["callgrind_annotate", "--auto=yes", "--context=0", "--threshold=100", profile],
                          check=True, capture_output=True, text=True).stdout
    costs = {}
    source = None
    line = None
    for row in text.splitlines():
        m = HEADER.match(row)
        if m:
            source, line = m.group(1), None
            continue
        m = MARK.match(row)
        if m:
            line = int(m.group(1))
            continue
        if source is None or line is None:
            continue
        m = COST.match(row)
        if m:
            code = m.group(2)
            if code.lstrip().startswith("=>"):
                continue  # the inclusive cost of the call made on the line above
            if code.strip() == "events annotated":
                break  # the closing total
            key = (source, line)
            count, _ = costs.get(key, (0, code))
            costs[key] = (count + int(m.group(1).replace(",", "")), code.strip())
            line += 1
        elif UNCOSTED.match(row):
            line += 1
    return costs


def main(argv):
    if len(argv) not in (3, 4):
        print(__doc__)
        return 2
    size = os.path.getsize(argv[2])
    count = int(argv[3]) if len(argv) == 4 else 25
    costs = hot_lines(argv[1])
    total = sum(c for c, _ in costs.values())
    print("%8s %6s  %s" % ("Ir/byte", "share", "source line"))
    for (source, line), (c, code) in sorted(costs.items(), key=lambda kv: -kv[1][0])[:count]:
        short = source.split("/src/", 1)[-1] if "/src/" in source else os.path.basename(source)
        print("%8.2f %5.1f%%  %s:%d  %s" % (c / size, 100.0 * c / max(total, 1), short, line, code[:90]))
    print("%8.2f        all annotated lines" % (total / size))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
