// SPDX-License-Identifier: MIT
// Legacy character sets: the Windows and Mac code pages that RTF names by
// number, and the encodings that HTML and plain text name by label. Their
// tables are generated at build time from a well-kept converter (see the
// generator beside them), so every build, native, Python and WebAssembly,
// decodes the same bytes to the same characters.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quib::text {

// A single-byte or double-byte code page.
struct CodePage;

// The code page with this Windows number (874, 932, 936, 949, 950, 1250 to
// 1258, 10000 Mac Roman and the other Mac pages, 437, 850, ...), or null.
const CodePage* code_page(int number);

// The code page that an RTF \fcharset number stands for (0 ANSI: null, the
// document's own page applies; 2 symbol: null; 128 932, 134 936, 129 949,
// 136 950, 161 1253, 162 1254, 163 1258, 177 1255, 178 1256, 186 1257,
// 204 1251, 222 874, 238 1250, 77 10000, ...), or null.
const CodePage* code_page_for_charset(int fcharset);

// Whether `b` starts a two-byte character in `cp` (false for single-byte pages).
bool is_lead_byte(const CodePage* cp, unsigned char b);

// The character of one byte, or of a lead and a trail byte; U+FFFD where the
// code page maps none.
char32_t decode_byte(const CodePage* cp, unsigned char b);
char32_t decode_pair(const CodePage* cp, unsigned char lead, unsigned char trail);

}  // namespace quib::text
