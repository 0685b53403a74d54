#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Benchmarks of quib, the program for many files, against quibw32:

  1. 10,000 small documents converted to HTML by one run of `quib -d`, by a
     shell loop of quibw32 and by `xargs -P` running quibw32, side by side in
     one run (targets: quib at least 50 times faster than the loop and 5
     times faster than xargs), with a check that all three wrote the same,
     and `cp -r` of the same files for the floor the file system sets;
  2. the peak memory of `quib -j8` on the 10,000 documents and on 8
     documents of 32 MiB.

    python3 batch.py BUILD_DIR DATA_DIR OUT_DIR

A figure that misses its target is reported, not failed; the exit status is
non-zero only when a run fails or the outputs differ.
"""

import filecmp
import os
import shutil
import subprocess
import sys
import time

COUNT = 10000
LOOP_TARGET = 50
XARGS_TARGET = 5
TIME = "/usr/bin/time"
BIG = ["letter.rtf", "page.html", "notes.txt"]


def fresh(path):
    shutil.rmtree(path, ignore_errors=True)
    os.makedirs(path)
    return path


def timed(argv, **kw):
    start = time.perf_counter()
    subprocess.run(argv, check=True, stdout=subprocess.DEVNULL, **kw)
    return time.perf_counter() - start


def peak_kib(argv, scratch):
    subprocess.run([TIME, "-f", "%M", "-o", scratch] + argv, check=True, stdout=subprocess.DEVNULL)
    with open(scratch) as f:
        return int(f.read().split()[-1])


def verdict(ok):
    return "meets" if ok else "MISSES"


def main():
    build, data, out = sys.argv[1:4]
    quib = os.path.join(build, "quib")
    quibw32 = os.path.join(build, "quibw32")
    many = os.path.join(data, "many-%d" % COUNT)
    names = sorted(n for n in os.listdir(many) if not n.startswith("."))
    cores = os.cpu_count() or 1
    status = 0

    # 1. Speed, the three ways one after another in the same run.
    outs = {k: fresh(os.path.join(out, "many-" + k)) for k in ("quib", "loop", "xargs")}
    copy = os.path.join(out, "many-cp")
    shutil.rmtree(copy, ignore_errors=True)
    t_cp = timed(["cp", "-r", many, copy])
    t_quib = timed([quib, "-q", "--exact", "-d", outs["quib"], many])
    t_few = {j: timed([quib, "-q", "--exact", "-j%d" % j, "-d", fresh(os.path.join(out, "many-quib-j%d" % j)), many])
             for j in (1, 4)}
    loop = 'for f in "$1"/doc*; do b=${f##*/}; "$2" "$f" -o "$3/${b%.*}.html"; done'
    t_loop = timed(["sh", "-c", loop, "sh", many, quibw32, outs["loop"]])
    triples = "".join("%s\n-o\n%s\n" % (os.path.join(many, n), os.path.join(outs["xargs"], n.rsplit(".", 1)[0] + ".html"))
                      for n in names)
    t_xargs = timed(["xargs", "-d", "\n", "-P", str(cores), "-n", "3", quibw32], input=triples.encode())
    size = sum(os.path.getsize(os.path.join(many, n)) for n in names)
    print("%d documents of %.0f bytes on average, to HTML (%d cores, -j%d, xargs -P%d):" % (
        len(names), size / len(names), cores, cores, cores))
    print("  cp -r (a floor)      %7.2f s  %8.0f files/s" % (t_cp, len(names) / t_cp))
    print("  quib -d              %7.2f s  %8.0f files/s  %.1fx the time of cp -r" % (
        t_quib, len(names) / t_quib, t_quib / t_cp))
    for j, t in t_few.items():
        print("  quib -d -j%d          %7.2f s  %8.0f files/s" % (j, t, len(names) / t))
    print("  shell loop, quibw32  %7.2f s  %8.0f files/s  quib %6.1fx faster  %s (target %dx)" % (
        t_loop, len(names) / t_loop, t_loop / t_quib, verdict(t_loop / t_quib >= LOOP_TARGET), LOOP_TARGET))
    print("  xargs -P, quibw32    %7.2f s  %8.0f files/s  quib %6.1fx faster  %s (target %dx)" % (
        t_xargs, len(names) / t_xargs, t_xargs / t_quib, verdict(t_xargs / t_quib >= XARGS_TARGET), XARGS_TARGET))
    outputs = sorted(os.listdir(outs["quib"]))
    for other in ("loop", "xargs"):
        _, mismatch, errors = filecmp.cmpfiles(outs["quib"], outs[other], outputs, shallow=False)
        if mismatch or errors or len(outputs) != len(names):
            print("  FAILED: quib and the %s differ in %d outputs" % (other, len(mismatch) + len(errors)))
            status = 1
    if status == 0:
        print("  all three wrote the same %d outputs" % len(outputs))
    print()

    # 2. Peak memory.
    if not os.access(TIME, os.X_OK):
        print("Peak memory: skipped, %s is missing (Debian package time)" % TIME)
        return status
    bigs = fresh(os.path.join(out, "big-in"))
    for i in range(8):
        name = BIG[i % len(BIG)]
        os.link(os.path.join(data, name), os.path.join(bigs, "%d-%s" % (i, name)))
    scratch = os.path.join(out, "time.out")
    small_peak = peak_kib([quib, "-q", "-j8", "-d", fresh(os.path.join(out, "many-mem")), many], scratch)
    big_peak = peak_kib([quib, "-q", "-j8", "-d", fresh(os.path.join(out, "big-out")), bigs], scratch)
    big_size = sum(os.path.getsize(os.path.join(bigs, n)) for n in os.listdir(bigs))
    print("Peak memory of quib -j8 (max RSS):")
    print("  %d documents of about 1 KB:  %6d KiB (%.1f MiB)" % (len(names), small_peak, small_peak / 1024))
    print("  8 documents, %4.0f MiB in all: %6d KiB (%.1f MiB)" % (big_size / 2**20, big_peak, big_peak / 1024))
    print("  (8 running conversions hold 2 buffers of 256 KiB each: 4 MiB)")
    return status


if __name__ == "__main__":
    sys.exit(main())
