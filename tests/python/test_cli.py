# SPDX-License-Identifier: MIT
"""The command line of the package, python -m quib and the installed
quib-convert, which run the C++ program quib inside the interpreter: the
same trees of outputs from the same folders and options, the same exit
statuses, and its messages under the name it is run by."""

import contextlib
import os
import re
import resource
import subprocess
import sys

import pytest

PROGRAM = os.environ.get("QUIB_BATCH_EXE")
SCRIPTS = os.environ.get("QUIB_PYTHON_SCRIPTS")


@pytest.fixture(scope="module")
def batch():
    if not PROGRAM or not os.access(PROGRAM, os.X_OK):
        pytest.fail(f"QUIB_BATCH_EXE names no program: {PROGRAM!r} (run through ctest)")
    return PROGRAM


def module(*args, **kwargs):
    return subprocess.run([sys.executable, "-m", "quib", *map(str, args)], capture_output=True, **kwargs)


def tree(folder):
    """{relative path: bytes} of every file under `folder`."""
    files = {}
    for top, _, names in os.walk(folder):
        for name in names:
            path = os.path.join(top, name)
            with open(path, "rb") as f:
                files[os.path.relpath(path, folder)] = f.read()
    return files


@pytest.fixture
def notes(tmp_path):
    """A folder of documents: each format by its extension in two cases, a
    subfolder, files that are no documents by their names (one told by its
    first bytes under --all), a hidden file and folder, a lock file, a link
    to a folder (passed over) and an empty file."""
    root = tmp_path / "notes"
    (root / "2024" / "deep").mkdir(parents=True)
    (root / ".git").mkdir()
    (root / "letter.rtf").write_bytes(b"{\\rtf1 \\b Dear\\b0  reader\\par\n\\qc centred\\par\n}")
    (root / "page.HTML").write_bytes(b"<p>a &amp; b<br><b>bold</b></p>\n")
    (root / "2024" / "plain.txt").write_bytes(b"one\ntwo & <three>\n")
    (root / "2024" / "deep" / "unnamed").write_bytes(b"\xef\xbb\xbf  {\\rtf1 \\i told by its head\\par}")
    (root / "2024" / "deep" / "markup.dat").write_bytes(b"\n <b>html by its head</b>")
    (root / "2024" / "deep" / "Note.XHTML").write_bytes(b"<i>x</i>")
    (root / "empty.text").write_bytes(b"")
    (root / ".hidden.rtf").write_bytes(b"{\\rtf1 hidden}")
    (root / ".git" / "config.txt").write_bytes(b"hidden folder")
    (root / "~$letter.rtf").write_bytes(b"{\\rtf1 lock}")
    (tmp_path / "elsewhere").mkdir()
    (tmp_path / "elsewhere" / "x.rtf").write_bytes(b"{\\rtf1 x}")
    os.symlink(tmp_path / "elsewhere", root / "link")
    return root


def same_messages(ours, theirs, *renames):
    """The lines on standard error of both runs, the name of ours as the
    program's and each (ours, theirs) of `renames` as theirs; the time a
    summary tells is left out, and the charsets that -v tells, which come
    as the conversions on threads end, are compared in any order."""
    got = ours.stderr.replace(b"python -m quib: ", b"quib: ")
    for a, b in renames:
        got = got.replace(os.fsencode(a), os.fsencode(b))
    timeless = lambda text: re.sub(rb" in [0-9.]+ s\n", b"\n", text)  # noqa: E731

    def apart(text):
        lines = timeless(text).splitlines(keepends=True)
        told = sorted(line for line in lines if b": read as " in line)
        return b"".join(line for line in lines if b": read as " not in line), told

    assert apart(got) == apart(theirs.stderr)


@pytest.mark.parametrize("options", [
    ["-t", "html"], ["-t", "text", "-v"], ["-t", "rtf", "-s"], ["-f", "text", "-j", "1"],
    ["-t", "plain", "--all", "-v"],
    ["--all", "--include", "2024/*", "--include", "*.rtf", "--exclude", "*.dat", "-v"],
    ["--exclude", "[^l2]*", "--exclude", "*\\.txt", "-v"],
    ["--exact", "-t", "html", "-v"], ["-t", "text", "--wrap", "8", "--charset", "windows-1252", "-v"],
    ["--fragment", "-j", "1"],
], ids=["html", "text-verbose", "rtf-font-sizes", "all-as-text", "all", "include-exclude", "globs-of-fnmatch",
        "exact", "wrap-charset", "fragment"])
def test_a_folder_gives_the_tree_of_the_program(batch, notes, tmp_path, options):
    # Hidden files and lock files are converted when named; the second
    # letter.rtf would give the output of the first.
    inputs = [notes, notes / "letter.rtf", notes / ".hidden.rtf", notes / "~$letter.rtf"]
    ours = module(*options, "-q", "-d", tmp_path / "ours", *inputs)
    theirs = subprocess.run([batch, *options, "-q", "-d", tmp_path / "theirs", *inputs], capture_output=True)
    assert (ours.returncode, theirs.returncode) == (1, 1), (ours.stderr, theirs.stderr)
    assert b"letter.rtf: its output" in ours.stderr and b"is already the output of" in ours.stderr
    same_messages(ours, theirs, (tmp_path / "ours", tmp_path / "theirs"))
    got, want = tree(tmp_path / "ours"), tree(tmp_path / "theirs")
    assert sorted(got) == sorted(want)
    assert not any(name.startswith(("link", ".git")) for name in got)
    assert any(name.startswith(".hidden.") for name in got) and any(name.startswith("~$") for name in got)
    for name in want:
        assert got[name] == want[name], name


def test_one_file_to_standard_output_and_to_a_file(batch, notes, tmp_path):
    src = notes / "2024" / "deep" / "unnamed"
    want = subprocess.run([batch, "-t", "text", src], capture_output=True, check=True).stdout
    assert module("-t", "text", src, check=True).stdout == want
    with open(src, "rb") as f:
        assert module("-t", "text", "-", stdin=f, check=True).stdout == want
    # Through a pipe, the first bytes read to tell the format are read once.
    assert module("-t", "text", input=src.read_bytes(), check=True).stdout == want
    assert module("-t", "text", "-o", tmp_path / "out.txt", src, check=True).stdout == b""
    assert (tmp_path / "out.txt").read_bytes() == want


def run_in(command, folder, args, stdin=None, stdout=None):
    """`command` with `args` in `folder`, bounded in time and in the size of
    the files it writes. stdin: a file of the folder; stdout: "append" (to
    the file `stdin` or the input named last), "full" (/dev/full), "closed"
    or None (captured)."""
    limit = lambda: resource.setrlimit(resource.RLIMIT_FSIZE, (1 << 20, 1 << 20))  # noqa: E731
    with contextlib.ExitStack() as files:
        given = {"preexec_fn": limit}
        if stdin:
            given["stdin"] = files.enter_context(open(folder / stdin, "rb"))
        if stdout == "append":
            given["stdout"] = files.enter_context(open(folder / (stdin or args[-1]), "ab"))
        elif stdout == "full":
            given["stdout"] = files.enter_context(open("/dev/full", "wb"))
        elif stdout == "closed":
            given["preexec_fn"] = lambda: (limit(), os.close(1))
        else:
            given["stdout"] = subprocess.PIPE
        return subprocess.run([*command, *args], cwd=folder, stderr=subprocess.PIPE, timeout=60, **given)


@pytest.mark.parametrize("args, stdin, stdout", [
    (["-o", "x.txt", "a.rtf"], None, None),
    (["-o", "X.HTM", "a.rtf"], None, None),
    (["-o", "x.xhtml", "a.rtf"], None, None),
    (["-o", "x.Text", "a.rtf"], None, None),
    (["-t", "rtf", "-o", "x.txt", "b.txt"], None, None),
    (["-o", "x.doc", "a.rtf"], None, None),
    (["-t", "txt", "a.rtf"], None, None),
    (["-o", "b.txt", "b.txt"], None, None),
    (["-o", "to-b", "b.txt"], None, None),
    (["-f", "text", "-t", "text", "b.txt"], None, "append"),
    (["-t", "html"], "b.txt", "append"),
    (["-t", "html", "-d", ".", "a.rtf", "a.html"], None, None),
    (["-t", "html", "-d", "out", "a.rtf", "a.html", "b.txt"], None, None),
    (["-d", "b.txt/x", "a.rtf"], None, None),
    (["-q", "-o", "/dev/stdout", "a.rtf"], None, "closed"),
    (["--help"], None, "full"),
    (["--version"], None, "closed"),
], ids=["o-txt", "o-HTM", "o-xhtml", "o-Text", "t-wins", "o-unknown", "t-txt", "o-is-input", "o-links-to-input",
        "stdout-is-input", "stdin-is-stdout", "output-is-other-input", "outputs-collide", "folder-in-a-file",
        "named-closed-stdout", "help-lost", "version-lost"])
def test_one_run_as_the_program_runs(batch, tmp_path, args, stdin, stdout):
    """Status, messages, standard output and the files afterwards, the same
    in a scratch folder of each program."""
    runs, trees = [], []
    for name, command in (("ours", [sys.executable, "-m", "quib"]), ("theirs", [batch])):
        folder = tmp_path / name
        folder.mkdir()
        (folder / "a.rtf").write_bytes(b"{\\rtf1 \\b a\\b0  b\\par}")
        (folder / "a.html").write_bytes(b"<b>a</b> &amp; b")
        (folder / "b.txt").write_bytes(b"one & two\n" * 100)
        os.symlink("b.txt", folder / "to-b")
        runs.append(run_in(command, folder, args, stdin, stdout))
        trees.append(tree(folder))
    ours, theirs = runs
    assert ours.returncode == theirs.returncode, (ours.stderr, theirs.stderr)
    if args[0] not in ("--help", "--version"):
        assert ours.stdout == theirs.stdout
    same_messages(ours, theirs)
    assert trees[0] == trees[1]


@pytest.mark.parametrize("args, status, message", [
    (["a.rtf", "b.rtf"], 2, b"several inputs need an output folder (-d DIR)"),
    (["-d", "out", "-"], 2, b"standard input has no name to give an output in -d DIR"),
    (["-t", "pdf", "a.rtf"], 2, b"python -m quib: --to: pdf not in"),
    (["-j", "0", "-d", "out", "a.rtf"], 2, b"--jobs: Value 0 not in range 1 to 4096"),
    (["missing.rtf"], 1, b"python -m quib: missing.rtf: No such file or directory"),
    (["-d", "out", "missing.rtf"], 1, b"python -m quib: missing.rtf: No such file or directory"),
    (["notes"], 1, b"python -m quib: notes: a folder: to convert the documents in it, give an output folder (-d DIR)"),
    (["--charset", "no-such", "a.rtf"], 2, b"--charset: no charset is named no-such"),
    (["--wrap", "-1", "a.rtf"], 2, b"--wrap: Value -1 not in range 0 to"),
], ids=["two-inputs", "stdin-into-folder", "bad-format", "no-jobs", "missing", "missing-into-folder", "folder",
        "unknown-charset", "negative-wrap"])
def test_errors_and_their_status(notes, args, status, message):
    run = module(*args, cwd=notes.parent)
    assert run.returncode == status, run.stderr
    assert message in run.stderr


def test_the_installed_command_and_its_version(notes):
    if not SCRIPTS:
        pytest.fail("QUIB_PYTHON_SCRIPTS is not set (run through ctest)")
    run = subprocess.run([os.path.join(SCRIPTS, "quib-convert"), "--version"], capture_output=True, check=True)
    import quib
    assert run.stdout.decode().strip() == f"quib-convert {quib.__version__}"
    run = subprocess.run([os.path.join(SCRIPTS, "quib-convert"), "-t", "text", notes / "letter.rtf"],
                         capture_output=True, check=True)
    assert run.stdout == module("-t", "text", notes / "letter.rtf", check=True).stdout
