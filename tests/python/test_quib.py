# SPDX-License-Identifier: MIT
"""The Python package against the program: the same bytes for every pairing,
from every kind of argument and every entry point; the errors; streams that
hand out one byte at a time; threads."""

import ast
import errno
import inspect
import io
import os
import signal
import subprocess
import sys
import threading
import time

import pytest

import gen
import quib
from conftest import FORMATS, HERE, PAIRINGS

SOURCE = os.path.join(HERE, "..", "..")

# One document per format with every kind of markup the readers know, bytes
# that are not UTF-8 (\xff) and UTF-8 that is (\xc3\xa9).
CRAFTED = {
    "rtf": b"{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}\\pard\\qc\\fs32\\b Title\\par\\pard\\plain\\fs20 "
           b"caf\xc3\xa9 \\i it\\plain  \\ul under\\ulnone \\{x\\} \xff\\par\n}",
    "html": b"<html><center><b>Title</b></center><p>caf\xc3\xa9 <i>it</i> <em>em</em> &amp;&lt;&gt;&quot;"
            b" &nbsp; \xff<br>\n</font></html>",
    "text": b"Title\ncaf\xc3\xa9 & <tag> {brace} \\back \xff\n\n" + b"word " * 40 + b"\n",
}
SAMPLES = {"rtf": "sample.rtf", "html": "sample.html", "text": "sample.txt"}


def documents(fmt):
    with open(os.path.join(SOURCE, "examples", SAMPLES[fmt]), "rb") as f:
        sample = f.read()
    g = gen.Gen(1000 + FORMATS.index(fmt))
    return [CRAFTED[fmt], sample, b""] + [g.doc(FORMATS.index(fmt)) for _ in range(20)]


@pytest.mark.parametrize("font_sizes", [False, True], ids=["plain", "font_sizes"])
@pytest.mark.parametrize("from_,to", PAIRINGS, ids=[f"{a}-{b}" for a, b in PAIRINGS])
def test_convert_gives_the_programs_bytes(program_convert, from_, to, font_sizes):
    for doc in documents(from_):
        expected = program_convert(doc, from_, to, font_sizes)
        for data in (doc, bytearray(doc), memoryview(doc)):
            out = quib.convert(data, from_, to, font_sizes=font_sizes, exact=True)
            assert type(out) is bytes
            assert out == expected, (type(data), doc)
        text = doc.decode("utf-8", "surrogateescape")
        out = quib.convert(text, quib.Format(from_), quib.Format(to), font_sizes=font_sizes, exact=True)
        assert type(out) is str
        assert out.encode("utf-8", "surrogateescape") == expected, doc


def test_format_names_and_members_are_one():
    assert [f.value for f in quib.Format] == list(FORMATS) + ["markdown"]
    assert quib.Format.HTML == "html" and quib.Format("text") is quib.Format.TEXT
    assert quib.convert(b"a\n", "text", quib.Format.RTF) == quib.convert(b"a\n", quib.Format.TEXT, "rtf")
    assert quib.convert(b"{x}") == quib.convert(b"{x}", "rtf", "html")


def corpus_files():
    root = os.environ.get("QUIB_CORPUS_DIR", "")
    assert os.path.isdir(root), f"no corpus at {root!r} (QUIB_CORPUS_DIR)"
    found = []
    for folder, fmt in (("rtf", "rtf"), ("html", "html"), ("txt", "text")):
        d = os.path.join(root, folder)
        for name in sorted(os.listdir(d)) if os.path.isdir(d) else []:
            found.append((os.path.join(d, name), fmt))
    assert found, root
    return found


@pytest.mark.parametrize("to", FORMATS)
def test_corpus_through_every_entry_point(program_convert, tmp_path, to):
    files = corpus_files()
    for from_ in FORMATS:
        paths = [p for p, f in files if f == from_]
        docs = []
        for p in paths:
            with open(p, "rb") as f:
                docs.append(f.read())
        many = quib.convert_many(docs, from_, to, threads=3, exact=True)
        for path, doc, out in zip(paths, docs, many):
            expected = program_convert(doc, from_, to)
            assert quib.convert(doc, from_, to, exact=True) == expected, path
            assert out == expected, path
            dst = tmp_path / "out"
            quib.convert_file(path, dst, from_, to, exact=True)
            assert dst.read_bytes() == expected, path


# -- convert_file --------------------------------------------------------------

# Formats as the quib program finds them: the input's by its extension in
# any case, else by its first bytes; the output's by its extension, else
# HTML. A pipe is read whole before its first bytes decide.
@pytest.mark.parametrize("src_name,doc,from_,dst_name,to", [
    ("NOTES.TXT", b"{\\rtf1 x}", "text", "out.RTF", "rtf"),
    ("page.xhtml", b"{\\rtf1 x}", "html", "out.text", "text"),
    ("X.HTM", b"plain", "html", "out.Htm", "html"),
    ("in", b"\xef\xbb\xbf <p>x", "html", "out", "html"),
    ("in.doc", b" {\\rtf1 x}", "rtf", "out.doc", "html"),
    ("in.tx", b"<b>x", "html", "out.t", "html"),
    ("a.rtf.txt", b"{\\rtf1 x}", "text", "o.tml", "html"),
])
def test_convert_file_finds_formats_as_the_program_does(tmp_path, src_name, doc, from_, dst_name, to):
    (tmp_path / src_name).write_bytes(doc)
    assert quib.detect(src_name, doc) == from_
    expected = quib.convert(doc, from_, to)
    quib.convert_file(tmp_path / src_name, str(tmp_path / dst_name))
    assert (tmp_path / dst_name).read_bytes() == expected
    if not quib.Format.from_path(src_name):
        fifo = tmp_path / "pipe"
        os.mkfifo(fifo)
        writer = subprocess.Popen(["sh", "-c", 'cat "$1" > "$2"', "sh", tmp_path / src_name, fifo])
        quib.convert_file(fifo, tmp_path / "from_pipe")
        writer.wait()
        assert (tmp_path / "from_pipe").read_bytes() == quib.convert(doc, quib.detect("", doc), "html")


def test_format_from_path_keeps_its_rule():
    # The rule of quibw32's names: pieces of the extensions, in lower case only.
    for name, fmt in [("a.rtf", "rtf"), ("a.", "rtf"), ("a.htm", "html"), ("a.tx", "text"), ("A.TXT", None),
                      ("a.xhtml", None), ("a", None), (b"a.html", "html")]:
        assert quib.Format.from_path(name) == fmt, name


def test_convert_file_replaces_an_older_file_keeping_its_mode_and_links(tmp_path):
    src = tmp_path / "in.txt"
    src.write_bytes(b"new\n")
    dst = tmp_path / "out.html"
    dst.write_bytes(b"old")
    dst.chmod(0o640)
    link = tmp_path / "link.html"
    link.symlink_to(dst)
    quib.convert_file(src, link, exact=True)
    assert link.is_symlink()
    assert dst.read_bytes() == b"<html>\nnew<br>\n</html>\n"
    assert dst.stat().st_mode & 0o777 == 0o640
    assert sorted(p.name for p in tmp_path.iterdir()) == ["in.txt", "link.html", "out.html"]


def test_convert_file_leaves_the_older_file_when_a_write_fails(tmp_path):
    # The output outgrows the file size limit halfway: the write fails with
    # EFBIG (SIGXFSZ ignored), the new file is removed and the old one stays.
    src = tmp_path / "in.txt"
    src.write_bytes(b"line of text\n" * 100000)
    dst = tmp_path / "out.html"
    dst.write_bytes(b"old")
    script = (
        "import resource, signal, sys, quib\n"
        "signal.signal(signal.SIGXFSZ, signal.SIG_IGN)\n"
        "resource.setrlimit(resource.RLIMIT_FSIZE, (65536, 65536))\n"
        "try:\n"
        "    quib.convert_file(sys.argv[1], sys.argv[2])\n"
        "except OSError as e:\n"
        "    print(e.errno, e.filename)\n"
    )
    run = subprocess.run([sys.executable, "-c", script, str(src), str(dst)], capture_output=True, text=True,
                         timeout=60)
    assert run.stdout == f"{errno.EFBIG} {dst}\n", run.stderr
    assert dst.read_bytes() == b"old"
    assert sorted(p.name for p in tmp_path.iterdir()) == ["in.txt", "out.html"]


def test_convert_file_writes_a_device_in_place(tmp_path):
    src = tmp_path / "in.rtf"
    src.write_bytes(CRAFTED["rtf"])
    quib.convert_file(src, os.devnull)
    with pytest.raises(OSError) as e:
        quib.convert_file(src, "/dev/full")
    assert (e.value.errno, e.value.filename) == (errno.ENOSPC, "/dev/full")


def test_convert_file_refuses_dst_being_src(tmp_path):
    src = tmp_path / "in.rtf"
    src.write_bytes(CRAFTED["rtf"])
    os.link(src, tmp_path / "hard.html")
    (tmp_path / "soft.html").symlink_to(src)
    for dst in (src, tmp_path / "hard.html", tmp_path / "soft.html", tmp_path / "." / "in.rtf"):
        with pytest.raises(ValueError, match="dst is src"):
            quib.convert_file(src, dst)
    assert src.read_bytes() == CRAFTED["rtf"]
    assert sorted(p.name for p in tmp_path.iterdir()) == ["hard.html", "in.rtf", "soft.html"]


# -- errors --------------------------------------------------------------------

class Boom(Exception):
    pass


class RaisingReader:
    def __init__(self, after):
        self.left = after

    def read(self, n):
        if self.left <= 0:
            raise Boom("read")
        self.left -= 1
        return b"x" * min(n, 1000)


class RaisingWriter:
    def write(self, b):
        raise Boom("write")


def file_errors(tmp_path):
    """(call, exception, errno, file name) for the errors of files."""
    (tmp_path / "in.rtf").write_bytes(b"{x}")
    (tmp_path / "folder").mkdir()
    src, folder = str(tmp_path / "in.rtf"), str(tmp_path / "folder")
    missing, nowhere = str(tmp_path / "missing.rtf"), str(tmp_path / "no" / "out.html")
    return [
        (lambda: quib.convert_file(missing, str(tmp_path / "o.html")), FileNotFoundError, errno.ENOENT, missing),
        (lambda: quib.convert_file(folder, str(tmp_path / "o.html")), IsADirectoryError, errno.EISDIR, folder),
        (lambda: quib.convert_file(src, folder), IsADirectoryError, errno.EISDIR, folder),
        (lambda: quib.convert_file(src, nowhere), FileNotFoundError, errno.ENOENT, nowhere),
        (lambda: quib.convert_file(src, str(tmp_path / "in.rtf" / "x")), NotADirectoryError, errno.ENOTDIR,
         str(tmp_path / "in.rtf" / "x")),
    ]


def test_file_errors_are_oserrors_with_errno_and_name(tmp_path):
    for call, kind, code, name in file_errors(tmp_path):
        with pytest.raises(kind) as e:
            call()
        assert (e.value.errno, e.value.filename) == (code, name)
    assert sorted(p.name for p in tmp_path.iterdir()) == ["folder", "in.rtf"]


BAD_CALLS = [
    # (call, exception, words of the message)
    (lambda: quib.convert(b"x", "pdf"), ValueError, "from_ must be 'rtf', 'html', 'text' or 'markdown', not 'pdf'"),
    (lambda: quib.convert(b"x", to="TEXT"), ValueError, "to must be 'rtf', 'html', 'text' or 'markdown'"),
    (lambda: quib.convert_file("a.rtf", "b.html", to="txt"), ValueError, "to must be 'rtf', 'html', 'text' or 'markdown'"),
    (lambda: quib.convert_many([b"x"], "doc"), ValueError, "from_ must be"),
    (lambda: quib.convert_stream(io.BytesIO(), io.BytesIO(), to=""), ValueError, "to must be"),
    (lambda: quib.convert_many([b"x"], threads=0), ValueError, "threads must be at least 1"),
    (lambda: quib.convert(42), TypeError, "data must be bytes, bytearray, memoryview or str, not int"),
    (lambda: quib.convert(b"x", 0), TypeError, "from_ must be a str or quib.Format, not int"),
    (lambda: quib.convert_file("a.rtf", "b.html", from_=b"rtf"), TypeError, "from_ must be a str"),
    (lambda: quib.convert(b"x", font=True), TypeError, "font"),
    (lambda: quib.convert(b"x", "rtf", "html", True), TypeError, "positional"),
    (lambda: quib.convert_many([b"a", None]), TypeError, "docs[1] must be bytes"),
    (lambda: quib.convert_many(b"abc"), TypeError, "not one document"),
    (lambda: quib.convert_many(7), TypeError, "iterable"),
    (lambda: quib.convert_many([b"a"], threads="2"), TypeError, "threads must be an int"),
    (lambda: quib.convert_file(1.5, "b.html"), TypeError, "float"),
    (lambda: quib.convert_stream(io.BytesIO(), "out"), TypeError, "dst must be a binary file object"),
    (lambda: quib.convert_stream(io.StringIO("{x}"), io.BytesIO()), TypeError, "must return bytes"),
    (lambda: quib.convert_stream(RaisingReader(3), io.BytesIO()), Boom, "read"),
    (lambda: quib.convert_stream(io.BytesIO(b"a" * 300000), RaisingWriter(), "text", "text"), Boom, "write"),
]


@pytest.mark.parametrize("call,kind,words", BAD_CALLS, ids=[w for _, _, w in BAD_CALLS])
def test_bad_calls_raise(call, kind, words):
    with pytest.raises(kind) as e:
        call()
    assert words in str(e.value)


# -- convert_stream ------------------------------------------------------------

class Trickle(io.RawIOBase):
    """A raw file that reads one byte per read() and writes at most `step`
    bytes per write(), as a pipe may; records whether read() ran past its end."""

    def __init__(self, data=b"", step=1):
        self.data, self.pos, self.step, self.out, self.reads_after_end = data, 0, step, bytearray(), 0

    def readable(self):
        return True

    def writable(self):
        return True

    def read(self, n):
        if self.pos >= len(self.data):
            self.reads_after_end += self.pos > len(self.data)
            self.pos += 1
            return b""
        self.pos += 1
        return self.data[self.pos - 1:self.pos]

    def write(self, b):
        self.out += bytes(b[:self.step])
        return min(len(b), self.step)


@pytest.mark.parametrize("from_,to", PAIRINGS, ids=[f"{a}-{b}" for a, b in PAIRINGS])
def test_convert_stream_one_byte_at_a_time(from_, to):
    doc = b"".join(documents(from_))
    expected = quib.convert(doc, from_, to, font_sizes=True)
    src, dst = Trickle(doc), Trickle(step=4093)
    quib.convert_stream(src, dst, from_, to, font_sizes=True)
    assert bytes(dst.out) == expected
    assert src.reads_after_end == 0


def test_convert_stream_in_chunks_of_a_large_file(tmp_path):
    doc = CRAFTED["rtf"] * 20000  # several buffers of the library
    path = tmp_path / "big.rtf"
    path.write_bytes(doc)
    out = io.BytesIO()
    with open(path, "rb") as f:
        quib.convert_stream(f, out)
    assert out.getvalue() == quib.convert(doc)


def test_nothing_is_written_after_a_read_raises():
    out = io.BytesIO()
    with pytest.raises(Boom):
        quib.convert_stream(RaisingReader(600), out, "text", "text")
    assert len(out.getvalue()) < 600 * 1000


@pytest.mark.parametrize("name, head, expected", [
    ("upper.RTF", b"<b>", "rtf"), ("page.XHTML", b"", "html"), ("notes.Text", b"{\\rtf1", "text"),
    (b"named.htm.doc", b"{\\rtf1 r", "rtf"), ("in.rtf/file", b" <b>", "html"),
    ("bom", b"\xEF\xBB\xBF \r\n<b>h", "html"), ("blank_rtf", b"\n {\\rtf1 b", "rtf"), ("short", b"{\\rt", "text"),
    ("other.dat", bytearray(b"x<y"), "text"), ("empty", b"", "text"), ("late", b" " * 5000 + b"<b>", "text"),
])
def test_detect_reads_a_file_as_the_quib_program_does(name, head, expected):
    assert quib.detect(name, head) is quib.Format(expected)


# -- convert_many and threads --------------------------------------------------

def test_convert_many_gives_the_same_list_on_any_number_of_threads():
    g = gen.Gen(77)
    docs = [g.doc(i % 3, g.r.choice([0, 5, 60, 400])) for i in range(600)]
    docs += [bytes(range(256)) * 2000, CRAFTED["html"].decode("utf-8", "surrogateescape")]
    for from_ in FORMATS:
        one = [quib.convert(d, from_, "rtf", font_sizes=True) for d in docs]
        for threads in (1, 2, 4, 7, None):
            many = quib.convert_many(iter(docs), from_, "rtf", font_sizes=True, threads=threads)
            assert many == one, threads
            assert [type(m) for m in many] == [type(d) for d in docs]
    assert quib.convert_many([]) == []


def _while_calls_run(calls, meddle):
    """Runs calls() with meddle() looping on another thread until they end."""
    done = threading.Event()

    def loop():
        while not done.is_set():
            meddle()

    t = threading.Thread(target=loop)
    t.start()
    try:
        calls()
    finally:
        done.set()
        t.join()


def test_convert_many_holds_its_documents_while_another_thread_drops_them():
    # Each str is held by the list alone; the other thread clears the list
    # and fills it again while the workers read.
    docs = []

    def refill():
        docs.clear()
        docs.extend(f"{i} " + "a<b>&" * 20000 for i in range(48))

    refill()

    def calls():
        for threads in (1, 4) * 10:
            out = quib.convert_many(docs, "text", "html", threads=threads, exact=True)
            assert all(type(o) is str and o.startswith("<html>\n") for o in out)

    _while_calls_run(calls, refill)


def test_buffers_cannot_change_under_a_call():
    # A bytearray is not resized and a memoryview not released while a call
    # reads them (BufferError); a view released before a call is refused.
    data = bytearray(b"{\\b x}" * (1 << 20))
    html = bytearray(b"<i>y" * (1 << 20))
    expected = (quib.convert(bytes(data)), quib.convert(bytes(html), "html", "text"))
    # between two calls the other thread may have grown it by one byte
    grown = quib.convert(bytes(data) + b"x")
    views = [memoryview(html)]
    refused = []

    def meddle():
        try:
            data.extend(b"x")
        except BufferError:
            refused.append(1)
        else:
            while True:  # at most one byte more at any time
                try:
                    del data[-1:]
                    break
                except BufferError:
                    refused.append(1)
        try:
            views[-1].release()
        except BufferError:
            refused.append(1)

    def calls():
        for _ in range(20):
            assert quib.convert_many([data], threads=2)[0] in (expected[0], grown)
            try:
                assert quib.convert(views[-1], "html", "text") == expected[1]
                assert quib.convert_many([views[-1]] * 2, "html", "text", threads=2) == [expected[1]] * 2
            except ValueError as e:
                assert "released" in str(e)
            views.append(memoryview(html[:]))

    _while_calls_run(calls, meddle)
    assert refused


@pytest.mark.parametrize("call", ["convert_many", "convert"])
def test_ctrl_c_stops_a_long_call_soon(call):
    # Uninterrupted, each call takes well over a second; Ctrl-C after 0.1 s
    # must end it within half a second of the signal.
    if call == "convert_many":
        doc = b"{" + b"{}" * (8 << 20)
        run = lambda: quib.convert_many([doc] * 40, threads=2)
    else:
        doc = b"{" + b"{}" * (128 << 20)
        run = lambda: quib.convert(doc)
    timer = threading.Timer(0.1, signal.pthread_kill, (threading.main_thread().ident, signal.SIGINT))
    start = time.monotonic()
    timer.start()
    with pytest.raises(KeyboardInterrupt):
        run()
    elapsed = time.monotonic() - start
    timer.join()
    assert elapsed < 0.6, elapsed


def test_large_documents_convert_in_slices_to_the_same_bytes(program_convert):
    g = gen.Gen(23)
    for fmt in FORMATS:
        doc = b"".join(g.doc(FORMATS.index(fmt), 400) for _ in range(40))
        while len(doc) < (3 << 20):
            doc += doc
        for to in FORMATS:
            expected = program_convert(doc, fmt, to)
            assert quib.convert(doc, fmt, to, exact=True) == expected
            assert quib.convert_many([doc, doc], fmt, to, threads=2, exact=True) == [expected, expected]
            assert quib.convert_many([doc], fmt, to, threads=1, exact=True) == [expected]


# -- the package's face --------------------------------------------------------

def test_signatures_docstrings_and_stubs_agree():
    expected = {
        "convert": "(data, from_='rtf', to='html', *, font_sizes=False, exact=False, charset=None, wrap=0, fragment=False, no_picture_data=False)",
        "convert_with_charset": "(data, from_='rtf', to='html', *, font_sizes=False, exact=False, charset=None, wrap=0, fragment=False, no_picture_data=False)",
        "convert_many": "(docs, from_='rtf', to='html', *, font_sizes=False, threads=None, exact=False, charset=None, wrap=0, fragment=False, no_picture_data=False)",
        "convert_file": "(src, dst, from_=None, to=None, *, font_sizes=False, exact=False, charset=None, wrap=0, fragment=False, no_picture_data=False)",
        "convert_stream": "(src, dst, from_='rtf', to='html', *, font_sizes=False, exact=False, charset=None, wrap=0, fragment=False, no_picture_data=False)",
    }
    for name, signature in expected.items():
        f = getattr(quib, name)
        assert str(inspect.signature(f)) == signature
        assert f.__module__ == "quib" and len(f.__doc__) > 200
    package = os.path.dirname(quib.__file__)
    assert os.path.exists(os.path.join(package, "py.typed"))
    with open(os.path.join(package, "__init__.pyi")) as f:
        stub = ast.parse(f.read())
    stubbed = {n.name for n in stub.body if isinstance(n, (ast.FunctionDef, ast.ClassDef)) and n.name[0] != "_"}
    stubbed |= {n.target.id for n in stub.body if isinstance(n, ast.AnnAssign)}
    assert stubbed == set(quib.__all__)
    with open(os.path.join(SOURCE, "CMakeLists.txt")) as f:
        assert f"project(quib VERSION {quib.__version__} " in f.read()


@pytest.mark.parametrize("from_, to", PAIRINGS, ids=[f"{a}-{b}" for a, b in PAIRINGS])
def test_convert_into_its_room_and_past_it(program_convert, from_, to):
    # From 64 KiB up, convert writes into a bytes object sized from the
    # input and grows it: text of '&' and '<' gives four and five times its
    # size in HTML, past that room.
    escapes = b"&<" * (384 * 1024)
    long = (CRAFTED[from_] * (65536 // len(CRAFTED[from_]) + 2))
    for doc in (escapes, long[:65535], long[:65536], long):
        assert quib.convert(doc, from_, to, exact=True) == program_convert(doc, from_, to), len(doc)


# -- the faithful mode -----------------------------------------------------------

def test_faithful_is_the_default_and_reports_its_charset(tmp_path):
    out, charset = quib.convert_with_charset(b"caf\xe9", "text", "text", charset="windows-1252")
    assert (out, charset) == ("café".encode(), quib.Charset("windows-1252", "given"))
    assert quib.convert_with_charset("x", "text", "text", exact=True) == ("x", None)
    assert quib.convert(b"aaa bbb ccc", "text", "text", wrap=7) == b"aaa bbb\nccc"
    assert quib.convert(b"a<b", "text", "html", fragment=True) == b"<p>a&lt;b</p>\n"
    src = tmp_path / "in.txt"
    src.write_bytes(b"\xef\xbb\xbfx")
    assert quib.convert_file(src, tmp_path / "out.html") == quib.Charset("UTF-8", "bom")
    assert quib.convert_file(src, tmp_path / "out.html", exact=True) is None
    assert quib.convert_stream(io.BytesIO(b"\xef\xbb\xbfx"), io.BytesIO(), "text", "text") == ("UTF-8", "bom")
    with pytest.raises(ValueError, match="wrap"):
        quib.convert(b"x", wrap=-1)
    with pytest.raises(ValueError, match="charset"):
        quib.convert(b"x", charset="no-such-charset")


def test_markdown_is_written_by_the_faithful_mode_alone(tmp_path):
    page = b"<h1>T</h1><p><b>b</b> *x* <img alt=p src='data:image/png;base64,iVBORw=='></p>"
    out = quib.convert(page, "html", quib.Format.MARKDOWN)
    assert out.startswith(b"**T**") or out.startswith(b"# T"), out
    assert b"\\*x\\*" in out
    assert quib.convert(page, "html", "markdown", no_picture_data=True) == out.replace(b"data:image/png;base64,iVBORw==", b"")
    src, dst = tmp_path / "a.html", tmp_path / "a.md"
    src.write_bytes(page)
    quib.convert_file(src, dst)
    assert dst.read_bytes() == out
    assert quib.Format.from_path("notes.MD") is None and quib.Format.from_path("notes.md") is quib.Format.MARKDOWN
    for call in (lambda: quib.convert(page, "html", "markdown", exact=True),
                 lambda: quib.convert(b"# x", "markdown", "html")):
        with pytest.raises(ValueError, match="Markdown"):
            call()
