"""The command line of the package: ``quib-convert`` and ``python -m quib``.

It takes the options of the C++ program ``quib`` (named apart so as not to
hide it) and converts one input to a file or standard output, or any number
of files and folders into a folder, on threads that run the library with the
interpreter lock released::

    quib-convert letter.rtf > letter.html
    quib-convert -t text -d out notes report.html
    python -m quib -f html -t rtf -o page.rtf < page.php

Exit status: 0 when every input was converted, 1 when one failed (the others
are still converted), 2 for a usage error.
"""

import argparse
import concurrent.futures
import io
import os
import stat
import sys
import threading
import time

from . import Format, __version__, convert_file, convert_stream

# Extensions, in any case, and the format each gives.
EXTENSIONS = {"rtf": Format.RTF, "html": Format.HTML, "htm": Format.HTML, "xhtml": Format.HTML,
              "txt": Format.TEXT, "text": Format.TEXT}
OUTPUT_EXTENSIONS = {Format.RTF: ".rtf", Format.HTML: ".html", Format.TEXT: ".txt"}
# How much of a document its first bytes are looked for in.
HEAD = 4096


def format_of_name(name):
    """The format that the extension of `name` gives, in any case, or None."""
    base = os.path.basename(os.fsdecode(name))
    dot = base.rfind(".")
    return EXTENSIONS.get(base[dot + 1:].lower()) if dot > 0 else None


def format_of_head(head):
    """The format that a document's first bytes tell: "{\\rtf" is RTF and "<"
    HTML, each after an optional UTF-8 byte-order mark and blanks; anything
    else plain text."""
    if head.startswith(b"\xef\xbb\xbf"):
        head = head[3:]
    head = head.lstrip(b" \t\r\n\f\v")
    if head.startswith(b"{\\rtf"):
        return Format.RTF
    if head.startswith(b"<"):
        return Format.HTML
    return Format.TEXT


def read_head(stream):
    """Up to HEAD bytes from the front of the binary `stream`."""
    head = b""
    while len(head) < HEAD:
        piece = stream.read(HEAD - len(head))
        if not piece:
            break
        head += piece
    return head


class _Joined(io.RawIOBase):
    """The bytes `head`, then the rest of `stream`."""

    def __init__(self, head, stream):
        super().__init__()
        self._head = memoryview(head)
        self._stream = stream

    def readable(self):
        return True

    def readinto(self, buffer):
        if self._head:
            n = min(len(buffer), len(self._head))
            buffer[:n] = self._head[:n]
            self._head = self._head[n:]
            return n
        piece = self._stream.read(len(buffer))
        buffer[: len(piece)] = piece
        return len(piece)


def _jobs(text):
    n = int(text)
    if n < 1:
        raise argparse.ArgumentTypeError(f"must be 1 or more, not {n}")
    return n


def parser(prog):
    p = argparse.ArgumentParser(
        prog=prog,
        description="Convert documents between RTF, HTML and plain text: one input (a file, or - or none "
                    "for standard input) to -o FILE or standard output, or any number of files and folders "
                    "(their whole trees) into -d DIR.")
    p.add_argument("inputs", nargs="*", metavar="INPUT", help="a file or a folder; - is standard input")
    p.add_argument("-t", "--to", choices=[f.value for f in Format], default="html", help="the output format (html)")
    p.add_argument("-f", "--from", dest="from_", choices=[f.value for f in Format],
                   help="the input format of every input, whatever its name and contents")
    p.add_argument("-s", "--font-sizes", action="store_true", help="take font sizes (\\fs) from RTF input")
    p.add_argument("-o", "--output", metavar="FILE", help="the output file of a single input; - is standard output")
    p.add_argument("-d", "--out-dir", metavar="DIR", help="the folder of the outputs, created when missing")
    p.add_argument("-j", "--jobs", type=_jobs, metavar="N", help="conversions at once (the usable cores)")
    p.add_argument("--progress", action="store_true", help="draw the progress bar even when not on a terminal")
    p.add_argument("-q", "--quiet", action="store_true", help="no progress bar and no summary")
    p.add_argument("--version", action="version", version=f"{prog} {__version__}")
    return p


def human_bytes(n):
    if n < 1024:
        return f"{n} B"
    value = n / 1024
    for unit in ("KiB", "MiB", "GiB"):
        if value < 1024:
            return f"{value:.1f} {unit}"
        value /= 1024
    return f"{value:.1f} TiB"


class Report:
    """The progress bar, the failures and the summary, on standard error."""

    def __init__(self, prog, bar, summary, files, size):
        self.prog, self.bar, self.summary, self.files, self.size = prog, bar, summary, files, size
        self.converted = self.failed = self.read = 0
        self.started = self.drawn = time.monotonic()
        self.lock = threading.Lock()

    def fail(self, name, reason):
        with self.lock:
            self.failed += 1
            self._clear()
            print(f"{self.prog}: {name}: {reason}", file=sys.stderr, flush=True)
            self._draw(force=True)

    def done(self, size):
        with self.lock:
            self.converted += 1
            self.read += size
            self._draw()

    def _clear(self):
        if self.bar:
            sys.stderr.write("\r\x1b[K")

    def _draw(self, force=False):
        now = time.monotonic()
        if not self.bar or (not force and now - self.drawn < 0.1):
            return
        self.drawn = now
        done = self.converted + self.failed
        width = 20
        filled = width * self.read // self.size if self.size else width * done // max(self.files, 1)
        speed = self.read / (now - self.started) if now > self.started else 0
        sys.stderr.write(f"\r\x1b[K{done:>4}/{self.files} files [{'#' * filled}{'.' * (width - filled)}]"
                         f"  {human_bytes(self.read)}  {human_bytes(int(speed))}/s")
        sys.stderr.flush()

    def end(self):
        with self.lock:
            self._clear()
            if self.summary:
                seconds = time.monotonic() - self.started
                print(f"{self.prog}: {self.converted} converted, {self.failed} failed, {human_bytes(self.read)} "
                      f"in {seconds:.2f} s", file=sys.stderr)
            sys.stderr.flush()


def _reason(error):
    if isinstance(error, OSError):
        return error.strerror or str(error)
    return str(error)


def work_list(inputs, out_dir, to, report_fail):
    """(input, output) pairs for the inputs into `out_dir`: each named file
    into the folder under its own name, each folder's tree mirrored under it
    (regular files only; links to folders, special files and the output
    folder itself are passed over). A second input with the output of an
    earlier one is a failure."""
    ext = OUTPUT_EXTENSIONS[Format(to)]
    out_real = os.path.realpath(out_dir)
    pairs = []
    taken = {}

    def add(src, rel):
        dst = os.path.join(out_dir, os.path.splitext(rel)[0] + ext)
        key = os.path.realpath(dst)
        if key in taken:
            report_fail(src, f"its output {dst} is already the output of {taken[key]}")
            return
        taken[key] = src
        pairs.append((src, dst))

    for item in inputs:
        try:
            st = os.stat(item)
        except OSError as e:
            report_fail(item, _reason(e))
            continue
        if not stat.S_ISDIR(st.st_mode):
            add(item, os.path.basename(item))
            continue
        for folder, dirs, files in os.walk(item):
            dirs[:] = sorted(d for d in dirs
                             if not os.path.islink(os.path.join(folder, d))
                             and os.path.realpath(os.path.join(folder, d)) != out_real)
            for name in sorted(files):
                path = os.path.join(folder, name)
                try:
                    if not stat.S_ISREG(os.stat(path).st_mode):
                        continue
                except OSError as e:
                    report_fail(path, _reason(e))
                    continue
                add(path, os.path.relpath(path, item))
    return pairs


def convert_one(src, dst, from_, to, font_sizes):
    """Converts the file `src` into the file `dst`; returns the bytes read."""
    fmt = from_ or format_of_name(src)
    if fmt is None:
        with open(src, "rb") as f:
            fmt = format_of_head(read_head(f))
    convert_file(src, dst, fmt, to, font_sizes=font_sizes)
    return os.path.getsize(src)


def convert_to_stream(src, dst, from_, to, font_sizes):
    """Converts the binary stream `src` into the binary stream `dst`."""
    if from_ is None:
        head = read_head(src)
        from_ = format_of_head(head)
        src = io.BufferedReader(_Joined(head, src))
    convert_stream(src, dst, from_, to, font_sizes=font_sizes)


def main(argv=None, prog="quib-convert"):
    """Runs the command line `argv` (sys.argv[1:] by default); returns the
    exit status."""
    p = parser(prog)
    args = p.parse_args(argv)
    inputs = args.inputs or ["-"]
    if args.out_dir is not None and args.output is not None:
        p.error("-o and -d exclude each other")
    if args.out_dir is None and len(inputs) > 1:
        p.error("several inputs need -d DIR")
    if args.out_dir is not None and "-" in inputs:
        p.error("standard input cannot go into -d DIR")

    if args.out_dir is None:
        return _single(prog, inputs[0], args)

    jobs = args.jobs or (len(os.sched_getaffinity(0)) if hasattr(os, "sched_getaffinity") else os.cpu_count() or 1)
    bar = not args.quiet and (args.progress or sys.stderr.isatty())
    report = Report(prog, bar, not args.quiet and len(inputs) > 1, 0, 0)
    pairs = work_list(inputs, args.out_dir, args.to, report.fail)
    report.files = len(pairs) + report.failed
    report.summary = report.summary or (not args.quiet and len(pairs) > 1)
    report.bar = report.bar and (args.progress or report.files > 1)
    report.size = sum(os.path.getsize(s) for s, _ in pairs if os.path.exists(s))
    try:
        os.makedirs(args.out_dir, exist_ok=True)
    except OSError as e:
        print(f"{prog}: {args.out_dir}: {_reason(e)}", file=sys.stderr)
        return 1

    def run(pair):
        src, dst = pair
        try:
            os.makedirs(os.path.dirname(dst) or ".", exist_ok=True)
            report.done(convert_one(src, dst, args.from_, args.to, args.font_sizes))
        except (OSError, ValueError) as e:
            report.fail(src, _reason(e))

    with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
        list(pool.map(run, pairs))
    report.end()
    return 1 if report.failed else 0


def _single(prog, src, args):
    """One input to -o FILE or standard output."""
    to_stdout = args.output in (None, "-")
    try:
        if src == "-":
            if to_stdout:
                convert_to_stream(sys.stdin.buffer, sys.stdout.buffer, args.from_, args.to, args.font_sizes)
                sys.stdout.buffer.flush()
            else:
                with open(args.output, "wb") as out:
                    convert_to_stream(sys.stdin.buffer, out, args.from_, args.to, args.font_sizes)
        elif to_stdout:
            if os.path.isdir(src):
                raise IsADirectoryError(21, "Is a directory", src)
            fmt = args.from_ or format_of_name(src)
            with open(src, "rb") as f:
                convert_to_stream(f, sys.stdout.buffer, fmt, args.to, args.font_sizes)
            sys.stdout.buffer.flush()
        else:
            convert_one(src, args.output, args.from_, args.to, args.font_sizes)
    except (OSError, ValueError) as e:
        name = "standard input" if src == "-" else getattr(e, "filename", None) or src
        print(f"{prog}: {name}: {_reason(e)}", file=sys.stderr)
        return 1
    return 0


def run():
    """The console command quib-convert."""
    sys.exit(main())
