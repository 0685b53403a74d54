# SPDX-License-Identifier: MIT
"""The command line of the package: ``quib-convert`` and ``python -m quib``.

It takes the options of the C++ program ``quib`` (named apart so as not to
hide it) and does what it does: one input to a file or standard output, or
any number of files and folders into a folder, on threads that run the
library with the interpreter lock released::

    quib-convert letter.rtf > letter.html
    quib-convert -t text -d out notes report.html
    python -m quib -f html -t rtf -o page.rtf < page.php

A folder contributes its documents: files whose extension names a format
(any file with --all), that match an --include and no --exclude; hidden
files and folders and Office's lock files ("~$...") only when named. An
output that is the same file as an input (by device and inode, standard
output too) is refused before anything is written.

The conversion is faithful by default (the document's own text, decoded from
its charset or from --charset, with --wrap and --fragment); --exact gives
the bytes of quibw32. -v tells the charset each input was read in.

Exit status: 0 when every input was converted, 1 when one failed (the others
are still converted), 2 for a usage error.
"""

import argparse
import concurrent.futures
import errno
import fnmatch
import os
import stat
import sys
import threading
import time

from . import Format, __version__, _convert_fds, _convert_to_file, convert, detect

# The names -t and -f take, and the format each names.
FORMAT_NAMES = {"rtf": Format.RTF, "html": Format.HTML, "text": Format.TEXT, "plain": Format.TEXT,
                "txt": Format.TEXT}
OUTPUT_EXTENSIONS = {Format.RTF: ".rtf", Format.HTML: ".html", Format.TEXT: ".txt"}
# How much of a document its first bytes are looked for in.
HEAD = 4096


def format_of_name(name):
    """The format that the extension of `name` gives by the library's rule
    (.rtf; .html, .htm, .xhtml; .txt, .text; in any case), or None."""
    # detect() takes the name's format where it gives one, whatever the bytes;
    # where it gives none, these two beginnings tell two formats apart.
    named = detect(name, b"<")
    return named if detect(name, b"{\\rtf") is named else None


def _libc_fnmatch():
    """The C library's fnmatch(3), which quib matches globs with, where
    there is one to call."""
    try:
        import ctypes
        function = ctypes.CDLL(None).fnmatch
    except (ImportError, OSError, AttributeError):
        return None
    function.argtypes = (ctypes.c_char_p, ctypes.c_char_p, ctypes.c_int)
    function.restype = ctypes.c_int
    return function


_fnmatch = _libc_fnmatch()


def glob_matches(path, glob):
    """Whether `path` matches `glob` as fnmatch(3) matches it without flags:
    a * also matches a /, and a backslash quotes the next character.
    Python's fnmatch where no C library is at hand."""
    if _fnmatch is None:
        return fnmatch.fnmatchcase(path, glob)
    return _fnmatch(os.fsencode(glob), os.fsencode(path), 0) == 0


def _strerror(error):
    return os.strerror(error) if isinstance(error, int) else (error.strerror or str(error))


# The standard descriptors that were closed when the run began, each now held
# by /dev/null opened the wrong way round, so that no file opened later takes
# its number and a write to it fails.
_held = set()


def hold_closed_std_descriptors():
    for fd, mode in ((0, os.O_WRONLY), (1, os.O_RDONLY), (2, os.O_RDONLY)):
        try:
            os.fstat(fd)
            continue
        except OSError:
            pass
        held = os.open(os.devnull, mode)
        if held != fd:
            os.dup2(held, fd, inheritable=True)
            os.close(held)
        _held.add(fd)


def _proc_fd_number(path):
    """N of "/proc/PID/fd/N", "/proc/PID/task/TID/fd/N" or "/proc/self/fd/N",
    PID this process; None for any other path."""
    for prefix in (f"/proc/{os.getpid()}/", "/proc/self/"):
        if path.startswith(prefix):
            rest = path[len(prefix):]
            break
    else:
        return None
    if rest.startswith("task/"):
        slash = rest.find("/", 5)
        if slash < 0:
            return None
        rest = rest[slash + 1:]
    number = rest[3:]
    return int(number) if rest.startswith("fd/") and number.isdigit() and len(number) < 5 else None


def reaches_held_descriptor(name):
    """Whether the path `name` leads, link by link as the kernel follows
    them, to a standard descriptor that was closed when the run began."""
    if not _held:
        return False
    path = name
    for _ in range(40):
        folder, base = os.path.split(path)
        path = os.path.join(os.path.realpath(folder or "."), base)
        fd = _proc_fd_number(path)
        if fd is not None:
            return fd in _held
        try:
            target = os.readlink(path)
        except OSError:
            return False
        path = os.path.join(os.path.dirname(path), target)
    return False


def _jobs(text):
    n = int(text)
    if n < 1:
        raise argparse.ArgumentTypeError(f"must be 1 or more, not {n}")
    return n


def _wrap(text):
    n = int(text)
    if not 0 <= n <= 1 << 20:
        raise argparse.ArgumentTypeError(f"must be 0 (none) to {1 << 20}, not {n}")
    return n


def charset_known(label):
    """Whether the library takes `label` as a charset (a WHATWG label)."""
    try:
        convert(b"", "text", "text", charset=label)
        return True
    except ValueError:
        return False


def _write_all(fd, data):
    view = memoryview(data)
    while view:
        view = view[os.write(fd, view):]


class _Print(argparse.Action):
    """--help and --version: the text goes to standard output, and a text
    that could not be written whole is a failure (status 1)."""

    def __init__(self, option_strings, dest, text=None, **kwargs):
        super().__init__(option_strings, dest, nargs=0, default=argparse.SUPPRESS, **kwargs)
        self.text = text

    def __call__(self, parser, namespace, values, option_string=None):
        text = self.text if self.text is not None else parser.format_help()
        try:
            if sys.stdout is not None:
                sys.stdout.flush()
            _write_all(1, text.encode())
        except OSError as e:
            parser.exit(1, f"{parser.prog}: standard output: {_strerror(e)}\n")
        parser.exit(0)


def parser(prog):
    names = list(FORMAT_NAMES)
    p = argparse.ArgumentParser(
        prog=prog, add_help=False,
        description="Convert documents between RTF, HTML and plain text: one input (a file, or - or none "
                    "for standard input) to -o FILE or standard output, or any number of files and folders "
                    "(their trees of documents) into -d DIR.")
    p.add_argument("inputs", nargs="*", metavar="INPUT", help="a file or a folder; - is standard input")
    p.add_argument("-t", "--to", choices=names,
                   help="the output format (plain and txt name text too; default: from -o's extension, else html)")
    p.add_argument("-f", "--from", dest="from_", choices=names,
                   help="the input format of every input (default: from each input's extension, else its first bytes)")
    p.add_argument("-s", "--font-sizes", action="store_true", help="take font sizes (\\fs) from RTF input")
    p.add_argument("--exact", action="store_true",
                   help="the exact mode: the bytes of quibw32 (the options below are of the faithful mode)")
    p.add_argument("--charset", metavar="NAME", help="read the input in this charset (default: from the document)")
    p.add_argument("--wrap", type=_wrap, default=0, metavar="N",
                   help="text output: break lines at spaces at N characters (default: none)")
    p.add_argument("--fragment", action="store_true", help="HTML output: the body's content alone, to embed")
    p.add_argument("-o", "--output", metavar="FILE", help="the output file of a single input; - is standard output")
    p.add_argument("-d", "--out-dir", metavar="DIR", help="the folder of the outputs, each named after its input")
    p.add_argument("-j", "--jobs", type=_jobs, metavar="N", help="conversions at once (the usable cores)")
    p.add_argument("--progress", action="store_true", help="draw the progress bar even when not on a terminal")
    p.add_argument("-q", "--quiet", action="store_true", help="no progress bar and no summary")
    p.add_argument("-v", "--verbose", action="store_true",
                   help="tell the charset each input was read in, and list the files of folders that are passed over")
    p.add_argument("--all", action="store_true", help="convert the files of folders whatever their extension")
    p.add_argument("--include", action="append", default=[], metavar="GLOB",
                   help="convert only the files of folders that match GLOB (repeatable)")
    p.add_argument("--exclude", action="append", default=[], metavar="GLOB",
                   help="pass over the files of folders that match GLOB (repeatable)")
    p.add_argument("-h", "--help", action=_Print, help="show this help and stop")
    p.add_argument("--version", action=_Print, text=f"{prog} {__version__}\n", help="show the version and stop")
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
    """The progress bar, the failures, the files passed over and the
    summary, on standard error."""

    def __init__(self, prog, bar, summary, files, size):
        self.prog, self.bar, self.summary, self.files, self.size = prog, bar, summary, files, size
        self.converted = self.failed = self.skipped = self.read = 0
        self.started = self.drawn = time.monotonic()
        self.lock = threading.Lock()

    def _say(self, line):
        self._clear()
        print(f"{self.prog}: {line}", file=sys.stderr, flush=True)

    def fail(self, what):
        """Prints "PROG: NAME: reason" (`what`) and counts a failure."""
        with self.lock:
            self.failed += 1
            self._say(what)
            self._draw(force=True)

    def skip(self, name, tell):
        with self.lock:
            self.skipped += 1
            if tell:
                self._say(f"{name}: skipped")

    def note(self, what):
        """Prints "PROG: NAME: what it met" (`what`), with -v."""
        with self.lock:
            self._say(what)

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
        filled = min(width, width * self.read // self.size if self.size else width * done // max(self.files, 1))
        speed = self.read / (now - self.started) if now > self.started else 0
        sys.stderr.write(f"\r\x1b[K{done:>4}/{self.files} files [{'#' * filled}{'.' * (width - filled)}]"
                         f"  {human_bytes(self.read)}  {human_bytes(int(speed))}/s")
        sys.stderr.flush()

    def end(self):
        with self.lock:
            self._clear()
            if self.summary:
                seconds = time.monotonic() - self.started
                skipped = f", {self.skipped} skipped" if self.skipped else ""
                print(f"{self.prog}: {self.converted} converted, {self.failed} failed{skipped}, "
                      f"{human_bytes(self.read)} in {seconds:.2f} s", file=sys.stderr)
            sys.stderr.flush()


def _with_extension(rel, ext):
    """`rel` with the extension of its last part replaced by `ext`: the part
    after its last dot, where that dot is not the part's first character."""
    folder, base = os.path.split(rel)
    dot = base.rfind(".")
    if dot > 0 and base not in (".", ".."):
        base = base[:dot]
    return os.path.join(folder, base + ext)


class WorkList:
    """The conversions of a run: (input, output, size) items, the failures
    of inputs that cannot be converted at all, the files of folders passed
    over, and the identity (device, inode) of every input file."""

    def __init__(self, args, to):
        self.args, self.ext = args, OUTPUT_EXTENSIONS[to]
        self.items, self.failures, self.skipped = [], [], []
        self.input_ids = set()
        self.outputs = {}  # output name -> the input that takes it
        self.out_dir_id = None
        if args.out_dir is not None:
            try:
                st = os.stat(args.out_dir)
                self.out_dir_id = (st.st_dev, st.st_ino)
            except OSError:
                pass

    def add_named(self, name):
        try:
            st = os.fstat(0) if name == "-" else os.stat(name)
        except OSError as e:
            self.failures.append(f"{'standard input' if name == '-' else name}: {_strerror(e)}")
            return
        if self.args.out_dir is None:
            self._add_file(name, st, self.args.output or "-")
        elif stat.S_ISDIR(st.st_mode):
            self._walk(name, "")
        else:
            self._add_file(name, st, self._out_path(os.path.basename(name)))

    def _walk(self, top, rel):
        """The files of the folder `rel` below `top`, in the order of their names."""
        folder = os.path.join(top, rel) if rel else top
        try:
            names = sorted(os.listdir(folder), key=os.fsencode)
        except OSError as e:
            self.failures.append(f"{folder}: {_strerror(e)}")
            return
        for name in names:
            path = os.path.join(folder, name)
            below = os.path.join(rel, name) if rel else name
            try:
                st = os.stat(path)
            except OSError as e:
                self.failures.append(f"{path}: {_strerror(e)}")
                continue
            if stat.S_ISDIR(st.st_mode):
                if name.startswith("."):
                    self.skipped.append(path + "/")
                elif not os.path.islink(path) and (st.st_dev, st.st_ino) != self.out_dir_id:
                    self._walk(top, below)
            elif stat.S_ISREG(st.st_mode):
                if self._takes(below, name):
                    self._add_file(path, st, self._out_path(below))
                else:
                    self.skipped.append(path)

    def _takes(self, rel, name):
        """Whether the walk takes the file `rel` below a folder: fnmatch
        without flags, where a * also matches a /."""
        if name.startswith((".", "~$")):
            return False
        if not self.args.all and format_of_name(name) is None:
            return False
        if self.args.include and not any(glob_matches(rel, g) for g in self.args.include):
            return False
        return not any(glob_matches(rel, g) for g in self.args.exclude)

    def _out_path(self, rel):
        # Not normalised: "L/.." is the folder above where the link L points,
        # as the system finds it.
        return os.path.join(self.args.out_dir, _with_extension(rel, self.ext))

    def _add_file(self, src, st, dst):
        # An input is one even when it gets no output of its own, so that
        # another input's output is not written over it.
        self.input_ids.add((st.st_dev, st.st_ino))
        if dst != "-":
            if dst in self.outputs:
                self.failures.append(f"{src}: its output {dst} is already the output of {self.outputs[dst]}")
                return
            self.outputs[dst] = src
        self.items.append((src, dst, st.st_size if stat.S_ISREG(st.st_mode) else 0))


def _told(head):
    """Whether the first bytes `head` tell the format, whatever follows, as
    the library reads ahead: once past an optional UTF-8 byte-order mark and
    blanks there is more than the start of an unfinished "{\\rtf"."""
    mark = b"\xef\xbb\xbf"
    if head.startswith(mark):
        head = head[len(mark):]
    elif mark.startswith(head):
        return False
    head = head.lstrip(b" \t\r\n\f\v")
    return bool(head) and not (len(head) < 5 and b"{\\rtf".startswith(head))


def _read_head(fd):
    """The first bytes of the descriptor `fd`, read until they tell the
    format (at most HEAD bytes), so that a filter does not wait for more
    of its input than it needs to begin."""
    head = b""
    while len(head) < HEAD and not _told(head):
        piece = os.read(fd, HEAD - len(head))
        if not piece:
            break
        head += piece
    return head


class _Rejoined:
    """A pipe that gives the bytes `head`, then the rest of the descriptor
    `fd`, for an input that cannot be read again from its start."""

    def __init__(self, head, fd):
        self.fd, self._write = os.pipe()
        self.error = 0
        self._thread = threading.Thread(target=self._copy, args=(head, fd), daemon=True)
        self._thread.start()

    def _copy(self, head, fd):
        try:
            try:
                _write_all(self._write, head)
                while True:
                    try:
                        piece = os.read(fd, 1 << 16)
                    except OSError as e:
                        self.error = e.errno
                        return
                    if not piece:
                        return
                    _write_all(self._write, piece)
            except OSError:
                pass  # the conversion stopped reading
        finally:
            os.close(self._write)

    def close(self, drained):
        """Closes the pipe; `drained`: the conversion read it to its end, so
        that the copy has ended too and told its read error. Otherwise the
        copy is left to end on its own (at the input's end, or when it
        writes to the closed pipe)."""
        os.close(self.fd)
        if drained:
            self._thread.join()


def _missing(path):
    """Whether a part of `path` is missing (and not another fault)."""
    try:
        os.stat(path)
        return False
    except FileNotFoundError:
        return True
    except OSError:
        return False


def convert_item(src, dst, job):
    """Converts the input `src` ("-": standard input) into `dst` ("-":
    standard output), as quib converts one item. Returns (failure, charset):
    "NAME: reason" or None, and the (name, how) the input was read in, None
    in the exact mode or after a failure."""
    from_stdin = src == "-"
    label = "standard input" if from_stdin else src
    try:
        in_fd = 0 if from_stdin else os.open(src, os.O_RDONLY | os.O_CLOEXEC)
        in_st = os.fstat(in_fd)
    except OSError as e:
        return f"{label}: {_strerror(e)}", None
    try:
        if stat.S_ISDIR(in_st.st_mode):
            return f"{label}: {_strerror(errno.EISDIR)}", None
        read_in = []
        return _convert_open(in_fd, in_st, label, src, dst, job, read_in), (read_in[0] if read_in else None)
    finally:
        if in_fd > 2:
            os.close(in_fd)


def _convert_open(in_fd, in_st, label, src, dst, job, read_in):
    # The output: a name that is a link stands for the file it points to; an
    # existing file that is no regular file is written in place.
    to_stdout = dst == "-"
    dest = dst
    out_st = None
    if to_stdout:
        try:
            out_st = os.fstat(1)
        except OSError:
            pass
    else:
        if reaches_held_descriptor(dest):
            return f"{dst}: {_strerror(errno.EBADF)}"
        try:
            out_st = os.lstat(dest)
            if stat.S_ISLNK(out_st.st_mode):
                dest = os.path.realpath(dest)
                out_st = None
                out_st = os.stat(dest)
        except OSError:
            pass
    # A file, a disk or a named pipe written while it is read would be read
    # back without end; a terminal or a socket is both ends of a dialogue,
    # and /dev/null neither.
    dialogue = out_st is not None and (stat.S_ISCHR(out_st.st_mode) or stat.S_ISSOCK(out_st.st_mode))
    if out_st is not None and not dialogue:
        if (out_st.st_dev, out_st.st_ino) == (in_st.st_dev, in_st.st_ino):
            return f"{label}: input file is output file"
        if not to_stdout and (out_st.st_dev, out_st.st_ino) in job.input_ids:
            return f"{label}: its output {dst} is one of the inputs"
    in_place = to_stdout or (out_st is not None and not stat.S_ISREG(out_st.st_mode))

    # The format: -f, else the input's name, else its first bytes.
    fmt = job.from_ or (None if src == "-" else format_of_name(src))
    rejoined = None
    if fmt is None:
        try:
            start = os.lseek(in_fd, 0, os.SEEK_CUR) if stat.S_ISREG(in_st.st_mode) else None
            head = _read_head(in_fd)
            if start is not None:
                os.lseek(in_fd, start, os.SEEK_SET)
        except OSError as e:
            return f"{label}: {_strerror(e)}"
        fmt = detect("", head)
        if start is None:
            rejoined = _Rejoined(head, in_fd)
    read_fd = rejoined.fd if rejoined else in_fd

    read_err = write_err = 0
    converted = False
    try:
        if in_place:
            try:
                out_fd = 1 if to_stdout else os.open(dest, os.O_WRONLY | os.O_TRUNC | os.O_CLOEXEC)
            except OSError as e:
                return f"{dst}: {_strerror(e)}"
            try:
                read_err, write_err, charset = _convert_fds(read_fd, out_fd, fmt, job.to, *job.options)
            finally:
                if out_fd > 2:
                    os.close(out_fd)
        else:
            parent = os.path.dirname(dest)
            if job.make_folders and parent and _missing(parent):
                # The folder of a mirrored tree, made on the first output it holds.
                try:
                    os.makedirs(parent, exist_ok=True)
                except OSError as e:
                    return f"{parent}: {_strerror(e)}"
            read_err, write_err, charset = _convert_to_file(read_fd, dest, fmt, job.to, *job.options)
        converted = True
        if charset is not None:
            read_in.append(charset)
    finally:
        if rejoined:
            drained = converted and not write_err
            rejoined.close(drained)
            if drained:
                read_err = read_err or rejoined.error
    if read_err:
        return f"{label}: {_strerror(read_err)}"
    if write_err:
        return f"{'standard output' if to_stdout else dst}: {_strerror(write_err)}"
    return None


class _Job:
    def __init__(self, args, to, input_ids):
        self.from_ = FORMAT_NAMES[args.from_] if args.from_ else None
        self.to = to
        # The options of the library's conversions, in the order its
        # descriptor functions take them.
        self.options = (args.font_sizes, args.exact, args.charset, args.wrap, args.fragment)
        self.input_ids = input_ids
        self.make_folders = args.out_dir is not None


def main(argv=None, prog="quib-convert"):
    """Runs the command line `argv` (sys.argv[1:] by default); returns the
    exit status."""
    hold_closed_std_descriptors()
    if sys.stderr is None:  # closed when the interpreter began: messages go nowhere
        sys.stderr = open(os.devnull, "w")
    p = parser(prog)
    args = p.parse_args(argv)
    inputs = args.inputs or ["-"]
    if args.out_dir is not None and args.output is not None:
        p.error("-o and -d exclude each other")
    if args.out_dir is None and len(inputs) > 1:
        p.error("several inputs need an output folder (-d DIR)")
    if args.out_dir is not None and "-" in inputs:
        p.error("standard input has no name to give an output in -d DIR; use -o")
    if args.charset is not None and not charset_known(args.charset):
        p.error(f"--charset: no charset is named {args.charset}")
    # Without -t, the output's name tells its format, as the input's does.
    to = FORMAT_NAMES[args.to] if args.to else None
    if to is None and args.output not in (None, "-"):
        to = format_of_name(args.output)
    to = to or Format.HTML

    work = WorkList(args, to)
    for name in inputs:
        work.add_named(name)
    count = len(work.items) + len(work.failures)
    bar = not args.quiet and (args.progress or (count > 1 and sys.stderr is not None and sys.stderr.isatty()))
    report = Report(prog, bar, not args.quiet and (count > 1 or args.progress), len(work.items),
                    sum(size for _, _, size in work.items))
    for failure in work.failures:
        report.fail(failure)
    for name in work.skipped:
        report.skip(name, args.verbose)

    job = _Job(args, to, work.input_ids)

    def run(item):
        src, dst, size = item
        failure, charset = convert_item(src, dst, job)
        if failure:
            report.fail(failure)
            return
        if args.verbose and charset is not None:
            report.note(f"{'standard input' if src == '-' else src}: read as {charset[0]} ({charset[1]})")
        report.done(size)

    jobs = args.jobs or (len(os.sched_getaffinity(0)) if hasattr(os, "sched_getaffinity") else os.cpu_count() or 1)
    workers = min(jobs, len(work.items))
    if workers <= 1:
        for item in work.items:
            run(item)
    else:
        with concurrent.futures.ThreadPoolExecutor(max_workers=workers) as pool:
            list(pool.map(run, work.items))
    report.end()
    return 1 if report.failed else 0


def run():
    """The console command quib-convert."""
    sys.exit(main())
