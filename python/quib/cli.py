# SPDX-License-Identifier: MIT
"""The command line of the package: ``quib-convert`` and ``python -m quib``.

Both are the C++ program ``quib`` itself, run inside the interpreter by the
extension module: the same options, outputs, messages and exit statuses
(``quib --help``, ``man quib``). It is named apart so as not to hide an
installed ``quib``::

    quib-convert letter.rtf > letter.html
    quib-convert -t text -d out notes report.html
    python -m quib -f html -t rtf -o page.rtf < page.php

Exit status: 0 when every input was converted, 1 when one failed (the others
are still converted), 2 for a usage error.
"""

import sys

from . import _quib


def main(argv=None, prog="quib-convert"):
    """Runs the program with `argv` (sys.argv[1:] by default), its messages
    and --version naming it `prog`; returns its exit status."""
    args = sys.argv[1:] if argv is None else list(argv)
    for stream in (sys.stdout, sys.stderr):
        if stream is not None:
            try:
                stream.flush()
            except (OSError, ValueError):
                pass
    return _quib._main([prog, *map(str, args)])


def run():
    """The entry point of quib-convert."""
    sys.exit(main())
