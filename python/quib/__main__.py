# SPDX-License-Identifier: MIT
"""python -m quib: the command line of quib-convert (see quib.cli)."""
import sys

from .cli import main

if __name__ == "__main__":
    sys.exit(main(prog="python -m quib"))
