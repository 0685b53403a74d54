// SPDX-License-Identifier: MIT
#include "text/codepage.h"

#include <algorithm>
#include <array>

#include "text/tables.h"

namespace quib::text {

namespace {

struct CharsetRow {
  int fcharset;
  int page;
};

// RTF's \fcharset numbers and the Windows code pages they stand for.
constexpr std::array<CharsetRow, 31> kCharsets = {{
    {77, 10000},  // Mac Roman
    {78, 10001},  // Mac Shift-JIS
    {79, 10003},  // Mac Hangul
    {80, 10008},  // Mac GB2312
    {81, 10002},  // Mac Big5
    {84, 10004},  // Mac Arabic
    {85, 10006},  // Mac Greek
    {86, 10081},  // Mac Turkish
    {88, 10029},  // Mac East Europe
    {89, 10007},  // Mac Russian
    {128, 932},   // Shift-JIS
    {129, 949},   // Hangul
    {130, 1361},  // Johab
    {134, 936},   // GB2312
    {136, 950},   // Big5
    {161, 1253},  // Greek
    {162, 1254},  // Turkish
    {163, 1258},  // Vietnamese
    {177, 1255},  // Hebrew
    {178, 1256},  // Arabic
    {179, 1256},  // Arabic traditional
    {180, 1256},  // Arabic user
    {181, 1255},  // Hebrew user
    {186, 1257},  // Baltic
    {204, 1251},  // Russian
    {222, 874},   // Thai
    {238, 1250},  // Eastern European
    {254, 437},   // PC 437
    {255, 850},   // OEM
    {0, 0},       // ANSI: the document's own page
    {2, 0},       // Symbol
}};

}  // namespace

const CodePage* code_page(int number) {
  const CodePage* first = tables::code_pages;
  const CodePage* last = first + tables::code_page_count;
  const CodePage* it = std::lower_bound(first, last, number, [](const CodePage& cp, int n) { return cp.number < n; });
  return it != last && it->number == number ? it : nullptr;
}

const CodePage* code_page_for_charset(int fcharset) {
  for (const CharsetRow& row : kCharsets)
    if (row.fcharset == fcharset) return row.page ? code_page(row.page) : nullptr;
  return nullptr;
}

bool is_lead_byte(const CodePage* cp, unsigned char b) { return cp && cp->pairs && (cp->lead[b >> 3] >> (b & 7) & 1); }

char32_t decode_byte(const CodePage* cp, unsigned char b) {
  if (!cp) return b < 0x80 ? b : 0xFFFD;
  return cp->single[b];
}

char32_t decode_pair(const CodePage* cp, unsigned char lead, unsigned char trail) {
  if (!is_lead_byte(cp, lead) || trail < 0x40) return 0xFFFD;
  char16_t v = cp->pairs[(lead - 0x80) * 192 + (trail - 0x40)];
  if (v >= 0xD800 && v <= 0xDFFF) return tables::astral[v - 0xD800][0];
  return v;
}

}  // namespace quib::text
