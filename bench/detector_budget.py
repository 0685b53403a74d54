#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Where the charset detector's answers start to change when it is fed less
than the whole sniff window, to choose how much of it to feed.

    python3 bench/detector_budget.py [CORPUS_DIR ...]

Calls the detector library (libuchardet) through ctypes on the first 64 KiB
of every sample, and again on the window cut two ways:

  - after N bytes (a plain cap);
  - after the N-th byte of 0x80 or above, at the next byte below 0x40 (no
    trail byte of a multi-byte legacy charset is below 0x40, so the cut
    falls between characters);

and prints, for each N, how many samples get an answer other than the whole
window's, with the first few of them. The samples: the HTML and text files
of the corpora given (by default ../shared/corpus and tests/data/corpus),
the html5lib encoding tests (../shared/suites/html5lib-tests/encoding), the
CJK samples of Python's own tests where they are installed, and pages of
real prose in legacy charsets: the translations of the message catalogs in
/usr/share/locale, joined per language and encoded in the charsets of that
language, at several sizes, as text and between HTML tags. Samples whose
window is well-formed UTF-8 are left out (they never reach the detector).
"""

import ctypes
import gettext
import glob
import os
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
WINDOW = 64 * 1024
BUDGETS = [256, 512, 640, 768, 896, 1024, 1536, 2048, 3072, 4096, 6144, 8192, 12288, 16384, 32768]
CAPS = [1024, 2048, 4096, 8192, 16384, 32768]

# language folder, charsets its pages are encoded in
LEGACY = [
    ("ja", ["shift_jis", "euc_jp"]), ("zh_CN", ["gb2312", "gb18030"]), ("zh_TW", ["big5"]),
    ("ko", ["euc_kr"]), ("ru", ["koi8_r", "cp1251", "iso8859_5", "cp866"]), ("uk", ["cp1251", "koi8_u"]),
    ("bg", ["cp1251"]), ("el", ["iso8859_7", "cp1253"]), ("he", ["cp1255", "iso8859_8"]),
    ("ar", ["cp1256"]), ("tr", ["cp1254", "iso8859_9"]), ("cs", ["cp1250", "iso8859_2"]),
    ("pl", ["cp1250", "iso8859_2"]), ("hu", ["cp1250", "iso8859_2"]), ("de", ["cp1252"]),
    ("fr", ["cp1252"]), ("th", ["cp874"]), ("vi", ["cp1258"]), ("lt", ["cp1257"]),
]
SIZES = [3000, 12000, 40000, WINDOW]


class Detector:
    def __init__(self):
        lib = ctypes.CDLL("libuchardet.so.0")
        lib.uchardet_new.restype = ctypes.c_void_p
        lib.uchardet_handle_data.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_size_t]
        lib.uchardet_data_end.argtypes = [ctypes.c_void_p]
        lib.uchardet_get_charset.argtypes = [ctypes.c_void_p]
        lib.uchardet_get_charset.restype = ctypes.c_char_p
        lib.uchardet_delete.argtypes = [ctypes.c_void_p]
        self.lib = lib
        self.seconds = 0.0

    def __call__(self, data):
        lib = self.lib
        start = time.perf_counter()
        ud = lib.uchardet_new()
        lib.uchardet_handle_data(ud, data, len(data))
        lib.uchardet_data_end(ud)
        name = lib.uchardet_get_charset(ud).decode("ascii").lower()
        lib.uchardet_delete(ud)
        self.seconds += time.perf_counter() - start
        return name


def cut_after_high(data, n):
    """`data` up to its n-th byte of 0x80 or above and on to the next byte
    below 0x40."""
    seen = 0
    for i, b in enumerate(data):
        if b >= 0x80:
            seen += 1
            if seen == n:
                j = i + 1
                while j < len(data) and data[j] >= 0x40:
                    j += 1
                return data[:j]
    return data


def is_utf8(data):
    try:
        data.decode("utf-8")
        return True
    except UnicodeDecodeError as e:
        # A sequence cut at the window's end is well-formed so far.
        return e.start >= len(data) - 3 and len(data) == WINDOW and e.reason == "unexpected end of data"


def html5lib_samples(root):
    for path in sorted(glob.glob(os.path.join(root, "**", "*.dat"), recursive=True)):
        with open(path, "rb") as f:
            text = f.read()
        for i, chunk in enumerate(text.split(b"#data\n")[1:]):
            yield "%s#%d" % (os.path.relpath(path, root), i), chunk.split(b"\n#encoding")[0]
    for path in sorted(glob.glob(os.path.join(root, "**", "*.txt"), recursive=True)):
        with open(path, "rb") as f:
            yield os.path.relpath(path, root), f.read()


def catalog_text(lang):
    """The translated messages of the catalogs of `lang`, in the order of the
    catalogs' names, as one string of lines."""
    lines = []
    for path in sorted(glob.glob("/usr/share/locale/%s/LC_MESSAGES/*.mo" % lang)):
        try:
            with open(path, "rb") as f:
                catalog = gettext.GNUTranslations(f)
        except Exception:
            continue
        for key, value in sorted(catalog._catalog.items(), key=lambda kv: str(kv[0])):
            if isinstance(value, str) and value and value != key and len(value) > 8:
                lines.append(value.replace("\n", " "))
        if sum(map(len, lines)) > 4 * WINDOW:
            break
    return lines


def legacy_samples():
    for lang, charsets in LEGACY:
        lines = catalog_text(lang)
        if not lines:
            continue
        for cs in charsets:
            encoded = []
            for line in lines:
                try:
                    encoded.append(line.encode(cs))
                except UnicodeEncodeError:
                    pass
            text = b"\n".join(encoded)
            html = b"".join(b"<p class=\"msg\">" + e + b"</p>\n" for e in encoded)
            for kind, body in (("text", text), ("html", b"<html><head><title>x</title></head><body>\n" + html)):
                for size in SIZES:
                    if len(body) >= size:
                        yield "%s %s %s %d" % (lang, cs, kind, size), body[:size]


def main(argv):
    corpora = argv[1:] or [os.path.join(HERE, "..", "..", "shared", "corpus"), os.path.join(HERE, "..", "tests", "data", "corpus")]
    samples = []
    for corpus in corpora:
        for sub in ("html", "txt"):
            for path in sorted(glob.glob(os.path.join(corpus, sub, "*"))):
                with open(path, "rb") as f:
                    samples.append((os.path.relpath(path, os.path.join(corpus, "..")), f.read()))
    suites = os.path.join(HERE, "..", "..", "shared", "suites", "html5lib-tests", "encoding")
    samples += list(html5lib_samples(suites))
    for path in sorted(glob.glob(os.path.join(os.path.dirname(os.__file__), "test", "cjkencodings", "*.txt"))):
        if not path.endswith("-utf8.txt"):
            with open(path, "rb") as f:
                samples.append(("python " + os.path.basename(path), f.read()))
    samples += list(legacy_samples())

    detect = Detector()
    cases = []
    for name, data in samples:
        window = data[:WINDOW]
        if is_utf8(window) or window.startswith((b"\xef\xbb\xbf", b"\xfe\xff", b"\xff\xfe")):
            continue
        cases.append((name, window, detect(window)))
    whole_seconds = detect.seconds
    high = sum(sum(1 for b in w if b >= 0x80) for _, w, _ in cases)
    print("%d samples reach the detector (of %d), %.1f MiB, %.1f%% of it 0x80 or above; the whole windows "
          "took %.0f ms" % (len(cases), len(samples), sum(len(w) for _, w, _ in cases) / 2**20,
                            100.0 * high / max(1, sum(len(w) for _, w, _ in cases)), whole_seconds * 1e3))
    for label, cut, sizes in (("after the N-th byte of 0x80 or above", cut_after_high, BUDGETS),
                              ("after N bytes", lambda w, n: w[:n], CAPS)):
        print("cut %s:" % label)
        for n in sizes:
            detect.seconds = 0.0
            changed = [(name, whole, got) for name, w, whole in cases for got in [detect(cut(w, n))] if got != whole]
            print("  N=%6d: %3d answers change, %5.0f ms  %s" % (
                n, len(changed), detect.seconds * 1e3,
                "; ".join("%s: %s -> %s" % c for c in changed[:4]) + (" ..." if len(changed) > 4 else "")))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
