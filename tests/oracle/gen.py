# SPDX-License-Identifier: MIT
"""Seeded generator of random documents and command lines for quibw32.

Documents are built from fragments chosen to land on the converter's tricky
paths: token ends, taken-along bytes, the 80-byte token limit, the 80-column
wrap, control words matched by prefix, tags assembled from pieces, entities
and their look-alikes, NUL and 255 bytes, and inputs that end right after a
taken-along byte.
"""

import random

LETTERS = b"abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"

RTF_WORDS = [
    b"\\par", b"\\pard", b"\\pardplain", b"\\parx", b"\\qc", b"\\ql", b"\\qr", b"\\qj",
    b"\\q", b"\\plain", b"\\plai", b"\\f1", b"\\f0", b"\\fs24", b"\\fs25", b"\\fs-7",
    b"\\fs+8", b"\\fs", b"\\fswiss", b"\\fs999999999999", b"\\fs-999999999999",
    b"\\fs65536", b"\\fs131074", b"\\fs-65540", b"\\fs-65536", b"\\fs65534",
    b"\\fs-65538", b"\\fs2147483647", b"\\fs-2147483648", b"\\fs2147483648",
    b"\\fs\x0b12", b"\\fs\x0c8", b"\\fs\t6", b"\\fs1",
    b"\\fs2", b"\\fs3", b"\\fs--4", b"\\fs4x", b"\\fi-360", b"\\fonttb", b"\\b",
    b"\\b0", b"\\blue255", b"\\i", b"\\i0", b"\\ul", b"\\ulnone", b"\\u8364?",
    b"\\rtf1", b"\\ansi", b"\\deff0", b"\\'e9", b"\\~", b"\\-", b"\\*", b"\\p",
    b"\\P", b"\\B", b"\\\xff", b"\\",
]

RTF_CORE_WORDS = [b"\\par", b"\\pard", b"\\qc", b"\\ql", b"\\plain", b"\\f1", b"\\fs24",
                  b"\\fs17", b"\\b", b"\\b0", b"\\i", b"\\ul", b"\\ulnone"]

RTF_SYMBOLS = [b"\\\\", b"\\{", b"\\}", b"\\;", b"\\ ", b"\\\n", b"\\\t", b"\\\r",
               b"\\\0", b"\\;;", b"\\  "]

RTF_FONT_TABLES = [
    b"{\\fonttbl{\\f0\\fswiss Arial;}{\\f1 Times;}}",
    b"{\\fonttbl\\f0 Arial;\\f1 Times;}",
    b"{\\fonttbl}",
    b"{\\fonttbl ;}x",
    b"{\\fonttbl{\\f0\\fs24 A;}}",
    b"\\fonttbl",
    b"\\fonttbl\\b x}y",
    b"\\fonttblx }",
]

HTML_TAGS = [b"<br>", b"<p>", b"<center>", b"</center>", b"</font>", b"<b>", b"</b>",
             b"<i>", b"</i>", b"<em>", b"</em>"]

HTML_LOOKALIKES = [
    b"<B>", b"<BR>", b"<br >", b"<br/>", b"<b class=x>", b"</p>", b"<font size=3>",
    b"<font size=", b"<html>", b"</html>", b"<title>", b"<body>", b'<a href="x>y">',
    b"<b\n>", b"<b\r\n>", b"<\tb>", b"< b>", b"<<b>", b"<b>>", b"<b;>", b"<a;>;b>",
    b"<b\0>", b"<\0>", b"<b>;", b"<>", b"</>", b"</", b"<e", b"<cent", b"</b", b"<em",
    b"<b&amp;>", b"<p>\n", b"<br>\n", b"<c", b"<font>", b"</font size=2>", b"<i>;>",
    b"<b\0;>", b"<;>", b"<\xff>",
]

HTML_ENTITIES = [b"&amp;", b"&lt;", b"&gt;", b"&quot;"]
HTML_ENTITY_LOOKALIKES = [b"&AMP;", b"&amp", b"&nbsp;", b"&", b"& ", b"&&", b"&amp;;",
                          b"&lt", b"&#60;", b"&quot", b"&gt;>", b"&lt;;", b"&\0;",
                          b"&amp\n;", b"&;"]

MARKUP_BYTES = [b"&", b"<", b">", b'"', b"\\", b"{", b"}", b";", b"%", b"%s", b"'", b"\xe9",
            b"\xff", b"\x80"]


class Gen:
    def __init__(self, seed):
        self.r = random.Random(seed)

    # -- pieces -------------------------------------------------------------

    def word(self, lo=1, hi=8):
        r = self.r
        return bytes(r.choice(LETTERS) for _ in range(r.randint(lo, hi)))

    def run(self):
        """A run of ordinary bytes near the 80-byte limit or beyond it,
        sometimes ended by a blank, ';' or '>'."""
        r = self.r
        n = r.choice([78, 79, 80, 81, 82, 83, 84, 85, 159, 160, 161, 162, 200, 240])
        body = bytes(r.choice(b"xyz") for _ in range(n))
        return body + r.choice([b"", b"", b" ", b";", b">", b"  ", b"\n"])

    def blanks(self):
        return self.r.choice([b" ", b"  ", b"   ", b";", b"; ", b" ;", b";;", b"\t",
                              b" \t ", b"    "])

    def line_end(self):
        return self.r.choice([b"\n", b"\r\n", b"\r", b"\n\n", b"\n\r"])

    def odd(self):
        return self.r.choice([b"\0", b"\xff", b"\0 ", b"\0;", b"\0>", b"\x0b", b"\x0c",
                              b"\x7f", b"\x01"])

    # -- documents ----------------------------------------------------------

    def rtf_fragment(self):
        r = self.r
        k = r.random()
        if k < 0.30:
            words = []
            for _ in range(r.choice([1, 1, 2, 3])):
                w = r.choice(RTF_CORE_WORDS if r.random() < 0.6 else RTF_WORDS)
                if r.random() < 0.1:
                    w += self.word(1, 4)
                words.append(w)
            return b"".join(words) + r.choice([b"", b"", b" ", b";", b"  ", b"\n"])
        if k < 0.36:
            return r.choice(RTF_SYMBOLS)
        if k < 0.40:
            return r.choice(RTF_FONT_TABLES)
        if k < 0.50:
            return r.choice([b"{", b"}", b"{}", b"}}", b"{{"])
        if k < 0.70:
            return self.word()
        if k < 0.80:
            return self.blanks()
        if k < 0.86:
            return self.line_end()
        if k < 0.90:
            return self.odd()
        if k < 0.94:
            return r.choice(MARKUP_BYTES)
        if k < 0.97:
            return self.run()
        return b"\\" + bytes(r.choice(b"abcdef") for _ in range(r.randint(78, 90)))

    def html_fragment(self):
        r = self.r
        k = r.random()
        if k < 0.25:
            return b"".join(r.choice(HTML_TAGS) for _ in range(r.choice([1, 1, 2, 3])))
        if k < 0.36:
            return r.choice(HTML_LOOKALIKES)
        if k < 0.44:
            return r.choice(HTML_ENTITIES)
        if k < 0.49:
            return r.choice(HTML_ENTITY_LOOKALIKES)
        if k < 0.68:
            return self.word()
        if k < 0.77:
            return self.blanks()
        if k < 0.83:
            return self.line_end()
        if k < 0.87:
            return self.odd()
        if k < 0.91:
            return r.choice(MARKUP_BYTES)
        if k < 0.95:
            return self.run()
        if k < 0.975:                # long tags around the buffer size
            n = r.choice([78, 79, 80, 81, 82, 83, 84, 85, 90, 170])
            return b"<b" + r.choice([b" ", b"x"]) * n + b">"
        return b"&" + b"a" * r.choice([78, 79, 80, 81, 90])

    def text_fragment(self):
        r = self.r
        k = r.random()
        if k < 0.40:
            return self.word(1, 12)
        if k < 0.60:
            return r.choice([b" ", b"  ", b"\t", b" \t"])
        if k < 0.75:
            return self.line_end()
        if k < 0.82:
            return self.odd()
        if k < 0.90:
            return r.choice(MARKUP_BYTES)
        return self.run()

    FRAGMENTS = ("rtf_fragment", "html_fragment", "text_fragment")

    def doc(self, fmt, size=None):
        """A document mostly of format fmt (0 RTF, 1 HTML, 2 plain text),
        sometimes with fragments of the other two mixed in."""
        r = self.r
        n = size if size is not None else r.choice([0, 1, 2, 3, 5, 8, 12, 20, 30, 45, 60])
        mix = r.random() < 0.2
        parts = []
        if fmt == 0 and r.random() < 0.85:
            parts.append(r.choice([b"{", b"{\\rtf1\\ansi ", b"{\\rtf1\\ansi\\deff0 "]))
        elif fmt == 0 and r.random() < 0.5:
            parts.append(r.choice([b"H", b"\\", b" ", b"}", b"\n"]))
        for _ in range(n):
            f = r.choice(self.FRAGMENTS) if mix else self.FRAGMENTS[fmt]
            parts.append(getattr(self, f)())
        if r.random() < 0.25:          # end right after a taken-along byte or inside markup
            parts.append(r.choice([b" ", b";", b">", b"\\b ", b"x;", b"<b", b"<b ",
                                   b"&amp", b"\\", b"{\\fonttbl", b"\0", b"\r"]))
        return b"".join(parts)


def stress_docs():
    """Large inputs for the 16-bit break count and long runs:
    (name, input format, data)."""
    return [
        ("rtf 32767 pars", 0, b"{" + b"\\par" * 32767 + b" x"),
        ("rtf 32768 pars", 0, b"{" + b"\\par" * 32768 + b" x\\par y"),
        ("rtf 65536 pars", 0, b"{" + b"\\par" * 65536 + b" x\\par y"),
        ("rtf 32769 pars at end", 0, b"{" + b"\\par" * 32769),
        ("html 16384 paragraphs", 1, b"<p>" * 16384 + b"x<br>y"),
        ("html 32768 breaks then bold", 1, b"<br>" * 32768 + b"<b>x</b>" + b"<p>" * 3 + b"z"),
        ("html 16384 paragraphs at end", 1, b"a" + b"<p>" * 16384),
        ("text long line", 2, b"w" * 5000 + b"\n" + b"ab " * 3000),
        ("rtf long line", 0, b"{" + b"ab " * 3000 + b";" * 500),
        ("html long text", 1, b"x" * 4000 + b" &amp;" * 500),
    ]


# -- command lines -----------------------------------------------------------

OPTIONS = [b"-f", b"-fr", b"-fh", b"-ft", b"-fx", b"-o", b"-or", b"-oh", b"-ot", b"-ox",
           b"-F", b"-Fr", b"-Fh", b"-Ft", b"-Fx", b"-Fhtml", b"-Ftext", b"-FR", b"-O",
           b"-Or", b"-Oh", b"-Ot", b"-Ox", b"-Ortf", b"-s", b"-sfoo", b"-", b"-x",
           b"--", b"-S", b"-q", b"-fo", b"-of"]

# Files that exist in the scratch folder of every command-line case.
FIXTURE_NAMES = [b"a.rtf", b"b.html", b"c.txt", b"README", b"a.", b"a.b.txt", b"a.HTML",
                 b"dir.x/file", b"x. ", b"d.htm", b"e.tx", b"m.m", b"f.f", b"a.doc",
                 b"old.html", b"-s", b"t"]
FIXTURE_DIRS = [b"dir.x"]
MISSING_NAMES = [b"missing.rtf", b"nope", b"gone.txt", b"", b"no.dir/x.rtf", b".txt",
                 b"dir.x/none.htm"]
OUTPUT_NAMES = [b"out.html", b"out.rtf", b"out.txt", b"outnodot", b"o.", b"o.HTM",
                b"o.tx", b"old.html", b"dir.x", b"nodir/x.txt", b"/dev/full",
                b"/dev/null", b"dir.x/new.t", b"o. ", b"-x.htm", b"", b"dir.x/"]


def fixtures(gen):
    """Contents for the fixture files: small documents of random formats."""
    r = gen.r
    files = {}
    for name in FIXTURE_NAMES:
        files[name] = gen.doc(r.randrange(3), r.choice([0, 2, 5, 10]))
    files[b"old.html"] = b"OLD CONTENT\n"
    return files


def command_line(gen):
    """A command line: half of them an input, an output and a few options in
    some order, the other half a random heap of arguments."""
    r = gen.r
    names = lambda: r.choice(FIXTURE_NAMES if r.random() < 0.75 else MISSING_NAMES)
    if r.random() < 0.5:
        groups = []
        if r.random() < 0.8:
            groups.append([names()] if r.random() < 0.5 else
                          [r.choice([b"-f", b"-fr", b"-fh", b"-ft", b"-fx"]), names()])
        if r.random() < 0.6:
            groups.append([r.choice([b"-o", b"-or", b"-oh", b"-ot", b"-ox"]),
                           r.choice(OUTPUT_NAMES)])
        for _ in range(r.choice([0, 0, 1, 2])):
            groups.append([r.choice(OPTIONS[10:])])
        if r.random() < 0.03:
            groups.append([b"-?"])
        r.shuffle(groups)
        return [a for g in groups for a in g]
    args = []
    for _ in range(r.choice([0, 1, 2, 2, 3, 3, 4, 5, 6, 7])):
        k = r.random()
        if k < 0.03:
            args.append(r.choice([b"-?", b"-?x", b"-??"]))
        elif k < 0.40:
            args.append(r.choice(OPTIONS))
        elif k < 0.60:
            args.append(names())
        elif k < 0.78:
            args += [r.choice([b"-o", b"-or", b"-oh", b"-ot", b"-ox", b"-o?"]),
                     r.choice(OUTPUT_NAMES)]
        else:
            args += [r.choice([b"-f", b"-fr", b"-fh", b"-ft", b"-fx", b"-f?"]), names()]
    return args
