#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Measurements of quibw32 for bench/run.sh.

    measure.py throughput EXE DATA_DIR OUT_DIR [ROUNDS]
        Times every pairing of input and output format on the generated and
        on the real 32 MiB documents against two copies of the same file: a
        plain copy that reads and writes blocks of 256 KiB (`dd bs=256K`, the
        fair floor for a program that looks at its bytes) and `cat`, which
        copies file to file inside the kernel. The three alternate in each
        round; prints a table of medians: throughput, the ratios of wall
        times, the ratio of CPU time to the plain copy's, which other load
        disturbs less, and how quibw32's time splits: its user time against
        the plain copy's wall time, its system time against the plain
        copy's system time. Every output file is emptied before its clock
        starts, so that only the process is timed.
    measure.py memory EXE DATA_DIR OUT_DIR
        Peak resident memory of RTF to HTML on the 4 MiB and the 32 MiB
        letter and on 1 GiB of letters through a pipe, and of HTML to RTF
        and RTF to HTML on the real documents, through GNU time (skipped
        when /usr/bin/time is missing).
    measure.py instructions EXE DATA_DIR OUT_DIR
        Instructions per input byte of every pairing under callgrind, on the
        4 MiB generated documents and on the smaller real ones; the profiles
        stay in OUT_DIR as callgrind.<doc>.<pairing>.out (skipped when
        valgrind is missing).

Every subcommand exits with status 1 when a run of quibw32 fails (or, for
instructions, when the count cannot be read), and 0 otherwise: a figure
that misses its target is reported, not failed.
"""

import os
import shutil
import statistics
import subprocess
import sys
import time

MIB = 1 << 20

# format, format letter, extension of the output
FORMATS = [("rtf", "r", "rtf"), ("html", "h", "html"), ("text", "t", "txt")]

# The documents of each set, by input format, for the throughput and for the
# instruction counts; the real ones are written by join_corpus.py.
DOCUMENTS = {
    "generated": {"throughput": {"rtf": "letter.rtf", "html": "page.html", "text": "notes.txt"},
                  "instructions": {"rtf": "letter-4m.rtf", "html": "page-4m.html", "text": "notes-4m.txt"}},
    "real": {"throughput": {"rtf": "real.rtf", "html": "real.html", "text": "real.txt"},
             "instructions": {"rtf": "real-small.rtf", "html": "real-small.html", "text": "real-small.txt"}},
}

TIME = "/usr/bin/time"
COPY_TARGET = 1.5
CAT_TARGET = 2.0
MEMORY_TARGET_KIB = 2 * 1024

# Instructions per input byte: (document set, pairing) -> target.
INSTRUCTION_TARGETS = {
    ("generated", "rtf -> html"): 6,
    ("real", "html -> html"): 12,
    ("real", "html -> rtf"): 12,
    ("generated", "text -> text"): 3,
    ("real", "text -> text"): 3,
}


class RunFailed(Exception):
    pass


def run(argv, stdout_path=None):
    """Runs argv to its end and returns (wall, user CPU, system CPU) in
    seconds. With `stdout_path`, standard output goes to that file, which
    must already be empty: it is opened before the clock starts."""
    out = subprocess.DEVNULL if stdout_path is None else os.open(stdout_path, os.O_WRONLY | os.O_CREAT, 0o644)
    try:
        start = time.perf_counter()
        proc = subprocess.Popen(argv, stdin=subprocess.DEVNULL, stdout=out)
    finally:
        if stdout_path is not None:
            os.close(out)
    _, status, usage = os.wait4(proc.pid, 0)
    wall = time.perf_counter() - start
    proc.returncode = os.waitstatus_to_exitcode(status)
    if proc.returncode != 0:
        raise RunFailed("%s exited with status %d" % (" ".join(argv), proc.returncode))
    return wall, usage.ru_utime, usage.ru_stime


def emptied(path):
    """Empties (or creates) the file at `path` and returns the path."""
    os.close(os.open(path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644))
    return path


def quib_argv(exe, src, dst, letter_in, letter_out):
    # The format letters come last, so that they win over the extensions.
    return [exe, src, "-o", dst, "-F" + letter_in, "-O" + letter_out]


def verdict(ok):
    return "meets" if ok else "MISSES"


def pairings(data_dir, purpose):
    """(set, pairing name, input path, input letter, output letter, output
    extension) of every pairing of each document set whose documents exist."""
    for doc_set, docs in DOCUMENTS.items():
        for fmt_in, letter_in, _ in FORMATS:
            src = os.path.join(data_dir, docs[purpose][fmt_in])
            if not os.path.exists(src):
                continue
            for fmt_out, letter_out, ext in FORMATS:
                yield doc_set, "%s -> %s" % (fmt_in, fmt_out), src, letter_in, letter_out, ext


def throughput(exe, data_dir, out_dir, rounds):
    print("Throughput: %d rounds per pairing, quibw32, the plain copy (dd bs=256K) and cat in turn; medians." % rounds)
    print("/copy and /cat are ratios of wall times; cpu/copy, of user and system time; user/copy, of")
    print("quibw32's user time to the copy's wall time; sys/copy, of the two system times.")
    print("%-9s %-14s %6s %9s %9s %9s %7s %7s %8s %9s %8s  %s" % (
        "documents", "pairing", "MiB", "quib MB/s", "copy MB/s", "cat MB/s", "/copy", "/cat", "cpu/copy",
        "user/copy", "sys/copy", "target /copy <= %gx, /cat <= %gx" % (COPY_TARGET, CAT_TARGET)))
    worst = {}
    for doc_set, name, src, letter_in, letter_out, ext in pairings(data_dir, "throughput"):
        size = os.path.getsize(src)
        tag = "%s-%s" % (doc_set, name.replace(" -> ", "-"))
        dst = os.path.join(out_dir, "out-%s.%s" % (tag, ext))
        copy_dst = os.path.join(out_dir, "copy-%s" % tag)
        cat_dst = os.path.join(out_dir, "cat-%s" % tag)
        programs = [
            (quib_argv(exe, src, dst, letter_in, letter_out), dst, None),
            (["dd", "if=" + src, "bs=256K", "status=none"], copy_dst, copy_dst),
            (["cat", src], cat_dst, cat_dst),
        ]
        times = [[], [], []]
        # One run of each first, untimed, with the input in the page cache.
        for r in range(-1, rounds):
            order = range(3) if r % 2 == 0 else reversed(range(3))
            for i in order:
                argv, target, stdout_path = programs[i]
                emptied(target)
                t = run(argv, stdout_path)
                if r >= 0:
                    times[i].append(t)
        wall = [statistics.median(t for t, _, _ in ts) for ts in times]
        cpu = [statistics.median(u + k for _, u, k in ts) for ts in times]
        user = [statistics.median(u for _, u, _ in ts) for ts in times]
        system = [statistics.median(k for _, _, k in ts) for ts in times]
        to_copy, to_cat = wall[0] / wall[1], wall[0] / wall[2]
        ok = to_copy <= COPY_TARGET and to_cat <= CAT_TARGET
        w = worst.setdefault(doc_set, [0.0, 0.0])
        w[0], w[1] = max(w[0], to_copy), max(w[1], to_cat)
        print("%-9s %-14s %6.1f %9.1f %9.1f %9.1f %6.2fx %6.2fx %7.2fx %8.2fx %7.2fx  %s" % (
            doc_set, name, size / MIB, size / MIB / wall[0], size / MIB / wall[1], size / MIB / wall[2],
            to_copy, to_cat, cpu[0] / max(cpu[1], 1e-6), user[0] / wall[1], system[0] / max(system[1], 1e-6),
            verdict(ok)))
        sys.stdout.flush()
    for doc_set, (c, k) in worst.items():
        print("worst ratios, %s documents: %.2fx the plain copy, %.2fx cat" % (doc_set, c, k))
    print("target: every pairing within %gx the wall time of the plain copy and %gx that of cat" % (
        COPY_TARGET, CAT_TARGET))


def peak_rss(argv, scratch, feed=None):
    """Max RSS in KiB of one run of argv, as GNU time reports it. A process
    started straight from Python would report Python's own size: the
    high-water mark of the address space it was forked from outlives the exec.
    With `feed`, a shell command whose output is piped into the run."""
    timed = [TIME, "-f", "%M", "-o", scratch] + argv
    if feed is None:
        subprocess.run(timed, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, check=False)
    else:
        subprocess.run(["sh", "-c", '%s | "$@"' % feed, "sh"] + timed, stdin=subprocess.DEVNULL,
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
    letter = os.path.join(data_dir, "letter.rtf")
    gib_feed = "for i in $(seq %d); do cat '%s'; done" % ((1 << 30) // os.path.getsize(letter) + 1, letter)
    # label, input, letters, runs, shell command feeding standard input
    cases = [("letter-4m.rtf, rtf -> html", "letter-4m.rtf", "rh", runs, None),
             ("letter.rtf, rtf -> html", "letter.rtf", "rh", runs, None),
             ("1 GiB of letters piped, rtf -> html", None, "rh", 2, gib_feed),
             ("real.rtf, rtf -> html", "real.rtf", "rh", runs, None),
             ("real.html, html -> rtf", "real.html", "hr", runs, None)]
    scratch = os.path.join(out_dir, "time.out")
    print("Peak memory (max RSS):")
    peaks = {}
    for label, doc, letters, n, feed in cases:
        if doc is None:
            argv = [exe, "-o", "/dev/null", "-F" + letters[0], "-O" + letters[1]]
        else:
            src = os.path.join(data_dir, doc)
            if not os.path.exists(src):
                continue
            argv = quib_argv(exe, src, os.path.join(out_dir, "mem-" + doc), letters[0], letters[1])
        p = peaks[label] = [peak_rss(argv, scratch, feed) for _ in range(n)]
        print("  %-36s median %5d KiB (%.2f MiB), runs %d..%d KiB  %s" % (
            label, statistics.median(p), statistics.median(p) / 1024, min(p), max(p),
            verdict(statistics.median(p) <= MEMORY_TARGET_KIB)))
    small, large = peaks[cases[0][0]], peaks[cases[1][0]] + peaks[cases[2][0]]
    # The runs of one document differ by a few pages (where the loader and the
    # allocator happen to land); memory that grew with the document would put
    # every run of the large ones above every run of the small one.
    same = min(large) <= max(small)
    print("  1 GiB median minus 4 MiB median: %+d KiB  %s" % (
        statistics.median(peaks[cases[2][0]]) - statistics.median(small),
        "meets (within the spread of the runs)" if same else "MISSES (grows with the input)"))
    print("  target: a median of at most %d MiB, and the same for 4 MiB, 32 MiB and 1 GiB" % (
        MEMORY_TARGET_KIB // 1024))


def callgrind_total(callgrind_out):
    """The instruction total of a callgrind output file, or None."""
    total = None
    with open(callgrind_out) as f:
        for line in f:
            # "summary:" in the header, "totals:" at the end; the first event is Ir.
            if line.startswith("summary:") or line.startswith("totals:"):
                total = int(line.split()[1])
    return total


def instructions(exe, data_dir, out_dir):
    if shutil.which("valgrind") is None:
        print("Instructions: skipped, valgrind is missing (Debian package valgrind)")
        return 0
    print("Instructions per input byte (callgrind, total Ir of the whole run / input bytes):")
    print("%-9s %-14s %-16s %8s  %s" % ("documents", "pairing", "document", "Ir/byte", "target"))
    status = 0
    for doc_set, name, src, letter_in, letter_out, ext in pairings(data_dir, "instructions"):
        tag = "%s.%s" % (os.path.basename(src), name.replace(" -> ", "-"))
        cg = os.path.join(out_dir, "callgrind.%s.out" % tag)
        log = os.path.join(out_dir, "callgrind.%s.log" % tag)
        argv = ["valgrind", "--tool=callgrind", "--callgrind-out-file=" + cg] + quib_argv(
            exe, src, os.path.join(out_dir, "callgrind.%s.%s" % (tag, ext)), letter_in, letter_out)
        with open(log, "w") as err:
            ok = subprocess.run(argv, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=err).returncode == 0
        total = callgrind_total(cg) if ok else None
        if total is None:
            print("  FAILED: quibw32 under callgrind, %s on %s (see %s)" % (name, src, log))
            status = 1
            continue
        per_byte = total / os.path.getsize(src)
        target = INSTRUCTION_TARGETS.get((doc_set, name))
        print("%-9s %-14s %-16s %8.2f  %s" % (doc_set, name, os.path.basename(src), per_byte,
                                             "" if target is None else "<= %g: %s" % (target, verdict(per_byte <= target))))
        sys.stdout.flush()
    return status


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
        if cmd == "instructions" and len(argv) == 5:
            return instructions(argv[2], argv[3], argv[4])
    except RunFailed as e:
        print("FAILED: %s" % e)
        return 1
    print(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
