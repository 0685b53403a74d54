#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Writes the real benchmark documents: the files of the corpus of real
documents joined, per format, into one document of about 32 MiB, and into a
smaller one of whole passes over the files, at least 4 MiB, for the
instruction counts; and a folder of a few thousand real small files.

    python3 join_corpus.py CORPUS_DIR OUT_DIR

A document is the files of one folder of the corpus (rtf/, html/, txt/) in
the order of their names, concatenated, over and over, until it is long
enough; it ends at the end of a file. Concatenated RTF files read as one
document: the opening brace of the first opens it, and the reader drops
the other braces. The HTML document leaves out tidy-deep-nesting.html, a
synthetic test of thousands of nested tags that no real page resembles.

The folder (OUT_DIR/real-folder) holds FOLDER_PASSES copies of the corpus's
small files, one subfolder each: every HTML file but the nested test, the
RTF files of at most 128 KiB (the larger ones are pictures), the text files
of at most 16 KiB, and the long text file (the manual) cut at blank lines
into pieces of about 8 KiB, as a folder of notes would hold it.

A document that already exists with the bytes it should have is left alone
(the folder, when its list of files and their sizes are as they should be).
Prints one line per document: its name, its size, and which files it joins.
Exits with status 1 when the corpus is missing.
"""

import os
import shutil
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

FOLDER_PASSES = 20
# corpus folder, largest file taken whole; a text file above it is cut
FOLDER_KINDS = [("html", None), ("rtf", 128 * 1024), ("txt", 16 * 1024)]
PIECE = 8 * 1024


def pieces(data, size=PIECE):
    """`data` cut at blank lines into pieces of about `size` bytes."""
    out, start = [], 0
    while start < len(data):
        cut = data.find(b"\n\n", start + size)
        end = len(data) if cut < 0 else cut + 2
        out.append(data[start:end])
        start = end
    return out


def folder_files(corpus):
    """(name, bytes) of one pass of the folder."""
    files = []
    for folder, largest in FOLDER_KINDS:
        src = os.path.join(corpus, folder)
        for n in sorted(os.listdir(src)):
            if n == "tidy-deep-nesting.html":
                continue
            with open(os.path.join(src, n), "rb") as f:
                data = f.read()
            if largest is None or len(data) <= largest:
                files.append((n, data))
            elif folder == "txt":
                stem, ext = os.path.splitext(n)
                files += [("%s-%03d%s" % (stem, i, ext), p) for i, p in enumerate(pieces(data))]
    return files


def write_folder(corpus, out_dir, passes=FOLDER_PASSES):
    files = folder_files(corpus)
    root = os.path.join(out_dir, "real-folder")
    want = {os.path.join("%02d" % p, n): len(d) for p in range(passes) for n, d in files}
    have = {}
    for dirpath, _, names in os.walk(root):
        for n in names:
            path = os.path.join(dirpath, n)
            have[os.path.relpath(path, root)] = os.path.getsize(path)
    if have != want:
        shutil.rmtree(root, ignore_errors=True)
        for p in range(passes):
            sub = os.path.join(root, "%02d" % p)
            os.makedirs(sub)
            for n, d in files:
                with open(os.path.join(sub, n), "wb") as f:
                    f.write(d)
    counts = {}
    for n, d in files:
        c = counts.setdefault(os.path.splitext(n)[1], [0, 0])
        c[0] += passes
        c[1] += passes * len(d)
    print("real-folder: %d files, %.1f MiB (%s), %d copies of %d files" % (
        len(want), sum(want.values()) / MIB,
        ", ".join("%d %s files %.1f MiB" % (k, e[1:], b / MIB) for e, (k, b) in sorted(counts.items())),
        passes, len(files)))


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
    write_folder(corpus, out_dir)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
