// SPDX-License-Identifier: MIT
// The text floor of the faithful mode (code pages, encodings, the entity
// table, charset finding) and the faithful HTML and plain-text readers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "faithful/readers/readers.h"
#include "faithful_sink.h"
#include "memory_streams.h"
#include "text/codepage.h"
#include "text/encoding.h"
#include "text/entities.h"
#include "text/sniff.h"
#include "text/utf8.h"

namespace {

using namespace quib::text;
using namespace quib::faithful;
using quib::Charset;
using quib::CharsetSource;
using quib::Options;
using quib::testing::InnerTextSink;

// Whether `s` is well-formed UTF-8.
bool valid_utf8(std::string_view s) { return is_utf8(s, true); }

struct ReadResult {
  InnerTextSink sink;
  Charset charset;
};

// Chooses which of the two readers read() calls; everything else about a run is shared.
enum class Reader { html, text };

// Reads `bytes` held in memory, or, with `step`, from a source that gives
// them a few at a time through a stream buffer of the usual size.
ReadResult read(Reader r, std::string_view bytes, Options options = {}, std::size_t step = 0) {
  ReadResult res;
  quib::testing::MemorySource source(bytes, step);
  if (r == Reader::html)
    quib::faithful::read_html(source.stream(), res.sink, options, res.charset);
  else
    quib::faithful::read_text(source.stream(), res.sink, options, res.charset);
  return res;
}

// One character to look up in one code page. A lead of 0 doubles as the mark for a single byte,
// which works because no double-byte case here needs 0 as its first byte.
struct ByteCase {
  const char* name;
  int page;
  unsigned char lead;  // 0: a single byte
  unsigned char byte;
  // U+FFFD stands for a byte or pair the page does not map, such as 0x82 0x20 in page 932. Page
  // 1252 differs: its unassigned 0x81 is expected as the control U+0081.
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

// Checks the lead-byte answer together with the character, since code that walks a string needs
// both. In page 932, 0x82 must announce a pair, and with 0xA0 it gives U+3042, while 0xB1 must
// stand alone and gives U+FF71.
TEST(CodePage, KnownCharacters) {
  for (const ByteCase& c : kByteCases) {
    SCOPED_TRACE(c.name);
    const CodePage* cp = code_page(c.page);
    // A fatal assertion leaves the whole test, so a missing page also keeps the later cases from
    // running; the trace names the case at fault.
    ASSERT_NE(cp, nullptr);
    if (c.lead) {
      EXPECT_TRUE(is_lead_byte(cp, c.lead));
      EXPECT_EQ(decode_pair(cp, c.lead, c.byte), c.expected);
    } else {
      // A single byte taken for a lead would swallow the byte after it, so the classification is
      // checked even though decode_byte is called directly.
      EXPECT_FALSE(is_lead_byte(cp, c.byte));
      EXPECT_EQ(decode_byte(cp, c.byte), c.expected);
    }
  }
}

// The same byte 0x82 is a letter-sized unit in page 1252 and the first half of a pair in page 932.
// A null page is a legal argument to both functions: it has no lead bytes, and ASCII passes
// through it unchanged.
TEST(CodePage, LeadBytesOnlyInDoubleBytePages) {
  EXPECT_FALSE(is_lead_byte(code_page(1252), 0x82));
  EXPECT_TRUE(is_lead_byte(code_page(932), 0x81));
  EXPECT_FALSE(is_lead_byte(code_page(932), 0xA1));  // half-width katakana stand alone
  EXPECT_FALSE(is_lead_byte(nullptr, 0x82));
  EXPECT_EQ(decode_byte(nullptr, 'a'), U'a');
  // An unknown number gives null rather than a default page, so a caller can tell the two apart.
  EXPECT_EQ(code_page(12345), nullptr);
}

// The comparisons are by address, so they also require code_page to return the same object each
// time it is asked for a page.
TEST(CodePage, RtfCharsets) {
  // Charsets 0 and 2 name no page of their own. Callers must be ready for null here and take the
  // page from elsewhere.
  EXPECT_EQ(code_page_for_charset(0), nullptr);
  EXPECT_EQ(code_page_for_charset(2), nullptr);
  EXPECT_EQ(code_page_for_charset(128), code_page(932));
  EXPECT_EQ(code_page_for_charset(134), code_page(936));
  EXPECT_EQ(code_page_for_charset(204), code_page(1251));
  EXPECT_EQ(code_page_for_charset(238), code_page(1250));
  EXPECT_EQ(code_page_for_charset(77), code_page(10000));
  // Two nulls would satisfy the comparison for charset 77 above, so page 10000 is also required to
  // exist. The other pages compared here are required to exist by kByteCases.
  EXPECT_NE(code_page(10000), nullptr);
}

// One input for a decoder, reached through a label as a document would write it, so a case also
// exercises the label lookup. Aliases such as "utf8", "sjis" and "gb2312" appear for that reason
// beside the plain names.
struct DecodeCase {
  const char* name;
  const char* label;
  // A view, not a C string: UTF-16 input holds zero bytes, and a view built from a bare literal
  // would stop at the first. Those cases give their length, as in the six bytes 41 00 3D D8 00 DE,
  // which are "A" and the surrogates D83D DE00, or U+1F600.
  std::string_view bytes;
  std::string_view expected;  // UTF-8
};

// Each decoder on a few known characters and on the Encoding Standard's
// error cases (a bad byte becomes U+FFFD, an ASCII byte after a bad lead is
// read again).
const DecodeCase kDecodeCases[] = {
    {"utf8_plain", "utf-8", "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
    {"utf8_maximal_subparts", "utf8",
     "\xF0\x9F\x98"
     "a\xC0\x80"
     "b\xED\xA0\x80",
     "\xEF\xBF\xBD"
     "a\xEF\xBF\xBD\xEF\xBF\xBD"
     "b\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
    {"utf8_cut_at_end", "utf-8", "a\xE2\x82", "a\xEF\xBF\xBD"},
    {"utf16le_pair", "utf-16le", std::string_view("A\0=\xD8\0\xDE", 6), "A\xF0\x9F\x98\x80"},
    {"utf16be_lone_surrogate", "utf-16be", std::string_view("\xD8\x3D\0A", 4),
     "\xEF\xBF\xBD"
     "A"},
    {"utf16_odd_byte", "utf-16", std::string_view("A\0B", 3), "A\xEF\xBF\xBD"},
    {"latin1_is_windows1252", "iso-8859-1", "\x80\xE9", "\xE2\x82\xAC\xC3\xA9"},
    {"koi8r", "koi8-r", "\xF0\xD2", "\xD0\x9F\xD1\x80"},
    {"iso8859_7", "iso-8859-7", "\xE1", "\xCE\xB1"},
    {"mac_roman", "macintosh", "\x8E", "\xC3\xA9"},
    {"shift_jis", "shift_jis", "\x82\xA0\xB1", "\xE3\x81\x82\xEF\xBD\xB1"},
    {"shift_jis_bad_trail_keeps_ascii", "sjis", "\x82 a", "\xEF\xBF\xBD a"},
    {"euc_jp", "euc-jp", "\xA4\xA2\x8E\xB1", "\xE3\x81\x82\xEF\xBD\xB1"},
    {"iso2022jp", "iso-2022-jp", "a\x1B$B$\"\x1B(Bb",
     "a\xE3\x81\x82"
     "b"},
    {"gbk", "gb2312", "\xD6\xD0\x80", "\xE4\xB8\xAD\xE2\x82\xAC"},
    {"gb18030_four_bytes", "gb18030", "\x81\x30\x81\x30\x90\x30\x81\x30", "\xC2\x80\xF0\x90\x80\x80"},
    {"big5", "big5", "\xA4\xA4", "\xE4\xB8\xAD"},
    {"big5_two_characters", "big5", "\x88\x62", "\xC3\x8A\xCC\x84"},
    {"euc_kr", "euc-kr", "\xC7\xD1\x81\x41", "\xED\x95\x9C\xEA\xB0\x82"},
    {"x_user_defined", "x-user-defined", "\x80", "\xEF\x9E\x80"},
    {"replacement", "iso-2022-kr", "abc", "\xEF\xBF\xBD"},
};

// Decodes each input in one call. In utf8_maximal_subparts, F0 9F 98 is the start of a valid
// sequence and becomes one U+FFFD, while C0 80 gives two and ED A0 80 gives three, since no valid
// sequence starts with C0 or with ED A0.
TEST(Decoder, KnownCharactersAndErrors) {
  for (const DecodeCase& c : kDecodeCases) {
    SCOPED_TRACE(c.name);
    const Encoding* e = encoding_for_label(c.label);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(decode_all(*e, c.bytes), c.expected);
  }
}

// Feeds the same inputs one byte per call, which puts a piece boundary inside each multi-byte
// character. The result must equal that of the whole input, so the decoder has to carry unfinished
// sequences from call to call.
TEST(Decoder, SameOutputWhateverThePieces) {
  for (const DecodeCase& c : kDecodeCases) {
    SCOPED_TRACE(c.name);
    const Encoding* e = encoding_for_label(c.label);
    // A fresh decoder for each case, because state left by one input, such as the shifted mode of
    // ISO-2022-JP, would change how the next is read.
    Decoder d(*e);
    std::string out;
    for (char b : c.bytes) d.decode(reinterpret_cast<const unsigned char*>(&b), 1, out);
    // Needed for input that stops inside a character: in utf8_cut_at_end the bytes E2 82 could
    // still be completed until finish() says that nothing follows, and then they become U+FFFD.
    d.finish(out);
    EXPECT_EQ(out, c.expected);
  }
}

TEST(Decoder, NeverInvalidUtf8) {
  // Every byte value after every other, through every encoding.
  std::string bytes;
  // The second byte of a pair runs through the 37 multiples of 7 from 0 to 252, so the input is
  // 256 times 37 pairs, or 18,944 bytes. It is built once and shared by the encodings below.
  for (int a = 0; a < 256; ++a)
    for (int b = 0; b < 256; b += 7) {
      bytes.push_back(static_cast<char>(a));
      bytes.push_back(static_cast<char>(b));
    }
  // Walks the encoding table itself, so an encoding added to the table is covered without a change
  // here.
  for (std::size_t i = 0; i < tables::encoding_count; ++i) {
    SCOPED_TRACE(tables::encodings[i].name);
    // The check treats the string as complete, so an output that ends in the middle of a character
    // fails as well.
    EXPECT_TRUE(valid_utf8(decode_all(tables::encodings[i], bytes)));
  }
}

// A single-byte encoding is decoded a block at a time: bytes from 0x80 up,
// alone or in a row, wherever they stand in a block or among the last bytes,
// decode as the encoding's table has them.
TEST(Decoder, SingleByteHighBytesAnywhere) {
  for (std::size_t i = 0; i < tables::encoding_count; ++i) {
    const Encoding& e = tables::encodings[i];
    if (e.kind != EncodingKind::single) continue;
    SCOPED_TRACE(e.name);
    for (std::size_t row : {1, 2, 17}) {
      for (std::size_t len = 0; len <= 140; ++len) {
        for (std::size_t at = 0; at <= len; at += at < 70 ? 1 : 13) {
          std::string bytes(at, 'a'), expected(at, 'a');
          for (std::size_t k = 0; k < row; ++k) {
            auto b = static_cast<unsigned char>(0x80 + (at * 7 + len + k * 31) % 128);
            bytes.push_back(static_cast<char>(b));
            append_utf8(expected, e.page->single[b]);
          }
          bytes.append(len - at, 'z');
          expected.append(len - at, 'z');
          ASSERT_EQ(decode_all(e, bytes), expected) << row << " at " << at << " of " << len;
        }
      }
    }
  }
}

// UTF-8 is copied a block at a time: sequences beyond ASCII, well-formed or
// not, wherever they stand in a block, among the last bytes or across the
// end of a piece, decode as they do a byte at a time.
TEST(Decoder, Utf8SequencesAnywhere) {
  const Encoding& utf8 = utf8_encoding();
  auto in_pieces = [&utf8](const std::string& bytes, std::size_t piece) {
    Decoder d(utf8);
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); i += piece) {
      std::size_t n = std::min(piece, bytes.size() - i);
      d.decode(reinterpret_cast<const unsigned char*>(bytes.data() + i), n, out);
    }
    d.finish(out);
    return out;
  };
  for (std::string_view seq : {"\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "\xC3\x41", "\xED\xA0\x80",
                               "\xF4\x90\x80\x80", "\x80", "\xE2\x82", "\xC3\xA9\xE2\x82\xAC\xFF", "\xE0\x80\xAF",
                               "\xF0\x9F\x41\x42", "\xE2\x28\xA1", "\xF1\x80\x80\xC3\xA9", "\xFE\xC0\xF5"}) {
    SCOPED_TRACE(testing::PrintToString(std::string(seq)));
    for (std::size_t len = 0; len <= 140; ++len) {
      for (std::size_t at = 0; at <= len; at += at < 70 ? 1 : 13) {
        std::string bytes = std::string(at, 'a') + std::string(seq) + std::string(len - at, 'z');
        std::string expected = in_pieces(bytes, 1);
        ASSERT_EQ(decode_all(utf8, bytes), expected) << "at " << at << " of " << len;
        ASSERT_EQ(in_pieces(bytes, 17), expected) << "at " << at << " of " << len;
      }
    }
  }
}

// The double-byte encodings take a lead and trail byte that give a character
// a pair at a time: every lead with trail bytes from ASCII up, among runs of
// ASCII, decodes as it does a byte at a time.
TEST(Decoder, DoubleBytePairsAsByteAtATime) {
  std::string bytes;
  for (int lead = 0x80; lead < 0x100; ++lead) {
    for (int trail = 0x2F; trail < 0x100; trail += 3) {
      bytes.push_back(static_cast<char>(lead));
      bytes.push_back(static_cast<char>(trail));
      if (trail % 37 == 0) bytes += "plain text, of one block and more";
    }
  }
  for (std::size_t i = 0; i < tables::encoding_count; ++i) {
    const Encoding& e = tables::encodings[i];
    if (e.kind != EncodingKind::gb18030 && e.kind != EncodingKind::big5 && e.kind != EncodingKind::euc_jp &&
        e.kind != EncodingKind::euc_kr && e.kind != EncodingKind::shift_jis)
      continue;
    SCOPED_TRACE(e.name);
    std::string expected;
    Decoder d(e);
    for (char b : bytes) d.decode(reinterpret_cast<const unsigned char*>(&b), 1, expected);
    d.finish(expected);
    EXPECT_EQ(decode_all(e, bytes), expected);
    Decoder pieces(e);
    std::string out;
    for (std::size_t at = 0; at < bytes.size(); at += 17)
      pieces.decode(reinterpret_cast<const unsigned char*>(bytes.data() + at),
                    std::min<std::size_t>(17, bytes.size() - at), out);
    pieces.finish(out);
    EXPECT_EQ(out, expected);
  }
}

// Labels are matched without regard to case or to white space around them, and several labels lead
// to one encoding. The name that comes back is the standard's spelling, not the label that was
// asked for.
TEST(Decoder, Labels) {
  EXPECT_STREQ(encoding_for_label(" Latin1\n")->name, "windows-1252");
  EXPECT_STREQ(encoding_for_label("x-sjis")->name, "Shift_JIS");
  EXPECT_STREQ(encoding_for_label("unicode")->name, "UTF-16LE");
  EXPECT_STREQ(encoding_for_label("iso-8859-8-i")->name, "ISO-8859-8-I");
  // Unknown and empty labels both give null, so a caller has to test the result before using it.
  EXPECT_EQ(encoding_for_label("utf-7"), nullptr);
  EXPECT_EQ(encoding_for_label(""), nullptr);
}

TEST(Entities, LongestPrefix) {
  EXPECT_EQ(tables::entity_count, 2231u);
  EntityMatch m = longest_entity("notin;x");
  EXPECT_EQ(m.length, 6u);
  EXPECT_EQ(m.first, U'\u2209');
  m = longest_entity("notit;");
  EXPECT_EQ(m.length, 3u);  // the legacy "not"
  EXPECT_EQ(m.first, U'\u00AC');
  m = longest_entity("NotEqualTilde;");
  EXPECT_EQ(m.first, U'\u2242');
  EXPECT_EQ(m.second, U'\u0338');
  EXPECT_EQ(longest_entity("zz;").length, 0u);
  // Against the table read name by name: every name, and each with its last
  // byte gone, changed or followed by more, in longer text.
  auto longest = [](std::string_view s) {
    std::size_t best = 0;
    for (std::size_t i = 0; i < tables::entity_count; ++i) {
      std::string_view name(tables::entities[i].name, tables::entities[i].length);
      if (name.size() > best && s.starts_with(name)) best = name.size();
    }
    return best;
  };
  for (std::size_t i = 0; i < tables::entity_count; ++i) {
    std::string name(tables::entities[i].name, tables::entities[i].length);
    std::string bare = name.back() == ';' ? name.substr(0, name.size() - 1) : name;
    for (const std::string& s : {name + "x", bare + ";", bare + "q;", bare + "2 x",
                                 bare.substr(0, bare.size() - 1) + ";", bare + bare + ";", name.substr(0, 1) + "zz;"}) {
      SCOPED_TRACE(s);
      ASSERT_EQ(longest_entity(s).length, longest(s));
    }
  }
  EXPECT_TRUE(is_entity_prefix("Counter"));
  EXPECT_FALSE(is_entity_prefix("qqq"));
}

// A piece from the start of a page and the encoding its markup declares. The expected string is
// the encoding's own name, so "shift_jis" in the markup is looked for as "Shift_JIS".
struct PrescanCase {
  const char* name;
  std::string_view head;
  const char* expected;  // null: nothing declared
};

// A charset inside a content attribute counts when http-equiv stands beside it, and not otherwise.
// A declared UTF-16 is read as UTF-8, because a tag that could be found as plain ASCII bytes
// cannot be in UTF-16. Comments and quoted attribute values are stepped over, so a meta tag
// written inside them declares nothing.
const PrescanCase kPrescanCases[] = {
    {"meta_charset", "<meta charset=\"shift_jis\">", "Shift_JIS"},
    {"meta_charset_case_and_space", "<META  CharSet = ' KOI8-R '>", "KOI8-R"},
    {"http_equiv", "<meta http-equiv=Content-Type content='text/html; charset=big5'>", "Big5"},
    {"content_without_pragma", "<meta content='text/html; charset=big5'>", nullptr},
    {"utf16_declared_is_utf8", "<meta charset=utf-16le>", "UTF-8"},
    {"inside_comment", "<!-- <meta charset=koi8-r> --><p>", nullptr},
    {"after_other_tags", "<html><head title='<meta charset=x>'><meta charset=euc-kr>", "EUC-KR"},
    {"unknown_label", "<meta charset=foo>", nullptr},
};

TEST(Sniff, Prescan) {
  for (const PrescanCase& c : kPrescanCases) {
    SCOPED_TRACE(c.name);
    const Encoding* e = prescan(c.head);
    EXPECT_STREQ(e ? e->name : "(none)", c.expected ? c.expected : "(none)");
  }
  // Past the first 1024 bytes, a declaration counts while the head goes on.
  std::string late = "<head><script>" + std::string(2000, ' ') + "</script>";
  EXPECT_STREQ(prescan(late + "<meta charset=koi8-r>")->name, "KOI8-R");
  EXPECT_EQ(prescan(late + "<p>x<meta charset=koi8-r>"), nullptr);
  EXPECT_EQ(prescan(late + "</head><meta charset=koi8-r>"), nullptr);
  EXPECT_STREQ(prescan("<p>x</p><meta charset=koi8-r>")->name, "KOI8-R");
}

// Each call adds one source weaker than the last. A byte order mark wins over the meta tag, a
// charset given by the caller wins over the tag too, and with none of these the bytes themselves
// decide.
TEST(Sniff, OrderOfSources) {
  Sniffed s = sniff_html("\xEF\xBB\xBF<meta charset=koi8-r>", true, "");
  EXPECT_EQ(s.source, CharsetSource::bom);
  // EF BB BF takes three bytes, which are a mark and not part of the text.
  EXPECT_EQ(s.bom_length, 3u);
  s = sniff_html("<meta charset=koi8-r>", true, "big5");
  EXPECT_EQ(s.source, CharsetSource::given);
  EXPECT_STREQ(s.encoding->name, "Big5");
  // There is no mark, no tag and no given charset, but C3 A9 is well-formed UTF-8, so the source
  // is reported as detected.
  s = sniff_html("caf\xC3\xA9", true, "");
  EXPECT_EQ(s.source, CharsetSource::detected);
  EXPECT_STREQ(s.encoding->name, "UTF-8");
  // A sequence cut by the end of the window is not a reason to give up UTF-8.
  EXPECT_TRUE(is_utf8("caf\xC3", false));
  // The flag says whether the text ends here. C3 opens a two-byte character, so it is an error at
  // the real end and merely unfinished at the end of a window.
  EXPECT_FALSE(is_utf8("caf\xC3", true));
  // The expectations for undeclared Big5 and windows-1251 below depend on what the detector
  // guesses, so a build with another detector shows up here by name.
  EXPECT_EQ(detector_name(), "uchardet");
}

// The UTF-8 check skips ASCII a block at a time: a byte that is not UTF-8,
// or a sequence cut by the end, tells wherever it stands.
TEST(Sniff, Utf8CheckAnywhere) {
  for (std::size_t at = 0; at <= 40; ++at) {
    std::string ascii(at, 'a');
    EXPECT_TRUE(is_utf8(ascii + "\xC3\xA9" + std::string(20, 'z'), true)) << at;
    EXPECT_FALSE(is_utf8(ascii + "\xFF" + std::string(20, 'z'), true)) << at;
    EXPECT_FALSE(is_utf8(ascii + "\xC3" + std::string(20, 'z'), false)) << at;
    EXPECT_TRUE(is_utf8(ascii + "\xE2\x82", false)) << at;
    EXPECT_FALSE(is_utf8(ascii + "\xE2\x82", true)) << at;
  }
}

// {name, input bytes, expected text, Chromium's document.characterSet}: the
// text is document.body.innerText in Chromium 138 (JavaScript off) for the
// same bytes, saved as a local .html file.
struct HtmlFixture {
  const char* name;
  std::string_view input;
  std::string_view expected;
  const char* charset;
};

// Some results look odd but follow browser rules. "&notin y" becomes the sign for "not" and "in
// y", since "notin" needs its semicolon. "&#150;" is read as windows-1252 byte 0x96, an en dash.
// Cells of a table row are separated by a tab and rows by a line feed, with nothing after the last
// cell.
const HtmlFixture kHtmlFixtures[] = {
    {"br_and_lists", std::string_view("<div>one<br>two</div><ul><li>i1<li>i2</ul>", 42), "one\ntwo\ni1\ni2",
     "windows-1252"},
    {"c1_as_windows1252", std::string_view("<p>a&#150;b&#128;cd</p>", 23),
     "a\xE2\x80\x93"
     "b\xE2\x82\xAC"
     "cd",
     "windows-1252"},
    {"comments_doctype_pi",
     std::string_view("<!DOCTYPE html><!-- c1 --><p>a<!-- </p> -->b<?php echo 1 ?>c<![CDATA[x]]>d</p>", 78), "abcd",
     "windows-1252"},
    {"head_title_lang",
     std::string_view(
         "<html lang=fr><head><title> Le  titre </title><style>x</style></head><body><h1>T</h1>body</body></html>",
         103),
     "T\nbody", "windows-1252"},
    {"hex_euro", std::string_view("<p>&#x20AC;5 and &#8364;6</p>", 29),
     "\xE2\x82\xAC"
     "5 and \xE2\x82\xAC"
     "6",
     "windows-1252"},
    {"http_equiv_koi8",
     std::string_view("<meta http-equiv=\"Content-Type\" content=\"text/html; "
                      "charset=koi8-r\"><p>\xF0\xD2\xC9\xD7\xC5\xD4 \xCD\xC9\xD2</p>",
                      85),
     "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82 \xD0\xBC\xD0\xB8\xD1\x80", "KOI8-R"},
    {"invalid_numeric", std::string_view("<p>a&#0;b&#xD800;c&#x110000;d&#;e</p>", 37),
     "a\xEF\xBF\xBD"
     "b\xEF\xBF\xBD"
     "c\xEF\xBF\xBD"
     "d&#;e",
     "windows-1252"},
    {"invalid_utf8_bytes",
     std::string_view("<meta charset=utf-8><p>a\xFF"
                      "b\xE2\x82"
                      "c\xF0\x9F\x98\x80"
                      "d</p>",
                      38),
     "a\xEF\xBF\xBD"
     "b\xEF\xBF\xBD"
     "c\xF0\x9F\x98\x80"
     "d",
     "UTF-8"},
    {"legacy_without_semicolon", std::string_view("<p>x &notin y &notit; z &amp w &ampx</p>", 40),
     "x \xC2\xACin y \xC2\xACit; z & w &x", "windows-1252"},
    {"meta_charset_shift_jis",
     std::string_view("<meta charset=shift_jis><p>\x93\xFA\x96{\x8C\xEA\x82\xCC\x83"
                      "e\x83L\x83X\x83g</p>",
                      47),
     "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x81\xAE\xE3\x83\x86\xE3\x82\xAD\xE3\x82\xB9\xE3\x83\x88", "Shift_JIS"},
    {"named_eacute", std::string_view("<p>caf&eacute; cr&egrave;me</p>", 31), "caf\xC3\xA9 cr\xC3\xA8me",
     "windows-1252"},
    {"pre_keeps_space", std::string_view("<pre>\n  a  b\n\tc</pre>x", 22), "  a  b\n\tc\nx", "windows-1252"},
    {"raw_text_elements",
     std::string_view("<p>a<xmp><b>kept</b></xmp>b<noembed>n</noembed><iframe>i</iframe>c</p>", 70),
     "a\n\n<b>kept</b>\nbc", "windows-1252"},
    {"rcdata_textarea_title", std::string_view("<p>x<textarea>&lt;b&gt;hidden</textarea>y</p>", 45), "xy",
     "windows-1252"},
    {"script_with_end_p",
     std::string_view("<p>a<script>var s = \"</p>\"; if (a<b) {}</script>b</p><style>p{}</style>", 71), "ab",
     "windows-1252"},
    {"table", std::string_view("<table><tr><td>a</td><td>b</td></tr><tr><td>c<td>d</table>after", 63),
     "a\tb\nc\td\nafter", "windows-1252"},
    {"tag_with_attributes", std::string_view("<P CLASS=x>one<P CLASS=\"y\" id='z'>two</P>", 41), "one\n\ntwo",
     "windows-1252"},
    {"undeclared_big5",
     std::string_view("<p>\xA4\xA4\xB5\xD8\xA5\xC1\xB0\xEA\xAA\xBA\xAD\xBA\xB3\xA3\xACO\xBBO\xA5_\xA5\xAB\xA1"
                      "A\xB3o\xACO\xA4@\xAD\xD3\xC1"
                      "c\xC5\xE9\xA4\xA4\xA4\xE5\xAA\xBA\xB4\xFA\xB8\xD5\xAD\xB6\xAD\xB1\xA1"
                      "A\xA7\xDA\xAD\xCC\xA7\xC6\xB1\xE6\xAF\xE0\xB0\xF7\xA5\xBF\xBDT\xA6"
                      "a\xBF\xEB\xC3\xD1\xA5X\xA5\xA6\xAA\xBA\xBDs\xBDX\xA1"
                      "C\xA4\xA4\xB5\xD8\xA5\xC1\xB0\xEA\xAA\xBA\xAD\xBA\xB3\xA3\xACO\xBBO\xA5_\xA5\xAB\xA1"
                      "A\xB3o\xACO\xA4@\xAD\xD3\xC1"
                      "c\xC5\xE9\xA4\xA4\xA4\xE5\xAA\xBA\xB4\xFA\xB8\xD5\xAD\xB6\xAD\xB1\xA1"
                      "A\xA7\xDA\xAD\xCC\xA7\xC6\xB1\xE6\xAF\xE0\xB0\xF7\xA5\xBF\xBDT\xA6"
                      "a\xBF\xEB\xC3\xD1\xA5X\xA5\xA6\xAA\xBA\xBDs\xBDX\xA1"
                      "C</p>",
                      179),
     "\xE4\xB8\xAD\xE8\x8F\xAF\xE6\xB0\x91\xE5\x9C\x8B\xE7\x9A\x84\xE9\xA6\x96\xE9\x83\xBD\xE6\x98\xAF\xE8\x87\xBA\xE5"
     "\x8C\x97\xE5\xB8\x82\xEF\xBC\x8C\xE9\x80\x99\xE6\x98\xAF\xE4\xB8\x80\xE5\x80\x8B\xE7\xB9\x81\xE9\xAB\x94\xE4\xB8"
     "\xAD\xE6\x96\x87\xE7\x9A\x84\xE6\xB8\xAC\xE8\xA9\xA6\xE9\xA0\x81\xE9\x9D\xA2\xEF\xBC\x8C\xE6\x88\x91\xE5\x80\x91"
     "\xE5\xB8\x8C\xE6\x9C\x9B\xE8\x83\xBD\xE5\xA4\xA0\xE6\xAD\xA3\xE7\xA2\xBA\xE5\x9C\xB0\xE8\xBE\xA8\xE8\xAD\x98\xE5"
     "\x87\xBA\xE5\xAE\x83\xE7\x9A\x84\xE7\xB7\xA8\xE7\xA2\xBC\xE3\x80\x82\xE4\xB8\xAD\xE8\x8F\xAF\xE6\xB0\x91\xE5\x9C"
     "\x8B\xE7\x9A\x84\xE9\xA6\x96\xE9\x83\xBD\xE6\x98\xAF\xE8\x87\xBA\xE5\x8C\x97\xE5\xB8\x82\xEF\xBC\x8C\xE9\x80\x99"
     "\xE6\x98\xAF\xE4\xB8\x80\xE5\x80\x8B\xE7\xB9\x81\xE9\xAB\x94\xE4\xB8\xAD\xE6\x96\x87\xE7\x9A\x84\xE6\xB8\xAC\xE8"
     "\xA9\xA6\xE9\xA0\x81\xE9\x9D\xA2\xEF\xBC\x8C\xE6\x88\x91\xE5\x80\x91\xE5\xB8\x8C\xE6\x9C\x9B\xE8\x83\xBD\xE5\xA4"
     "\xA0\xE6\xAD\xA3\xE7\xA2\xBA\xE5\x9C\xB0\xE8\xBE\xA8\xE8\xAD\x98\xE5\x87\xBA\xE5\xAE\x83\xE7\x9A\x84\xE7\xB7\xA8"
     "\xE7\xA2\xBC\xE3\x80\x82",
     "Big5"},
    {"undeclared_utf8", std::string_view("<p>na\xC3\xAFve caf\xC3\xA9</p>", 19), "na\xC3\xAFve caf\xC3\xA9", "UTF-8"},
    {"utf16be_bom", std::string_view("\xFE\xFF\x00<\x00p\x00>e\xE5g,\x00<\x00/\x00p\x00>", 20),
     "\xE6\x97\xA5\xE6\x9C\xAC", "UTF-16BE"},
    {"utf16le_bom",
     std::string_view("\xFF\xFE<\x00p\x00>\x00G\x00r\x00\xFC\x00\xDF\x00"
                      "e\x00 \x00\xAC <\x00/\x00p\x00>\x00",
                      30),
     "Gr\xC3\xBC\xC3\x9F"
     "e \xE2\x82\xAC",
     "UTF-16LE"},
    {"whitespace_two_lines", std::string_view("<p>two\n   lines</p>\n<p>  lead and trail  </p>", 45),
     "two lines\n\nlead and trail", "windows-1252"},
    {"closed_details_and_select",
     std::string_view("<p>q <select><option>o1<option>o2</select></p><details><summary>s</summary>hidden</details>",
                      91),
     "q \no1\no2\n\ns", "windows-1252"},
    {"deep_text_in_head", std::string_view("<html><head><title>t</title>stray<p>body</p>", 44), "stray\n\nbody",
     "windows-1252"},
    {"empty_table_rows",
     std::string_view("<table><tr><td>a</td></tr><tr></tr><tr><td></td><td></td></tr><tr><td>b</td></tr></table>", 89),
     "a\n\n\t\nb", "windows-1252"},
    {"image_keeps_spaces", std::string_view("<p>movie <img src=x.png> icon and <input> end</p>", 49),
     "movie  icon and  end", "windows-1252"},
    {"style_display_block_and_none",
     std::string_view("<div>a<span style='display: block'>b</span>c<span style=\"DISPLAY:none\">d</span>e</div>", 86),
     "a\nb\nce", "windows-1252"},
    {"self_closing_svg", std::string_view("<p>a<svg/><title>x</title>b</p>", 31), "ab", "windows-1252"},
};

// Runs each page from memory and compares text, the call to finish() and, where it applies, the
// charset. Since InnerTextSink merges block breaks itself, the reader need not avoid sending
// several in a row.
TEST(FaithfulHtml, TextAsChromiumShowsIt) {
  for (const HtmlFixture& f : kHtmlFixtures) {
    SCOPED_TRACE(f.name);
    ReadResult r = read(Reader::html, f.input);
    EXPECT_EQ(r.sink.out, f.expected);
    EXPECT_TRUE(r.sink.finished);
    // Chromium names windows-1252 for pages of ASCII alone, which read the
    // same as UTF-8; the charset is compared where the bytes decide it.
    bool ascii =
        std::all_of(f.input.begin(), f.input.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    // References such as "&#x20AC;" are ASCII in the source, so a page may show a euro sign and
    // still skip this check. UTF-16 pages with a mark do not skip it, because FE and FF are above
    // 0x7F.
    if (!ascii) {
      EXPECT_EQ(r.charset.name, f.charset);
    }
  }
}

// Compares the streamed run with the memory run instead of the table, so a failure here while the
// test above passes points at the handling of piece boundaries.
TEST(FaithfulHtml, SameFromAStreamGivenAFewBytesAtATime) {
  for (const HtmlFixture& f : kHtmlFixtures) {
    SCOPED_TRACE(f.name);
    ReadResult whole = read(Reader::html, f.input);
    // Seven bytes fall inside tags and references: the first piece of named_eacute is "<p>caf&",
    // which ends right after the ampersand.
    ReadResult streamed = read(Reader::html, f.input, {}, 7);
    EXPECT_EQ(streamed.sink.out, whole.sink.out);
    EXPECT_EQ(streamed.charset.name, whole.charset.name);
  }
  // Longer than the sniffing window and than a decoded piece: Big5 that
  // only the detector finds, with references and tags cut anywhere.
  std::string page;
  for (const HtmlFixture& f : kHtmlFixtures)
    if (std::string_view(f.name) == "undeclared_big5") page = std::string(f.input);
  // If the fixture were renamed, the loop would find nothing and the page would grow from ASCII
  // markup alone; this stops with a clear cause instead of a wrong charset.
  ASSERT_FALSE(page.empty());
  // The page grows in the loop below, so the piece that is repeated has to be a separate copy.
  // Each round adds 23 bytes of markup and 179 of Big5, and the page ends at 300,149 bytes.
  std::string body = page;
  while (page.size() < 300000) page += "<b>&eacute;&#x20AC;</b>" + body;
  // A step of 1 cuts inside each tag, reference and two-byte character, 5 drifts across them
  // because it does not divide the 202-byte round, and 4096 delivers large pieces.
  for (std::size_t step : {1u, 5u, 4096u}) {
    SCOPED_TRACE(step);
    ReadResult whole = read(Reader::html, page);
    ReadResult streamed = read(Reader::html, page, {}, step);
    EXPECT_EQ(streamed.charset.name, "Big5");
    EXPECT_EQ(streamed.sink.out, whole.sink.out);
  }
}

// "&#129;" has no windows-1252 character to stand for, unlike "&#128;", so it stays a C1 control
// and is replaced. The raw bytes C2 85 are U+0085 once the page is read as UTF-8, and C2 A9 beside
// them shows that an ordinary character survives.
TEST(FaithfulHtml, NoControlCharacters) {
  // Chromium keeps U+0081 (from &#129;, or a raw C1 control) in innerText;
  // the sink takes no control characters but tab, so a C1 control becomes
  // U+FFFD (it splits words as the control does) and a C0 one is left out,
  // in flowing text and in <pre> alike.
  EXPECT_EQ(read(Reader::html,
                 "<p>c&#129;d&#1;e\xC2\x85"
                 "f\xC2\xA9</p>")
                .sink.out,
            "c\xEF\xBF\xBD"
            "de\xEF\xBF\xBD"
            "f\xC2\xA9");
  EXPECT_EQ(read(Reader::html, "<pre>c&#129;d\x01\te</pre>").sink.out,
            "c\xEF\xBF\xBD"
            "d\te");
}

TEST(FaithfulHtml, TitleLanguageAndCharsetSource) {
  ReadResult r = read(Reader::html, "<html lang=fr><head><title> Le  titre </title></head><p>x");
  EXPECT_EQ(r.sink.title_text, "Le titre");
  EXPECT_EQ(r.sink.lang, "fr");
  EXPECT_EQ(read(Reader::html, "<meta charset=koi8-r>x").charset.source, CharsetSource::declared);
  Options given;
  given.charset = "koi8-r";
  r = read(Reader::html, "<p>\xF0</p>", given);
  EXPECT_EQ(r.sink.out, "\xD0\x9F");
  EXPECT_EQ(r.charset.source, CharsetSource::given);
  EXPECT_EQ(read(Reader::html, "<p>\xE9t\xE9</p>").charset.source, CharsetSource::detected);
}

// The text of raw-text elements is scanned a block at a time: its stops ('<'
// and U+0000, '&' in RCDATA, '-' in a script) tell wherever they stand.
TEST(FaithfulHtml, RawTextStopsAnywhere) {
  for (std::size_t at = 0; at <= 40; ++at) {
    SCOPED_TRACE(at);
    std::string a(at, 'a'), z(40 - at, 'z');
    ReadResult r = read(Reader::html, "<title>" + a + "&lt;<b>" + z + "</title><style>" + a + "<i>" + z +
                                          "</style><script>" + a + "--<!--<script></script>-->" + z +
                                          "</script><textarea>" + a + "<" + z + "</textarea><p>" + a + "x");
    EXPECT_EQ(r.sink.title_text, a + "<<b>" + z);
    EXPECT_EQ(r.sink.out, a + "x");
  }
}

TEST(FaithfulHtml, Attributes) {
  Options sizes;
  sizes.font_sizes = true;
  ReadResult r = read(Reader::html,
                      "<p>n<b>b</b><i>i</i><u>u</u><em>e</em><strong><cite>bi</cite></strong>"
                      "<font size=7>big</font><font size=-1>small</font></p>"
                      "<center>c1</center><p align=center>c2</p><div style='text-align: center'>c3</div>",
                      sizes);
  auto style_of = [&](std::string_view text) {
    for (const auto& run : r.sink.runs)
      if (run.text.find(text) != std::string::npos) return run.style;
    ADD_FAILURE() << "no run with " << text;
    return Style{};
  };
  EXPECT_EQ(style_of("n"), Style{});
  EXPECT_TRUE(style_of("b").bold);
  EXPECT_TRUE(style_of("i").italic);
  EXPECT_TRUE(style_of("u").underline);
  EXPECT_TRUE(style_of("e").emphasis);
  Style bi = style_of("bi");
  EXPECT_TRUE(bi.bold && bi.italic);
  EXPECT_EQ(style_of("big").font_size, 36);
  EXPECT_EQ(style_of("small").font_size, 10);
  EXPECT_TRUE(style_of("c1").center);
  EXPECT_TRUE(style_of("c2").center);
  EXPECT_TRUE(style_of("c3").center);
  // Without the option sizes are not taken.
  ReadResult plain = read(Reader::html, "<font size=7>big</font>");
  EXPECT_EQ(plain.sink.runs.at(0).style.font_size, 0);
}

// Covers depth, length and disorder in turn. The test passes if the reader returns at all and its
// output keeps to the rules checked after each input.
TEST(FaithfulHtml, BoundedWhateverTheInput) {
  // Nesting far deeper than the stack of open elements keeps converting,
  // with the outer attributes, and a script deep inside stays hidden.
  std::string deep = "<b>";
  // Opens 40,000 elements inside the one b element, and the loop further down closes them in the
  // reverse order, so "after" lies outside the divs again.
  for (int i = 0; i < 20000; ++i) deep += "<span><div>";
  deep += "x<script>hidden</script>y";
  for (int i = 0; i < 20000; ++i) deep += "</div></span>";
  deep += "</b>after";
  ReadResult r = read(Reader::html, deep);
  // The 20,000 closing divs ask for one line break each, and these merge into a single line feed.
  // The script's text must not appear even at this depth.
  EXPECT_EQ(r.sink.out, "xy\nafter");
  EXPECT_TRUE(r.sink.runs.at(0).style.bold);
  // A huge attribute value and an unclosed comment.
  std::string big = "<p title='" + std::string(1 << 20, 'v') + "'>t</p><!-- " + std::string(1 << 16, '-');
  // The attribute value is 1 MiB long and is not text. The comment never closes, so it takes the
  // rest of the input with it and "t" is all that remains.
  EXPECT_EQ(read(Reader::html, big).sink.out, "t");
  // Random bytes: never invalid UTF-8.
  std::string noise;
  // C3 and E9 both open a multi-byte character, and no continuation byte is in the set, so neither
  // is ever completed. "<" and "&" are listed twice to make tags and references start more often.
  constexpr std::string_view kNoise = "<>&;#x/!-a\xC3\xE9 \n<&";
  // A fixed start value makes the noise the same on each run, so a failure can be repeated.
  unsigned state = 12345;
  for (int i = 0; i < 200000; ++i) {
    // Unsigned arithmetic wraps without undefined behaviour, which this generator relies on.
    state = state * 1103515245u + 12345u;
    // The set has 16 characters, so the remainder takes four bits. The lowest four bits of such a
    // generator repeat after 16 steps; shifting by 16 picks higher ones with a far longer period.
    noise.push_back(kNoise[(state >> 16) % kNoise.size()]);
  }
  EXPECT_TRUE(valid_utf8(read(Reader::html, noise).sink.out));
}

TEST(FaithfulHtml, TagsAndWhiteSpaceTheSameInOnePieceOrByteByByte) {
  // Read whole, the common tags are taken in one pass; a byte at a time,
  // the tokenizer's states read them. Both must agree on tags that only the
  // states handle (references and U+0000 in them, a name beginning with '=')
  // and on those at the edges of the quick pass: white space about '=', a
  // value right after another, a repeated name (the first counts), a 17th
  // attribute (dropped), boolean attributes, long names, "/ >".
  std::string many;
  for (int i = 1; i <= 16; ++i) many += " a" + std::to_string(i);
  struct Case {
    std::string input;
    std::string_view expected;
  };
  const Case cases[] = {
      {"<p  CLASS = \"a\" id=b/ title='c'>one<p style=\"display:none\"hidden>two<div style=\"display:none\" "
       "STYLE=\"\">three</div><span style=display:none>four</span><div style=\"display&#58;none\">five</div>"
       "<p =x>six<br/>seven<svg/>eight",
       "one\n\nsix\nseveneight"},
      {"<div" + many +
           " style=\"display:none\">nine</div><div hidden>ten</div><abcdefghijabcdefghijabcdefghijabcdefghij>eleven"
           "</abcdefghijabcdefghijabcdefghijabcdefghijXY><p><b x=\"1\" x=\"2\">twelve</B><input TYPE=hidden>"
           "thirteen<input type=\"HIDDEN\"/ ><DIV Style = 'DISPLAY : NONE' >x</DIV>fourteen",
       "nine\neleven\n\ntwelvethirteen\n\nfourteen"},
      {std::string("<p title=\"x&amp;y\" class=a&b>x</p><p\0>y<a\0b>z</a><p a=\"\0\">w", 59), "x\n\nyz\n\nw"},
      // Names of letters and digits, read 16 bytes at a time where the
      // window holds them: upper case, 15 and 16 bytes long, followed by the
      // other bytes of attribute names, by bytes next to the letters and
      // digits, by "/" and a line feed; a control that looks like a digit
      // with bit 5 set.
      {"-<H\x11>0</H\x11>-<H2 ALIGN=x>h</H2><SPAN abcdefghijklmno=1 HIDDEN>no</SPAN><span abcdefghijklmnop=1 "
       "Hidden>no</span>"
       "<span data-hidden=1>a</span><span hidden-x>b</span><span hidden:x>c</span><span hidden.x hidden_>d</span>"
       "<B9>e</B9><I/>f</I ><EM\nclass=x>g</EM><Bb>h</bB><b@>i</b@><p[>j<u`>k<i{>l</i{><TD>m",
       "-0-\nh\nabcdefghijklm"},
      // Tags of one attribute with a quoted value, read in a few steps where
      // the window holds them: hidden, upper case after a tab, attribute
      // names of 15 and 16 bytes, a reference in the value, the layout's
      // attributes, a "/" or a space before the '>'.
      {"<span hidden=\"x\">a</span><SPAN\tHIDDEN=\"\">b</SPAN><span abcdefghijklmno=\"1\">c</span>"
       "<span abcdefghijklmnop=\"1\">d</span><span title=\"&amp;\">e</span><div style=\"display:none\">f</div>"
       "<i class=\"x\">g</i><b class=\"x\"/>h</b><div title=\"x\" >i</div><div title=\"x\">",
       "cdegh\ni"},
      // Lone line feeds between words, and the white space and controls
      // that the layout takes byte by byte.
      {"<meta charset=utf-8><p>a\nb\n\nc\td \x01"
       "e\n\xC2\x85"
       "f g  \n h\r\ni\x0bj <b>k</b>\nl",
       "a b c d e \xEF\xBF\xBD"
       "f g h ij k l"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(read(Reader::html, c.input).sink.out, c.expected);
    EXPECT_EQ(read(Reader::html, c.input, {}, 1).sink.out, c.expected);
  }
}

TEST(FaithfulHtml, TextLaidOutAsItIsFoundInOnePieceOrByteByByte) {
  // Read whole, character data is laid out in the pass that finds its end,
  // 64 bytes and then 16 at a time; a byte at a time, its end is found
  // first. Every piece of white space, control and end of the data, at
  // every place of texts short and long, must come out the same both ways.
  const std::string_view pieces[] = {" ",    "\n",   "  ",       " \n ",     "\t",         "\r\n",
                                     "\x01", "\x7F", "\xC2\x85", "\xC2\xA0", "\n\xC2\xA0", "&amp;",
                                     "&",    "<b>",  "</b>",     "<br>",     "\0"};
  std::string page = "<meta charset=utf-8><p>";
  for (std::string_view piece : pieces) {
    for (std::size_t at = 0; at <= 80; ++at) {
      std::string text(90, 'x');
      for (std::size_t i = 5; i < text.size(); i += 6) text[i] = i % 4 == 1 ? '\n' : ' ';
      text.insert(at, piece);
      page += text.substr(0, at + piece.size() + 1 + at % 7) + "<i>" + text + "</i>";
    }
  }
  // A text longer than the layout takes at once.
  for (int i = 0; i < 2000; ++i) page += "word\nword ";
  page += std::string(5000, 'y') + "<p>end";
  std::string whole = read(Reader::html, page).sink.out;
  EXPECT_EQ(read(Reader::html, page, {}, 1).sink.out, whole);
  EXPECT_EQ(read(Reader::html, page, {}, 33).sink.out, whole);
  EXPECT_NE(whole.find(std::string(5000, 'y')), std::string::npos);
}

TEST(FaithfulHtml, ElementsOpenAndCloseAsTheTreeBuilderSays) {
  // The runs with their styles ("b", "i", "u", "e" for emphasis): end tags
  // for the element on top and for one further down, the inline elements
  // that start tags open at once and those whose attributes or rules the
  // tree builder must look at, <br> in <head>, and the commonest character
  // references (at the end of the input too).
  // The text, then its runs (white space goes with the text after it).
  auto runs = [](std::string_view html, Options options = {}) {
    ReadResult r = read(Reader::html, html, options);
    std::string out = r.sink.out + " ";
    for (const auto& run : r.sink.runs) {
      const Style& s = run.style;
      out += "[" + run.text;
      if (s.bold || s.italic || s.underline || s.emphasis || s.center || s.font_size) out += "|";
      if (s.bold) out += "b";
      if (s.italic) out += "i";
      if (s.underline) out += "u";
      if (s.emphasis) out += "e";
      if (s.center) out += "c";
      if (s.font_size) out += std::to_string(run.style.font_size);
      out += "]";
    }
    return out;
  };
  struct Case {
    std::string_view input;
    std::string_view expected;
  };
  const Case cases[] = {
      {"a<b>b<i>c</i>d</b>e", "abcde [a][b|b][c|bi][d|b][e]"},
      {"a<b>b<i>c</b>d</i>e", "abcde [a][b|b][c|bi][d|i][e]"},  // </b> reopens the <i> in it after it
      {"<b>a</b><b>b</b> <u>c</u> <em>d</em>", "ab c d [ab|b][ c|u][ d|e]"},
      {"<a href=x>a<a>b</a>c</a>", "abc [abc]"},
      {"<b>a<span hidden>b</span>c<span style='font-weight:normal' class=x>d</span></b>", "acd [acd|b]"},
      {"<i>a<span style='display:block'>b</span>c</i>", "a\nb\nc [abc|i]"},
      {"<head><br>a</head>b</body>c</html>d", "\nabcd [abcd]"},
      {"<p>a</p></b></i>b", "a\n\nb [ab]"},
      {"<SPAN>a</span><x-y>b</X-Y><b>c</b>", "abc [ab][c|b]"},
      {"<style a=&amp;>x</style>a<title>t</b></title>b", "ab [ab]"},
      {"a&lt;b&gt;c&amp;d&LT;e&lt", "a<b>c&d<e< [a<b>c&d<e<]"},
      {"a&amp", "a& [a&]"},
      // Blocks: a heading ends the one open, a <div> the <p>; centred and
      // italic blocks, and hidden ones.
      {"<h1>a<h2>b</h2>c", "a\nb\nc [ab|b][c]"},
      {"<p>a<div>b</div>c", "a\n\nb\nc [abc]"},
      {"<div align=center>a</div><center>b<address>c</address></center>d", "a\nb\nc\nd [ab|c][c|ic][d]"},
      {"<p hidden>x</p>y<p style=display:none>z</p>w<div style='text-align:center'>v</div>", "yw\nv [yw][v|c]"},
      {"<details><p>a</p></details><summary>s</summary>", "s [s]"},
      // Names longer than eight bytes, told from those of the elements whose
      // first eight they share, in start tags and in the end tag of the
      // element on top.
      {"a<blockquote>b</blockquote>c<blockquotx>d</blockquotx>e<figcaptions>f</figcaptions>g<blockquot>h",
       "a\nb\ncdefgh [abcdefgh]"},
      {"<blockquote>a</blockquotx>b</blockquote>c<blockquotx>d</blockquote>e</blockquotx>f", "ab\ncdef [abcdef]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(runs(c.input), c.expected);
  }
  // With sizes taken, <font> is read for its size.
  Options sizes;
  sizes.font_sizes = true;
  EXPECT_EQ(runs("a<font size=5>b</font>c", sizes), "abc [a][b|18][c]");
}

// Like HtmlFixture, but the charset is compared in each case, pure ASCII included, where "UTF-8"
// is expected.
struct TextCase {
  const char* name;
  std::string_view input;
  std::string_view expected;
  const char* charset;
};

const TextCase kTextCases[] = {
    {"lines_and_tabs", "a\tb\nc\r\nd\re\n", "a\tb\nc\nd\ne\n", "UTF-8"},
    {"line_ends_in_a_row", "a\r\r\nb\n\nc\n\r\nd", "a\n\nb\n\nc\n\nd", "UTF-8"},
    {"utf8_bom", "\xEF\xBB\xBFx\xC3\xA9", "x\xC3\xA9", "UTF-8"},
    {"utf16le_bom", std::string_view("\xFF\xFEh\0\xE9\0\n\0", 8), "h\xC3\xA9\n", "UTF-16LE"},
    {"utf16be_without_bom", std::string_view("\0h\0e\0l\0l\0o\0\n", 12), "hello\n", "UTF-16BE"},
    {"controls_left_out",
     "a\x01"
     "b\x7F"
     "c\xC2\x85"
     "d\xC2\xA9",
     "abc\xEF\xBF\xBD"
     "d\xC2\xA9",
     "UTF-8"},
};

// White space is kept as it stands, unlike in flowing HTML, and a final line feed in the input
// stays in the output.
TEST(FaithfulText, LinesDecoded) {
  for (const TextCase& c : kTextCases) {
    SCOPED_TRACE(c.name);
    ReadResult r = read(Reader::text, c.input);
    EXPECT_EQ(r.sink.out, c.expected);
    EXPECT_EQ(r.charset.name, c.charset);
  }
  // Legacy text goes through the detector.
  std::string cyrillic =
      "\xDD\xF2\xEE \xF2\xE5\xEA\xF1\xF2 \xED\xE0 \xF0\xF3\xF1\xF1\xEA\xEE\xEC \xFF\xE7\xFB\xEA\xE5, "
      "\xED\xE0\xEF\xE8\xF1\xE0\xED\xED\xFB\xE9 \xE2 \xEA\xEE\xE4\xE8\xF0\xEE\xE2\xEA\xE5 windows-1251.\n";
  // Repeating the sentence gives the detector three times as many letters to judge by. The charset
  // name at its end is ordinary text and declares nothing.
  ReadResult r = read(Reader::text, cyrillic + cyrillic + cyrillic);
  EXPECT_EQ(r.charset.name, "windows-1251");
  // The name alone would not show how it was found; the source tells a guess from a charset that
  // was given or declared.
  EXPECT_EQ(r.charset.source, CharsetSource::detected);
}

// A byte that ends a run of text, or does not, at every place in lines of
// every length up to a few blocks, so that each step of the scan meets it:
// the blocks of 64 bytes (across the end of one, a C1 control or a CR LF), and
// after the last of them two blocks of 16 at a time, one, and single bytes.
TEST(FaithfulText, StopsAnywhereInALine) {
  struct Stop {
    std::string_view in, out;
  };
  const Stop stops[] = {
      {"\n", "\n"},
      {"\r\n", "\n"},
      {"\t", "\t"},
      {"\x01", ""},
      {"\x7F", ""},
      {"\xC2\x85", "\xEF\xBF\xBD"},
      {"\xC2\xA9", "\xC2\xA9"},
      {"\xC3\xA9", "\xC3\xA9"},
  };
  for (const Stop& stop : stops) {
    SCOPED_TRACE(testing::PrintToString(std::string(stop.in)));
    for (std::size_t len = 0; len <= 140; ++len) {
      for (std::size_t at = 0; at <= len; ++at) {
        std::string before(at, 'a'), after(len - at, 'z');
        // The byte-order mark settles the charset whatever the line holds.
        ReadResult r = read(Reader::text, "\xEF\xBB\xBF" + before + std::string(stop.in) + after);
        EXPECT_EQ(r.sink.out, before + std::string(stop.out) + after) << "at " << at << " of " << len;
      }
    }
  }
}

}  // namespace

// A title longer than the reader keeps ends after a whole character, the
// same however the page comes in pieces.
TEST(FaithfulHtml, LongTitleCutAfterAWholeCharacter) {
  const std::string a(1023, 'a');
  const std::string page = "<title>" + a + "\xc3\xa9" + "bc</title><p>x";
  for (std::size_t step : {std::size_t{0}, std::size_t{1}, std::size_t{7}}) {
    SCOPED_TRACE(step);
    ReadResult r = read(Reader::html, page, {}, step);
    EXPECT_EQ(r.sink.title_text, a);
  }
}
