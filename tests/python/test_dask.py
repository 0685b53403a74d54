# SPDX-License-Identifier: MIT
"""examples/dask_convert.py on a real LocalCluster of two worker processes,
over a tree of generated documents: every output is the file quibw32 writes
for the same names."""

import os
import subprocess
import sys

import gen
from conftest import HERE

EXAMPLE = os.path.join(HERE, "..", "..", "examples", "dask_convert.py")
EXTENSIONS = [".rtf", ".html", ".txt", ".htm"]


def make_tree(root, count):
    """`count` documents spread over nested folders, plus files whose names
    select no format. Returns the documents' paths relative to `root`."""
    g = gen.Gen(4242)
    made = []
    for i in range(count):
        folder = os.path.join(*["abc"[j] for j in range(i % 4)]) if i % 4 else ""
        ext = EXTENSIONS[i % len(EXTENSIONS)]
        rel = os.path.join(folder, f"doc{i:03d}{ext}")
        os.makedirs(os.path.join(root, folder), exist_ok=True)
        fmt = {".rtf": 0, ".html": 1, ".htm": 1, ".txt": 2}[ext]
        with open(os.path.join(root, rel), "wb") as f:
            f.write(g.doc(fmt, g.r.choice([0, 5, 30, 200])))
        made.append(rel)
    for name in ("README", "notes.doc", os.path.join("a", "picture.PNG")):
        with open(os.path.join(root, name), "wb") as f:
            f.write(b"not a document")
    return made


def run_example(*args):
    return subprocess.run([sys.executable, EXAMPLE, *map(str, args)], capture_output=True, text=True, timeout=300)


def test_tree_on_a_local_cluster_of_two_workers(tmp_path, quibw32):
    src, out, expected = tmp_path / "in", tmp_path / "out", tmp_path / "expected"
    docs = make_tree(src, 300)
    run = run_example(src, out, "--workers", "2", "--to", "text", "--exact")
    assert run.returncode == 0, run.stderr
    assert run.stdout.endswith("300 converted, 0 failed, 3 skipped (names that select no format)\n")
    written = sorted(os.path.relpath(os.path.join(d, f), out) for d, _, fs in os.walk(out) for f in fs)
    assert written == sorted(os.path.splitext(d)[0] + ".txt" for d in docs)
    for rel in docs:
        name = os.path.splitext(rel)[0] + ".txt"
        os.makedirs(os.path.dirname(expected / name), exist_ok=True)
        subprocess.run([quibw32, src / rel, "-o", expected / name], check=True, stdout=subprocess.DEVNULL)
        assert (out / name).read_bytes() == (expected / name).read_bytes(), rel


def test_outputs_that_would_clash_stop_it_before_anything_runs(tmp_path):
    src = tmp_path / "in"
    src.mkdir()
    for name in ("a.rtf", "a.htm", "b.rtf"):
        (src / name).write_bytes(b"{x}")
    run = run_example(src, tmp_path / "out")
    assert run.returncode == 2
    assert "a.htm and " in run.stderr and "a.rtf both become" in run.stderr
    assert not (tmp_path / "out").exists()
    run = run_example(src, src, "--to", "rtf")
    assert run.returncode == 2 and "would be overwritten by its own conversion" in run.stderr


def test_from_overrides_the_extensions(tmp_path):
    sys.path.insert(0, os.path.dirname(EXAMPLE))
    import dask_convert

    (tmp_path / "page.rtf").write_bytes(b"<b>bold</b>")
    (tmp_path / "README").write_bytes(b"<i>it</i>")
    out = str(tmp_path / "out")
    jobs, skipped = dask_convert.plan(str(tmp_path), out, "html", "rtf")
    assert [(os.path.basename(src), fmt, os.path.relpath(dst, out)) for src, fmt, dst, _ in jobs] == [
        ("README", "html", "README.rtf"), ("page.rtf", "html", "page.rtf")]
    assert skipped == []
    assert dask_convert.plan(str(tmp_path), out, None, "rtf")[1] == [str(tmp_path / "README")]
