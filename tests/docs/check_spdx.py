# SPDX-License-Identifier: MIT
"""Every tracked source, script, build file, manual page and packaging file
names its licence with an SPDX-License-Identifier line near its top. The
documents and data are left out: the README files and other Markdown, the
licence itself, the example documents, the test data (tests/data, and the
.txt files of the tests but their CMakeLists.txt) and JSON tables, and
py.typed (a marker whose content has a meaning of its own).

    python3 check_spdx.py SOURCE_DIR
"""
import fnmatch
import subprocess
import sys

LEFT_OUT = ["*.md", "LICENSE", ".gitignore", "*.json", "python/quib/py.typed", "tests/data/*",
            "examples/*.rtf", "examples/*.html", "examples/*.txt", "examples/*.php"]

root = sys.argv[1]
files = subprocess.run(["git", "-C", root, "ls-files", "-z"], check=True, capture_output=True).stdout
missing = []
for name in files.decode().split("\0"):
    if not name or any(fnmatch.fnmatch(name, pattern) for pattern in LEFT_OUT):
        continue
    if name.startswith("tests/") and name.endswith(".txt") and not name.endswith("CMakeLists.txt"):
        continue
    with open(f"{root}/{name}", "rb") as f:
        head = f.read(2000)
    if b"SPDX-License-Identifier:" not in head:
        missing.append(name)
for name in missing:
    print(f"FAIL: {name}: no SPDX-License-Identifier line in its first 2000 bytes")
sys.exit(1 if missing else 0)
