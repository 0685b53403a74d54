#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The one-shot quib.convert on large documents against streaming them.

    python3 bench/python_convert_bench.py SITE_DIR [--mib N] [--faithful]

SITE_DIR holds the installed package (tests/python/site of a build). Joins
the corpus (QUIB_CORPUS_DIR, else ../shared/corpus) of each format into a
document of N MiB (32) and times, best of seven, each in an interpreter of
its own: quib.convert on it, and quib.convert_stream from one io.BytesIO into
another; prints the times and their ratio for each pairing. The exact mode
unless --faithful is given.
"""
import argparse
import io
import os
import subprocess
import sys
import time

ROUNDS = 7


def best(fn):
    times = []
    for _ in range(ROUNDS):
        t = time.perf_counter()
        fn()
        times.append(time.perf_counter() - t)
    return min(times)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("site")
    ap.add_argument("--mib", type=int, default=32)
    ap.add_argument("--faithful", action="store_true", help="time the faithful mode instead of the exact one")
    args = ap.parse_args()
    mode = "exact=%s" % (not args.faithful)
    sys.path.insert(0, args.site)
    import quib

    size = args.mib << 20
    print("%-12s %12s %12s %8s" % ("pairing", "convert ms", "stream ms", "ratio"))
    for fmt in ("rtf", "html", "text"):
        doc = document(fmt, size)
        for to in ("rtf", "html", "text"):
            # Each in a process of its own: what one leaves in the allocator
            # changes the time of the other.
            one = _timed(args.site, fmt, to, "quib.convert(doc, fmt, to, %s)" % mode, size)
            stream = _timed(args.site, fmt, to,
                            "quib.convert_stream(io.BytesIO(doc), io.BytesIO(), fmt, to, %s)" % mode, size)
            exact = not args.faithful
            assert quib.convert(doc, fmt, to, exact=exact) == _streamed(quib, doc, fmt, to, exact)
            print("%-12s %12.1f %12.1f %8.2f" % (fmt + "->" + to, one * 1e3, stream * 1e3, one / stream))


def _timed(site, fmt, to, call, size):
    """The best time of `call` in a new interpreter, on the document of
    `size` bytes in format `fmt`."""
    script = (
        "import io, os, sys, time\n"
        "sys.path.insert(0, sys.argv[1])\n"
        "import quib\n"
        "sys.path.insert(0, sys.argv[2])\n"
        "from python_convert_bench import best, document\n"
        "fmt, to = sys.argv[3], sys.argv[4]\n"
        "doc = document(fmt, int(sys.argv[5]))\n"
        "print(best(lambda: " + call + "))\n")
    here = os.path.dirname(os.path.abspath(__file__))
    out = subprocess.run([sys.executable, "-c", script, site, here, fmt, to, str(size)],
                         check=True, capture_output=True, text=True).stdout
    return float(out)


def document(fmt, size):
    """The corpus of format `fmt` joined and repeated to `size` bytes."""
    here = os.path.dirname(os.path.abspath(__file__))
    corpus = os.environ.get("QUIB_CORPUS_DIR") or os.path.join(here, "..", "..", "shared", "corpus")
    d = os.path.join(corpus, {"rtf": "rtf", "html": "html", "text": "txt"}[fmt])
    doc = b"".join(open(os.path.join(d, n), "rb").read() for n in sorted(os.listdir(d)))
    return (doc * (size // len(doc) + 1))[:size]


def _streamed(quib, doc, fmt, to, exact):
    out = io.BytesIO()
    quib.convert_stream(io.BytesIO(doc), out, fmt, to, exact=exact)
    return out.getvalue()


if __name__ == "__main__":
    main()
