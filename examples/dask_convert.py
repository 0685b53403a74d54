#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Converts a folder tree of documents with quib, fanned out over a Dask cluster.

    python3 examples/dask_convert.py INPUT_DIR OUTPUT_DIR [--to rtf|html|text]
        [--from rtf|html|text] [--scheduler tcp://host:8786] [--workers N]

Every file of INPUT_DIR is converted into OUTPUT_DIR, at the same place in
the tree and named after its input with the extension of the new format
(.rtf, .html, .txt). The input format follows from each file's extension as
quibw32 chooses it, unless --from is given; files whose names select no
format are skipped. --to is html by default.

The files are split into the partitions of a dask.bag; each partition reads
its documents, converts them with one call of quib.convert_many per input
format and writes the results. Without --scheduler the work runs on a
LocalCluster of this machine (--workers processes); with it, on that
cluster, whose workers must have quib installed and see INPUT_DIR and
OUTPUT_DIR at the same paths (a shared file system).
"""

import argparse
import os
import sys

import dask.bag
from dask.distributed import Client, LocalCluster

import quib

EXTENSIONS = {"rtf": ".rtf", "html": ".html", "text": ".txt"}

# Files per partition: enough to make each task worth its scheduling.
PARTITION_FILES = 64
# A file larger than this is streamed from file to file rather than read
# whole, so that a partition's memory stays bounded.
WHOLE_FILE_LIMIT = 16 << 20


def plan(input_dir, output_dir, from_, to):
    """The conversions to make, as (input, format, output, size) tuples, and
    the inputs skipped because their names select no format."""
    jobs, skipped = [], []
    output_real = os.path.realpath(output_dir)
    for folder, dirs, files in os.walk(input_dir):
        # An output folder inside the input is not read back.
        dirs[:] = sorted(d for d in dirs if os.path.realpath(os.path.join(folder, d)) != output_real)
        for name in sorted(files):
            src = os.path.join(folder, name)
            fmt = from_ or quib.Format.from_path(name)
            if fmt is None:
                skipped.append(src)
                continue
            stem = os.path.splitext(os.path.relpath(src, input_dir))[0]
            jobs.append((src, quib.Format(fmt).value, os.path.join(output_dir, stem + EXTENSIONS[to]),
                         os.path.getsize(src)))
    return jobs, skipped


def clashes(jobs):
    """Outputs that two inputs would share, or that would overwrite their input."""
    seen, found = {}, []
    for src, _, dst, _ in jobs:
        if dst in seen:
            found.append(f"{seen[dst]} and {src} both become {dst}")
        elif os.path.exists(dst) and os.path.samefile(src, dst):
            found.append(f"{src} would be overwritten by its own conversion")
        seen.setdefault(dst, src)
    return found


def convert_partition(jobs, to, font_sizes, exact=False):
    """Converts the jobs of one partition: a list of (input, error) pairs,
    error None for a file converted."""
    results = []
    by_format = {}
    for job in jobs:
        by_format.setdefault(job[1], []).append(job)
    for from_, group in by_format.items():
        batch, docs = [], []
        for src, _, dst, size in group:
            try:
                os.makedirs(os.path.dirname(dst), exist_ok=True)
                if size > WHOLE_FILE_LIMIT:
                    quib.convert_file(src, dst, from_, to, font_sizes=font_sizes, exact=exact)
                    results.append((src, None))
                    continue
                with open(src, "rb") as f:
                    docs.append(f.read())
                batch.append((src, dst))
            except OSError as e:
                results.append((src, str(e)))
        # Dask runs partitions side by side on its worker threads, and
        # convert_many releases the interpreter lock: one thread each.
        for (src, dst), out in zip(batch, quib.convert_many(docs, from_, to, font_sizes=font_sizes, exact=exact, threads=1)):
            try:
                with open(dst, "wb") as f:
                    f.write(out)
                results.append((src, None))
            except OSError as e:
                results.append((src, str(e)))
    return results


def convert_on_cluster(jobs, args):
    """The results of convert_partition over all partitions, in order."""
    if args.scheduler:
        client = Client(args.scheduler)
    else:
        cluster = LocalCluster(n_workers=args.workers, processes=True, dashboard_address=":0")
        client = Client(cluster)
    with client:
        bag = dask.bag.from_sequence(jobs, partition_size=PARTITION_FILES)
        results = bag.map_partitions(convert_partition, args.to, args.font_sizes, args.exact).compute()
    if not args.scheduler:
        cluster.close()
    return results


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("input_dir")
    parser.add_argument("output_dir")
    parser.add_argument("--to", choices=sorted(EXTENSIONS), default="html", help="output format (default html)")
    parser.add_argument("--from", dest="from_", choices=sorted(EXTENSIONS),
                        help="input format of every file (default: from each file's extension)")
    parser.add_argument("--font-sizes", action="store_true", help="take font sizes from RTF input")
    parser.add_argument("--exact", action="store_true", help="the exact mode: the bytes of quibw32")
    parser.add_argument("--scheduler", help="address of a Dask scheduler (default: a LocalCluster)")
    parser.add_argument("--workers", type=int, help="worker processes of the LocalCluster")
    args = parser.parse_args(argv)

    if not os.path.isdir(args.input_dir):
        parser.error(f"no folder {args.input_dir}")
    jobs, skipped = plan(args.input_dir, args.output_dir, args.from_, args.to)
    problems = clashes(jobs)
    if problems:
        for p in problems:
            print(f"dask_convert: {p}", file=sys.stderr)
        return 2
    os.makedirs(args.output_dir, exist_ok=True)
    results = convert_on_cluster(jobs, args) if jobs else []

    failed = [(src, error) for src, error in results if error is not None]
    for src, error in failed:
        print(f"dask_convert: {src}: {error}", file=sys.stderr)
    print(f"{len(results) - len(failed)} converted, {len(failed)} failed, {len(skipped)} skipped "
          f"(names that select no format)")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
