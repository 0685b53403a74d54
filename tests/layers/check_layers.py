#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Holds the house's arrows: each folder of src/ (and the Python binding)
includes only the folders below it. Prints every include that crosses an
arrow it may not and exits 1 if there is one.

    exact    -> core                  (frozen: nothing of the faithful wing)
    faithful -> text, core            (nothing of the exact wing)
    text     -> core
    core     -> nothing above it
    api      -> exact, faithful, text, core   (the one place a mode is chosen)
    fronts (cli, batch, wasm) -> include/quib and host only; the binding
    also runs the quib program (batch)
"""
import pathlib
import re
import sys

root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).resolve().parents[2])

# Folder (under src/, or a file of the tree) -> the folders its quoted
# includes may name; "quib" is include/quib, the public face.
allowed = {
    "src/core": {"core", "quib"},
    "src/exact": {"core", "exact", "quib"},
    "src/text": {"core", "text", "quib"},
    "src/faithful": {"core", "text", "faithful", "quib"},
    "src/api": {"core", "exact", "faithful", "text", "quib"},
    "src/host": {"core", "host", "quib"},
    "src/cli": {"cli", "host", "quib"},
    "src/batch": {"batch", "host", "quib"},
    "src/wasm": {"quib"},
    "python/_quib.cpp": {"batch", "host", "quib"},
}

include = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)
faults = []
checked = 0
for place, may in allowed.items():
    path = root / place
    files = [path] if path.is_file() else sorted(p for p in path.rglob("*") if p.suffix in (".h", ".cpp"))
    if not files:
        faults.append(f"{place}: no sources found")
    for f in files:
        checked += 1
        for name in include.findall(f.read_text(encoding="utf-8")):
            top = name.split("/", 1)[0] if "/" in name else None
            if top is None and f.parent == path:
                continue  # a header beside it, in its own folder
            if top not in may:
                faults.append(f"{f.relative_to(root)}: includes \"{name}\" ({place} may include {', '.join(sorted(may))})")

known = {p.split("/")[1] for p in allowed if p.startswith("src/")} | {"testing", "wasm"}
for d in sorted((root / "src").iterdir()):
    if d.is_dir() and d.name not in known:
        faults.append(f"src/{d.name}: a folder the arrows do not place")

for fault in faults:
    print(fault)
print(f"{checked} files checked, {len(faults)} crossing(s)")
sys.exit(1 if faults else 0)
