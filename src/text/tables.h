// SPDX-License-Identifier: MIT
// The generated tables behind codepage.h and encoding.h (written at build
// time by gen/gen_codepages.py; see there for where each comes from).
#pragma once

#include <cstddef>
#include <cstdint>

namespace quib::text {

// A code page: the character of each single byte, and for a double-byte page
// the character of each lead and trail. A `pairs` entry in 0xD800..0xDFFF
// stands for tables::astral[entry - 0xD800]: a character beyond the BMP, or
// two characters.
struct CodePage {
  int number;              // the Windows number; 0 for an encoding's own page
  const char16_t* single;  // 256 entries; U+FFFD: unmapped (or a lead byte)
  const char16_t* pairs;   // null, or 128 * 192 entries at (lead - 0x80) * 192 + (trail - 0x40)
  std::uint8_t lead[32];   // bit b & 7 of byte b >> 3: b starts a pair
};

// How an encoding of the Encoding Standard decodes.
enum class EncodingKind : std::uint8_t {
  utf8,
  utf16le,
  utf16be,
  single,  // one byte a character, through `page`
  gb18030,
  big5,
  euc_jp,
  iso2022jp,
  shift_jis,
  euc_kr,
  replacement,
  x_user_defined,
};

struct Encoding {
  const char* name;  // as the standard spells it
  EncodingKind kind;
  const CodePage* page;
};

namespace tables {

extern const CodePage code_pages[];  // sorted by number
extern const std::size_t code_page_count;
extern const Encoding encodings[];
extern const std::size_t encoding_count;

struct Label {
  const char* label;       // lower case
  std::uint16_t encoding;  // index into encodings
};
extern const Label labels[];  // sorted by label
extern const std::size_t label_count;

extern const char32_t astral[][2];  // a character, and a second one or 0

// The four-byte BMP part of gb18030: from `pointer` on, code points run up
// from `code`.
struct Gb18030Range {
  std::uint32_t pointer;
  char32_t code;
};
extern const Gb18030Range gb18030_ranges[];  // sorted by pointer
extern const std::size_t gb18030_range_count;

// JIS X 0212, row by row (94 by 94), for EUC-JP's 0x8F sequences.
extern const char16_t jis0212[94 * 94];

}  // namespace tables
}  // namespace quib::text
