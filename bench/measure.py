#!/usr/bin/env python3
"""Measurements of quibw32 for bench/run.sh.

    measure.py throughput EXE DATA_DIR OUT_DIR [ROUNDS]
        Times every pairing of input and output format on the 32 MiB
        documents against `cat input > output`, the two alternating in each
        round, and prints a table of medians: throughput, the ratio of wall
        times, and the ratio of CPU times, which other load disturbs less.
    measure.py memory EXE DATA_DIR OUT_DIR
        Peak resident memory of RTF to HTML on the 4 MiB and the 32 MiB letter,
        through GNU time (skipped when /usr/bin/time is missing).
    measure.py instructions CALLGRIND_OUT INPUT [TARGET]
        Instructions per input byte from a callgrind output file.

Every subcommand exits with status 1 when a run of quibw32 fails (or, for
instructions, when the count cannot be read), and 0 otherwise: a figure
that misses its target is reported, not failed.
"""

import os
import statistics
import subprocess
import sys
import time

MIB = 1 << 20

# format, format letter, benchmark document, extension of the output
FORMATS = [
    ("rtf", "r", "letter.rtf", "rtf"),
    ("html", "h", "page.html", "html"),
    ("text", "t", "notes.txt", "txt"),
]

TIME = "/usr/bin/time"
RATIO_TARGET = 3.0
MEMORY_TARGET_KIB = 8 * 1024


class RunFailed(Exception):
    pass


def run(argv, stdout_path=None):
    """Runs argv to its end and returns (wall seconds, user and system CPU
    seconds). With `stdout_path`, standard output goes to that file, opened
    (and emptied) inside the timed span, as a shell's redirection would."""
    start = time.perf_counter()
    if stdout_path is None:
        out = subprocess.DEVNULL
    else:
        out = os.open(stdout_path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644)
    try:
        proc = subprocess.Popen(argv, stdin=subprocess.DEVNULL, stdout=out)
    finally:
        if stdout_path is not None:
            os.close(out)
    _, status, usage = os.wait4(proc.pid, 0)
    wall = time.perf_counter() - start
    proc.returncode = os.waitstatus_to_exitcode(status)
    if proc.returncode != 0:
        raise RunFailed("%s exited with status %d" % (" ".join(argv), proc.returncode))
    return wall, usage.ru_utime + usage.ru_stime


def quib_argv(exe, src, dst, letter_in, letter_out):
    # The format letters come last, so that they win over the extensions.
    return [exe, src, "-o", dst, "-F" + letter_in, "-O" + letter_out]


def verdict(ok):
    return "meets" if ok else "MISSES"


def throughput(exe, data_dir, out_dir, rounds):
    print("Throughput: %d rounds per pairing, quibw32 and cat alternating; medians." % rounds)
    print("quibw32/cat is the ratio of wall times; cpu ratio, of user and system time.")
    print("%-14s %9s %14s %10s %11s %9s  %s" % ("pairing", "input MiB", "quibw32 MiB/s", "cat MiB/s",
                                              "quibw32/cat", "cpu ratio", "target <= %.0fx" % RATIO_TARGET))
    worst = 0.0
    for fmt_in, letter_in, doc, _ in FORMATS:
        src = os.path.join(data_dir, doc)
        size = os.path.getsize(src)
        for fmt_out, letter_out, _, ext in FORMATS:
            dst = os.path.join(out_dir, "out-%s-%s.%s" % (fmt_in, fmt_out, ext))
            cat_dst = os.path.join(out_dir, "cat-%s-%s" % (fmt_in, fmt_out))
            argv = quib_argv(exe, src, dst, letter_in, letter_out)
            # One run of each first, untimed: the input in the page cache and
            # the output files at their full size for both.
            run(argv)
            run(["cat", src], cat_dst)
            quib_runs, cat_runs = [], []
            for r in range(rounds):
                if r % 2 == 0:
                    quib_runs.append(run(argv))
                    cat_runs.append(run(["cat", src], cat_dst))
                else:
                    cat_runs.append(run(["cat", src], cat_dst))
                    quib_runs.append(run(argv))
            q = statistics.median(t for t, _ in quib_runs)
            c = statistics.median(t for t, _ in cat_runs)
            cpu = statistics.median(t for _, t in quib_runs) / max(statistics.median(t for _, t in cat_runs), 1e-6)
            ratio = q / c
            worst = max(worst, ratio)
            print("%-14s %9.1f %14.1f %10.1f %10.2fx %8.2fx  %s" % (
                "%s -> %s" % (fmt_in, fmt_out), size / MIB, size / MIB / q, size / MIB / c, ratio, cpu,
                verdict(ratio <= RATIO_TARGET)))
            sys.stdout.flush()
    print("worst ratio %.2fx (target: every pairing within %.0fx the wall time of cat)" % (worst, RATIO_TARGET))


def peak_rss(argv, scratch):
    """Max RSS in KiB of one run of argv, as GNU time reports it. A process
    started straight from Python would report Python's own size: the
    high-water mark of the address space it was forked from outlives the exec."""
    subprocess.run([TIME, "-f", "%M", "-o", scratch] + argv, stdin=subprocess.DEVNULL,
                   stdout=subprocess.DEVNULL, check=False)
    with open(scratch) as f:
        lines = f.read().split()
    # GNU time writes "Command exited with non-zero status N" before the figure.
    if len(lines) != 1:
        raise RunFailed("%s: %s" % (" ".join(argv), " ".join(lines)))
    return int(lines[-1])


def memory(exe, data_dir, out_dir, runs=5):
    if not os.access(TIME, os.X_OK):
        print("Peak memory: skipped, %s is missing (Debian package time)" % TIME)
        return
    docs = ["letter-4m.rtf", "letter.rtf"]
    peaks = {doc: [] for doc in docs}
    scratch = os.path.join(out_dir, "time.out")
    for _ in range(runs):
        for doc in docs:
            src = os.path.join(data_dir, doc)
            dst = os.path.join(out_dir, "mem-%s.html" % doc)
            peaks[doc].append(peak_rss(quib_argv(exe, src, dst, "r", "h"), scratch))
    print("Peak memory (max RSS), rtf -> html, %d runs each:" % runs)
    for doc in docs:
        p = peaks[doc]
        size = os.path.getsize(os.path.join(data_dir, doc))
        print("  %5.1f MiB input: median %5d KiB (%.2f MiB), runs %d..%d KiB  %s" % (
            size / MIB, statistics.median(p), statistics.median(p) / 1024, min(p), max(p),
            verdict(max(p) <= MEMORY_TARGET_KIB)))
    small, large = peaks[docs[0]], peaks[docs[1]]
    # The runs of one document differ by a few pages (where the loader and the
    # allocator happen to land); memory that grew with the document would put
    # every run of the large one above every run of the small one.
    same = min(large) <= max(small)
    print("  32 MiB median minus 4 MiB median: %+d KiB  %s" % (
        statistics.median(large) - statistics.median(small),
        "meets (within the spread of the runs)" if same else "MISSES (grows with the input)"))
    print("  target: at most %d MiB, and the same for 4 MiB and 32 MiB" % (MEMORY_TARGET_KIB // 1024))


def instructions(callgrind_out, src, target):
    total = None
    with open(callgrind_out) as f:
        for line in f:
            # "summary:" in the header, "totals:" at the end; the first event is Ir.
            if line.startswith("summary:") or line.startswith("totals:"):
                total = int(line.split()[1])
    if total is None:
        print("no instruction total in %s" % callgrind_out)
        return 1
    size = os.path.getsize(src)
    per_byte = total / size
    line = "  %s: %d instructions for %d input bytes = %.2f per input byte" % (
        os.path.basename(src), total, size, per_byte)
    if target is not None:
        line += "  (target <= %g: %s)" % (target, verdict(per_byte <= target))
    print(line)
    return 0


def main(argv):
    if len(argv) < 2:
        print(__doc__)
        return 2
    cmd = argv[1]
    try:
        if cmd == "throughput" and len(argv) in (5, 6):
            throughput(argv[2], argv[3], argv[4], int(argv[5]) if len(argv) == 6 else 5)
            return 0
        if cmd == "memory" and len(argv) == 5:
            memory(argv[2], argv[3], argv[4])
            return 0
    except RunFailed as e:
        print("FAILED: %s" % e)
        return 1
    if cmd == "instructions" and len(argv) in (4, 5):
        return instructions(argv[2], argv[3], float(argv[4]) if len(argv) == 5 else None)
    print(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
