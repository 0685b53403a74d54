# SPDX-License-Identifier: MIT
"""Reference model of quibw32, written in Python for differential testing.

The model works on bytes throughout and keeps every value that the program
holds in 16 bits as a Python int masked back to 16 bits (see s16).  It mirrors
the program routine by routine: the command line and run, the conversion
state with its resets and dispatch, the three readers with their scanners and
the three writers.

Entry points:

    run(argv, stdin_bytes, fs) -> RunResult
        argv is the list of arguments after the program name, as bytes;
        fs is a FileSystem that says which files exist and collects what the
        run writes.

    convert(data, in_format, out_format, font_sizes=False) -> bytes
        the document bytes that one conversion writes.
"""

import os
import re

# ---------------------------------------------------------------------------
# Formats, slots and tables

FMT_RTF, FMT_HTML, FMT_TEXT = 0, 1, 2

(ATTR_DOCUMENT, ATTR_BREAK, ATTR_PARAGRAPH, ATTR_CENTER, ATTR_PLAIN,
 ATTR_FONTTABLE, ATTR_FONTSIZE, ATTR_BOLD, ATTR_ITALIC, ATTR_EMPHASIS) = range(10)

format_letters = b"rht"
format_names = (b"rtf", b"html htm", b"txt")

html_tags = (
    (b"<html>\n", b"</html>\n"),
    (b"<br>\n", b""),
    (b"<p>\n", b""),
    (b"<center>", b"</center>"),
    (b"", b""),
    (b"", b""),
    (b"<font size=", b"</font>"),
    (b"<b>", b"</b>"),
    (b"<i>", b"</i>"),
    (b"<em>", b"</em>"),
)

rtf_words = (
    b"{\\rtf1\\ansi",
    b"\\par",
    b"",
    b"\\q",
    b"\\plain",
    b"\\fonttbl",
    b"\\f",
    b"\\b",
    b"\\i",
    b"\\ul",
)

html_entities = (b"&amp;", b"&lt;", b"&gt;", b"&quot;")
html_entity_chars = (b"&", b"<", b">", b'"')
rtf_escapes = (b"\\\\", b"\\{", b"\\}", b"\\;")
rtf_escape_chars = (b"\\", b"{", b"}", b";")

# Byte sets.  A membership test with strchr also finds the terminating NUL,
# so NUL belongs to every set.
RTF_END_BYTES = frozenset(b"\r\n\t{}; \0")
RTF_DELIMITERS = frozenset(b"\r\n\t{};\\ \0")
RTF_TAKEN_ALONG = frozenset(b" ;")
RTF_SYMBOL_CHARS = frozenset(b"\\{}\0")
HTML_END_BYTES = frozenset(b"\r\n>\0")
HTML_DELIMITERS = frozenset(b"\r\n\t<>&; \0")
HTML_TAKEN_ALONG = frozenset(b">;")
TEXT_DELIMITERS = frozenset(b"\r\n\t \0")
TEXT_END_BYTES = TEXT_DELIMITERS
NO_BYTES = frozenset()

BANNER = (b"quib. A RTF to HTML converter.\n"
          b"Type  quibw32 -?  for help. Version 1.10\n")
USAGE = (b"\nUsage: quibw32 [[-f] <infile>] [-o <outfile>] [-s] [-?]\n"
         b"[-f] <infile> input File. Default is stdin.\n"
         b"-o <outfile>  Output file. Default is stdout.\n"
         b"-s            font Sensitive. Default is off.\n"
         b"-?            view this help screen.\n")

INT_MIN, INT_MAX = -(1 << 31), (1 << 31) - 1


def s16(v):
    """Cut an integer to a 16-bit signed value."""
    return ((v + 0x8000) & 0xFFFF) - 0x8000


def cstr(buf):
    """The C string held in buf: its bytes up to the first NUL."""
    i = buf.find(0)
    return bytes(buf) if i < 0 else bytes(buf[:i])


def byte_at(s, i):
    """Byte i of a C string; its terminating NUL reads as 0."""
    return s[i] if i < len(s) else 0


def div_trunc(a, b):
    """C division: the quotient truncated toward zero."""
    q = abs(a) // abs(b)
    return q if (a < 0) == (b < 0) else -q


def c_atoi(s):
    """Decimal conversion of a byte string: blanks and tabs skipped, one sign,
    digits up to the first non-digit, 0 without digits, clamped to int."""
    i, n = 0, len(s)
    while i < n and s[i] in (0x20, 0x09):
        i += 1
    neg = False
    if i < n and s[i] in (0x2B, 0x2D):
        neg = s[i] == 0x2D
        i += 1
    v = 0
    while i < n and 0x30 <= s[i] <= 0x39:
        v = v * 10 + (s[i] - 0x30)
        i += 1
    v = -v if neg else v
    return max(INT_MIN, min(INT_MAX, v))


# ---------------------------------------------------------------------------
# Streams

class InStream:
    """A byte input with one byte of push-back and an end-of-file indicator
    that only a read finding no byte sets."""

    __slots__ = ("data", "pos", "eof", "endless")

    def __init__(self, data):
        self.data = bytes(data)
        self.pos = 0
        self.eof = False
        self.endless = False

    def getc(self):
        if self.pos < len(self.data):
            c = self.data[self.pos]
            self.pos += 1
            return c
        self.eof = True
        return -1

    def peek(self):
        c = self.getc()
        if c < 0:
            return -1          # pushing back the end value fails
        self.pos -= 1          # the push-back succeeds and clears the indicator
        self.eof = False
        return c


class OutStream:
    """A byte output.  close() fails when the bytes cannot be stored (a full
    device) and anything was written."""

    __slots__ = ("buf", "full")

    def __init__(self, full=False):
        self.buf = bytearray()
        self.full = full

    def write(self, b):
        self.buf += b

    def close(self):
        return -1 if (self.full and self.buf) else 0


# ---------------------------------------------------------------------------
# Conversion state, resets and dispatch

class ConvState:
    __slots__ = ("shown", "wanted", "font_sizes", "in_format",
                 "out_format", "column", "inp", "out")

    def __init__(self):
        self.shown = [0] * 10
        self.wanted = [0] * 10
        self.font_sizes = 0
        self.in_format = FMT_RTF
        self.out_format = FMT_HTML
        self.column = 0
        self.inp = None
        self.out = None


def reset_attrs(st, full):
    if full:
        st.shown[0] = st.shown[1] = st.shown[2] = 0
        st.wanted[ATTR_DOCUMENT] = 1
        st.wanted[ATTR_BREAK] = 0
        st.wanted[ATTR_PARAGRAPH] = 0
        for s in range(3, 10):
            st.wanted[s] = 0
            st.shown[s] = 0
    else:
        for s in range(3, 10):
            st.wanted[s] = 0


def run_reader(st):
    f = READERS.get(st.in_format)
    if f:
        f(st)


def flush_attrs(st):
    f = FLUSHERS.get(st.out_format)
    if f:
        f(st)


def put_text(st, text):
    f = PUTTERS.get(st.out_format)
    if f:
        f(st, text)


def _run_of(byteset):
    """A pattern for a run of bytes outside byteset."""
    return re.compile(b"[^" + b"".join(re.escape(bytes((b,))) for b in sorted(byteset)) + b"]*")


def scan(inp, end_bytes, delimiters, taken_along, run_re, limit=80):
    """The scanner loop shared by the three readers, returning the token as a
    C string (up to its first NUL).

    Each pass reads one byte and then peeks at the next; the reads and the
    peek are those of InStream, written out on the stream's fields.  Passes
    over bytes that are no delimiters (and so no end bytes) only store them,
    so a run of them is taken in one step, bounded by the room left."""
    data, n, pos, eof = inp.data, len(inp.data), inp.pos, inp.eof
    buf = bytearray()
    end = False
    while len(buf) < limit and not end and not eof:
        if pos >= n:                # the read finds the end
            eof = True
            break
        c = data[pos]
        pos += 1
        buf.append(c)
        if c in end_bytes:
            end = True
        else:
            room = limit - len(buf)
            if room > 0:
                k = run_re.match(data, pos, min(n, pos + room)).end()
                buf += data[pos:k]
                pos = k
        if pos >= n:                # a peek at the end leaves the indicator set
            eof = True
            continue
        p = data[pos]
        if p in delimiters:
            end = True
        if p in taken_along:
            pos += 1
            buf.append(p)
    inp.pos, inp.eof = pos, eof
    return cstr(buf)


RTF_RUN = _run_of(RTF_DELIMITERS)
HTML_RUN = _run_of(HTML_DELIMITERS)
TEXT_RUN = _run_of(TEXT_DELIMITERS)


# ---------------------------------------------------------------------------
# RTF reader

def rtf_token(inp):
    return scan(inp, RTF_END_BYTES, RTF_DELIMITERS, RTF_TAKEN_ALONG, RTF_RUN)


def rtf_read(st):
    inp = st.inp
    reset_attrs(st, True)
    flush_attrs(st)
    inp.getc()                      # the opening brace, whatever it is
    while not inp.eof:
        tok = rtf_token(inp)
        c = byte_at(tok, 0)
        if c == 0x20:
            flush_attrs(st)
            st.out.write(b" ")      # straight to the stream, not through the writer
        elif c in (0x0A, 0x0D):
            flush_attrs(st)
        elif c == 0x5C:
            rtf_control_word(st, tok)
        elif c in (0x7B, 0x7D):
            pass
        else:
            flush_attrs(st)
            put_text(st, tok)
    st.wanted[ATTR_DOCUMENT] = 0
    flush_attrs(st)


def rtf_control_word(st, tok):
    if tok.endswith(b" "):
        tok = tok[:-1]
    c1 = byte_at(tok, 1)
    if c1 in RTF_SYMBOL_CHARS:
        put_text(st, tok[1:2])
        return
    slot = None
    for s in range(1, 10):
        w = rtf_words[s]
        if w and tok.startswith(w):
            slot = s
            break
    if slot is None:
        return
    w = st.wanted
    after = byte_at(tok, len(rtf_words[slot]))
    if slot == ATTR_BREAK:
        if after != ord("d"):
            w[ATTR_BREAK] = s16(w[ATTR_BREAK] + 1)
    elif slot == ATTR_CENTER:
        w[ATTR_CENTER] = -1 if after == ord("c") else 0
    elif slot == ATTR_PLAIN:
        reset_attrs(st, False)
    elif slot == ATTR_FONTTABLE:
        while not (st.inp.eof or tok.startswith(b"}")):
            tok = rtf_token(st.inp)
    elif slot == ATTR_FONTSIZE:
        if st.font_sizes:
            if after == ord("s"):
                w[ATTR_FONTSIZE] = s16(div_trunc(c_atoi(tok[3:]), 2))
            else:
                w[ATTR_FONTSIZE] = 0
    else:                           # bold, italic, underline
        w[slot] = -1


# ---------------------------------------------------------------------------
# HTML reader

def html_token(inp):
    return scan(inp, HTML_END_BYTES, HTML_DELIMITERS, HTML_TAKEN_ALONG, HTML_RUN)


def html_read(st):
    inp = st.inp
    reset_attrs(st, True)
    flush_attrs(st)
    while not inp.eof:
        tok = html_token(inp)
        c = byte_at(tok, 0)
        if c in (0x0D, 0x0A):
            flush_attrs(st)
        elif c in (0x26, 0x3C):
            html_markup(st, tok)
        else:
            flush_attrs(st)
            put_text(st, tok)
    st.wanted[ATTR_DOCUMENT] = 0
    flush_attrs(st)


def html_markup(st, tok):
    w = st.wanted
    if tok[:1] == b"&":
        for i, e in enumerate(html_entities):
            if tok == e:
                put_text(st, html_entity_chars[i])
                return
        return
    tag = tok
    while not tag.endswith(b">"):
        if st.inp.eof:
            return                  # the input ended inside the tag: dropped
        tag += html_token(st.inp)
    for s in range(1, 10):
        e = html_tags[s][0]
        if e and e.startswith(tag):
            if s == ATTR_BREAK:
                w[ATTR_BREAK] = s16(w[ATTR_BREAK] + 1)
            elif s == ATTR_PARAGRAPH:
                w[ATTR_BREAK] = s16(w[ATTR_BREAK] + 2)
            else:
                w[s] = -1
            return
    for s in range(1, 10):
        e = html_tags[s][1]
        if e and e.startswith(tag):
            w[s] = 0
            return


# ---------------------------------------------------------------------------
# Plain-text reader

def text_token(inp):
    return scan(inp, TEXT_END_BYTES, TEXT_DELIMITERS, NO_BYTES, TEXT_RUN)


def text_read(st):
    inp = st.inp
    reset_attrs(st, True)
    flush_attrs(st)
    while not inp.eof:
        tok = text_token(inp)
        if tok[:1] == b"\n":
            st.wanted[ATTR_BREAK] = s16(st.wanted[ATTR_BREAK] + 1)
            flush_attrs(st)
        else:
            put_text(st, tok)
    st.wanted[ATTR_DOCUMENT] = 0
    flush_attrs(st)


# ---------------------------------------------------------------------------
# HTML writer

def html_flush(st):
    w, sh, out = st.wanted, st.shown, st.out
    # 1. closing pass
    for s in range(10):
        if w[s] == 0 and sh[s] != 0:
            sh[s] = 0
            if s == ATTR_FONTSIZE:
                sh[ATTR_BOLD] = sh[ATTR_ITALIC] = sh[ATTR_EMPHASIS] = 0
            if html_tags[s][1]:
                out.write(html_tags[s][1])
    # 2. size
    if w[ATTR_FONTSIZE] != 0 and w[ATTR_FONTSIZE] != sh[ATTR_FONTSIZE]:
        if sh[ATTR_FONTSIZE] != 0:
            out.write(b"</font>")
        n = s16(div_trunc(w[ATTR_FONTSIZE], 4))
        out.write(html_tags[ATTR_FONTSIZE][0] + b"%d>" % n)
        sh[ATTR_FONTSIZE] = w[ATTR_FONTSIZE]
    # 3. breaks
    while w[ATTR_BREAK] > 0:
        out.write(html_tags[ATTR_BREAK][0])
        w[ATTR_BREAK] = s16(w[ATTR_BREAK] - 1)
    # 4. opening pass
    for s in range(1, 10):
        if w[s] != 0 and sh[s] == 0:
            sh[s] = -1
            out.write(html_tags[s][0])
    # 5. document
    if w[ATTR_DOCUMENT] != 0 and sh[ATTR_DOCUMENT] == 0:
        sh[ATTR_DOCUMENT] = -1
        out.write(html_tags[ATTR_DOCUMENT][0])


_HTML_ESC = {c[0]: e for c, e in zip(html_entity_chars, html_entities)}


def html_put_text(st, text):
    if not any(b in _HTML_ESC for b in text):
        st.out.write(text)
        return
    st.out.write(b"".join(_HTML_ESC.get(b, bytes((b,))) for b in text))


# ---------------------------------------------------------------------------
# RTF writer

def rtf_flush(st):
    w, sh, out = st.wanted, st.shown, st.out
    # 1. breaks
    while w[ATTR_BREAK] > 0:
        out.write(rtf_words[ATTR_BREAK] + b"\n")
        w[ATTR_BREAK] = s16(w[ATTR_BREAK] - 1)
    # 2.
    sh[ATTR_BREAK] = w[ATTR_BREAK]
    # 3. closing the document
    if w[ATTR_DOCUMENT] == 0 and sh[ATTR_DOCUMENT] != 0:
        sh[ATTR_DOCUMENT] = 0
        out.write(b"}")
        return
    # 4. centring off
    if w[ATTR_CENTER] == 0 and sh[ATTR_CENTER] != 0:
        sh[ATTR_CENTER] = 0
        out.write(rtf_words[ATTR_CENTER] + b"l ")
    # 5. withdrawn requests
    found = False
    for s in range(10):
        if w[s] == 0 and sh[s] != 0:
            sh[s] = 0
            found = True
    if found:
        out.write(rtf_words[ATTR_PLAIN] + b" ")
        for s in range(3, 10):
            sh[s] = 0
    # 6. font size
    if w[ATTR_FONTSIZE] != 0 and w[ATTR_FONTSIZE] != sh[ATTR_FONTSIZE]:
        out.write(rtf_words[ATTR_FONTSIZE] + b"s%d " % (2 * w[ATTR_FONTSIZE]))
        sh[ATTR_FONTSIZE] = w[ATTR_FONTSIZE]
    # 7. centring on
    if w[ATTR_CENTER] != 0 and sh[ATTR_CENTER] == 0:
        out.write(rtf_words[ATTR_CENTER] + b"c ")
        sh[ATTR_CENTER] = -1
    # 8. opening
    for s in range(10):
        if w[s] != 0 and sh[s] == 0:
            sh[s] = -1
            out.write(rtf_words[s] + b" ")


_RTF_ESC = {c[0]: e for c, e in zip(rtf_escape_chars, rtf_escapes)}


def rtf_put_text(st, text):
    if not any(b in _RTF_ESC for b in text):
        st.out.write(text)
        return
    st.out.write(b"".join(_RTF_ESC.get(b, bytes((b,))) for b in text))


# ---------------------------------------------------------------------------
# Plain-text writer

def text_flush(st):
    while st.wanted[ATTR_BREAK] > 0:
        st.out.write(b"\n")
        st.column = 0
        st.wanted[ATTR_BREAK] = s16(st.wanted[ATTR_BREAK] - 1)


def text_put_text(st, text):
    st.column = s16(st.column + len(text))
    if st.column > 80:
        st.out.write(b"\n")
        st.column = s16(len(text))
    st.out.write(text)


READERS = {FMT_RTF: rtf_read, FMT_HTML: html_read, FMT_TEXT: text_read}
FLUSHERS = {FMT_RTF: rtf_flush, FMT_HTML: html_flush, FMT_TEXT: text_flush}
PUTTERS = {FMT_RTF: rtf_put_text, FMT_HTML: html_put_text, FMT_TEXT: text_put_text}


def convert(data, in_format, out_format, font_sizes=False):
    """The bytes that one conversion of data writes to its output."""
    st = ConvState()
    st.in_format, st.out_format = in_format, out_format
    st.font_sizes = -1 if font_sizes else 0
    st.inp = InStream(data)
    st.out = OutStream()
    run_reader(st)
    return bytes(st.out.buf)


# ---------------------------------------------------------------------------
# Command line and run

class Unmodelled(Exception):
    """A run whose outcome the model does not predict (reading a directory)."""


class FileSystem:
    """The files a run can see, relative to its working folder.

    files: {path: bytes} of regular files; dirs: set of folder paths.
    Paths are bytes.  /dev/null and /dev/full behave as those devices.
    After a run, written holds {path: bytes} of every file opened for
    writing."""

    def __init__(self, files=None, dirs=()):
        self.files = {self.norm(k): bytes(v) for k, v in (files or {}).items()}
        self.dirs = {self.norm(d) for d in dirs}
        self.written = {}

    @staticmethod
    def norm(path):
        return os.path.normpath(path) if path else path

    def open_read(self, name):
        p = self.norm(name)
        if p == b"/dev/null":
            return InStream(b"")
        if p in (b"/dev/full", b"/dev/zero"):
            inp = InStream(b"")
            inp.endless = True      # NUL bytes without end
            return inp
        if p in self.dirs or p == b".":
            raise Unmodelled("input is a folder: %r" % name)
        if p in self.files:
            return InStream(self.files[p])
        return None

    def open_write(self, name):
        p = self.norm(name)
        if p == b"/dev/full":
            return OutStream(full=True)
        if p == b"/dev/null":
            return OutStream()
        if not p or p in self.dirs or p == b".":
            return None
        parent = os.path.dirname(p)
        if parent and parent not in self.dirs:
            return None
        if name.endswith(b"/"):
            return None
        return OutStream()


class RunResult:
    def __init__(self, stdout, status, written):
        self.stdout = stdout
        self.status = status
        self.written = written      # {path: bytes} of files opened for writing

    def __repr__(self):
        return "RunResult(stdout=%r, status=%r, written=%r)" % (
            self.stdout, self.status, self.written)


class _Exit(Exception):
    def __init__(self, status):
        self.status = status


def select_format(stdout, option, name):
    if option is not None and len(option) > 2:
        i = format_letters.find(option[2:3])
        if i >= 0:
            return i
    if name is None:
        return -1
    dot = name.rfind(b".")
    if dot < 0:
        stdout.write(b"Invalid filename")
        return -1
    ext = name[dot + 1:]
    for f in (FMT_RTF, FMT_HTML, FMT_TEXT):
        if ext in format_names[f]:
            return f
    return -1


def parse_args(argv, stdout=None):
    """Option parsing.  Returns (state, in_name, out_name, usage_shown)."""
    stdout = stdout if stdout is not None else OutStream()
    st = ConvState()
    in_name = out_name = None
    i = 0
    while i < len(argv):
        arg = argv[i]
        if arg[:1] == b"-":
            c = arg[1:2]
            if c == b"?":
                return st, in_name, out_name, True
            elif c == b"F":
                r = select_format(stdout, arg, None)
                if r != -1:
                    st.in_format = r
            elif c == b"O":
                r = select_format(stdout, arg, None)
                if r != -1:
                    st.out_format = r
            elif c == b"f":
                if i + 1 < len(argv):
                    i += 1
                    in_name = argv[i]
                r = select_format(stdout, arg, in_name)
                if r != -1:
                    st.in_format = r
            elif c == b"o":
                if i + 1 < len(argv):
                    i += 1
                    out_name = argv[i]
                r = select_format(stdout, arg, out_name)
                if r != -1:
                    st.out_format = r
            elif c == b"s":
                st.font_sizes = -1
        else:
            in_name = arg
            r = select_format(stdout, None, arg)
            if r != -1:
                st.in_format = r
        i += 1
    return st, in_name, out_name, False


def run(argv, stdin_bytes=b"", fs=None, stdout_full=False):
    """One run of the program.  argv excludes the program name."""
    fs = fs if fs is not None else FileSystem()
    argv = [a.encode() if isinstance(a, str) else bytes(a) for a in argv]
    stdout = OutStream(full=stdout_full)
    written = {}
    try:
        stdout.write(BANNER)
        st, in_name, out_name, usage = parse_args(argv, stdout)
        if usage:
            stdout.write(USAGE)
            raise _Exit(stdout.close() & 0xFF)   # 255 when the text is lost
        if in_name is None:
            st.inp = InStream(stdin_bytes)
        else:
            st.inp = fs.open_read(in_name)
            if st.inp is None:
                stdout.write(b"Could not open %s\n" % in_name)
                raise _Exit(1)
            stdout.write(b"%s opened for reading as a %s file.\n"
                         % (in_name, format_names[st.in_format]))
        if out_name is None:
            st.out = stdout
        else:
            st.out = fs.open_write(out_name)
            if st.out is None:
                stdout.write(b"Could not open %s\n" % out_name)
                raise _Exit(1)
            stdout.write(b"%s opened for writing as a %s file.\n"
                         % (out_name, format_names[st.out_format]))
        if st.inp.endless:
            raise Unmodelled("input without end")
        run_reader(st)
        status = st.out.close() & 0xFF
        if st.out is not stdout:
            p = fs.norm(out_name)
            if p not in (b"/dev/full", b"/dev/null"):
                written[p] = bytes(st.out.buf)
    except _Exit as e:
        status = e.status
    fs.written = written
    return RunResult(bytes(stdout.buf), status, written)


class DiskFileSystem(FileSystem):
    """The real files of the working folder, looked at when a run opens them."""

    def open_read(self, name):
        p = self.norm(name)
        if p in (b"/dev/full", b"/dev/zero", b"/dev/null"):
            return super().open_read(name)
        if os.path.isdir(p):
            raise Unmodelled("input is a folder: %r" % name)
        try:
            with open(p, "rb") as fh:
                return InStream(fh.read())
        except OSError:
            return None

    def open_write(self, name):
        p = self.norm(name)
        if p in (b"/dev/full", b"/dev/null"):
            return super().open_write(name)
        if not p or os.path.isdir(p) or name.endswith(b"/"):
            return None
        parent = os.path.dirname(p)
        return OutStream() if not parent or os.path.isdir(parent) else None


if __name__ == "__main__":
    # Run the model like the program: python3 quib_model.py [arguments]
    import sys
    res = run([os.fsencode(a) for a in sys.argv[1:]], sys.stdin.buffer.read(),
              DiskFileSystem())
    sys.stdout.buffer.write(res.stdout)
    for name, data in res.written.items():
        with open(name, "wb") as fh:
            fh.write(data)
    sys.exit(res.status)
