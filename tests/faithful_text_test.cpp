// The text floor of the faithful mode (code pages, encodings, the entity
// table, charset finding) and the faithful HTML and plain-text readers.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "text/codepage.h"

namespace {

using namespace quib::text;

struct ByteCase {
  const char* name;
  int page;
  unsigned char lead;  // 0: a single byte
  unsigned char byte;
  char32_t expected;
};

// Characters as Windows (MultiByteToWideChar) and the Encoding Standard's
// indexes give them.
constexpr ByteCase kByteCases[] = {
    {"cp1252_euro", 1252, 0, 0x80, U'\u20AC'},
    {"cp1252_e_acute", 1252, 0, 0xE9, U'\u00E9'},
    {"cp1252_unassigned_is_c1", 1252, 0, 0x81, U'\u0081'},
    {"cp1250_s_caron", 1250, 0, 0x9A, U'\u0161'},
    {"cp1251_ya", 1251, 0, 0xFF, U'\u044F'},
    {"cp1253_unassigned", 1253, 0, 0xAA, U'\uFFFD'},
    {"cp874_ko_kai", 874, 0, 0xA1, U'\u0E01'},
    {"cp437_box", 437, 0, 0xC9, U'\u2554'},
    {"cp850_e_acute", 850, 0, 0x82, U'\u00E9'},
    {"cp866_a", 866, 0, 0x80, U'\u0410'},
    {"mac_roman_e_acute", 10000, 0, 0x8E, U'\u00E9'},
    {"mac_greek_alpha", 10006, 0, 0xE1, U'\u03B1'},
    {"mac_central_europe", 10029, 0, 0x81, U'\u0100'},
    {"mac_turkish_g_breve", 10081, 0, 0xDA, U'\u011E'},
    {"cp932_hiragana_a", 932, 0x82, 0xA0, U'\u3042'},
    {"cp932_halfwidth_katakana", 932, 0, 0xB1, U'\uFF71'},
    {"cp936_zhong", 936, 0xD6, 0xD0, U'\u4E2D'},
    {"cp949_han", 949, 0xC7, 0xD1, U'\uD55C'},
    {"cp949_uhc_extension", 949, 0x81, 0x41, U'\uAC02'},
    {"cp950_zhong", 950, 0xA4, 0xA4, U'\u4E2D'},
    {"cp932_bad_trail", 932, 0x82, 0x20, U'\uFFFD'},
};

TEST(CodePage, KnownCharacters) {
  for (const ByteCase& c : kByteCases) {
    SCOPED_TRACE(c.name);
    const CodePage* cp = code_page(c.page);
    ASSERT_NE(cp, nullptr);
    if (c.lead) {
      EXPECT_TRUE(is_lead_byte(cp, c.lead));
      EXPECT_EQ(decode_pair(cp, c.lead, c.byte), c.expected);
    } else {
      EXPECT_FALSE(is_lead_byte(cp, c.byte));
      EXPECT_EQ(decode_byte(cp, c.byte), c.expected);
    }
  }
}

TEST(CodePage, LeadBytesOnlyInDoubleBytePages) {
  EXPECT_FALSE(is_lead_byte(code_page(1252), 0x82));
  EXPECT_TRUE(is_lead_byte(code_page(932), 0x81));
  EXPECT_FALSE(is_lead_byte(code_page(932), 0xA1));  // half-width katakana stand alone
  EXPECT_FALSE(is_lead_byte(nullptr, 0x82));
  EXPECT_EQ(decode_byte(nullptr, 'a'), U'a');
  EXPECT_EQ(code_page(12345), nullptr);
}

TEST(CodePage, RtfCharsets) {
  EXPECT_EQ(code_page_for_charset(0), nullptr);
  EXPECT_EQ(code_page_for_charset(2), nullptr);
  EXPECT_EQ(code_page_for_charset(128), code_page(932));
  EXPECT_EQ(code_page_for_charset(134), code_page(936));
  EXPECT_EQ(code_page_for_charset(204), code_page(1251));
  EXPECT_EQ(code_page_for_charset(238), code_page(1250));
  EXPECT_EQ(code_page_for_charset(77), code_page(10000));
  EXPECT_NE(code_page(10000), nullptr);
}

}  // namespace
