#!/usr/bin/env python3
"""The one-shot quib.convert on large documents against streaming them.

    python3 bench/python_convert_bench.py SITE_DIR [--mib N]

SITE_DIR holds the installed package (tests/python/site of a build). Joins
the corpus (QUIB_CORPUS_DIR, else ../shared/corpus) of each format into a
document of N MiB (32) and times, best of seven: quib.convert on it, and
quib.convert_stream from one io.BytesIO into another; prints the times and
their ratio for each pairing from that format.
"""
import argparse
import io
import os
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
    args = ap.parse_args()
    sys.path.insert(0, args.site)
    import quib

    here = os.path.dirname(os.path.abspath(__file__))
    corpus = os.environ.get("QUIB_CORPUS_DIR") or os.path.join(here, "..", "..", "shared", "corpus")
    size = args.mib << 20
    print("%-12s %12s %12s %8s" % ("pairing", "convert ms", "stream ms", "ratio"))
    for fmt, folder in (("rtf", "rtf"), ("html", "html"), ("text", "txt")):
        d = os.path.join(corpus, folder)
        doc = b"".join(open(os.path.join(d, n), "rb").read() for n in sorted(os.listdir(d)))
        doc = (doc * (size // len(doc) + 1))[:size]
        for to in ("rtf", "html", "text"):
            one = best(lambda: quib.convert(doc, fmt, to))
            stream = best(lambda: quib.convert_stream(io.BytesIO(doc), io.BytesIO(), fmt, to))
            assert quib.convert(doc, fmt, to) == _streamed(quib, doc, fmt, to)
            print("%-12s %12.1f %12.1f %8.2f" % (fmt + "->" + to, one * 1e3, stream * 1e3, one / stream))


def _streamed(quib, doc, fmt, to):
    out = io.BytesIO()
    quib.convert_stream(io.BytesIO(doc), out, fmt, to)
    return out.getvalue()


if __name__ == "__main__":
    main()
