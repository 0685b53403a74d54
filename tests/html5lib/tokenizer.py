#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The html5lib project's tokenizer tests against the faithful HTML tokenizer.

    tokenizer.py --driver BUILD/tests/html_tokens --suite html5lib-tests/tokenizer

Each test's input goes through html_tokens in each of its initial states,
read whole and a byte at a time; the tokens must be those the test expects,
as far as the reader keeps them:

- comments and doctypes yield no token (nothing of them is shown);
- in the data state U+0000 yields nothing, as the tree builder drops it
  from HTML content; in a CDATA section, which only foreign content has, it
  is U+FFFD, as the tree builder inserts there;
- adjacent characters are one token, and parse errors are not reported.

A test named in EXCEPTIONS is expected to fail, for the reason given there;
one that passes fails the run, so that the list stays true. A missing suite
or driver fails the run.
"""
import argparse
import json
import pathlib
import re
import subprocess
import sys

# (file, description): reason.
EXCEPTIONS = {}


def unescape(s):
    """The doubleEscaped form: \\uXXXX sequences in the string itself."""
    return re.sub(r"\\u([0-9A-Fa-f]{4})", lambda m: chr(int(m.group(1), 16)), s)


def is_utf8able(s):
    try:
        s.encode("utf-8")
        return True
    except UnicodeEncodeError:
        return False


def expected_tokens(test, state):
    out = []
    for token in test["output"]:
        kind = token[0]
        if test.get("doubleEscaped"):
            token = [unescape(t) if isinstance(t, str) else t for t in token]
            if kind == "StartTag":
                token[2] = {unescape(k): unescape(v) for k, v in token[2].items()}
        if kind in ("Comment", "DOCTYPE"):
            continue
        if kind == "Character":
            text = token[1]
            if state == "Data state":
                text = text.replace("\0", "")
            elif state == "CDATA section state":
                text = text.replace("\0", "\ufffd")
            if not text:
                continue
            if out and out[-1][0] == "Character":
                out[-1] = ["Character", out[-1][1] + text]
            else:
                out.append(["Character", text])
            continue
        if kind == "StartTag":
            t = ["StartTag", token[1], token[2]]
            if len(token) > 3 and token[3]:
                t.append(True)
            out.append(t)
            continue
        out.append(["EndTag", token[1]])
    return out


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--driver", required=True)
    ap.add_argument("--suite", required=True)
    args = ap.parse_args()
    suite = pathlib.Path(args.suite)
    files = sorted(suite.glob("*.test"))
    if not files:
        print(f"tokenizer: no tests in {suite}: the html5lib tests are needed", file=sys.stderr)
        return 1

    cases = []  # (file, description, state, input, expected)
    unencodable = 0
    for path in files:
        data = json.loads(path.read_text(encoding="utf-8"))
        for test in data.get("tests", []):
            text = test["input"]
            if test.get("doubleEscaped"):
                text = unescape(text)
            if not is_utf8able(text):
                # Lone surrogates: no UTF-8 input holds them.
                unencodable += 1
                continue
            for state in test.get("initialStates", ["Data state"]):
                cases.append((path.name, test["description"], state, test.get("lastStartTag", ""), text,
                              expected_tokens(test, state)))

    feed = bytearray()
    for _, _, state, last, text, _ in cases:
        raw = text.encode("utf-8")
        feed += f"{state}\n{last}\n{len(raw)}\n".encode() + raw
    run = subprocess.run([args.driver], input=bytes(feed), capture_output=True, check=True)
    lines = run.stdout.decode("utf-8").splitlines()
    if len(lines) != len(cases):
        print(f"tokenizer: the driver answered {len(lines)} of {len(cases)} cases", file=sys.stderr)
        return 1

    failures = []
    passes_by_file = {}
    listed_failing = set()
    decoder = json.JSONDecoder()
    for (name, description, state, _, text, expected), line in zip(cases, lines):
        key = (name, description)
        if line.startswith("pieces "):
            whole, at = decoder.raw_decode(line, len("pieces "))
            pieces, _ = decoder.raw_decode(line, at + 1)
            got, problem = whole, f"read a byte at a time it gives {json.dumps(pieces, ensure_ascii=False)}"
        else:
            got, problem = json.loads(line), None
        ok = got == expected and problem is None
        total, good = passes_by_file.get(name, (0, 0))
        passes_by_file[name] = (total + 1, good + ok)
        if key in EXCEPTIONS:
            if not ok:
                listed_failing.add(key)
            continue
        if not ok:
            failures.append(f"{name}: {description} ({state})\n  input:    {json.dumps(text, ensure_ascii=False)}\n"
                            f"  expected: {json.dumps(expected, ensure_ascii=False)}\n"
                            f"  got:      {json.dumps(got, ensure_ascii=False)}" + (f"\n  {problem}" if problem else ""))
    for key in EXCEPTIONS:
        if key not in listed_failing:
            failures.append(f"{key[0]}: {key[1]}: listed as an exception ({EXCEPTIONS[key]}) but passes")

    for name, (total, good) in sorted(passes_by_file.items()):
        print(f"tokenizer: {name}: {good} of {total}")
    print(f"tokenizer: {len(cases)} cases, {len(failures)} failing, {len(EXCEPTIONS)} listed exceptions,"
          f" {unencodable} tests with lone surrogates not run")
    for f in failures:
        print(f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
