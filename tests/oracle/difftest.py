#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Differential test of quibw32 against the reference model in quib_model.py.

    difftest.py QUIBW32 [--seed N] [--docs N] [--cmds N] [--corpus DIR]
                        [--corpus-max-bytes N] [--jobs N] [--show N]

Every case runs the executable in a fresh scratch folder and compares, with
what the model predicts: the bytes on standard output, the exit status, the
bytes of every file in the folder afterwards (so files written, files left
alone and files not created all count), and an empty standard error.

Cases:
  docs     generated documents through all nine pairings of input and output
           format, with and without -s, the input named or on standard input,
           the output on standard output or named with -o;
  stress   a few large documents (16-bit break count, long lines);
  cmds     generated command lines over a folder of fixture files;
  full     output to a full device, and standard output on a full device;
  corpus   real documents (optional), each through all nine pairings.

Exits 0 when every case matches, 1 otherwise (after a report of the first
few mismatches), 2 on a usage error.
"""

import argparse
import concurrent.futures as cf
import os
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import quib_model as m  # noqa: E402
import gen  # noqa: E402

LETTER = b"rht"
EXT = (b"rtf", b"html", b"txt")


class Case:
    __slots__ = ("kind", "label", "argv", "stdin", "files", "dirs", "stdout_full")

    def __init__(self, kind, label, argv, stdin=b"", files=None, dirs=(),
                 stdout_full=False):
        self.kind, self.label, self.argv, self.stdin = kind, label, argv, stdin
        self.files = files or {}
        self.dirs = list(dirs)
        self.stdout_full = stdout_full


# -- building cases ------------------------------------------------------------

def doc_case(g, kind, label, data, in_fmt, out_fmt, font_sizes):
    """One conversion of data, with a randomly chosen way of naming the
    formats, the input and the output."""
    r = g.r
    argv, files = [], {}
    how_in = r.randrange(4)
    if how_in == 0:                               # standard input, letter
        argv.append(b"-F" + LETTER[in_fmt:in_fmt + 1])
    elif how_in == 1:                             # file named by its extension
        name = b"in." + EXT[in_fmt]
        files[name] = data
        argv.append(name)
    elif how_in == 2:                             # -f with the letter
        name = b"doc.in"
        files[name] = data
        argv += [b"-f" + LETTER[in_fmt:in_fmt + 1], name]
    else:                                         # a neutral name, then -F
        name = b"doc.in"
        files[name] = data
        argv += [name, b"-F" + LETTER[in_fmt:in_fmt + 1]]
    how_out = r.randrange(3)
    if how_out == 0:
        argv.append(b"-O" + LETTER[out_fmt:out_fmt + 1])
    elif how_out == 1:
        argv += [b"-o", b"out." + EXT[out_fmt]]
    else:
        argv += [b"-o" + LETTER[out_fmt:out_fmt + 1], b"result"]
    if font_sizes:
        argv.insert(r.choice([0, len(argv)]), b"-s")
    stdin = data if how_in == 0 else b""
    return Case(kind, label, argv, stdin, files)


def build_cases(seed, ndocs, ncmds, corpus, corpus_max):
    g = gen.Gen(seed)
    r = g.r
    cases = []
    for i in range(ndocs):
        in_fmt, out_fmt = i % 3, (i // 3) % 3
        src = in_fmt if r.random() < 0.75 else r.randrange(3)
        data = g.doc(src)
        cases.append(doc_case(g, "docs", "doc %d" % i, data, in_fmt, out_fmt,
                              r.random() < 0.5))
    for name, fmt, data in gen.stress_docs():
        for out_fmt in range(3):
            cases.append(doc_case(g, "stress", name, data, fmt, out_fmt, True))
    made = 0
    while made < ncmds:
        argv = gen.command_line(g)
        files = gen.fixtures(g)
        stdin = g.doc(r.randrange(3), r.choice([0, 3, 10]))
        if not plausible(argv, files):
            continue
        cases.append(Case("cmds", "cmd %d" % made, argv, stdin, files, gen.FIXTURE_DIRS))
        made += 1
    small = g.doc(0, 6)
    for argv, stdout_full, stdin in [
        # output to a full device: the close fails once anything was written
        ([b"-o", b"/dev/full"], False, small),
        ([b"-Or", b"-o", b"/dev/full"], False, b""),
        ([b"-Ft", b"-Ot", b"-o", b"/dev/full"], False, b""),
        ([b"-Ft", b"-Ot", b"-o", b"/dev/full"], False, b"a"),
        ([b"-Ft", b"-Ot", b"-o", b"/dev/null"], False, small),
        # standard output on a full device
        ([], True, small),
        ([b"-Ot", b"-Ft"], True, b""),
        ([b"-o", b"out.html"], True, small),
        ([b"-?"], True, b""),
        ([b"missing.rtf"], True, b""),
    ]:
        cases.append(Case("full", "full device", argv, stdin, {}, (), stdout_full))
    if corpus:
        for sub, fmt in (("rtf", 0), ("html", 1), ("txt", 2)):
            d = os.path.join(corpus, sub)
            if not os.path.isdir(d):
                continue
            for fn in sorted(os.listdir(d)):
                p = os.path.join(d, fn)
                if not os.path.isfile(p):
                    continue
                with open(p, "rb") as fh:
                    data = fh.read(corpus_max) if corpus_max else fh.read()
                for in_fmt in range(3):
                    for out_fmt in range(3):
                        fs = in_fmt == fmt == 0
                        argv = [b"-f" + LETTER[in_fmt:in_fmt + 1], b"doc.in",
                                b"-o" + LETTER[out_fmt:out_fmt + 1], b"result"]
                        if fs:
                            argv.append(b"-s")
                        cases.append(Case("corpus", "%s/%s" % (sub, fn), argv, b"",
                                          {b"doc.in": data}))
    return cases


def plausible(argv, files):
    """Leave out runs that read a folder or write the file they read."""
    st, in_name, out_name, usage = m.parse_args(argv)
    if usage:
        return True
    norm = m.FileSystem.norm
    if in_name is not None and norm(in_name) in {norm(d) for d in gen.FIXTURE_DIRS}:
        return False
    if in_name is not None and out_name is not None and norm(in_name) == norm(out_name):
        return False
    return True


# -- running cases -------------------------------------------------------------

def expected(case):
    fs = m.FileSystem(case.files, case.dirs)
    res = m.run(case.argv, case.stdin, fs, stdout_full=case.stdout_full)
    files = dict(fs.files)
    files.update(res.written)
    return res.stdout, res.status, files


def snapshot(root):
    out = {}
    for dirpath, dirnames, filenames in os.walk(root):
        for fn in filenames:
            p = os.path.join(dirpath, fn)
            if os.path.isfile(p):
                with open(p, "rb") as fh:
                    out[os.fsencode(os.path.relpath(p, root))] = fh.read()
    return out


def actual(exe, case, scratch):
    if os.path.exists(scratch):
        shutil.rmtree(scratch)
    os.makedirs(scratch)
    for d in case.dirs:
        os.makedirs(os.path.join(os.fsencode(scratch), d), exist_ok=True)
    for name, data in case.files.items():
        p = os.path.join(os.fsencode(scratch), name)
        os.makedirs(os.path.dirname(p), exist_ok=True)
        with open(p, "wb") as fh:
            fh.write(data)
    stdout_target = open("/dev/full", "wb") if case.stdout_full else subprocess.PIPE
    try:
        p = subprocess.run([exe] + case.argv, input=case.stdin, stdout=stdout_target,
                           stderr=subprocess.PIPE, cwd=scratch, timeout=60)
        out, status, err = (p.stdout or b""), p.returncode, p.stderr
    except subprocess.TimeoutExpired:
        out, status, err = b"", "timeout", b""
    finally:
        if case.stdout_full:
            stdout_target.close()
    return out, status, snapshot(scratch), err


SKIPPED = "skipped"


def check(exe, case, scratch):
    """Returns None when the case matches, SKIPPED when the model does not
    predict it (an input without end), else a report."""
    try:
        want_out, want_status, want_files = expected(case)
    except m.Unmodelled:
        return SKIPPED
    got_out, got_status, got_files, err = actual(exe, case, scratch)
    problems = []
    if case.stdout_full:
        got_out = want_out = b""
    if got_out != want_out:
        problems.append(("standard output", want_out, got_out))
    if got_status != want_status:
        problems.append(("exit status", want_status, got_status))
    for name in sorted(set(want_files) | set(got_files)):
        w, g = want_files.get(name), got_files.get(name)
        if w != g:
            problems.append(("file %r" % name, w, g))
    if err:
        problems.append(("standard error", b"", err))
    if not problems:
        return None
    return report(case, problems)


def first_difference(a, b):
    n = min(len(a), len(b))
    for i in range(n):
        if a[i] != b[i]:
            return i
    return n


def report(case, problems):
    lines = ["[%s] %s" % (case.kind, case.label),
             "  command: quibw32 " + " ".join(repr(a)[1:] for a in case.argv)]
    if case.stdout_full:
        lines.append("  standard output is a full device")
    if case.stdin:
        lines.append("  stdin: " + clip(repr(case.stdin)))
    for name, data in sorted(case.files.items()):
        if name in case.argv or case.kind != "cmds":
            lines.append("  file %r: %s" % (name, clip(repr(data))))
    for what, want, got in problems:
        if isinstance(want, bytes) and isinstance(got, bytes):
            i = first_difference(want, got)
            lo = max(0, i - 30)
            lines.append("  %s differs at offset %d (lengths %d expected, %d got)"
                         % (what, i, len(want), len(got)))
            lines.append("    expected: ...%r" % want[lo:i + 40])
            lines.append("    got:      ...%r" % got[lo:i + 40])
        else:
            lines.append("  %s: expected %s, got %s" % (
                what, "absent" if want is None else clip(repr(want)),
                "absent" if got is None else clip(repr(got))))
    return "\n".join(lines)


def clip(s, n=400):
    return s if len(s) <= n else s[:n] + "... (%d chars)" % len(s)


_worker_scratch = None


def _init_worker(root):
    global _worker_scratch
    _worker_scratch = os.path.join(root, "w%d" % os.getpid())


def _run_chunk(args):
    exe, chunk = args
    return [(i, check(exe, c, _worker_scratch)) for i, c in chunk]


def cpus():
    try:
        return max(1, len(os.sched_getaffinity(0)))
    except AttributeError:
        return os.cpu_count() or 1


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("exe")
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--docs", type=int, default=3000)
    ap.add_argument("--cmds", type=int, default=800)
    ap.add_argument("--corpus", default="")
    ap.add_argument("--corpus-max-bytes", type=int, default=0,
                    help="read at most this many bytes of each corpus file (0: all)")
    ap.add_argument("--jobs", type=int, default=min(4, cpus()))
    ap.add_argument("--show", type=int, default=5, help="mismatches to report")
    a = ap.parse_args()
    exe = os.path.abspath(a.exe)
    if not os.access(exe, os.X_OK):
        print("difftest: %s is not an executable" % exe)
        return 2
    corpus = a.corpus if a.corpus and os.path.isdir(a.corpus) else ""
    t0 = time.time()
    cases = build_cases(a.seed, a.docs, a.cmds, corpus, a.corpus_max_bytes)
    root = tempfile.mkdtemp(prefix="quib-difftest-")
    failures = {}
    skipped = 0
    try:
        indexed = list(enumerate(cases))
        # heavy cases first, spread over the workers
        indexed.sort(key=lambda ic: -(len(ic[1].stdin) + sum(map(len, ic[1].files.values()))))
        chunks = [indexed[i::max(1, a.jobs * 8)] for i in range(max(1, a.jobs * 8))]
        with cf.ProcessPoolExecutor(a.jobs, initializer=_init_worker,
                                    initargs=(root,)) as ex:
            for res in ex.map(_run_chunk, [(exe, c) for c in chunks if c]):
                for i, rep in res:
                    if rep == SKIPPED:
                        skipped += 1
                    elif rep:
                        failures[i] = rep
    finally:
        shutil.rmtree(root, ignore_errors=True)
    kinds = {}
    for c in cases:
        kinds[c.kind] = kinds.get(c.kind, 0) + 1
    bad = {}
    for i in failures:
        bad[cases[i].kind] = bad.get(cases[i].kind, 0) + 1
    summary = ", ".join("%s %d/%d" % (k, kinds[k] - bad.get(k, 0), kinds[k]) for k in kinds)
    if len(failures) > a.show:
        print("(the first %d of %d mismatches)\n" % (a.show, len(failures)))
    for i in sorted(failures)[:a.show]:
        print(failures[i])
        print()
    print("difftest seed %d: %d cases, %d mismatches, %d skipped (%s matched) in %.1f s"
          % (a.seed, len(cases), len(failures), skipped, summary, time.time() - t0))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
