# SPDX-License-Identifier: MIT
"""Checks of the reference model against worked examples of the program's
behaviour, so that the differential test compares against a model that is
itself right on the cases that are known by heart."""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import quib_model as m  # noqa: E402

R, H, T = m.FMT_RTF, m.FMT_HTML, m.FMT_TEXT
BANNER = m.BANNER


def drive(out_format, script):
    """Run a writer through a script of reader actions and return its output.
    Actions: 'reset', 'styles', 'flush', 'end', (slot, value) to set a
    request, ('+', n) to add breaks, or bytes to hand over as text."""
    st = m.ConvState()
    st.out_format = out_format
    st.out = m.OutStream()
    for a in script:
        if a == "reset":
            m.reset_attrs(st, True)
            m.flush_attrs(st)
        elif a == "styles":
            m.reset_attrs(st, False)
        elif a == "flush":
            m.flush_attrs(st)
        elif a == "end":
            st.wanted[m.ATTR_DOCUMENT] = 0
            m.flush_attrs(st)
        elif isinstance(a, bytes):
            m.put_text(st, a)
        elif a[0] == "+":
            st.wanted[m.ATTR_BREAK] += a[1]
        else:
            st.wanted[a[0]] = a[1]
    return bytes(st.out.buf)


B, I, SZ, C = m.ATTR_BOLD, m.ATTR_ITALIC, m.ATTR_FONTSIZE, m.ATTR_CENTER


class Conversions(unittest.TestCase):
    # (name, in, out, font_sizes, input, expected)
    CASES = [
        ("typical run", R, H, False, b"{\\rtf1\\ansi \\b Hello\\par\n}",
         b"<html>\n<b>Hello<br>\n</html>\n"),
        ("rtf to rtf, bold stays open", R, R, False,
         b"{\\rtf1\\ansi \\b Hi\\b0\\par}", b"{\\rtf1\\ansi \\b Hi\\par\n}"),
        ("rtf empty", R, R, False, b"", b"{\\rtf1\\ansi }"),
        ("rtf one byte", R, H, False, b"{", b"<html>\n</html>\n"),
        ("rtf first byte dropped", R, T, False, b"Hello", b"ello"),
        ("rtf bold only ends at plain", R, H, False,
         b"{\\b Hi\\b0 there\\plain x", b"<html>\n<b>Hithere</b>x</html>\n"),
        ("rtf two pars", R, H, False, b"{a\\par\\par b",
         b"<html>\na<br>\n<br>\nb</html>\n"),
        ("rtf pard makes no break", R, H, False, b"{a\\pard b", b"<html>\nab</html>\n"),
        ("rtf fs24 and fs25", R, H, True, b"{\\fs24 a\\fs25 b",
         b"<html>\n<font size=3>ab</html>\n"),
        ("rtf fs then f1 clears", R, R, True, b"{\\fs24\\f1 a", b"{\\rtf1\\ansi a}"),
        ("rtf f1 then fs", R, R, True, b"{\\f1\\fs24 a", b"{\\rtf1\\ansi \\fs24 a}"),
        ("rtf fs ignored without -s", R, R, False, b"{\\fs24 a", b"{\\rtf1\\ansi a}"),
        ("rtf fs clamped and cut", R, R, True, b"{\\fs999999999999 a",
         b"{\\rtf1\\ansi \\fs-2 a}"),
        ("rtf fs vertical tab is no blank", R, R, True, b"{\\fs\x0b24 a",
         b"{\\rtf1\\ansi a}"),
        ("rtf fs negative", R, H, True, b"{\\fs-7 a", b"<html>\n<font size=0>a</html>\n"),
        ("rtf alignment", R, H, False, b"{\\qc a\\pard b\\qr c",
         b"<html>\n<center>ab</center>c</html>\n"),
        ("rtf font table inner braces", R, T, False,
         b"{\\fonttbl{\\f0\\fswiss Arial;}{\\f1 Times;}}", b"Times;"),
        ("rtf font table unclosed", R, T, False, b"{\\fonttbl{\\f0 Arial;", b""),
        ("rtf escapes lost", R, H, False, b"{a\\{b\\\\b c", b"<html>\nab<b>c</html>\n"),
        ("rtf hex escape", R, T, False, b"{caf\\'e9 au", b"cafau"),
        ("rtf blanks", R, T, False, b"{Hello  world   x", b"Hello  world  x"),
        ("rtf semicolon stays", R, R, False, b"{a;b", b"{\\rtf1\\ansi a\\;b}"),
        ("rtf long run cut at 80", R, T, False, b"{" + b"x" * 170,
         b"x" * 80 + b"\n" + b"x" * 80 + b"\n" + b"x" * 10),
        ("rtf NUL and blank lost", R, T, False, b"{a\0 b", b"ab"),
        ("rtf tab is text", R, R, False, b"{a\tb", b"{\\rtf1\\ansi a\tb}"),
        ("rtf ends after taken blank", R, H, False, b"{\\b x ",
         b"<html>\n<b>x </html>\n"),
        ("rtf blank bypasses column", R, T, False, b"{" + b"ab  " * 30,
         b"ab  " * 26 + b"\n" + b"ab  " * 4),
        ("html empty", H, H, False, b"", b"<html>\n</html>\n"),
        ("html line end dropped", H, T, False, b"one\ntwo", b"onetwo"),
        ("html bold", H, H, False, b"<b>w</b> v", b"<html>\n<b>w</b> v</html>\n"),
        ("html p and br add up", H, H, False, b"<p><br>x",
         b"<html>\n<br>\n<br>\n<br>\nx</html>\n"),
        ("html look-alikes dropped", H, H, False,
         b"<B>a<BR>b<b class=x>c</p>d<html>e<font size=3>f</font>g<b\n>h",
         b"<html>\nabcdefgh</html>\n"),
        ("html quoted gt", H, T, False, b'<a href="x>y">z', b'y">z'),
        ("html lone lt", H, T, False, b"a< b c>d", b"ad"),
        ("html entities", H, H, False, b"&amp;&lt;&gt;&quot;&AMP;&amp &nbsp;& x",
         b'<html>\n&amp;&lt;&gt;&quot;  x</html>\n'),
        ("html entity before tag markup", H, H, False, b"<b>&lt;x",
         b"<html>\n&lt;<b>x</html>\n"),
        ("html entity before breaks", H, T, False, b"a<p>&amp;b", b"a&\n\nb"),
        ("html long entity", H, T, False, b"&" + b"a" * 90, b"a" * 11),
        ("html run of 200", H, T, False, b"y" * 200,
         b"y" * 80 + b"\n" + b"y" * 80 + b"\n" + b"y" * 40),
        ("html semicolon after gt keeps tag open", H, H, False, b"<a;>;b>c<i>d",
         b"<html>\nc<i>d</html>\n"),
        ("html long tag", H, H, False, b"<b" + b" " * 90 + b">x", b"<html>\nx</html>\n"),
        ("html unfinished tag dropped", H, H, False, b"a<b", b"<html>\na</html>\n"),
        ("html NUL in tag", H, H, False, b"<b\0>>x", b"<html>\n<b>x</html>\n"),
        ("html crlf", H, R, False, b"a\r\nb", b"{\\rtf1\\ansi ab}"),
        ("html font close", H, H, False, b"</font>x", b"<html>\nx</html>\n"),
        ("text basic", T, H, False, b"ab cd\n", b"<html>\nab cd<br>\n</html>\n"),
        ("text cr is text", T, R, False, b"a\r\nb", b"{\\rtf1\\ansi a\r\\par\nb}"),
        ("text NUL lost", T, T, False, b"ab\0cd", b"abcd"),
        ("text markup bytes", T, H, False, b"<&\\{}%", b"<html>\n&lt;&amp;\\{}%</html>\n"),
        ("text 80 then space", T, T, False, b"z" * 80 + b" a", b"z" * 80 + b"\n a"),
        ("text empty", T, T, False, b"", b""),
        ("rtf break count wraps", R, H, False, b"{" + b"\\par" * 32768 + b" x",
         b"<html>\n<br>\nx</html>\n"),
    ]

    def test_conversions(self):
        for name, i, o, s, data, want in self.CASES:
            with self.subTest(name):
                self.assertEqual(m.convert(data, i, o, s), want)


class Scanners(unittest.TestCase):
    def tokens(self, scan, data):
        inp = m.InStream(data)
        out = []
        while not inp.eof:
            out.append(scan(inp))
        return out

    def test_rtf_tokens(self):
        cases = [
            (b"\\rtf1\\ansi \\deff0", [b"\\rtf1", b"\\ansi ", b"\\deff0"]),
            (b"\\b bold\\b0\\par", [b"\\b ", b"bold", b"\\b0", b"\\par"]),
            (b"Hello world", [b"Hello ", b"world"]),
            (b"a;b", [b"a;", b"b"]),
            (b"\\{", [b"\\", b"{"]),
            (b"caf\\'e9 au", [b"caf", b"\\'e9 ", b"au"]),
            (b"{\\fonttbl{\\f0\\fswiss Arial;}}",
             [b"{", b"\\fonttbl", b"{", b"\\f0", b"\\fswiss ", b"Arial;", b"}", b"}"]),
            (b"a;", [b"a;", b""]),
        ]
        for data, want in cases:
            with self.subTest(data):
                self.assertEqual(self.tokens(m.rtf_token, data), want)

    def test_html_tokens(self):
        cases = [
            (b"<font size=3>", [b"<font", b" size=3>", b""]),
            (b"a  b", [b"a", b" ", b" b"]),
            (b">>", [b">>", b""]),
            (b"\n>x", [b"\n>", b"x"]),
        ]
        for data, want in cases:
            with self.subTest(data):
                self.assertEqual(self.tokens(m.html_token, data), want)

    def test_lookahead(self):
        inp = m.InStream(b"\xff")
        self.assertEqual(m.InStream(b"").peek(), -1)
        self.assertEqual(inp.peek(), 255)
        self.assertFalse(inp.eof)
        self.assertEqual(inp.getc(), 255)
        self.assertEqual(inp.peek(), -1)
        self.assertTrue(inp.eof)


class Writers(unittest.TestCase):
    CASES = [
        ("html size and bold withdrawn", H,
         ["reset", (SZ, 12), (B, -1), "flush", b"a", "styles", "flush", b"b"],
         b"<html>\n<font size=3><b>a</font>b"),
        ("html size withdrawn reopens bold", H,
         ["reset", (SZ, 12), (B, -1), "flush", b"a", (SZ, 0), "flush", b"b"],
         b"<html>\n<font size=3><b>a</font><b>b"),
        ("html size change", H,
         ["reset", (SZ, 12), (B, -1), "flush", (SZ, 16), "flush"],
         b"<html>\n<font size=3><b></font><font size=4>"),
        ("html close order", H,
         ["reset", (B, -1), "flush", (C, -1), "flush", (B, 0), (C, 0), "flush"],
         b"<html>\n<b><center></center></b>"),
        ("html break then bold", H, ["reset", ("+", 2), (B, -1), "flush"],
         b"<html>\n<br>\n<br>\n<b>"),
        ("html break at close", H, ["reset", ("+", 1), "end"],
         b"<html>\n</html>\n<br>\n"),
        ("html paragraph slot", H, ["reset", (m.ATTR_PARAGRAPH, -1), "flush",
                                    (m.ATTR_PARAGRAPH, 0), "flush"], b"<html>\n<p>\n"),
        ("html small sizes", H, ["reset", (SZ, 3), "flush", (SZ, -6), "flush"],
         b"<html>\n<font size=0></font><font size=-1>"),
        ("rtf bold italic, bold withdrawn", R,
         ["reset", (B, -1), (I, -1), "flush", (B, 0), "flush"],
         b"{\\rtf1\\ansi \\b \\i \\plain \\i "),
        ("rtf bold and size, bold withdrawn", R,
         ["reset", (B, -1), (SZ, 12), "flush", (B, 0), "flush"],
         b"{\\rtf1\\ansi \\fs24 \\b \\plain \\fs24 "),
        ("rtf size change and withdrawal", R,
         ["reset", (SZ, 12), "flush", (SZ, 10), "flush", (SZ, 0), "flush"],
         b"{\\rtf1\\ansi \\fs24 \\fs20 \\plain "),
        ("rtf centring", R,
         ["reset", (C, -1), "flush", "flush", (B, -1), "flush", (B, 0), "flush",
          (C, 0), "flush"],
         b"{\\rtf1\\ansi \\qc \\b \\plain \\qc \\ql "),
        ("rtf opening order", R, ["reset", (m.ATTR_EMPHASIS, -1), (B, -1), (C, -1),
                                  (SZ, 9), "flush"],
         b"{\\rtf1\\ansi \\fs18 \\qc \\b \\ul "),
        ("rtf escapes", R, ["reset", b"a{b}c;d\\e\xe9"],
         b"{\\rtf1\\ansi a\\{b\\}c\\;d\\\\e\xe9"),
        ("text fill to 80", T, [b"x" * 40, b"y", b"z" * 39, b"w", b" "],
         b"x" * 40 + b"y" + b"z" * 39 + b"\nw "),
        ("text long piece, then empty", T, [b"q" * 81, b""],
         b"\n" + b"q" * 81 + b"\n"),
        ("text breaks", T, [b"a", ("+", 2), "flush", b"b"], b"a\n\nb"),
    ]

    def test_writers(self):
        for name, fmt, script, want in self.CASES:
            with self.subTest(name):
                self.assertEqual(drive(fmt, script), want)


class CommandLine(unittest.TestCase):
    FILES = {b"a.rtf": b"{x", b"b.html": b"<b>y", b"a.txt": b"z\n",
             b"README": b"{r", b"a.": b"{d", b"a.b.txt": b"t", b"a.HTML": b"{h",
             b"dir.x/file": b"{f", b"x. ": b"<i>s"}

    def run_cli(self, *args, stdin=b""):
        fs = m.FileSystem(self.FILES, {b"dir.x"})
        return m.run(list(args), stdin, fs)

    def opened(self, name, fmt):
        return b"%s opened for reading as a %s file.\n" % (name, fmt)

    # (args, stdin, expected stdout, status, {file: bytes})
    CASES = [
        ((), b"{\\b x", BANNER + b"<html>\n<b>x</html>\n", 0, {}),
        ((b"a.rtf", b"b.html"), b"",
         BANNER + b"b.html opened for reading as a html htm file.\n<html>\n<b>y</html>\n",
         0, {}),
        ((b"-fh", b"a.rtf"), b"",
         BANNER + b"a.rtf opened for reading as a html htm file.\n<html>\n{x</html>\n",
         0, {}),
        ((b"-fx", b"a.txt", b"-Ot"), b"",
         BANNER + b"a.txt opened for reading as a txt file.\nz\n", 0, {}),
        ((b"-Fh", b"a.rtf", b"-Otext"), b"",
         BANNER + b"a.rtf opened for reading as a rtf file.\nx", 0, {}),
        ((b"a.txt", b"-f"), b"",
         BANNER + b"a.txt opened for reading as a txt file.\n<html>\nz<br>\n</html>\n",
         0, {}),
        ((b"-f",), b"{x", BANNER + b"<html>\nx</html>\n", 0, {}),
        ((b"-f", b"-s"), b"", BANNER + b"Invalid filenameCould not open -s\n", 1, {}),
        ((b"README", b"-Ot"), b"",
         BANNER + b"Invalid filenameREADME opened for reading as a rtf file.\nr", 0, {}),
        ((b"-Ot", b"a."), b"",
         BANNER + b"a. opened for reading as a rtf file.\nd", 0, {}),
        ((b"-Ot", b"a.b.txt"), b"",
         BANNER + b"a.b.txt opened for reading as a txt file.\nt", 0, {}),
        ((b"-Ot", b"-Fh", b"a.HTML", b"dir.x/file"), b"",
         BANNER + b"dir.x/file opened for reading as a html htm file.\n{f", 0, {}),
        ((b"x. ", b"-Or"), b"",
         BANNER + b"x.  opened for reading as a html htm file.\n{\\rtf1\\ansi \\i s}", 0, {}),
        ((b"-o", b"noext"), b"{x",
         BANNER + b"Invalid filenamenoext opened for writing as a html htm file.\n", 0,
         {b"noext": b"<html>\nx</html>\n"}),
        ((b"-s", b"-?", b"nothere"), b"", BANNER + m.USAGE, 0, {}),
        ((b"a.txt", b"-?x"), b"", BANNER + m.USAGE, 0, {}),
        ((b"a.rtf", b"-o", b"dir.x"), b"",
         BANNER + b"a.rtf opened for reading as a rtf file.\nCould not open dir.x\n", 1, {}),
        ((b"nothere.rtf", b"-o", b"o.txt"), b"", BANNER + b"Could not open nothere.rtf\n",
         1, {}),
        ((b"-sfoo", b"-", b"-x", b"-F", b"-Fx", b"-O"), b"{\\fs24 a",
         BANNER + b"<html>\n<font size=3>a</html>\n", 0, {}),
    ]

    def test_command_lines(self):
        for args, stdin, out, status, files in self.CASES:
            with self.subTest(args):
                r = self.run_cli(*args, stdin=stdin)
                self.assertEqual((r.stdout, r.status, r.written), (out, status, files))

    def test_full_output_device(self):
        fs = m.FileSystem({b"a.txt": b""})
        self.assertEqual(m.run([b"-o", b"/dev/full"], b"", fs).status, 255)
        self.assertEqual(m.run([b"-Ft", b"-Ot", b"-o", b"/dev/full"], b"", fs).status, 0)
        self.assertEqual(m.run([], b"", fs, stdout_full=True).status, 255)
        self.assertEqual(m.run([b"-o", b"x.html"], b"", fs, stdout_full=True).status, 0)


if __name__ == "__main__":
    unittest.main()
