#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Writes the benchmark documents: a word-processor letter in RTF, an HTML page
and a plain-text file of 32 MiB each, and the same three of 4 MiB for the
instruction counts.

The documents are the same bytes on every run: every choice comes from a
seeded generator through random() alone, whose sequence for a given seed does
not change between Python versions. A document that already exists with the
size it should have is left alone, unless --force is given or this script
has changed since the documents were written (a stamp file records its hash).

    python3 gen_docs.py OUT_DIR [--force] [--only NAME ...]
    python3 gen_docs.py OUT_DIR --many COUNT

--many writes COUNT small documents of about 1 KB instead, a third of each
kind, into OUT_DIR/many-COUNT (once; again only with --force), and marks
them done with OUT_DIR/many-COUNT.complete.
"""

import argparse
import hashlib
import os
import random
import sys

MIB = 1 << 20

# name, generator, size in bytes (the document is at least that long)
DOCUMENTS = [
    ("letter.rtf", "rtf", 32 * MIB),
    ("page.html", "html", 32 * MIB),
    ("notes.txt", "text", 32 * MIB),
    ("letter-4m.rtf", "rtf", 4 * MIB),
    ("page-4m.html", "html", 4 * MIB),
    ("notes-4m.txt", "text", 4 * MIB),
]

SEED = 20240611


class Words:
    """Ordinary words of 2 to 10 lower-case letters, picked so that short
    words are common and long ones rare, as in running prose."""

    def __init__(self, rng):
        self.rng = rng
        letters = "etaoinshrdlcumwfgypbvkjxqz"
        weights = [12, 9, 8, 8, 7, 7, 6, 6, 6, 4, 4, 3, 3, 2, 2, 2, 2, 2, 2, 1, 1, 1, 1, 1, 1, 1]
        pool = "".join(ch * w for ch, w in zip(letters, weights))
        lengths = [2, 2, 3, 3, 3, 4, 4, 4, 5, 5, 5, 6, 6, 7, 7, 8, 9, 10]
        seen = set()
        self.vocab = []
        while len(self.vocab) < 4000:
            n = lengths[int(rng.random() * len(lengths))]
            word = "".join(pool[int(rng.random() * len(pool))] for _ in range(n))
            if word not in seen:
                seen.add(word)
                self.vocab.append(word)
        # A few hundred words make most of the text.
        self.common = self.vocab[:300]

    def word(self):
        r = self.rng.random()
        if r < 0.7:
            return self.common[int(self.rng.random() * len(self.common))]
        return self.vocab[int(self.rng.random() * len(self.vocab))]

    def words(self, n):
        return [self.word() for _ in range(n)]

    def chance(self, p):
        return self.rng.random() < p

    def between(self, lo, hi):
        return lo + int(self.rng.random() * (hi - lo + 1))

    def pick(self, seq):
        return seq[int(self.rng.random() * len(seq))]


def sentence(w, styler, accent=None):
    """One sentence: a capitalised first word, words separated by single blanks,
    commas now and then, a closing mark. `styler` wraps a run of words in the
    format's bold, italic or underline markup; `accent` puts an accented
    letter into a word."""
    parts = w.words(w.between(4, 16))
    parts[0] = parts[0].capitalize()
    out = []
    i = 0
    while i < len(parts):
        if i > 0 and w.chance(0.08):
            n = w.between(1, 3)
            out.append(styler(" ".join(parts[i:i + n])))
            i += n
            continue
        word = parts[i]
        if accent is not None and w.chance(0.02):
            word = accent(word)
        if w.chance(0.07) and i < len(parts) - 1:
            word += ","
        out.append(word)
        i += 1
    return " ".join(out) + w.pick(".....?!:")


# --- RTF -----------------------------------------------------------------

RTF_HEADER = (
    "{\\rtf1\\ansi\\ansicpg1252\\deff0\\deflang1033\\deflangfe1033"
    "{\\fonttbl{\\f0\\froman\\fprq2\\fcharset0 Times New Roman;}"
    "{\\f1\\fswiss\\fprq2\\fcharset0 Arial;}"
    "{\\f2\\fmodern\\fprq1\\fcharset0 Courier New;}"
    "{\\f3\\fnil\\fcharset2 Symbol;}}\r\n"
    "{\\colortbl ;\\red0\\green0\\blue0;\\red31\\green73\\blue125;\\red192\\green0\\blue0;}\r\n"
    "{\\stylesheet{\\ql \\li0\\ri0\\widctlpar\\f0\\fs24\\lang1033 \\snext0 Normal;}\r\n"
    "{\\s1\\ql \\li0\\ri0\\sb240\\sa60\\keepn\\widctlpar\\b\\f1\\fs32\\kerning32 \\sbasedon0 \\snext0 heading 1;}\r\n"
    "{\\*\\cs10 \\additive Default Paragraph Font;}\r\n"
    "{\\s15\\ql \\li0\\ri0\\widctlpar\\tqc\\tx4320\\tqr\\tx8640\\f0\\fs20 \\sbasedon0 \\snext15 footer;}}\r\n"
    "{\\info{\\title Letter to the board}{\\author Office}{\\operator Office}"
    "{\\creatim\\yr2024\\mo6\\dy11\\hr9\\min30}{\\version2}{\\nofpages1}{\\nofwords0}}\r\n"
    "\\paperw12240\\paperh15840\\margl1800\\margr1800\\margt1440\\margb1440 "
    "\\widowctrl\\ftnbj\\aenddoc\\formshade\\viewkind1\\viewscale100 \\fet0\\sectd "
    "\\linex0\\endnhere\\sectdefaultcl\r\n"
)

RTF_ACCENTS = ["\\'e9", "\\'e8", "\\'e0", "\\'fc", "\\'f6", "\\'e7", "\\'f1"]


def rtf_styler(w):
    def wrap(text):
        kind = w.between(0, 3)
        if kind == 0:
            return "\\b " + text + "\\b0"
        if kind == 1:
            return "\\i " + text + "\\i0"
        if kind == 2:
            return "\\ul " + text + "\\ulnone"
        return "{\\b\\i " + text + "}"
    return wrap


def rtf_accent(w):
    def accent(word):
        cut = w.between(1, len(word))
        return word[:cut] + w.pick(RTF_ACCENTS) + word[cut:]
    return accent


def rtf_wrap(text, width=255):
    """Breaks a long paragraph into source lines at blanks, as word processors
    do; a line end in RTF is no text."""
    lines = []
    while len(text) > width:
        cut = text.rfind(" ", 0, width)
        if cut <= 0:
            break
        lines.append(text[:cut])
        text = text[cut:]
    lines.append(text)
    return "\r\n".join(lines)


def gen_rtf(w, size):
    styler = rtf_styler(w)
    accent = rtf_accent(w)
    chunks = [RTF_HEADER]
    total = len(RTF_HEADER)
    n = 0
    while total < size:
        n += 1
        if n % 40 == 1:
            head = "\\pard\\plain \\s1\\qc \\li0\\ri0\\sb240\\sa60\\keepn\\widctlpar\\b\\f1\\fs32 " + \
                " ".join(w.words(w.between(2, 5))).title() + "\\par\r\n"
            chunks.append(head)
            total += len(head)
            continue
        body = " ".join(sentence(w, styler, accent) for _ in range(w.between(2, 7)))
        if w.chance(0.15):
            body = "\\tab " + body
        if w.chance(0.05):
            body += "\\tab " + str(w.between(1, 999)) + "\\tab " + str(w.between(1, 99))
        para = "\\pard\\plain \\ql \\li0\\ri0\\sa120\\widctlpar\\f0\\fs24 " + rtf_wrap(body) + "\\par\r\n"
        chunks.append(para)
        total += len(para)
    chunks.append("\\pard\\plain \\f0\\fs24 \\par\r\n}")
    return "".join(chunks)


# --- HTML ----------------------------------------------------------------

HTML_HEADER = (
    "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\">\n"
    "<html lang=\"en\">\n<head>\n"
    "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=iso-8859-1\">\n"
    "<title>Minutes of the board</title>\n"
    "<link rel=\"stylesheet\" type=\"text/css\" href=\"style/main.css\">\n"
    "</head>\n<body bgcolor=\"#ffffff\" text=\"#000000\">\n"
)

HTML_ENTITIES = ["&amp;", "&lt;", "&gt;", "&quot;"]
HTML_ACCENTS = ["\xe9", "\xe8", "\xe0", "\xfc", "\xf6", "\xe7"]


def html_styler(w):
    def wrap(text):
        kind = w.between(0, 5)
        if kind == 0:
            return "<b>" + text + "</b>"
        if kind == 1:
            return "<i>" + text + "</i>"
        if kind == 2:
            return "<em>" + text + "</em>"
        if kind == 3:
            return "<a href=\"section%d.html#p%d\">%s</a>" % (w.between(1, 40), w.between(1, 400), text)
        if kind == 4:
            return "<span class=\"%s\">%s</span>" % (w.pick(["note", "x", "term", "date"]), text)
        return text + " " + w.pick(HTML_ENTITIES) + " " + w.word()
    return wrap


def html_accent(w):
    def accent(word):
        cut = w.between(1, len(word))
        return word[:cut] + w.pick(HTML_ACCENTS) + word[cut:]
    return accent


def text_wrap(text, width):
    """Fills lines of at most `width` bytes at blanks."""
    lines = []
    while len(text) > width:
        cut = text.rfind(" ", 0, width + 1)
        if cut <= 0:
            break
        lines.append(text[:cut])
        text = text[cut + 1:]
    lines.append(text)
    return lines


def gen_html(w, size):
    styler = html_styler(w)
    accent = html_accent(w)
    chunks = [HTML_HEADER]
    total = len(HTML_HEADER)
    n = 0
    while total < size:
        n += 1
        if n % 30 == 1:
            head = "<center><h2>" + " ".join(w.words(w.between(2, 5))).title() + "</h2></center>\n"
            chunks.append(head)
            total += len(head)
            continue
        sentences = [sentence(w, styler, accent) for _ in range(w.between(2, 7))]
        if w.chance(0.2):
            # A paragraph with hard line breaks, as in an address block.
            body = "<br>\n".join(sentences)
        else:
            body = "\n".join(text_wrap(" ".join(sentences), 78))
        para = "<p>" + body + "</p>\n"
        chunks.append(para)
        total += len(para)
    chunks.append("<hr>\n<address>Office</address>\n</body>\n</html>\n")
    return "".join(chunks)


# --- Plain text ----------------------------------------------------------

def gen_text(w, size):
    def plain(text):
        return text

    accent = html_accent(w)
    chunks = []
    total = 0
    while total < size:
        sentences = " ".join(sentence(w, plain, accent) for _ in range(w.between(1, 8)))
        if w.chance(0.6):
            para = "\n".join(text_wrap(sentences, 72))  # wrapped paragraph
        else:
            para = sentences  # one long line
        if w.chance(0.05):
            para = "\t" + para
        para += "\n\n"
        chunks.append(para)
        total += len(para)
    return "".join(chunks)


GENERATORS = {"rtf": gen_rtf, "html": gen_html, "text": gen_text}


SMALL_SIZE = 1000
EXTENSIONS = {"rtf": "rtf", "html": "html", "text": "txt"}


def write_many(out_dir, count, force):
    """Small documents, named doc00000.rtf, doc00001.html, doc00002.txt, ..."""
    folder = os.path.join(out_dir, "many-%d" % count)
    done = folder + ".complete"
    if os.path.exists(done) and not force:
        return
    os.makedirs(folder, exist_ok=True)
    kinds = list(GENERATORS)
    w = Words(random.Random(SEED - count))
    for i in range(count):
        kind = kinds[i % len(kinds)]
        data = GENERATORS[kind](w, SMALL_SIZE).encode("latin-1")
        with open(os.path.join(folder, "doc%05d.%s" % (i, EXTENSIONS[kind])), "wb") as f:
            f.write(data)
    with open(done, "w") as f:
        f.write("%d\n" % count)
    print("wrote %d documents into %s" % (count, folder), file=sys.stderr)


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("out_dir")
    ap.add_argument("--force", action="store_true", help="write every document again")
    ap.add_argument("--only", nargs="*", help="document names to write")
    ap.add_argument("--many", type=int, metavar="COUNT", help="write COUNT small documents instead")
    args = ap.parse_args()
    os.makedirs(args.out_dir, exist_ok=True)
    if args.many:
        write_many(args.out_dir, args.many, args.force)
        return
    with open(os.path.abspath(__file__), "rb") as f:
        version = hashlib.sha256(f.read()).hexdigest()
    stamp = os.path.join(args.out_dir, ".generator")
    try:
        with open(stamp) as f:
            stale = f.read().strip() != version
    except OSError:
        stale = True
    if stale:
        args.force = True
    for index, (name, kind, size) in enumerate(DOCUMENTS):
        if args.only and name not in args.only:
            continue
        path = os.path.join(args.out_dir, name)
        if not args.force and os.path.exists(path) and os.path.getsize(path) >= size:
            continue
        # Each document has a seed of its own, so one can be written again
        # without the others.
        w = Words(random.Random(SEED + index))
        data = GENERATORS[kind](w, size).encode("latin-1")
        tmp = path + ".tmp"
        with open(tmp, "wb") as f:
            f.write(data)
        os.replace(tmp, path)
        print("wrote %s (%d bytes)" % (path, len(data)), file=sys.stderr)
    if stale and not args.only:
        with open(stamp, "w") as f:
            f.write(version + "\n")


if __name__ == "__main__":
    main()
