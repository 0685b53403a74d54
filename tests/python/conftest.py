# SPDX-License-Identifier: MIT
"""Shared pieces of the Python package's tests: the real quibw32 program to
compare with, and the seeded document generator of the oracle tests.

Environment (set by CTest): QUIB_EXE, the built program; QUIB_CORPUS_DIR,
the folder of real documents; PYTHONPATH, the folder the package was built
into.
"""

import os
import subprocess
import sys

import pytest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "oracle"))

LETTERS = {"rtf": "r", "html": "h", "text": "t"}
FORMATS = ("rtf", "html", "text")
PAIRINGS = [(a, b) for a in FORMATS for b in FORMATS]


def _program():
    exe = os.environ.get("QUIB_EXE")
    if not exe or not os.access(exe, os.X_OK):
        pytest.fail(f"QUIB_EXE names no program: {exe!r} (run through ctest)")
    return exe


@pytest.fixture(scope="session")
def quibw32():
    return _program()


@pytest.fixture(scope="session")
def program_convert(quibw32, tmp_path_factory):
    """convert() as the program does it: the bytes quibw32 writes for `data`."""
    folder = tmp_path_factory.mktemp("program")
    src, dst = folder / "in.doc", folder / "out.doc"

    def run(data, from_="rtf", to="html", font_sizes=False):
        src.write_bytes(data)
        args = [quibw32, "-f" + LETTERS[from_], str(src), "-o" + LETTERS[to], str(dst)]
        if font_sizes:
            args.append("-s")
        subprocess.run(args, check=True, stdout=subprocess.DEVNULL)
        return dst.read_bytes()

    return run
