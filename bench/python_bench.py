#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Speed of the Python package on many small documents held in memory.

    python3 bench/python_bench.py BUILD_DIR [--docs N] [--processes N]

Makes N (100,000) short clinical-style notes in RTF of about 1 KB each, with
a seeded generator, and converts them to HTML four ways, timing each:

  1. the C++ library's own loop over the same documents (quib_convert_loop);
  2. quib.convert in a Python loop, one call per document;
  3. quib.convert_many with threads=4;
  4. one subprocess.run of quibw32 per document, as a script that shells out
     does: timed on a sample of --processes (1,000) documents and scaled to
     all of them.

Targets, printed beside the figures: the convert loop within 1.5 times the
library's loop, and convert_many(threads=4) at least 2.5 times faster than
the convert loop. A target that is missed is reported, not failed. The
package is built with pip into BUILD_DIR/python-bench by the interpreter that
runs this script.
"""

import argparse
import hashlib
import os
import random
import struct
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import gen_docs  # noqa: E402

ROUNDS = 7


def notes(count, seed=20240612):
    """`count` RTF notes of about 1 KB: a small header, a heading, and a few
    paragraphs of sentences with bold, italic and underlined runs."""
    w = gen_docs.Words(random.Random(seed))
    styler, accent = gen_docs.rtf_styler(w), gen_docs.rtf_accent(w)
    header = "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0\\fswiss Arial;}}\\pard\\plain\\f0\\fs20 "
    docs = []
    for _ in range(count):
        parts = [header, "\\b ", " ".join(w.words(w.between(2, 4))).title(), "\\b0\\par\r\n"]
        size = sum(map(len, parts))
        target = w.between(800, 1200)
        while size < target:
            para = " ".join(gen_docs.sentence(w, styler, accent) for _ in range(w.between(1, 3))) + "\\par\r\n"
            parts.append(para)
            size += len(para)
        parts.append("}")
        docs.append("".join(parts).encode("latin-1"))
    return docs


def build_package(build):
    target = os.path.join(build, "python-bench")
    env = dict(os.environ, PIP_ROOT_USER_ACTION="ignore", PIP_DISABLE_PIP_VERSION_CHECK="1")
    subprocess.run([sys.executable, "-m", "pip", "install", "--quiet", "--no-build-isolation", "--no-deps",
                    "--no-index", "--upgrade", "--target", target, os.path.join(HERE, "..")], check=True, env=env)
    sys.path.insert(0, target)


def best(run):
    """The best time of ROUNDS runs, and the result of the last. Each run keeps
    its outputs, as the library's loop does; the previous run's outputs are
    freed before the next starts."""
    times, result = [], None
    for _ in range(ROUNDS):
        result = None
        start = time.perf_counter()
        result = run()
        times.append(time.perf_counter() - start)
    return min(times), result


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("build")
    ap.add_argument("--docs", type=int, default=100000)
    ap.add_argument("--processes", type=int, default=1000)
    args = ap.parse_args()
    build = os.path.abspath(args.build)
    build_package(build)
    import quib

    docs = notes(args.docs)
    total = sum(map(len, docs))
    print(f"Python package: {len(docs)} RTF notes of {total / len(docs):.0f} bytes on average, to HTML, "
          f"best of {ROUNDS} rounds; {os.cpu_count()} cores, load average "
          f"{open('/proc/loadavg').read().split()[0]}")
    print(f"  quib {quib.__version__} from {os.path.dirname(quib.__file__)}, Python {sys.version.split()[0]}")

    docs_file = os.path.join(build, "bench-data", "notes.docs")
    os.makedirs(os.path.dirname(docs_file), exist_ok=True)
    with open(docs_file, "wb") as f:
        for d in docs:
            f.write(struct.pack("<I", len(d)))
            f.write(d)
    loop = subprocess.run([os.path.join(build, "bench", "quib_convert_loop"), docs_file, "rtf", "html", str(ROUNDS)],
                          check=True, capture_output=True, text=True).stdout.split()
    library = float(loop[0])

    convert = quib.convert
    # Each run's outputs are checked, then freed before the next run, whose
    # memory then comes from the same place.
    looped, outs = best(lambda: [convert(d, "rtf", "html", exact=True) for d in docs])
    assert sum(map(len, outs)) == int(loop[2]), "the package and the library gave different output"
    digest = hashlib.sha256(b"".join(outs)).digest()
    outs = None
    many, outs = best(lambda: quib.convert_many(docs, "rtf", "html", threads=4, exact=True))
    assert hashlib.sha256(b"".join(outs)).digest() == digest, "convert_many and convert differ"
    outs = None

    exe = os.path.join(build, "quibw32")
    sample = docs[:: max(1, len(docs) // args.processes)][: args.processes]
    start = time.perf_counter()
    for d in sample:
        subprocess.run([exe], input=d, capture_output=True, check=True)
    per_process = (time.perf_counter() - start) / len(sample)
    processes = per_process * len(docs)

    rows = [
        ("C++ library loop of quib::convert", library),
        ("Python loop of quib.convert", looped),
        ("quib.convert_many(threads=4)", many),
        ("subprocess.run(quibw32) per document (*)", processes),
    ]
    print()
    print("| Run | seconds | documents/s | MiB/s | time / library loop |")
    print("|---|---|---|---|---|")
    for name, seconds in rows:
        print(f"| {name} | {seconds:.3f} | {len(docs) / seconds:,.0f} | {total / seconds / (1 << 20):.1f} | "
              f"{seconds / library:.2f}x |")
    print(f"(*) {len(sample)} runs timed, {per_process * 1e3:.2f} ms each, scaled to {len(docs)}")
    print()
    ratio = looped / library
    speedup = looped / many
    print(f"  convert loop / library loop: {ratio:.2f}x (target at most 1.5x): "
          f"{'met' if ratio <= 1.5 else 'MISSED'}")
    print(f"  convert loop / convert_many(threads=4): {speedup:.2f}x (target at least 2.5x): "
          f"{'met' if speedup >= 2.5 else 'MISSED'}")
    print(f"  subprocess per document / convert loop: {processes / looped:.0f}x")


if __name__ == "__main__":
    main()
