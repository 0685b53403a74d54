# SPDX-License-Identifier: MIT
"""A short check of the package as another interpreter built it: the nine
pairings of one document against the program, and each entry point once.

    python3 check_build.py QUIBW32
"""

import io
import os
import subprocess
import sys
import tempfile

import quib

LETTERS = {"rtf": "r", "html": "h", "text": "t"}
DOC = b"{\\rtf1\\ansi \\qc\\b Hi\\b0  <&>\\par\n\\i there\\plain \\fs30 big \xff}\n<p>x<br></center>&amp;\n"


def main():
    exe = sys.argv[1]
    with tempfile.TemporaryDirectory() as tmp:
        src, dst = os.path.join(tmp, "in.doc"), os.path.join(tmp, "out.doc")
        with open(src, "wb") as f:
            f.write(DOC)
        for from_ in LETTERS:
            for to in LETTERS:
                subprocess.run([exe, "-f" + LETTERS[from_], src, "-o" + LETTERS[to], dst, "-s"], check=True,
                               stdout=subprocess.DEVNULL)
                with open(dst, "rb") as f:
                    expected = f.read()
                assert quib.convert(DOC, from_, to, font_sizes=True, exact=True) == expected, (from_, to)
                assert quib.convert_many([DOC] * 3, from_, to, font_sizes=True, threads=2, exact=True) == [expected] * 3
                out = io.BytesIO()
                quib.convert_stream(io.BytesIO(DOC), out, from_, to, font_sizes=True, exact=True)
                assert out.getvalue() == expected
                quib.convert_file(src, dst, from_, to, font_sizes=True, exact=True)
                with open(dst, "rb") as f:
                    assert f.read() == expected
    print(f"quib {quib.__version__} for Python {sys.version.split()[0]} ({sys.executable}): ok")


if __name__ == "__main__":
    main()
