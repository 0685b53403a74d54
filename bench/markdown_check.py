#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Markdown output read back by a real CommonMark reader, over a corpus.

For every RTF and HTML document of CORPUS (its rtf/ and html/ folders), quib
writes Markdown, and cmark-gfm (with its table and strikethrough extensions,
raw HTML passed through) turns it into HTML. That HTML is scored against
quib's own faithful HTML of the same document with structure.py's extractor
(paragraphs, headings, list items, tables, rows, cells, links, bold, italic,
images, line breaks): the share of each feature that the Markdown keeps.
And the words that HTML shows are matched against those that quib's text
output has (F1 per file, as bags of words), both as a browser's innerText
gives them: without the list markers that the text output writes, and with
a picture's alt text, which the text output writes where the picture was.

    python3 bench/markdown_check.py --quib BUILD/quib --structure ../shared/tools/structure.py CORPUS

Prints one line per feature (files with the feature, mean recall over them,
pooled recall, the lowest file) and the files below the goals (0.98 of every
feature, F1 0.99); exits 1 when a goal is missed.
"""
import argparse
import collections
import concurrent.futures
import html
import importlib.util
import os
import re
import subprocess
import sys

FEATURES = ["paragraphs", "headings", "list_items", "list_ordered", "tables", "rows", "cells", "links", "bold",
            "italic", "images", "line_breaks"]
GOAL = 0.98
F1_GOAL = 0.99
STRUCTURE = None


def load_structure(path):
    loader_of = importlib.util.spec_from_file_location("structure", path)
    module = importlib.util.module_from_spec(loader_of)
    loader_of.loader.exec_module(module)
    return module


def quib(exe, fmt, to, path):
    return subprocess.run([exe, "-q", "-f", fmt, "-t", to, path], capture_output=True, timeout=300, check=True).stdout


ALT = re.compile(rb"<img[^>]*?\salt=\"([^\"]*)\"")


def alts(page):
    words = []
    for alt in ALT.findall(page):
        words += STRUCTURE.words(html.unescape(alt.decode("utf-8", "replace")))
    return words


def one(args, structure, fmt, path):
    html_out = quib(args.quib, fmt, "html", path)
    md = quib(args.quib, fmt, "markdown", path)
    rendered = subprocess.run([args.cmark, "-e", "table", "-e", "strikethrough", "--unsafe"], input=md,
                              capture_output=True, timeout=300, check=True).stdout
    page = b"<!DOCTYPE html><html><head><meta charset=utf-8></head><body>\n" + rendered + b"</body></html>\n"
    ref, _ = structure.extract(html_out, "utf-8")
    cand, _ = structure.extract(page, "utf-8")
    scores = structure.compare(ref, cand)
    a, b = ref.words + alts(html_out), cand.words + alts(page)
    common = sum((collections.Counter(a) & collections.Counter(b)).values())
    f1 = 1.0 if not a and not b else 2 * common / (len(a) + len(b))
    return path, scores, f1


def main():
    p = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    p.add_argument("--quib", required=True)
    p.add_argument("--cmark", default="cmark-gfm")
    p.add_argument("--structure", default=os.path.join(os.path.dirname(__file__), "../../shared/tools/structure.py"))
    p.add_argument("--jobs", type=int, default=os.cpu_count() or 2)
    p.add_argument("corpus")
    args = p.parse_args()
    global STRUCTURE
    structure = STRUCTURE = load_structure(args.structure)
    work = []
    for folder, fmt in (("rtf", "rtf"), ("html", "html")):
        d = os.path.join(args.corpus, folder)
        for name in sorted(os.listdir(d)) if os.path.isdir(d) else []:
            work.append((fmt, os.path.join(d, name)))
    if not work:
        sys.exit(f"no documents in {args.corpus}/rtf or /html")
    results = []
    with concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
        for r in pool.map(lambda w: one(args, structure, *w), work):
            results.append(r)

    ok = True
    print(f"{len(results)} documents: Markdown read back by cmark-gfm, against quib's HTML")
    print(f"  {'feature':<13} {'files':>5} {'recall':>7} {'pooled':>7} {'lowest':>7}")
    for feature in FEATURES:
        rows = [(path, s[feature]) for path, s, _ in results if s[feature][0] > 0]
        if not rows:
            print(f"  {feature:<13} {0:>5}")
            continue
        recalls = [(m / r, path) for path, (r, _, m) in rows]
        mean = sum(x for x, _ in recalls) / len(recalls)
        pooled = sum(m for _, (_, _, m) in rows) / sum(r for _, (r, _, _) in rows)
        low, low_path = min(recalls)
        print(f"  {feature:<13} {len(rows):>5} {mean:7.4f} {pooled:7.4f} {low:7.4f}  {os.path.basename(low_path)}")
        if mean < GOAL or pooled < GOAL:
            ok = False
    f1s = sorted((f1, path) for path, _, f1 in results)
    below = [(f1, path) for f1, path in f1s if f1 < F1_GOAL]
    print(f"  words F1 against quib's text as shown: lowest {f1s[0][0]:.4f} ({os.path.basename(f1s[0][1])}), "
          f"{len(below)} below {F1_GOAL}")
    for f1, path in below:
        print(f"    {f1:.4f}  {path}")
    if below:
        ok = False
    sys.exit(0 if ok else 1)


if __name__ == "__main__":
    main()
