#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The html5lib tree-construction tests, read as text.

For each test of SUITE/tree-construction/*.dat with neither
#document-fragment nor #script-on, the text that its expected #document
tree shows (the innerText of its body with the default style sheet and
scripting off) is compared with what `quib -f html -t text` writes from its
#data: the same words on the same lines.

    tree_text.py --quib QUIB --suite SUITE [--work DIR] [--chromium EXE --node-modules DIR] [-v]

With --chromium, each input is also read in headless Chromium, and the
figures of its innerText against the trees are given beside quib's (a
report: the test's result is quib's alone). The test fails where the suite
is missing, or where a test fails that is not among the exceptions below.
"""
import argparse
import collections
import json
import os
import re
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))

# Tests whose text quib does not give as the tree shows it, on purpose:
# (file, index of the test in the file from 0) -> why.
EXCEPTIONS = {}


# ---------------------------------------------------------------------------
# The suite's files

def read_tests(path):
    """The tests of a .dat file: dicts of their sections, each a list of lines."""
    with open(path, "rb") as f:
        raw = f.read().decode("utf-8")
    tests = []
    # A test begins with "#data" at the start of the file or after a blank
    # line; the text in a document may hold blank lines of its own.
    chunks = re.split(r"\n\n(?=#data\n)", raw)
    for chunk in chunks:
        if not chunk.startswith("#data\n"):
            continue
        sections = {}
        name = None
        for line in chunk.split("\n"):
            if line.startswith("#") and line[1:].split(" ")[0] in (
                    "data", "errors", "new-errors", "document", "document-fragment", "script-on", "script-off"):
                name = line[1:]
                sections[name] = []
            elif name is not None:
                sections[name].append(line)
        tests.append(sections)
    return tests


class Node:
    __slots__ = ("kind", "name", "ns", "attrs", "children", "text")

    def __init__(self, kind, name="", ns="html", text=""):
        self.kind = kind  # "element", "text", "comment", "doctype", "content", "document"
        self.name = name
        self.ns = ns
        self.attrs = {}
        self.children = []
        self.text = text


def parse_tree(lines):
    """The #document section as a tree of Nodes."""
    # Lines that do not begin with "| " carry on the node before them (text
    # or a comment with line feeds in it).
    items = []
    for line in lines:
        if line.startswith("| ") or line == "|":
            items.append(line[2:])
        elif items:
            items[-1] += "\n" + line
    while items and items[-1] == "":
        items.pop()
    root = Node("document")
    stack = [(-1, root)]
    for item in items:
        body = item.lstrip(" ")
        depth = (len(item) - len(body)) // 2
        while stack[-1][0] >= depth:
            stack.pop()
        parent = stack[-1][1]
        if body.startswith('"'):
            # (A trailing line feed of the section is not the text's.)
            text = body[1:]
            text = text[:text.rfind('"')]
            parent.children.append(Node("text", text=text))
            continue
        if body.startswith("<!--"):
            node = Node("comment")
        elif body.startswith("<!DOCTYPE"):
            node = Node("doctype")
        elif body.startswith("<"):
            name = body[1:-1]
            ns = "html"
            if " " in name:
                ns, name = name.split(" ", 1)
            node = Node("element", name=name, ns=ns)
        elif body == "content":
            node = Node("content")
        else:
            # An attribute of the parent.
            m = re.match(r'(?:(\S+) )?([^=]+)="(.*)"$', body, re.S)
            if m:
                parent.attrs[m.group(2)] = m.group(3)
            continue
        parent.children.append(node)
        stack.append((depth, node))
    return root


# ---------------------------------------------------------------------------
# innerText over the tree

# Elements of display: none in the default style sheet.
HIDDEN = {"area", "base", "basefont", "datalist", "head", "link", "meta", "noembed", "noframes", "param", "rp",
          "script", "style", "template", "title"}
# Elements whose children make no boxes: replaced content, form controls
# whose text is their own, and embedded content with fallback that a
# browser that shows the embedded thing does not render.
NO_CHILD_BOXES = {"iframe", "textarea", "video", "audio", "canvas", "img", "input", "embed", "object", "frame",
                  "frameset", "meter", "progress"}
BLOCK = {"address", "article", "aside", "blockquote", "body", "center", "dd", "details", "dialog", "dir", "div", "dl",
         "dt", "fieldset", "figcaption", "figure", "footer", "form", "h1", "h2", "h3", "h4", "h5", "h6", "header",
         "hgroup", "hr", "html", "legend", "li", "listing", "main", "menu", "nav", "ol", "optgroup", "option", "pre",
         "plaintext", "search", "section", "summary", "ul", "xmp", "caption", "table", "marquee", "frameset"}
PRE = {"pre", "listing", "xmp", "plaintext", "textarea"}
# MathML's elements whose content is not rendered.
MATH_HIDDEN = {"annotation", "annotation-xml", "semantics-hidden"}
SVG_SHOWN = {"text", "tspan", "textPath", "foreignObject", "a", "switch", "g"}


def display(node):
    """The element's display: "none", "block", "p", "row", "cell", "inline"."""
    if "hidden" in node.attrs and node.ns == "html":
        return "none"
    n = node.name
    if node.ns != "html":
        return "inline"
    if n in HIDDEN:
        return "none"
    if n == "input" and node.attrs.get("type", "").lower() == "hidden":
        return "none"
    if n == "dialog" and "open" not in node.attrs:
        return "none"
    if n == "p":
        return "p"
    if n == "tr":
        return "row"
    if n in ("td", "th"):
        return "cell"
    if n in BLOCK:
        return "block"
    return "inline"


def collect(node, out, pre, ctx):
    """Appends the items of `node`'s rendered text to `out`: strings, and
    ints for required line break counts."""
    if node.kind == "text":
        if ctx.get("hidden"):
            return
        if pre:
            out.append(node.text)
        else:
            out.append(re.sub(r"[ \t\n\r\f]+", " ", node.text))
        return
    if node.kind == "content":
        return  # a template's contents are not rendered
    if node.kind != "element":
        return
    n = node.name
    if node.ns == "svg":
        # Text in SVG is shown in its text content elements alone, and HTML
        # in <foreignObject>.
        if n in ("title", "desc", "metadata", "style", "script", "defs"):
            return
        inner = dict(ctx)
        if n == "svg":
            inner["svg_text"] = False
        elif n in ("text", "foreignObject"):
            inner["svg_text"] = True
        if n == "foreignObject":
            inner["foreign"] = False
        for c in node.children:
            if c.kind == "text" and not inner.get("svg_text"):
                continue
            collect(c, out, pre, inner)
        return
    if node.ns == "math":
        if n in MATH_HIDDEN:
            return
        for c in node.children:
            collect(c, out, pre, ctx)
        return
    d = display(node)
    if d == "none":
        return
    if n in NO_CHILD_BOXES and n not in ("object",):
        return
    if n == "br":
        out.append("\n")
        return
    if n == "details" and "open" not in node.attrs:
        out.append(1)
        for c in node.children:
            if c.kind == "element" and c.name == "summary" and c.ns == "html":
                collect(c, out, pre, ctx)
                break
        out.append(1)
        return
    if n == "select":
        # An inline box of its options and option groups alone, wherever
        # they stand in it.
        for c in options_in(node):
            collect_option(c, out)
        return
    child_pre = pre or n in PRE
    if d == "p":
        out.append(2)
    elif d == "block":
        out.append(1)
    for c in node.children:
        collect(c, out, child_pre, ctx)
    if d == "p":
        out.append(2)
    elif d == "block":
        out.append(1)
    elif d == "cell":
        out.append("\t")
    elif d == "row":
        out.append("\n")


def options_in(node):
    for c in node.children:
        if c.kind != "element":
            continue
        if c.ns == "html" and c.name in ("option", "optgroup"):
            yield c
        elif c.ns == "html":
            yield from options_in(c)


def collect_option(node, out):
    """An option's box: a block of its text (an option group's, of its
    options)."""
    out.append(1)
    if node.name == "optgroup":
        for c in options_in(node):
            collect_option(c, out)
    else:
        for c in node.children:
            collect(c, out, False, {})
    out.append(1)


def tree_text(root):
    """The innerText of the document's body, roughly: enough to compare words
    and lines."""
    html = next((c for c in root.children if c.kind == "element" and c.name == "html"), None)
    if html is None:
        return ""
    body = next((c for c in html.children if c.kind == "element" and c.name in ("body", "frameset")), None)
    if body is None or body.name == "frameset":
        return ""
    items = []
    for c in body.children:
        collect(c, items, False, {})
    # Runs of required line breaks become line feeds.
    text = []
    pending = 0
    for it in items:
        if isinstance(it, int):
            pending = max(pending, it)
            continue
        if it == "":
            continue
        if pending and text:
            text.append("\n" * pending)
        pending = 0
        text.append(it)
    return "".join(text)


def lines_of_words(text, markers=False):
    """The words of each line that has any: what the comparison looks at.
    With `markers`, a list item's marker that begins a line ("•", "◦",
    "▪", "3.", "c.", "iv.") is no word of it: the text output writes one
    before each item, and innerText none."""
    out = []
    for line in text.replace("\r\n", "\n").replace("\r", "\n").split("\n"):
        words = line.replace("\u00a0", " ").split()
        if markers and words and (words[0] in ("\u2022", "\u25e6", "\u25aa") or LIST_NUMBER.match(words[0])):
            words = words[1:]
        if words:
            out.append(words)
    return out


LIST_NUMBER = re.compile(r"^([0-9]+|[a-zA-Z]|[ivxlcdmIVXLCDM]+)\.$")


def same_text(output, expected):
    """Whether quib's text output shows the expected text: the same words on
    the same lines, with or without the list markers it writes."""
    want = lines_of_words(expected)
    return lines_of_words(output) == want or lines_of_words(output, markers=True) == want


# ---------------------------------------------------------------------------
# The runs

def area_of(file_name):
    stem = os.path.splitext(file_name)[0]
    stem = re.sub(r"[0-9_]+$", "", stem)
    return stem


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--quib", required=True)
    ap.add_argument("--suite", required=True, help="the html5lib-tests folder")
    ap.add_argument("--work", help="a folder for the inputs and outputs (default: a temporary one)")
    ap.add_argument("--chromium", help="also read each input in this Chromium, for the figures")
    ap.add_argument("--node-modules", help="the folder that holds puppeteer-core")
    ap.add_argument("--json", help="write each test's texts here")
    ap.add_argument("-v", "--verbose", action="store_true", help="show each failure's texts")
    args = ap.parse_args()

    folder = os.path.join(args.suite, "tree-construction")
    if not os.path.isdir(folder):
        print(f"tree_text: no tree-construction tests in {args.suite}", file=sys.stderr)
        return 2
    cases = []
    for name in sorted(os.listdir(folder)):
        if not name.endswith(".dat"):
            continue
        for i, t in enumerate(read_tests(os.path.join(folder, name))):
            if "document-fragment" in t or "script-on" in t or "document" not in t:
                continue
            data = "\n".join(t["data"])
            cases.append({"file": name, "index": i, "data": data,
                          "expected": tree_text(parse_tree(t["document"]))})
    if not cases:
        print(f"tree_text: no tests read from {folder}", file=sys.stderr)
        return 2

    work = args.work or tempfile.mkdtemp(prefix="quib-tree-text-")
    inputs = os.path.join(work, "in")
    outputs = os.path.join(work, "out")
    os.makedirs(inputs, exist_ok=True)
    os.makedirs(outputs, exist_ok=True)
    for c in cases:
        c["id"] = f"{os.path.splitext(c['file'])[0]}-{c['index']:03d}"
        c["path"] = os.path.join(inputs, c["id"] + ".html")
        # A byte order mark: the text is Unicode whatever the markup says.
        with open(c["path"], "wb") as f:
            f.write(b"\xef\xbb\xbf" + c["data"].encode("utf-8", "surrogatepass"))
    r = subprocess.run([args.quib, "-q", "-f", "html", "-t", "text", "-d", outputs] + [c["path"] for c in cases],
                       stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=600)
    if r.returncode != 0:
        print("tree_text: quib failed: " + r.stderr.decode(errors="replace"), file=sys.stderr)
    for c in cases:
        out = os.path.join(outputs, c["id"] + ".txt")
        try:
            with open(out, "rb") as f:
                c["quib"] = f.read().decode("utf-8", "replace")
        except OSError:
            c["quib"] = None

    chromium = None
    if args.chromium:
        listing = os.path.join(work, "chromium-list.json")
        with open(listing, "w") as f:
            json.dump([c["path"] for c in cases], f)
        reader = os.path.join(HERE, "..", "readback", "chromium_read.mjs")
        r = subprocess.run(["node", reader, args.chromium, args.node_modules, listing], stdout=subprocess.PIPE,
                           stderr=subprocess.PIPE, timeout=3600)
        if r.returncode != 0:
            print("tree_text: Chromium failed: " + r.stderr.decode(errors="replace"), file=sys.stderr)
            return 2
        chromium = json.loads(r.stdout)
        for c in cases:
            c["chromium"] = chromium.get(c["path"], {}).get("text")

    by_area = collections.OrderedDict()
    failures = []
    for c in cases:
        want = lines_of_words(c["expected"])
        c["pass"] = c["quib"] is not None and same_text(c["quib"], c["expected"])
        a = by_area.setdefault(area_of(c["file"]), collections.Counter())
        a["tests"] += 1
        a["quib"] += c["pass"]
        if chromium is not None:
            c["chromium_pass"] = c["chromium"] is not None and lines_of_words(c["chromium"]) == want
            a["chromium"] += c["chromium_pass"]
            a["agree"] += c["quib"] is not None and c["chromium"] is not None and \
                lines_of_words(c["quib"]) == lines_of_words(c["chromium"])
        if not c["pass"] and (c["file"], c["index"]) not in EXCEPTIONS:
            failures.append(c)
    total = collections.Counter()
    for a in by_area.values():
        total.update(a)

    head = f"{'area':<36}{'tests':>6}{'quib':>6}"
    if chromium is not None:
        head += f"{'chromium':>10}{'agree':>7}"
    print(head)
    for name, a in list(by_area.items()) + [("all", total)]:
        row = f"{name:<36}{a['tests']:>6}{a['quib']:>6}"
        if chromium is not None:
            row += f"{a['chromium']:>10}{a['agree']:>7}"
        print(row)
    for c in failures:
        print(f"FAIL {c['file']} #{c['index']}: {c['data'][:120]!r}")
        if args.verbose:
            print(f"  tree: {c['expected']!r}")
            print(f"  quib: {c['quib']!r}")
            if chromium is not None:
                print(f"  chromium: {c.get('chromium')!r}")
    stale = [k for k in EXCEPTIONS if not any((c["file"], c["index"]) == k and not c["pass"] for c in cases)]
    for k in stale:
        print(f"PASSES, though an exception: {k[0]} #{k[1]}")
    if args.json:
        with open(args.json, "w") as f:
            json.dump(cases, f, indent=1)
    print(f"{total['quib']} of {total['tests']} tests show the tree's text; "
          f"{len(failures)} fail that are not exceptions, {len(stale)} exceptions pass")
    return 1 if failures or stale else 0


if __name__ == "__main__":
    sys.exit(main())
