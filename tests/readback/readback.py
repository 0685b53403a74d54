#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Other programs read quib's faithful output back.

    readback.py CHECK --quib QUIB --work DIR [--corpus DIR ...] [--bench-docs DIR]
                [--vnu JAR] [--chromium EXE --node-modules DIR] [--soffice EXE]
                [--play FAITHFUL_PLAY --shapes SCRIPTS]

The documents: the examples, every file of each --corpus folder (rtf/, html/
and txt/ under it; a folder that is not there is left out, so that the check
runs in a plain clone too) and the generated bench documents of --bench-docs.
Each is converted by quib, faithfully, into HTML (a document and a
fragment), RTF and text. CHECK is one of

  vnu         the W3C Nu checker finds no error in any HTML, the fragments
              checked inside a minimal page (one JVM for all files), the
              HTML of the scripts of --shapes (played by --play) among them;
  chromium    Chromium reads each HTML document back in standards mode
              (CSS1Compat) as UTF-8, its innerText with the words of quib's
              text output (bag-of-words F1 >= 0.99; the text's list markers
              and pictures' alternative texts, which innerText has not, left
              out);
  roundtrip   RTF -> RTF -> text and HTML -> HTML -> text give the text of
              one step: byte for byte from RTF, and line for line from HTML
              (where a tab or a run of spaces is one space and blank lines
              are margins, as HTML has them);
  libreoffice LibreOffice reads each RTF back with the words of quib's text
              output (F1 >= 0.99, list markers left out on both sides, and
              the alternative texts of the pictures the RTF shows), and bold, italic and underline of a fixture
              survive into its HTML export, as do the headings, lists,
              tables, links and the picture of the first script of --shapes.

A tool that a check needs and that is missing fails the check. Exit status
0 when every file passes; the failures are listed on standard output.
"""

import argparse
import html
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from words import f1  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(os.path.dirname(HERE))
FOLDERS = (("rtf", "rtf"), ("html", "html"), ("txt", "text"))
EXTENSIONS = {"rtf": "rtf", "html": "html", "text": "txt"}
MIN_F1 = 0.99

# The deliberate exceptions, each with its reason; every other document and
# message must pass.
# Nu checker messages that a document's own markup causes: (name in the
# file's path, the message's start, why).
VNU_EXCEPTIONS = [
    (name, "Table column", "the source's own spans leave a column in which no cell begins; a writer that "
     "streams a row at a time cannot know it before the table ends")
    for name in ("pandoc-html-reader.html", "tika-big-preamble.html", "tika-tika434.html")
]


def inputs(args):
    """(path, format) of every document to check."""
    found = [(os.path.join(SOURCE, "examples", "sample." + ext), fmt)
             for fmt, ext in (("rtf", "rtf"), ("html", "html"), ("text", "txt"))]
    for root in args.corpus:
        for folder, fmt in FOLDERS:
            d = os.path.join(root, folder)
            if os.path.isdir(d):
                found += [(os.path.join(d, n), fmt) for n in sorted(os.listdir(d))]
    if args.bench_docs:
        subprocess.run([sys.executable, os.path.join(SOURCE, "bench", "gen_docs.py"), args.bench_docs, "--only",
                        "letter-4m.rtf", "page-4m.html", "notes-4m.txt"], check=True, stdout=subprocess.DEVNULL)
        for name, fmt in (("letter-4m.rtf", "rtf"), ("page-4m.html", "html"), ("notes-4m.txt", "text")):
            found.append((os.path.join(args.bench_docs, name), fmt))
    return found


def quib(args, src, fmt, to, *extra):
    """quib's faithful output of `src` in format `to`, as bytes."""
    r = subprocess.run([args.quib, "-q", "-f", fmt, "-t", to, *extra, src], capture_output=True, timeout=300)
    if r.returncode != 0:
        raise RuntimeError(f"quib -f {fmt} -t {to} {' '.join(extra)} {src}: {r.stderr.decode(errors='replace')}")
    return r.stdout


class Outputs:
    """Every document's outputs, written once into the work folder."""

    def __init__(self, args, docs):
        self.dir = args.work
        shutil.rmtree(self.dir, ignore_errors=True)
        os.makedirs(self.dir)
        self.items = []
        for k, (src, fmt) in enumerate(docs):
            base = os.path.join(self.dir, "%03d-%s" % (k, os.path.basename(src)))
            item = {"src": src, "fmt": fmt, "base": base}
            for to, extra, suffix in (("html", (), ".html"), ("html", ("--fragment",), ".frag.html"),
                                      ("rtf", (), ".rtf"), ("text", (), ".txt")):
                out = quib(args, src, fmt, to, *extra)
                with open(base + suffix, "wb") as f:
                    f.write(out)
            self.items.append(item)

    def read(self, item, suffix):
        with open(item["base"] + suffix, "rb") as f:
            return f.read()

    def text(self, item):
        return self.read(item, ".txt").decode("utf-8")


def shape_scripts(args):
    """The scripts of --shapes, one a line, without comments."""
    if not args.shapes:
        return []
    with open(args.shapes, encoding="utf-8") as f:
        return [line.rstrip("\n") for line in f if line.strip() and not line.startswith("#")]


def play(args, script, to, *extra):
    """What a faithful writer writes for a script of events, as bytes."""
    r = subprocess.run([args.play, to, *extra, script], capture_output=True, timeout=60)
    if r.returncode != 0:
        raise RuntimeError(f"faithful_play {to} {script[:60]}: {r.stderr.decode(errors='replace')}")
    return r.stdout


def in_page(fragment):
    """A fragment where it goes: inside a page of its own."""
    return (b'<!DOCTYPE html>\n<html lang="en">\n<head>\n<meta charset="utf-8">\n<title>Fragment</title>\n'
            b'</head>\n<body>\n' + fragment + b"</body>\n</html>\n")


# A list item's marker at the start of a line of quib's text output
# ("• ", "3. ", "iv) "), which innerText leaves out and LibreOffice
# numbers its own way.
LINE_MARKER = re.compile(r"(?m)^( *)(?:[\u2022\u25e6\u25aa\u25cf\u25a0\u00b7\u2013o*-]|\(?\d{1,9}[.)]|\(?[a-zA-Z][.)]|"
                         r"\(?[ivxlcdmIVXLCDM]{1,12}[.)]) ")


def as_shown(text, alts=()):
    """quib's text output as a reader of the HTML or RTF sees its words: without
    list markers, and without the alternative text of each picture in `alts`
    (the text output has it where the picture is; innerText has none, and
    LibreOffice none for a picture it shows)."""
    text = LINE_MARKER.sub(r"\1", text)
    for alt in alts:
        text = text.replace(alt, " ", 1)
    return text


C1_CONTROL = re.compile("[\u0080-\u009f]")


def as_html_keeps(text):
    """quib's text output with what its HTML output cannot hold as the HTML
    output writes it: a C1 control, which the text output keeps, is U+FFFD in
    HTML (where the standard forbids it, raw or as a reference)."""
    return C1_CONTROL.sub("\ufffd", text)


def picture_alts(page, embedded_only=False):
    """The alternative texts of the pictures of quib's HTML output."""
    src = r'data:image/[a-z]+;base64,[^"]*' if embedded_only else r'[^"]*'
    return [html.unescape(a) for a in re.findall(r'<img src="' + src + r'" alt="([^"]*)"', page) if a]


def need(tool, what):
    if not tool or not (os.path.exists(tool) or shutil.which(tool)):
        print(f"missing: {what} ({tool!r})")
        sys.exit(1)


def check_vnu(args, outs):
    need(args.vnu, "the Nu checker's vnu.jar (npm vnu-jar in js/)")
    need("java", "Java (Debian's default-jre-headless)")
    files = []
    for item in outs.items:
        files.append(item["base"] + ".html")
        # A fragment is checked where it goes: inside a page of its own.
        page = item["base"] + ".in-page.html"
        with open(page, "wb") as f:
            f.write(in_page(outs.read(item, ".frag.html")))
        files.append(page)
    scripts = shape_scripts(args)
    if scripts:
        need(args.play, "faithful_play")
    for k, script in enumerate(scripts):
        base = os.path.join(outs.dir, "shape-%02d" % k)
        with open(base + ".html", "wb") as f:
            f.write(play(args, script, "html"))
        with open(base + ".in-page.html", "wb") as f:
            f.write(in_page(play(args, script, "html", "--fragment")))
        files += [base + ".html", base + ".in-page.html"]
    r = subprocess.run(["java", "-Xss8m", "-jar", args.vnu, "--errors-only", "--format", "json", *files],
                       capture_output=True, timeout=1800)
    report = json.loads(r.stderr.decode("utf-8") or '{"messages": []}')
    errors = [m for m in report["messages"] if m.get("type") in ("error", "non-document-error")
              and not any(name in m.get("url", "") and m.get("message", "").startswith(start)
                          for name, start, _ in VNU_EXCEPTIONS)]
    for m in errors[:50]:
        print(f"vnu: {m.get('url', '')}:{m.get('lastLine', '')}: {m.get('message', '')}")
    print(f"vnu: {len(files)} files, {len(errors)} errors")
    return not errors


def check_chromium(args, outs):
    need(args.chromium, "Chromium")
    need(os.path.join(args.node_modules or "", "puppeteer-core"), "puppeteer-core in js/node_modules")
    listing = os.path.join(outs.dir, "chromium-list.json")
    docs = [item["base"] + ".html" for item in outs.items]
    with open(listing, "w") as f:
        json.dump(docs, f)
    r = subprocess.run(["node", os.path.join(HERE, "chromium_read.mjs"), args.chromium, args.node_modules, listing],
                       capture_output=True, timeout=1800)
    if r.returncode != 0:
        print("chromium: " + r.stderr.decode(errors="replace"))
        return False
    seen = json.loads(r.stdout)
    ok = True
    worst = 1.0
    for item, doc in zip(outs.items, docs):
        got = seen.get(doc, {"error": "not read"})
        if "error" in got:
            print(f"chromium: {item['src']}: {got['error']}")
            ok = False
            continue
        page = outs.read(item, ".html").decode("utf-8", "replace")
        score = f1(got["text"], as_shown(as_html_keeps(outs.text(item)), picture_alts(page)))
        worst = min(worst, score)
        if score < MIN_F1 or got["charset"] != "UTF-8" or got["mode"] != "CSS1Compat":
            print(f"chromium: {item['src']}: F1 {score:.4f}, {got['charset']}, {got['mode']}")
            ok = False
    print(f"chromium: {len(docs)} documents, lowest F1 {worst:.4f}")
    return ok


def collapsed(text):
    """The lines of a text as HTML can keep them: runs of spaces and tabs as
    one space, none at a line's ends, and no blank line (a blank line is a
    paragraph's margin in HTML, and a paragraph of white space alone shows
    nothing)."""
    lines = (re.sub("[ \t]+", " ", line).strip(" ") for line in text.split("\n"))
    return "\n".join(line for line in lines if line)


def check_roundtrip(args, outs):
    ok = True
    count = 0
    for item in outs.items:
        if item["fmt"] not in ("rtf", "html"):
            continue
        count += 1
        ext = ".rtf" if item["fmt"] == "rtf" else ".html"
        twice = quib(args, item["base"] + ext, item["fmt"], "text")
        once = outs.read(item, ".txt")
        if item["fmt"] == "html":
            # HTML collapses white space: a tab or a run of spaces in the text
            # is one space once it has been through HTML, and blank lines are
            # margins.
            twice, once = collapsed(twice.decode()), collapsed(as_html_keeps(once.decode()))
        if twice != once:
            print(f"roundtrip: {item['src']}: {item['fmt']} -> {item['fmt']} -> text differs from one step")
            ok = False
    print(f"roundtrip: {count} documents")
    return ok


# A fixture for the attributes: each word with its own, through RTF into
# LibreOffice's HTML export.
ATTRIBUTE_FIXTURE = b"<p><b>boldword</b> <i>italicword</i> <u>underword</u> plainword</p>"
ATTRIBUTE_TAGS = {"boldword": {"b"}, "italicword": {"i"}, "underword": {"u"}, "plainword": set()}


def soffice_convert(args, files, target, outdir):
    """LibreOffice's export of `files` into `target` ("txt:..." or "html"),
    in one run with a profile of its own."""
    profile = "file://" + os.path.join(outs_dir(outdir), "profile")
    subprocess.run([args.soffice, "-env:UserInstallation=" + profile, "--headless", "--convert-to", target,
                    "--outdir", outdir, *files], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=1800)


def outs_dir(d):
    os.makedirs(d, exist_ok=True)
    return d


# The words of the first script of --shapes and the elements each must be
# inside in LibreOffice's HTML export of its RTF: headings, list items of
# both kinds, cells (one of a nested table), a link, the attributes.
SHAPE_WORDS = {"Headingone": {"h1"}, "Headingtwo": {"h2"}, "Itemone": {"ul", "li"}, "Numberone": {"ol", "li"},
               "Nestedone": {"ol", "li"}, "Headcell": {"table"}, "Cellone": {"table", "td"},
               "Spancell": {"td"}, "Nestedcell": {"td"}, "Linktext": {"a"}, "Emword": {"i"},
               "Strikeword": {"strike"}, "Supword": {"sup"}, "Subword": {"sub"}}


def tags_of_words(page):
    """Each word of an HTML page's body, with the elements open around it
    (a list, so that nesting shows)."""
    body = page[page.find("<body"):]
    got = {}
    open_tags = []
    for m in re.finditer(r"<(/?)([a-z0-9]+)\b[^>]*?(/?)>|([^<]+)", body, re.I):
        if m.group(4):
            for word in re.findall(r"\w+", m.group(4)):
                got[word] = list(open_tags)
        elif m.group(1):
            name = m.group(2).lower()
            if name in open_tags:
                del open_tags[len(open_tags) - 1 - open_tags[::-1].index(name)]
        elif not m.group(3) and m.group(2).lower() not in ("br", "img", "col", "meta", "hr"):
            open_tags.append(m.group(2).lower())
    return got


def check_libreoffice(args, outs):
    need(args.soffice, "LibreOffice (Debian's libreoffice-writer-nogui)")
    lo = outs_dir(os.path.join(outs.dir, "lo"))
    rtfs = {}
    for k, item in enumerate(outs.items):
        name = os.path.join(lo, "d%03d.rtf" % k)
        shutil.copy(item["base"] + ".rtf", name)
        rtfs[name] = item
    fixture = os.path.join(lo, "attributes.html")
    with open(fixture, "wb") as f:
        f.write(ATTRIBUTE_FIXTURE)
    attributes_rtf = os.path.join(lo, "attributes.rtf")
    with open(attributes_rtf, "wb") as f:
        f.write(quib(args, fixture, "html", "rtf"))
    text_dir = outs_dir(os.path.join(lo, "txt"))
    soffice_convert(args, list(rtfs), "txt:Text (encoded):UTF8", text_dir)
    scripts = shape_scripts(args)
    shapes_rtf = os.path.join(lo, "shapes.rtf")
    if scripts:
        need(args.play, "faithful_play")
        with open(shapes_rtf, "wb") as f:
            f.write(play(args, scripts[0], "rtf"))
    html_dir = outs_dir(os.path.join(lo, "html"))
    soffice_convert(args, [attributes_rtf] + ([shapes_rtf] if scripts else []), "html", html_dir)
    ok = True
    worst = 1.0
    for name, item in rtfs.items():
        out = os.path.join(text_dir, os.path.basename(name)[:-4] + ".txt")
        if not os.path.exists(out):
            print(f"libreoffice: {item['src']}: not read")
            ok = False
            continue
        page = outs.read(item, ".html").decode("utf-8", "replace")
        with open(out, "rb") as f:
            # LibreOffice's text export opens with a byte order mark, which
            # would hide the marker of the first line.
            score = f1(as_shown(f.read().decode("utf-8-sig", "replace")),
                       as_shown(outs.text(item), picture_alts(page, embedded_only=True)))
        worst = min(worst, score)
        if score < MIN_F1:
            print(f"libreoffice: {item['src']}: F1 {score:.4f}")
            ok = False
    exported = os.path.join(html_dir, "attributes.html")
    page = open(exported, encoding="utf-8", errors="replace").read() if os.path.exists(exported) else ""
    body = page[page.find("<body"):]
    got = {}
    open_tags = []
    for m in re.finditer(r"<(/?)([a-z]+)\b[^>]*>|([^<]+)", body, re.I):
        if m.group(3):
            for word in re.findall(r"\w+", m.group(3)):
                got[word] = {t for t in open_tags if t in ("b", "i", "u")}
        elif m.group(1):
            if m.group(2).lower() in open_tags:
                del open_tags[len(open_tags) - 1 - open_tags[::-1].index(m.group(2).lower())]
        else:
            open_tags.append(m.group(2).lower())
    for word, tags in ATTRIBUTE_TAGS.items():
        if got.get(word) != tags:
            print(f"libreoffice: {word} is under {got.get(word)} in its HTML export, not {tags}")
            ok = False
    if scripts:
        exported = os.path.join(html_dir, "shapes.html")
        page = open(exported, encoding="utf-8", errors="replace").read() if os.path.exists(exported) else ""
        got = tags_of_words(page)
        for word, tags in SHAPE_WORDS.items():
            if word not in got or not tags <= set(got[word]):
                print(f"libreoffice: {word} is under {got.get(word)} in its HTML export, not {sorted(tags)}")
                ok = False
        if got.get("Nestedcell", []).count("table") < 2:
            print("libreoffice: the nested table is not a table inside a table in its HTML export")
            ok = False
        if 'href="http://example.com/page?x=1&amp;y=2"' not in page or "<img" not in page:
            print("libreoffice: the link's target or the picture is not in its HTML export")
            ok = False
    print(f"libreoffice: {len(rtfs)} RTF documents, lowest F1 {worst:.4f}")
    return ok


CHECKS = {"vnu": check_vnu, "chromium": check_chromium, "roundtrip": check_roundtrip,
          "libreoffice": check_libreoffice}


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("check", choices=sorted(CHECKS))
    ap.add_argument("--quib", required=True)
    ap.add_argument("--work", default=None)
    ap.add_argument("--corpus", action="append", default=[])
    ap.add_argument("--bench-docs")
    ap.add_argument("--vnu")
    ap.add_argument("--chromium", default=shutil.which("chromium") or "")
    ap.add_argument("--node-modules")
    ap.add_argument("--soffice", default=shutil.which("soffice") or "")
    ap.add_argument("--play")
    ap.add_argument("--shapes")
    args = ap.parse_args()
    if args.work is None:
        args.work = tempfile.mkdtemp(prefix="quib-readback-")
    outs = Outputs(args, inputs(args))
    sys.exit(0 if CHECKS[args.check](args, outs) else 1)


if __name__ == "__main__":
    main()
