#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The faithful mode of quib against its exact mode, in one run:

  1. every pairing on the generated 32 MiB documents and on the real mixes
     (join_corpus.py), `quib -j1` in either mode;
  2. `quib -d` on the folder of real small files (join_corpus.py), at -j1
     and on all cores, with `cp -r` of the same folder;
  3. Python's quib.convert_many on the HTML files of that folder, on all
     cores, in MB/s of input;
  4. the peak memory of the whole quib process in the faithful mode, from
     1 KB to 1 GiB;
  5. instructions under callgrind (the same from run to run, however busy
     the machine) of every pairing on the smaller real HTML and text mixes
     and of one copy of the folder at -j1 (all of it, and each format's
     files alone), faithful against exact.

The real RTF files are measured one by one (the folder's, parts 2 and 5):
the faithful reader ends at the closing brace of the first document of a
concatenation, where the exact mode reads on.

    python3 faithful.py BUILD_DIR DATA_DIR OUT_DIR [--before BUILD_DIR] [--rounds N]

The programs take turns in every round, the order reversed every other
round, after one untimed round; every figure is the median of the rounds
with its spread (the lowest and the highest round), and the ratios are
those of the runs of one round, taken round by round. With --before, the
quib of a second build runs in the same rounds, so that a table of before
and after comes from one run; the Python package is then built for both
(pip, from each build's source tree, into BUILD_DIR/python-bench).

The targets, printed beside the figures: generated documents at most 1.3
times the exact mode in every pairing; the real mixes at most 1.5 times for
HTML input and 1.2 times for RTF and text; the folder at most 1.2 times the
exact mode at -j1 and at most the time of `cp -r` on all cores;
convert_many at least 400 MB/s; peak memory at most 6 MiB at every size.
A missed target is reported, not failed; the exit status is 1 when a run
fails.
"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
MIB = 1 << 20
TIME = "/usr/bin/time"
FORMATS = ["rtf", "html", "text"]
DOCUMENTS = {
    "generated": {"rtf": "letter.rtf", "html": "page.html", "text": "notes.txt"},
    "real": {"rtf": "real.rtf", "html": "real.html", "text": "real.txt"},
}
TARGETS = {("generated", f): 1.3 for f in FORMATS}
TARGETS.update({("real", "html"): 1.5, ("real", "rtf"): 1.2, ("real", "text"): 1.2})
FOLDER_J1_TARGET = 1.2
FOLDER_CP_TARGET = 1.0
MANY_TARGET = 400.0
MEMORY_TARGET_KIB = 6 * 1024


class RunFailed(Exception):
    pass


def timed(argv, stdout=None):
    start = time.perf_counter()
    proc = subprocess.run(argv, stdin=subprocess.DEVNULL, stdout=stdout or subprocess.DEVNULL)
    took = time.perf_counter() - start
    if proc.returncode != 0:
        raise RunFailed("%s exited with status %d" % (" ".join(argv), proc.returncode))
    return took


def spread(values, fmt="%.2f"):
    return (fmt + " [" + fmt + "-" + fmt + "]") % (statistics.median(values), min(values), max(values))


def verdict(ok):
    return "meets" if ok else "MISSES"


def rounds_of(programs, rounds, before_each=None):
    """Runs the programs {key: callable returning seconds} in turns, the
    order reversed every other round, after one untimed round; returns
    {key: [seconds of each timed round]}."""
    keys = list(programs)
    times = {k: [] for k in keys}
    for r in range(-1, rounds):
        for k in (keys if r % 2 == 0 else keys[::-1]):
            if before_each:
                before_each(k)
            t = programs[k]()
            if r >= 0:
                times[k].append(t)
    return times


def builds_of(args):
    builds = [("after", os.path.abspath(args.build))]
    if args.before:
        builds.insert(0, ("before", os.path.abspath(args.before)))
    return builds


def ratios(times, a, b):
    return [x / y for x, y in zip(times[a], times[b])]


def pairings(args, builds, out):
    print("1. Every pairing, quib -j1, faithful against exact (the median of %d rounds' own ratios "
          "[lowest-highest]):" % args.rounds)
    head = "%-9s %-14s %6s" % ("documents", "pairing", "MiB")
    for label, _ in builds:
        head += "  %-23s" % ("%s faithful/exact" % label)
    if len(builds) == 2:
        head += "  %-23s" % "faithful after/before"
    print(head + "  target")
    worst = {}
    for doc_set, docs in DOCUMENTS.items():
        if doc_set not in args.documents.split(","):
            continue
        for src in FORMATS:
            path = os.path.join(args.data, docs[src])
            if not os.path.exists(path):
                continue
            if (doc_set, src) == ("real", "rtf"):
                # The faithful reader ends at the closing brace of the first
                # document of the mix; the real RTF files are measured one
                # by one, in the folder (part 2).
                continue
            for to in FORMATS:
                programs = {}
                for label, build in builds:
                    for mode in ("faithful", "exact"):
                        dst = os.path.join(out, "%s-%s.%s" % (label, mode, to))
                        argv = [os.path.join(build, "quib"), "-q", "-j", "1", "-f", src, "-t", to, "-o", dst, path]
                        if mode == "exact":
                            argv.insert(1, "--exact")
                        programs[(label, mode)] = (lambda argv=argv: timed(argv))
                empty = lambda k: open(os.path.join(out, "%s-%s.%s" % (k[0], k[1], to)), "wb").close()
                times = rounds_of(programs, args.rounds, empty)
                line = "%-9s %-14s %6.1f" % (doc_set, "%s -> %s" % (src, to), os.path.getsize(path) / MIB)
                for label, _ in builds:
                    line += "  %-23s" % spread(ratios(times, (label, "faithful"), (label, "exact")))
                if len(builds) == 2:
                    line += "  %-23s" % spread(ratios(times, ("after", "faithful"), ("before", "faithful")), "%.3f")
                target = TARGETS[(doc_set, src)]
                med = statistics.median(ratios(times, ("after", "faithful"), ("after", "exact")))
                w = worst.setdefault((doc_set, src), [0.0, target])
                w[0] = max(w[0], med)
                print(line + "  <= %.1f %s" % (target, verdict(med <= target)))
                sys.stdout.flush()
    for (doc_set, src), (w, target) in worst.items():
        print("  %s %s input: worst median %.2f (target %.1f): %s" % (doc_set, src, w, target, verdict(w <= target)))
    print()


def folder(args, builds, out):
    root = os.path.join(args.data, "real-folder")
    if not os.path.isdir(root):
        print("2. The folder of real small files: skipped, no %s" % root)
        return
    files = [os.path.join(d, n) for d, _, ns in os.walk(root) for n in ns]
    size = sum(map(os.path.getsize, files))
    cores = os.cpu_count() or 1
    print("2. quib -d on the folder of real small files (%d files, %.1f MiB, to HTML), %d rounds:" % (
        len(files), size / MIB, args.rounds))
    programs = {}
    for label, build in builds:
        for jobs in (1, cores):
            for mode in ("faithful", "exact"):
                dst = os.path.join(out, "folder-%s-%s-%s" % (label, mode, jobs))
                argv = [os.path.join(build, "quib"), "-q", "-j", str(jobs), "-d", dst, root]
                if mode == "exact":
                    argv.insert(1, "--exact")
                programs[(label, mode, jobs)] = (lambda argv=argv: timed(argv))
    # Each format's files alone, at -j1: the real RTF documents one by one
    # (a mix of them would be one document to the faithful reader).
    for label, build in builds:
        for ext in ("rtf", "html", "txt"):
            for mode in ("faithful", "exact"):
                dst = os.path.join(out, "folder-%s-%s-%s" % (label, mode, ext))
                argv = [os.path.join(build, "quib"), "-q", "-j", "1", "--include", "*." + ext, "-d", dst, root]
                if mode == "exact":
                    argv.insert(1, "--exact")
                programs[(label, mode, ext)] = (lambda argv=argv: timed(argv))
    cp_dst = os.path.join(out, "folder-cp")
    programs[("cp",)] = lambda: timed(["cp", "-r", root, cp_dst])

    def clear(k):
        d = cp_dst if k == ("cp",) else os.path.join(out, "folder-%s-%s-%s" % k)
        shutil.rmtree(d, ignore_errors=True)
        if k != ("cp",):
            os.makedirs(d)

    times = rounds_of(programs, args.rounds, clear)
    print("  %-30s %s" % ("cp -r", spread(times[("cp",)], "%.3f") + " s"))
    for label, _ in builds:
        for jobs in (1, cores):
            for mode in ("faithful", "exact"):
                t = times[(label, mode, jobs)]
                print("  %-30s %s s  %.0f MiB/s" % ("%s %s -j%d" % (label, mode, jobs), spread(t, "%.3f"),
                                                   size / MIB / statistics.median(t)))
        j1 = ratios(times, (label, "faithful", 1), (label, "exact", 1))
        jn = ratios(times, (label, "faithful", cores), ("cp",))
        jx = ratios(times, (label, "exact", cores), ("cp",))
        print("  %s: faithful/exact at -j1 %s (target %.1f: %s); faithful/cp -r on %d cores %s (target %.1f: %s); "
              "exact/cp -r %s" % (label, spread(j1), FOLDER_J1_TARGET, verdict(statistics.median(j1) <= FOLDER_J1_TARGET),
                                  cores, spread(jn), FOLDER_CP_TARGET, verdict(statistics.median(jn) <= FOLDER_CP_TARGET),
                                  spread(jx)))
    for ext in ("rtf", "html", "txt"):
        line = "  the %s files alone, -j1, faithful/exact:" % ext
        for label, _ in builds:
            line += " %s %s" % (label, spread(ratios(times, (label, "faithful", ext), (label, "exact", ext))))
        if len(builds) == 2:
            line += "; faithful after/before %s" % spread(ratios(times, ("after", "faithful", ext), ("before", "faithful", ext)), "%.3f")
        print(line)
    if len(builds) == 2:
        for jobs in (1, cores):
            print("  faithful after/before at -j%d: %s" % (
                jobs, spread(ratios(times, ("after", "faithful", jobs), ("before", "faithful", jobs)), "%.3f")))
    print()


MANY_SCRIPT = r"""
import os, sys, time
sys.path.insert(0, sys.argv[1])
import quib
root, to, exact, rounds = sys.argv[2], sys.argv[3], sys.argv[4] == "exact", int(sys.argv[5])
docs = []
for d, _, names in sorted(os.walk(root)):
    for n in sorted(names):
        if n.endswith((".html", ".htm")):
            with open(os.path.join(d, n), "rb") as f:
                docs.append(f.read())
quib.convert_many(docs, "html", to, exact=exact)
times = []
for _ in range(rounds):
    start = time.perf_counter()
    quib.convert_many(docs, "html", to, exact=exact)
    times.append(time.perf_counter() - start)
print(sum(map(len, docs)), min(times))
"""


def build_package(build):
    """The Python package of `build`, built from its source tree into
    BUILD/python-bench; the folder it is in."""
    source = None
    with open(os.path.join(build, "CMakeCache.txt")) as f:
        for line in f:
            if line.startswith("CMAKE_HOME_DIRECTORY:"):
                source = line.split("=", 1)[1].strip()
    target = os.path.join(build, "python-bench")
    env = dict(os.environ, PIP_ROOT_USER_ACTION="ignore", PIP_DISABLE_PIP_VERSION_CHECK="1")
    subprocess.run([sys.executable, "-m", "pip", "install", "--quiet", "--no-build-isolation", "--no-deps",
                    "--no-index", "--upgrade", "--target", target, source], check=True, env=env)
    return target


def many(args, builds):
    root = os.path.join(args.data, "real-folder")
    if not os.path.isdir(root):
        return
    sites = {label: build_package(build) for label, build in builds}
    print("3. quib.convert_many on the folder's HTML files, all cores (each sample the best of 3 calls in an "
          "interpreter of its own; %d samples in turns):" % args.rounds)
    programs = {}
    sizes = {}
    for label, _ in builds:
        for to in ("html", "text"):
            for mode in ("faithful", "exact"):
                def one(label=label, to=to, mode=mode):
                    got = subprocess.run([sys.executable, "-c", MANY_SCRIPT, sites[label], root, to, mode, "3"],
                                         check=True, capture_output=True, text=True).stdout.split()
                    sizes[0] = int(got[0])
                    return float(got[1])
                programs[(label, to, mode)] = one
    times = rounds_of(programs, args.rounds)
    for k, t in times.items():
        rates = [sizes[0] / 1e6 / x for x in t]
        ok = "" if k[2] == "exact" else "  target >= %d: %s" % (MANY_TARGET, verdict(statistics.median(rates) >= MANY_TARGET))
        print("  %-26s %s MB/s%s" % ("%s html -> %s %s" % k, spread(rates, "%.0f"), ok))
    print()


def memory(args, builds):
    if not os.access(TIME, os.X_OK):
        print("4. Peak memory: skipped, %s is missing (Debian package time)" % TIME)
        return
    exe = os.path.join(builds[-1][1], "quib")
    small = os.path.join(args.out, "small-1k.html")
    with open(os.path.join(args.data, "page-4m.html"), "rb") as f:
        head = f.read(1024)
    with open(small, "wb") as f:
        f.write(head[: head.rfind(b"<")])
    scratch = os.path.join(args.out, "time.out")
    cases = []
    for src, doc in (("html", "page"), ("rtf", "letter"), ("text", "notes")):
        big = os.path.join(args.data, DOCUMENTS["generated"][src])
        n = (1 << 30) // os.path.getsize(big) + 1
        cases += [("%s, 4 MiB" % doc, src, os.path.join(args.data, "%s-4m.%s" % (doc, big.rsplit(".", 1)[1])), None),
                  ("%s, 32 MiB" % doc, src, big, None),
                  ("%s, 1 GiB piped" % doc, src, None, "for i in $(seq %d); do cat '%s'; done" % (n, big))]
    cases.insert(0, ("page, 1 KB", "html", small, None))
    print("4. Peak memory of the whole quib process, faithful, to HTML (max RSS, median of 3 runs, 1 of 1 GiB):")
    worst = 0
    for label, src, path, feed in cases:
        argv = [TIME, "-f", "%M", "-o", scratch, exe, "-q", "-f", src, "-t", "html", "-o", "/dev/null"]
        peaks = []
        for _ in range(1 if feed else 3):
            if feed:
                subprocess.run(["sh", "-c", '%s | "$@"' % feed, "sh"] + argv, check=True)
            else:
                subprocess.run(argv + [path], check=True, stdin=subprocess.DEVNULL)
            with open(scratch) as f:
                peaks.append(int(f.read().split()[-1]))
        worst = max(worst, statistics.median(peaks))
        print("  %-22s %6d KiB" % (label, statistics.median(peaks)))
    print("  the most %.2f MiB (target at most %d MiB): %s" % (worst / 1024, MEMORY_TARGET_KIB // 1024,
                                                              verdict(worst <= MEMORY_TARGET_KIB)))
    print()


def callgrind_total(path):
    total = None
    with open(path) as f:
        for line in f:
            if line.startswith("summary:") or line.startswith("totals:"):
                total = int(line.split()[1])
    return total


def instructions(args, builds, out):
    if shutil.which("valgrind") is None:
        print("5. Instructions: skipped, valgrind is missing (Debian package valgrind)")
        return
    docs = {"rtf": "real-small.rtf", "html": "real-small.html", "text": "real-small.txt"}
    one_copy = os.path.join(args.data, "real-folder", "00")
    runs = {}
    for label, build in builds:
        for mode in ("faithful", "exact"):
            flag = ["--exact"] if mode == "exact" else []
            for src, doc in docs.items():
                path = os.path.join(args.data, doc)
                if not os.path.exists(path) or src == "rtf":  # one document to the faithful reader: see below
                    continue
                for to in FORMATS:
                    runs[(label, mode, "%s -> %s" % (src, to))] = (
                        [os.path.join(build, "quib"), "-q", "-j", "1"] + flag + ["-f", src, "-t", to, "-o", os.devnull, path])
            if os.path.isdir(one_copy):
                for ext in ("", "rtf", "html", "txt"):
                    dst = os.path.join(out, "cg-folder-%s-%s-%s" % (label, mode, ext))
                    shutil.rmtree(dst, ignore_errors=True)
                    os.makedirs(dst)
                    include = ["--include", "*." + ext] if ext else []
                    runs[(label, mode, "folder copy, %s" % (ext or "all"))] = (
                        [os.path.join(build, "quib"), "-q", "-j", "1"] + flag + include + ["-d", dst, one_copy])
    procs, totals = [], {}
    at_once = max(1, (os.cpu_count() or 2) // 2)
    for i, (key, argv) in enumerate(runs.items()):
        cg = os.path.join(out, "callgrind.%d.out" % i)
        while sum(p.poll() is None for _, p, _ in procs) >= at_once:
            time.sleep(0.2)
        procs.append((key, subprocess.Popen(["valgrind", "--tool=callgrind", "--callgrind-out-file=" + cg] + argv,
                                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL), cg))
    for key, proc, cg in procs:
        if proc.wait() != 0:
            raise RunFailed("callgrind of %s" % " ".join(runs[key]))
        totals[key] = callgrind_total(cg)
    print("5. Instructions (callgrind), the smaller real HTML and text mixes, and one copy of the folder at -j1:")
    head = "%-22s" % "pairing"
    for label, _ in builds:
        head += "  %-30s" % ("%s faithful / exact" % label)
    if len(builds) == 2:
        head += "  faithful after/before"
    print(head)
    names = []
    for key in totals:
        if key[2] not in names:
            names.append(key[2])
    for name in names:
        line = "%-22s" % name
        for label, _ in builds:
            f, e = totals[(label, "faithful", name)], totals[(label, "exact", name)]
            line += "  %-30s" % ("%7.1fM / %6.1fM = %.2f" % (f / 1e6, e / 1e6, f / e))
        if len(builds) == 2:
            line += "  %.3f" % (totals[("after", "faithful", name)] / totals[("before", "faithful", name)])
        print(line)
    print()


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("build")
    ap.add_argument("data")
    ap.add_argument("out")
    ap.add_argument("--before", help="a second build whose quib runs in the same rounds")
    ap.add_argument("--rounds", type=int, default=9)
    ap.add_argument("--only", default="12345", help="the parts to run (default 12345)")
    ap.add_argument("--documents", default="generated,real", help="the documents of part 1 (default generated,real)")
    args = ap.parse_args()
    builds = builds_of(args)
    out = os.path.join(args.out, "faithful-bench")
    os.makedirs(out, exist_ok=True)
    print("quib faithful against exact: %s; %d cores, load average %s" % (
        ", ".join("%s %s" % b for b in builds), os.cpu_count() or 1, open("/proc/loadavg").read().split()[0]))
    print()
    try:
        if "1" in args.only:
            pairings(args, builds, out)
        if "2" in args.only:
            folder(args, builds, out)
        if "3" in args.only:
            many(args, builds)
        if "4" in args.only:
            memory(args, builds)
        if "5" in args.only:
            instructions(args, builds, out)
    except (RunFailed, subprocess.CalledProcessError) as e:
        print("FAILED: %s" % e)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
