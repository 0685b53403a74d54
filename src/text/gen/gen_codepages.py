#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Writes the code page and encoding tables of src/text/ as one C++ source.

Every character comes from the C library's iconv (glibc's converters, called
through ctypes): each byte of a page is converted alone, and each lead byte
with every trail byte. The few Mac pages that glibc lacks come from Python's
own codecs, which are generated from Unicode's vendor mapping files
(MAPPINGS/VENDORS/APPLE); Mac Roman and Mac Cyrillic come from those too, as
their newer versions (U+2206, the Apple logo U+F8FF, the euro sign) are the
ones the Encoding Standard decodes with. The encoding labels are the WHATWG Encoding
Standard's (labels-to-names.json beside this script, as the npm package
whatwg-encoding 3.1.1 generates it from the standard's encodings.json), with
the encodings that package leaves out added below from the same table.

Usage: gen_codepages.py OUT.cpp
"""
import codecs
import ctypes
import ctypes.util
import json
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))

libc = ctypes.CDLL(ctypes.util.find_library("c"), use_errno=True)
libc.iconv_open.restype = ctypes.c_void_p
libc.iconv_open.argtypes = [ctypes.c_char_p, ctypes.c_char_p]
libc.iconv.restype = ctypes.c_size_t
libc.iconv.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_void_p), ctypes.POINTER(ctypes.c_size_t),
                       ctypes.POINTER(ctypes.c_void_p), ctypes.POINTER(ctypes.c_size_t)]
libc.iconv_close.argtypes = [ctypes.c_void_p]
ICONV_FAILED = ctypes.c_size_t(-1).value


class Converter:
    """Decodes short byte strings with one iconv converter; None where iconv refuses them."""

    def __init__(self, name):
        self.name = name
        self.cd = libc.iconv_open(b"UTF-32LE", name.encode())
        if self.cd in (None, ctypes.c_void_p(-1).value):
            raise SystemExit("iconv has no converter %s" % name)
        self.inbuf = ctypes.create_string_buffer(8)
        self.outbuf = ctypes.create_string_buffer(64)

    def decode(self, data):
        libc.iconv(self.cd, None, None, None, None)
        ctypes.memmove(self.inbuf, data, len(data))
        inp = ctypes.c_void_p(ctypes.addressof(self.inbuf))
        inleft = ctypes.c_size_t(len(data))
        outp = ctypes.c_void_p(ctypes.addressof(self.outbuf))
        outleft = ctypes.c_size_t(64)
        r = libc.iconv(self.cd, ctypes.byref(inp), ctypes.byref(inleft), ctypes.byref(outp), ctypes.byref(outleft))
        if r == ICONV_FAILED or inleft.value != 0:
            return None
        # Flush any state a stateful converter keeps back.
        r = libc.iconv(self.cd, None, None, ctypes.byref(outp), ctypes.byref(outleft))
        if r == ICONV_FAILED:
            return None
        n = (64 - outleft.value) // 4
        raw = self.outbuf.raw[: n * 4]
        return [int.from_bytes(raw[i * 4:i * 4 + 4], "little") for i in range(n)]


class PythonCodec:
    """The same interface over a Python codec made from a Unicode mapping file."""

    def __init__(self, name):
        self.name = name
        self.codec = codecs.lookup(name)

    def decode(self, data):
        try:
            return [ord(c) for c in self.codec.decode(data)[0]]
        except UnicodeDecodeError:
            return None


def converter(source):
    kind, name = source
    return Converter(name) if kind == "iconv" else PythonCodec(name)


# Tables: a name of ours -> (where the characters come from, whether bytes
# 0x80-0x9F that the converter leaves unmapped stand for the C1 controls, as
# Windows and the Encoding Standard decode them in the Windows pages).
TABLES = {
    "cp437": (("iconv", "CP437"), False),
    "cp850": (("iconv", "CP850"), False),
    "cp852": (("iconv", "CP852"), False),
    "cp855": (("iconv", "CP855"), False),
    "cp857": (("iconv", "CP857"), False),
    "cp860": (("iconv", "CP860"), False),
    "cp861": (("iconv", "CP861"), False),
    "cp862": (("iconv", "CP862"), False),
    "cp863": (("iconv", "CP863"), False),
    "cp864": (("iconv", "CP864"), False),
    "cp865": (("iconv", "CP865"), False),
    "cp866": (("iconv", "CP866"), False),
    "cp869": (("iconv", "CP869"), False),
    "cp874": (("iconv", "CP874"), True),
    "cp1250": (("iconv", "CP1250"), True),
    "cp1251": (("iconv", "CP1251"), True),
    "cp1252": (("iconv", "CP1252"), True),
    "cp1253": (("iconv", "CP1253"), True),
    "cp1254": (("iconv", "CP1254"), True),
    "cp1255": (("iconv", "CP1255"), True),
    "cp1256": (("iconv", "CP1256"), True),
    "cp1257": (("iconv", "CP1257"), True),
    "cp1258": (("iconv", "CP1258"), True),
    "mac_roman": (("python", "mac_roman"), False),
    "mac_arabic": (("python", "mac_arabic"), False),
    "mac_greek": (("python", "mac_greek"), False),
    "mac_cyrillic": (("iconv", "MAC-CYRILLIC"), False),
    "mac_ukrainian": (("python", "mac_cyrillic"), False),
    "mac_latin2": (("iconv", "MAC-CENTRALEUROPE"), False),
    "mac_croatian": (("python", "mac_croatian"), False),
    "mac_romanian": (("python", "mac_romanian"), False),
    "mac_iceland": (("iconv", "MAC-IS"), False),
    "mac_turkish": (("python", "mac_turkish"), False),
    "koi8_r": (("iconv", "KOI8-R"), False),
    "koi8_u": (("iconv", "KOI8-U"), False),
    "iso8859_2": (("iconv", "ISO-8859-2"), False),
    "iso8859_3": (("iconv", "ISO-8859-3"), False),
    "iso8859_4": (("iconv", "ISO-8859-4"), False),
    "iso8859_5": (("iconv", "ISO-8859-5"), False),
    "iso8859_6": (("iconv", "ISO-8859-6"), False),
    "iso8859_7": (("iconv", "ISO-8859-7"), False),
    "iso8859_8": (("iconv", "ISO-8859-8"), False),
    "iso8859_10": (("iconv", "ISO-8859-10"), False),
    "iso8859_13": (("iconv", "ISO-8859-13"), False),
    "iso8859_14": (("iconv", "ISO-8859-14"), False),
    "iso8859_15": (("iconv", "ISO-8859-15"), False),
    "iso8859_16": (("iconv", "ISO-8859-16"), False),
    # Double-byte pages.
    "cp932": (("iconv", "CP932"), False),
    "cp936": (("iconv", "CP936"), False),
    "cp949": (("iconv", "CP949"), False),
    "cp950": (("iconv", "CP950"), False),
    "johab": (("iconv", "JOHAB"), False),
    "sjis": (("iconv", "SHIFT_JIS"), False),
    "euc_cn": (("iconv", "EUC-CN"), False),
    "big5_hkscs": (("iconv", "BIG5-HKSCS"), False),
    "gb18030": (("iconv", "GB18030"), False),
    # EUC-JP's JIS X 0208 is the one Shift_JIS decodes with (CP932's), read
    # at the same places of the 94 by 94 table; see build_table.
    "euc_jp": (("iconv", "CP932"), False),
}

# Windows code page numbers -> table. The Mac pages that have no converter of
# their own take the page their encoding extends: Mac Japanese Shift_JIS,
# Mac Chinese (traditional) Big5, Mac Korean EUC-KR, Mac Chinese (simplified)
# GB2312.
CODE_PAGES = [
    (437, "cp437"), (850, "cp850"), (852, "cp852"), (855, "cp855"), (857, "cp857"), (860, "cp860"),
    (861, "cp861"), (862, "cp862"), (863, "cp863"), (864, "cp864"), (865, "cp865"), (866, "cp866"),
    (869, "cp869"), (874, "cp874"), (932, "cp932"), (936, "cp936"), (949, "cp949"), (950, "cp950"),
    (1250, "cp1250"), (1251, "cp1251"), (1252, "cp1252"), (1253, "cp1253"), (1254, "cp1254"),
    (1255, "cp1255"), (1256, "cp1256"), (1257, "cp1257"), (1258, "cp1258"), (1361, "johab"),
    (10000, "mac_roman"), (10001, "sjis"), (10002, "cp950"), (10003, "cp949"), (10004, "mac_arabic"),
    (10006, "mac_greek"), (10007, "mac_cyrillic"), (10008, "euc_cn"), (10010, "mac_romanian"),
    (10017, "mac_ukrainian"), (10029, "mac_latin2"), (10079, "mac_iceland"), (10081, "mac_turkish"),
    (10082, "mac_croatian"), (20866, "koi8_r"), (20932, "euc_jp"), (20936, "euc_cn"), (21866, "koi8_u"),
    (28592, "iso8859_2"), (28593, "iso8859_3"), (28594, "iso8859_4"), (28595, "iso8859_5"),
    (28596, "iso8859_6"), (28597, "iso8859_7"), (28598, "iso8859_8"), (28603, "iso8859_13"),
    (28605, "iso8859_15"), (38598, "iso8859_8"), (51932, "euc_jp"), (51936, "euc_cn"), (51949, "cp949"),
    (54936, "gb18030"),
]

# The Encoding Standard's encodings: name -> (decoder kind, table or None).
ENCODINGS = {
    "UTF-8": ("utf8", None),
    "IBM866": ("single", "cp866"),
    "ISO-8859-2": ("single", "iso8859_2"),
    "ISO-8859-3": ("single", "iso8859_3"),
    "ISO-8859-4": ("single", "iso8859_4"),
    "ISO-8859-5": ("single", "iso8859_5"),
    "ISO-8859-6": ("single", "iso8859_6"),
    "ISO-8859-7": ("single", "iso8859_7"),
    "ISO-8859-8": ("single", "iso8859_8"),
    "ISO-8859-8-I": ("single", "iso8859_8"),
    "ISO-8859-10": ("single", "iso8859_10"),
    "ISO-8859-13": ("single", "iso8859_13"),
    "ISO-8859-14": ("single", "iso8859_14"),
    "ISO-8859-15": ("single", "iso8859_15"),
    "ISO-8859-16": ("single", "iso8859_16"),
    "KOI8-R": ("single", "koi8_r"),
    "KOI8-U": ("single", "koi8_u"),
    "macintosh": ("single", "mac_roman"),
    "windows-874": ("single", "cp874"),
    "windows-1250": ("single", "cp1250"),
    "windows-1251": ("single", "cp1251"),
    "windows-1252": ("single", "cp1252"),
    "windows-1253": ("single", "cp1253"),
    "windows-1254": ("single", "cp1254"),
    "windows-1255": ("single", "cp1255"),
    "windows-1256": ("single", "cp1256"),
    "windows-1257": ("single", "cp1257"),
    "windows-1258": ("single", "cp1258"),
    "x-mac-cyrillic": ("single", "mac_ukrainian"),
    "GBK": ("gb18030", "gb18030"),
    "gb18030": ("gb18030", "gb18030"),
    "Big5": ("big5", "big5_hkscs"),
    "EUC-JP": ("euc_jp", "euc_jp"),
    "ISO-2022-JP": ("iso2022jp", "euc_jp"),
    "Shift_JIS": ("shift_jis", "cp932"),
    "EUC-KR": ("euc_kr", "cp949"),
    "replacement": ("replacement", None),
    "UTF-16BE": ("utf16be", None),
    "UTF-16LE": ("utf16le", None),
    "x-user-defined": ("x_user_defined", None),
}

# The standard's labels of the encodings that labels-to-names.json leaves out.
EXTRA_LABELS = {
    "csiso88598i": "ISO-8859-8-I", "iso-8859-8-i": "ISO-8859-8-I", "logical": "ISO-8859-8-I",
    "x-mac-cyrillic": "x-mac-cyrillic", "x-mac-ukrainian": "x-mac-cyrillic",
    "csiso2022jp": "ISO-2022-JP", "iso-2022-jp": "ISO-2022-JP",
    "csiso2022kr": "replacement", "hz-gb-2312": "replacement", "iso-2022-cn": "replacement",
    "iso-2022-cn-ext": "replacement", "iso-2022-kr": "replacement", "replacement": "replacement",
}

DOUBLE = {"cp932", "cp936", "cp949", "cp950", "johab", "sjis", "euc_cn", "big5_hkscs", "gb18030", "euc_jp"}


class Astral:
    """Characters beyond what one char16_t holds, and pairs of characters, that
    double-byte entries point to as 0xD800 + their index here."""

    def __init__(self):
        self.items = []
        self.index = {}

    def ref(self, chars):
        key = tuple(chars) + (0,) * (2 - len(chars))
        if key not in self.index:
            self.index[key] = len(self.items)
            self.items.append(key)
            if len(self.items) > 0x800:
                raise SystemExit("too many characters beyond the BMP")
        return 0xD800 + self.index[key]


def entry(chars, astral):
    if chars is None or len(chars) == 0 or len(chars) > 2:
        return 0xFFFD
    if len(chars) == 1 and chars[0] < 0x10000 and not 0xD800 <= chars[0] <= 0xDFFF:
        return chars[0]
    return astral.ref(chars)


def euc_jp_table(astral):
    """EUC-JP through CP932: row r and cell c of JIS X 0208 are the bytes
    0xA1 + r, 0xA1 + c in EUC-JP and the Shift_JIS pair of pointer r * 94 + c."""
    conv = Converter("CP932")
    single = [b if b < 0x80 else 0xFFFD for b in range(256)]
    pairs = [0xFFFD] * (128 * 192)
    for r in range(94):
        for c in range(94):
            pointer = r * 94 + c
            lead, trail = divmod(pointer, 188)
            lead += 0x81 if lead < 0x1F else 0xC1
            trail += 0x40 if trail < 0x3F else 0x41
            chars = conv.decode(bytes([lead, trail]))
            if chars:
                pairs[(0xA1 + r - 0x80) * 192 + 0xA1 + c - 0x40] = entry(chars, astral)
    leads = [0x8E, 0x8F] + list(range(0xA1, 0xFF))
    return single, pairs, leads


def build_table(name, astral):
    if name == "euc_jp":
        return euc_jp_table(astral)
    source, c1 = TABLES[name]
    conv = converter(source)
    single = []
    leads = []
    for b in range(256):
        chars = conv.decode(bytes([b]))
        if chars is not None and len(chars) == 1 and chars[0] < 0x10000:
            single.append(chars[0])
        else:
            single.append(0x80 + b - 0x80 if (c1 and 0x80 <= b <= 0x9F) else 0xFFFD)
            if chars is None and b >= 0x80:
                leads.append(b)
    pairs = None
    if name in DOUBLE:
        pairs = [0xFFFD] * (128 * 192)
        real_leads = []
        for lead in leads:
            found = False
            for trail in range(0x40, 0x100):
                chars = conv.decode(bytes([lead, trail]))
                if chars:
                    pairs[(lead - 0x80) * 192 + trail - 0x40] = entry(chars, astral)
                    found = True
            if found or name == "gb18030":
                real_leads.append(lead)
        leads = real_leads
    else:
        leads = []
    return single, pairs, leads


def gb18030_ranges():
    """The four-byte BMP part of gb18030 as (pointer, first code point) runs."""
    conv = Converter("GB18030")
    ranges = []
    prev = None
    for pointer in range(39420):
        b1, r = divmod(pointer, 12600)
        b2, r = divmod(r, 1260)
        b3, b4 = divmod(r, 10)
        chars = conv.decode(bytes([b1 + 0x81, b2 + 0x30, b3 + 0x81, b4 + 0x30]))
        cp = chars[0] if chars and len(chars) == 1 else None
        if cp is None:
            prev = None
            continue
        if prev is None or cp != prev[1] + (pointer - prev[0]):
            ranges.append((pointer, cp))
            prev = (pointer, cp)
    return ranges


def jis0212():
    conv = Converter("EUC-JP")
    out = []
    for a in range(0xA1, 0xFF):
        for b in range(0xA1, 0xFF):
            chars = conv.decode(bytes([0x8F, a, b]))
            out.append(chars[0] if chars and len(chars) == 1 and chars[0] < 0x10000 else 0xFFFD)
    return out


def c_array(values, per_line=16):
    lines = []
    for i in range(0, len(values), per_line):
        lines.append("    " + ", ".join("0x%04X" % v for v in values[i:i + per_line]) + ",")
    return "\n".join(lines)


def main():
    out_path = sys.argv[1]
    astral = Astral()
    used = sorted({t for _, t in CODE_PAGES} | {t for _, t in ENCODINGS.values() if t})
    built = {name: build_table(name, astral) for name in used}
    labels = json.load(open(os.path.join(HERE, "labels-to-names.json"), encoding="utf-8"))
    labels.update(EXTRA_LABELS)
    for label, name in labels.items():
        if name not in ENCODINGS:
            raise SystemExit("label %s names %s, which has no decoder here" % (label, name))

    if [n for n, _ in CODE_PAGES] != sorted(n for n, _ in CODE_PAGES):
        raise SystemExit("CODE_PAGES must be sorted by number")
    w = []
    w.append("// Generated by src/text/gen/gen_codepages.py from glibc's iconv converters, Python's")
    w.append("// codecs made from Unicode's Apple mapping files, and the Encoding Standard's labels.")
    w.append("// Do not edit.")
    w.append('#include "text/tables.h"')
    w.append("")
    w.append("namespace quib::text::tables {")
    w.append("namespace {")
    for name in used:
        single, pairs, leads = built[name]
        w.append("constexpr char16_t %s_single[256] = {\n%s\n};" % (name, c_array(single)))
        if pairs is not None:
            w.append("constexpr char16_t %s_pairs[128 * 192] = {\n%s\n};" % (name, c_array(pairs)))
    w.append("}  // namespace")
    w.append("")

    def page_init(number, name):
        single, pairs, leads = built[name]
        bitmap = [0] * 32
        for b in leads:
            bitmap[b >> 3] |= 1 << (b & 7)
        return "    {%d, %s_single, %s, {%s}}," % (number, name, ("%s_pairs" % name) if pairs else "nullptr",
                                                  ", ".join(str(x) for x in bitmap))

    w.append("const CodePage code_pages[] = {")
    for number, name in CODE_PAGES:
        w.append(page_init(number, name))
    w.append("};")
    w.append("const std::size_t code_page_count = %d;" % len(CODE_PAGES))
    w.append("")
    enc_names = list(ENCODINGS)
    w.append("// The encodings' own pages, where they differ from a Windows page or have no number.")
    w.append("const CodePage encoding_pages[] = {")
    for name in enc_names:
        table = ENCODINGS[name][1]
        w.append(page_init(0, table) if table else "    {0, nullptr, nullptr, {}},")
    w.append("};")
    w.append("const Encoding encodings[] = {")
    for i, name in enumerate(enc_names):
        kind = ENCODINGS[name][0]
        page = "&encoding_pages[%d]" % i if ENCODINGS[name][1] else "nullptr"
        w.append('    {"%s", EncodingKind::%s, %s},' % (name, kind, page))
    w.append("};")
    w.append("const std::size_t encoding_count = %d;" % len(enc_names))
    w.append("")
    w.append("const Label labels[] = {")
    for label in sorted(labels):
        w.append('    {"%s", %d},' % (label, enc_names.index(labels[label])))
    w.append("};")
    w.append("const std::size_t label_count = %d;" % len(labels))
    w.append("")
    w.append("const char32_t astral[][2] = {")
    for a, b in astral.items or [(0, 0)]:
        w.append("    {0x%X, 0x%X}," % (a, b))
    w.append("};")
    w.append("")
    ranges = gb18030_ranges()
    w.append("const Gb18030Range gb18030_ranges[] = {")
    for p, c in ranges:
        w.append("    {%d, 0x%04X}," % (p, c))
    w.append("};")
    w.append("const std::size_t gb18030_range_count = %d;" % len(ranges))
    w.append("")
    w.append("const char16_t jis0212[94 * 94] = {\n%s\n};" % c_array(jis0212()))
    w.append("")
    w.append("}  // namespace quib::text::tables")
    tmp = out_path + ".tmp"
    with open(tmp, "w", encoding="utf-8") as f:
        f.write("\n".join(w) + "\n")
    os.replace(tmp, out_path)


if __name__ == "__main__":
    main()
