# SPDX-License-Identifier: MIT
"""Runs the examples of the README files and the manual pages, each in a
scratch folder of its own, and compares what they print with what the page
shows.

    python3 run_examples.py --bin BUILD_DIR [--python-path DIR] [--package DIR]
                            [--kinds console,python,js] FILE...

An example is marked where it is written, with the files it needs copied in
from the source tree (NAME=PATH, PATH relative to the tree's root):

  Markdown   <!-- example: report.rtf=examples/report.rtf -->, then a fenced
             block: `console` (lines "$ command", then what they print), or
             `python` or `js` (a program), followed by a `text` block of what
             it prints.
  roff       .\\" example: report.rtf=examples/report.rtf, then .EX ... .EE
             holding "$ command" lines and what they print, with roff's
             escapes (\\- \\e \\(aq \\[u00E9]) read back.

Commands run in sh with the programs of BUILD_DIR first on PATH, standard
error joined to standard output; a Python example runs with DIR on
PYTHONPATH, a JavaScript one as an ES module beside node_modules/quib (the
npm package in DIR). Kinds not asked for are left out; every example of the
kinds asked for runs. Exits with status 1 when one prints anything else, or
when a file holds no example of those kinds.
"""

import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
MARK_MD = re.compile(r"<!-- example(?::\s*(.*?))?\s*-->")
MARK_ROFF = re.compile(r'^\.\\" example(?::\s*(.*))?$')
FENCE = re.compile(r"^```(\w*)\s*$")


def roff_text(line):
    """A line of an .EX block as it reads on the page."""
    line = re.sub(r"\\\[u([0-9A-F]{4,6})\]", lambda m: chr(int(m.group(1), 16)), line)
    for escape, char in (("\\-", "-"), ("\\(aq", "'"), ("\\(dq", '"'), ("\\e", "\\"), ("\\&", "")):
        line = line.replace(escape, char)
    return line


def fenced_block(lines, i, where):
    """The fenced block that starts at line `i`, after blank lines: (language,
    body lines, the line after it)."""
    while i < len(lines) and not lines[i].strip():
        i += 1
    m = FENCE.match(lines[i]) if i < len(lines) else None
    if not m:
        raise SystemExit(f"{where}: an example mark with no fenced block after it")
    end = i + 1
    while end < len(lines) and not lines[end].startswith("```"):
        end += 1
    return m.group(1), lines[i + 1:end], end + 1


def examples_of(path):
    """(line number, files, kind, body, expected output) of each example of `path`."""
    with open(path, encoding="utf-8") as f:
        lines = f.read().split("\n")
    found = []
    roff = path.endswith((".1", ".3", ".5", ".7", ".8"))
    for n, line in enumerate(lines):
        m = MARK_ROFF.match(line) if roff else MARK_MD.search(line)
        if not m:
            continue
        files = (m.group(1) or "").split()
        if roff:
            begin = next(i for i in range(n + 1, len(lines)) if lines[i].startswith(".EX"))
            end = next(i for i in range(begin, len(lines)) if lines[i].startswith(".EE"))
            found.append((n + 1, files, "console", [roff_text(x) for x in lines[begin + 1:end]], None))
            continue
        where = f"{path}:{n + 1}"
        kind, body, after = fenced_block(lines, n + 1, where)
        if kind == "console":
            found.append((n + 1, files, kind, body, None))
        else:
            out_kind, out, _ = fenced_block(lines, after, where)
            if out_kind != "text":
                raise SystemExit(f"{where}: a {kind} example needs a text block of its output")
            found.append((n + 1, files, kind, body, "\n".join(out) + "\n"))
    return found


def console_script(body):
    """The commands of a console block, and what they print."""
    commands, expected = [], []
    for line in body:
        if line.startswith("$ "):
            commands.append(line[2:])
        else:
            expected.append(line)
    return "set -e\n" + "\n".join(commands) + "\n", "".join(x + "\n" for x in expected)


def run(example, args, scratch):
    line, files, kind, body, expected = example
    for named in files:
        name, _, source = named.partition("=")
        dest = os.path.join(scratch, name)
        os.makedirs(os.path.dirname(dest), exist_ok=True)
        shutil.copy(os.path.join(ROOT, source), dest)
    env = dict(os.environ, PATH=os.path.abspath(args.bin) + os.pathsep + os.environ.get("PATH", ""),
               LC_ALL="C.UTF-8", COLUMNS="80")
    if args.python_path:
        env["PYTHONPATH"] = os.path.abspath(args.python_path)
    if kind == "console":
        script, expected = console_script(body)
        command = ["sh", "-c", script]
    elif kind == "python":
        command = [sys.executable, "-c", "\n".join(body)]
    else:
        os.makedirs(os.path.join(scratch, "node_modules"), exist_ok=True)
        os.symlink(os.path.abspath(args.package), os.path.join(scratch, "node_modules", "quib"))
        with open(os.path.join(scratch, "example.mjs"), "w", encoding="utf-8") as f:
            f.write("\n".join(body) + "\n")
        command = ["node", "example.mjs"]
    got = subprocess.run(command, cwd=scratch, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                         timeout=120).stdout.decode("utf-8", "replace")
    return got, expected


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bin", required=True)
    parser.add_argument("--python-path")
    parser.add_argument("--package")
    parser.add_argument("--kinds", default="console,python")
    parser.add_argument("files", nargs="+")
    args = parser.parse_args()
    kinds = set(args.kinds.split(","))
    failed = False
    for path in args.files:
        examples = [e for e in examples_of(path) if e[2] in kinds]
        if not examples:
            print(f"FAIL: {path}: no example of {', '.join(sorted(kinds))}")
            failed = True
        for example in examples:
            with tempfile.TemporaryDirectory(prefix="quib-example-") as scratch:
                got, expected = run(example, args, scratch)
            if got != expected:
                print(f"FAIL: {path}:{example[0]}: printed\n{got}--- where the page shows\n{expected}---")
                failed = True
            else:
                print(f"ok: {path}:{example[0]}")
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
