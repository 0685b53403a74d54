#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Writes the real benchmark documents: the files of the corpus of real
documents joined, per format, into one document of about 32 MiB, and into a
smaller one of whole passes over the files, at least 4 MiB, for the
instruction counts.

    python3 join_corpus.py CORPUS_DIR OUT_DIR

A document is the files of one folder of the corpus (rtf/, html/, txt/) in
the order of their names, concatenated, over and over, until it is long
enough; it ends at the end of a file. Concatenated RTF files read as one
document: the opening brace of the first opens it, and the reader drops
the other braces. The HTML document leaves out tidy-deep-nesting.html, a
synthetic test of thousands of nested tags that no real page resembles.

A document that already exists with the bytes it should have is left alone.
Prints one line per document: its name, its size, and which files it joins.
Exits with status 1 when the corpus is missing.
"""

import os
import sys

MIB = 1 << 20

# document kind, corpus folder, files left out
KINDS = [
    ("rtf", "rtf", ()),
    ("html", "html", ("tidy-deep-nesting.html",)),
    ("txt", "txt", ()),
]

# name suffix, size in bytes, whole passes only
SIZES = [("", 32 * MIB, False), ("-small", 4 * MIB, True)]


def joined(files, size, whole_passes):
    """The files concatenated over and over until at least `size` bytes, ending
    at the end of a file, or of a pass with `whole_passes`."""
    parts = []
    total = 0
    while total < size:
        for data in files:
            parts.append(data)
            total += len(data)
            if total >= size and not whole_passes:
                break
    return b"".join(parts)


def main(argv):
    if len(argv) != 3:
        print(__doc__)
        return 2
    corpus, out_dir = argv[1], argv[2]
    os.makedirs(out_dir, exist_ok=True)
    for kind, folder, left_out in KINDS:
        src = os.path.join(corpus, folder)
        if not os.path.isdir(src):
            print("no corpus folder %s" % src)
            return 1
        names = sorted(n for n in os.listdir(src) if n not in left_out)
        files = []
        for n in names:
            with open(os.path.join(src, n), "rb") as f:
                files.append(f.read())
        for suffix, size, whole in SIZES:
            data = joined(files, size, whole)
            path = os.path.join(out_dir, "real%s.%s" % (suffix, kind))
            current = None
            if os.path.exists(path) and os.path.getsize(path) == len(data):
                with open(path, "rb") as f:
                    current = f.read()
            if current != data:
                tmp = path + ".tmp"
                with open(tmp, "wb") as f:
                    f.write(data)
                os.replace(tmp, path)
            print("%s: %.1f MiB, %.2f passes over the %d files of %s/%s" % (
                os.path.basename(path), len(data) / MIB, len(data) / sum(len(d) for d in files), len(names),
                folder, " (all but %s)" % ", ".join(left_out) if left_out else ""))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
