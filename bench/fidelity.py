#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""How much of each document's own text the text output keeps, against the
readers people use: LibreOffice's text export for RTF, Chromium's
document.body.innerText for HTML (scripts off).

    python3 bench/fidelity.py BUILD_DIR CORPUS_DIR [--out DIR]

Scored: quib (faithful), quib --exact and pandoc's plain writer (where
pandoc is installed), each file's text output against its reference, as the
bag-of-words F1 of casefolded Unicode words (tests/readback/words.py). The
table gives the mean and the 10th percentile per format, then the leaks that
are counted in every output (hex runs of pictures, font and style tables,
field codes, script and style text) and the outputs that are not valid UTF-8.
References are made once per run, in one LibreOffice and one Chromium.
"""

import argparse
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(HERE)
sys.path.insert(0, os.path.join(SOURCE, "tests", "readback"))
from words import f1, words  # noqa: E402

TARGETS = {"rtf": (0.98, 0.95), "html": (0.95, 0.85)}
LEAKS = {
    "hex": re.compile(r"[0-9a-fA-F\r\n]{200,}"),
    "fonts": re.compile(r"(Times New Roman|Arial|Calibri|Symbol|Courier New|Cambria|Wingdings);"),
    "styles": re.compile(r"(Normal|Default Paragraph Font|heading 1|Table Normal);"),
    "fields": re.compile(r"HYPERLINK \""),
    "script": re.compile(r"(function\s*\(|document\.write|\{\s*(font|color|margin)[a-z-]*\s*:)"),
}


def libreoffice(files, work):
    out = os.path.join(work, "lo")
    os.makedirs(out, exist_ok=True)
    names = {}
    src = os.path.join(work, "lo-in")
    os.makedirs(src, exist_ok=True)
    for k, f in enumerate(files):
        n = os.path.join(src, "f%03d.rtf" % k)
        shutil.copy(f, n)
        names[f] = os.path.join(out, "f%03d.txt" % k)
    subprocess.run(["soffice", "-env:UserInstallation=file://" + os.path.join(work, "profile"), "--headless",
                    "--convert-to", "txt:Text (encoded):UTF8", "--outdir", out, *sorted(
                        os.path.join(src, os.path.basename(n)[:-4] + ".rtf") for n in names.values())],
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=3600)
    return {f: open(t, "rb").read().decode("utf-8", "replace") if os.path.exists(t) else "" for f, t in names.items()}


def chromium(files, work):
    listing = os.path.join(work, "chromium.json")
    with open(listing, "w") as f:
        json.dump([os.path.abspath(p) for p in files], f)
    exe = shutil.which("chromium") or shutil.which("chromium-browser")
    r = subprocess.run(["node", os.path.join(SOURCE, "tests", "readback", "chromium_read.mjs"), exe,
                        os.path.join(SOURCE, "js", "node_modules"), listing], capture_output=True, timeout=3600,
                       check=True)
    seen = json.loads(r.stdout)
    return {f: seen.get(os.path.abspath(f), {}).get("text", "") for f in files}


def run(cmd):
    r = subprocess.run(cmd, capture_output=True, timeout=600)
    return r.stdout if r.returncode == 0 else b""


def candidates(build):
    quib = os.path.join(build, "quib")
    yield "quib (faithful)", lambda f, fmt: run([quib, "-q", "-f", fmt, "-t", "text", f])
    yield "quib --exact", lambda f, fmt: run([quib, "-q", "--exact", "-f", fmt, "-t", "text", f])
    if shutil.which("pandoc"):
        yield "pandoc (plain)", lambda f, fmt: run(["pandoc", "-f", fmt, "-t", "plain", "--wrap=none", f])


def percentile(values, p):
    s = sorted(values)
    return s[min(len(s) - 1, int(p * (len(s) - 1) + 0.5))] if s else float("nan")


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("build")
    ap.add_argument("corpus")
    args = ap.parse_args()
    files = {fmt: sorted(os.path.join(args.corpus, fmt, n) for n in os.listdir(os.path.join(args.corpus, fmt)))
             for fmt in ("rtf", "html") if os.path.isdir(os.path.join(args.corpus, fmt))}
    work = tempfile.mkdtemp(prefix="quib-fidelity-")
    try:
        refs = {}
        if "rtf" in files:
            refs.update(libreoffice(files["rtf"], work))
        if "html" in files:
            refs.update(chromium(files["html"], work))
        rows = []
        for name, convert in candidates(args.build):
            row = {"name": name, "leaks": {k: 0 for k in LEAKS}, "invalid": 0, "files": []}
            for fmt, paths in files.items():
                scores = []
                for p in paths:
                    # A file its reference reader shows no word of has nothing
                    # to be scored against (LibreOffice gives up on some
                    # malformed tables); it is counted apart.
                    if not words(refs[p]):
                        row.setdefault("unscored", []).append(os.path.relpath(p, args.corpus))
                        continue
                    out = convert(p, fmt)
                    try:
                        text = out.decode("utf-8")
                    except UnicodeDecodeError:
                        row["invalid"] += 1
                        text = out.decode("utf-8", "replace")
                    scores.append(f1(text, refs[p]))
                    row["files"].append((scores[-1], os.path.relpath(p, args.corpus)))
                    for k, pattern in LEAKS.items():
                        row["leaks"][k] += 1 if pattern.search(text) else 0
                row[fmt] = (sum(scores) / len(scores), percentile(scores, 0.1), len(scores))
            rows.append(row)
    finally:
        shutil.rmtree(work, ignore_errors=True)

    print("| | RTF mean F1 | RTF p10 | HTML mean F1 | HTML p10 | files with leaks (hex, fonts, styles, fields, "
          "script) | not UTF-8 |")
    print("|---|---|---|---|---|---|---|")
    for row in rows:
        cells = []
        for fmt in ("rtf", "html"):
            mean, p10, _ = row.get(fmt, (float("nan"),) * 3)
            cells += ["%.3f" % mean, "%.3f" % p10]
        leaks = ", ".join(str(row["leaks"][k]) for k in LEAKS)
        print(f"| {row['name']} | {' | '.join(cells)} | {leaks} | {row['invalid']} |")
    print()
    print("Files: " + ", ".join(f"{len(v)} {k.upper()}" for k, v in files.items()) +
          ". Targets (faithful): RTF mean >= 0.98, p10 >= 0.95; HTML mean >= 0.95, p10 >= 0.85; no leaks.")
    faithful = rows[0]
    if faithful.get("unscored"):
        print("Not scored, as their reference reader shows no text: " + ", ".join(faithful["unscored"]) + ".")
    print("Lowest faithful scores: " + ", ".join("%s %.3f" % (n, sc) for sc, n in sorted(faithful["files"])[:5]) + ".")
    missed = [fmt for fmt, (mean, p10) in TARGETS.items() if fmt in faithful and
              (faithful[fmt][0] < mean or faithful[fmt][1] < p10)]
    if missed or any(faithful["leaks"].values()) or faithful["invalid"]:
        print("MISSED: " + ", ".join(missed or ["leaks or invalid UTF-8"]))


if __name__ == "__main__":
    main()
