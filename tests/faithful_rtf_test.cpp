// SPDX-License-Identifier: MIT
// The faithful RTF reader. The expected texts of the fixtures were read off
// LibreOffice's text export ("txt:Text (encoded):UTF8") of the same bytes,
// without its byte-order mark and its last line end.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "faithful/document.h"
#include "faithful/readers/readers.h"
#include "faithful_sink.h"
#include "memory_streams.h"

namespace {

using quib::Charset;
using quib::CharsetSource;
using quib::Options;
using quib::faithful::Style;

using RecordingSink = quib::testing::InnerTextSink;

// The result of one read: the sink holds the text, runs, title and language the reader sent, and
// charset is filled in by the reader. The tests make a new one for each read, so that counts such
// as titles and languages belong to a single document.
struct Read {
  RecordingSink sink;
  Charset charset;
  int text_calls = 0;
};

// Reads `rtf` whole from memory, or `chunk` bytes at a time through the
// stream's reads.
void read_rtf(std::string_view rtf, Read& r, const Options& options = {}, std::size_t chunk = 0) {
  // A chunk of 0, the default, hands over the input in one piece. The source is a local that lives
  // until the read has returned, since the stream is taken from it.
  quib::testing::MemorySource source(rtf, chunk);
  quib::faithful::read_rtf(source.stream(), r.sink, options, r.charset);
}

std::string without_last_line_end(std::string s) {
  while (!s.empty() && s.back() == '\n') s.pop_back();
  return s;
}

// Decodes the string by hand, apart from the library's own code, so that a mistake in the reader
// cannot hide itself. It refuses stray continuation bytes, sequences cut short, overlong forms,
// surrogates and values above U+10FFFF. An empty string is valid.
bool valid_utf8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    // The high bits of the lead byte give the length: 0xC3 >> 5 is 6, so two bytes; 0xE2 >> 4 is
    // 14, so three. Bytes 0x80 to 0xBF and those from 0xF8 up match no pattern and give 0.
    std::size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    // This has to come before the loop below, which reads s[i + 1] to s[i + n - 1] without a check
    // of its own.
    if (n == 0 || i + n > s.size()) return false;
    // Keeps the payload bits of the lead byte, and each continuation byte then adds six. For E2 82
    // AC the value goes 0x2, 0x82, 0x20AC, the euro sign.
    char32_t v = n == 1 ? c : n == 2 ? c & 0x1F : n == 3 ? c & 0x0F : c & 0x07;
    for (std::size_t k = 1; k < n; ++k) {
      unsigned char t = static_cast<unsigned char>(s[i + k]);
      if ((t >> 6) != 2) return false;
      v = v << 6 | (t & 0x3F);
    }
    // The least value that needs n bytes, indexed by n; entry 0 is never reached, as n is at least
    // 1 here. C0 80 decodes to 0, which is below kMin[2], so this overlong form is refused.
    static constexpr char32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
    if (v < kMin[n] || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) return false;
    i += n;
  }
  return true;
}

// One input and the text it must give, without line feeds at its end. The views own nothing: they
// point into string literals or into kDeep.
struct Fixture {
  const char* name;
  std::string_view input;
  std::string_view expected;
};

// Must stay above kFixtures. Both are initialised at run time in the order they are defined, and
// the deep_nest row keeps a view of this string's bytes. The 1500 closing braces match the opening
// ones, so " after" stands in the document's own group again.
const std::string kDeep =
    "{\\rtf1\\ansi " + std::string(1500, '{') + "\\b deep" + std::string(1500, '}') + " after\\par}";
#define DEEP kDeep

const Fixture kFixtures[] = {
    {"accent_1252", "{\\rtf1\\ansi\\ansicpg1252 caf\\'e9 cr\\'e8me\\par}",
     "caf\xc3"
     "\xa9"
     " cr\xc3"
     "\xa8"
     "me"},
    {"accent_1250", "{\\rtf1\\ansi\\ansicpg1250 caf\\'e9 \\'9ap\\'e1n\\par}",
     "caf\xc3"
     "\xa9"
     " \xc5"
     "\xa1"
     "p\xc3"
     "\xa1"
     "n"},
    {"literal_high_bytes_1250",
     "{\\rtf1\\ansi\\ansicpg1250 caf\xe9"
     " \x9a"
     "p\xe1"
     "n\\par}",
     "caf\xc3"
     "\xa9"
     " \xc5"
     "\xa1"
     "p\xc3"
     "\xa1"
     "n"},
    {"euro_uc1", "{\\rtf1\\ansi\\uc1 price \\u8364? 5\\par}",
     "price \xe2"
     "\x82"
     "\xac"
     " 5"},
    {"euro_uc0", "{\\rtf1\\ansi\\uc0 price \\u8364 5?\\par}",
     "price \xe2"
     "\x82"
     "\xac"
     "5?"},
    {"uc2_skips_two_escapes", "{\\rtf1\\ansi\\uc2 \\u26085\\'93\\'fa end\\par}",
     "\xe6"
     "\x97"
     "\xa5"
     " end"},
    {"uc_skips_over_control_words", "{\\rtf1\\ansi\\uc1 a\\u8364\\par b c\\u8364\\tab d\\par}",
     "a\xe2"
     "\x82"
     "\xac"
     "\n c\xe2"
     "\x82"
     "\xac"
     "\t"},
    {"uc_is_scoped_by_groups", "{\\rtf1\\ansi\\uc2 x{\\uc1\\u8364}yz c\\u8364{x}yz w\\par}",
     "x\xe2"
     "\x82"
     "\xac"
     "yz c\xe2"
     "\x82"
     "\xac"
     " w"},
    {"shift_jis_pair",
     "{\\rtf1\\ansi\\ansicpg1252{\\fonttbl{\\f0\\fswiss Arial;}{\\f1\\fnil\\fcharset128 MS Mincho;}}\\f1 "
     "\\'93\\'fa\\'96\\'7b\\'8c\\'ea\\f0  Arial text\\par}",
     "\xe6"
     "\x97"
     "\xa5"
     "\xe6"
     "\x9c"
     "\xac"
     "\xe8"
     "\xaa"
     "\x9e"
     " Arial text"},
    {"shift_jis_lead_escape_literal_trail",
     "{\\rtf1\\ansi{\\fonttbl{\\f1\\fcharset128 M;}}\\f1 \\'93\xfa"
     " \\'96{\\'7b} end\\par}",
     "\xe6"
     "\x97"
     "\xa5"
     " \xef"
     "\xbf"
     "\xbd"
     "{ end"},
    {"bold_off", "{\\rtf1\\ansi {\\b bold \\b0 plain}\\blue255  notbold\\par}", "bold plain notbold"},
    {"hyperlink_field",
     "{\\rtf1\\ansi see {\\field{\\*\\fldinst{HYPERLINK \"http://example.com/\"}}{\\fldrslt{\\ul\\cf1 the site}}} "
     "now\\par}",
     "see the site now"},
    {"picture",
     "{\\rtf1\\ansi before {\\*\\shppict{\\pict\\pngblip\\picw10\\pich10 "
     "89504e470d0a1a0a0000000d49484452}}{\\nonshppict{\\pict\\wmetafile8 010009000003}} after\\par}",
     "before  after"},
    {"binary_data_with_braces", "{\\rtf1\\ansi a{\\*\\foo\\bin6 }}{{\\}}b\\par}", "ab"},
    {"info_title", "{\\rtf1\\ansi\\ansicpg1250{\\info{\\title Zpr\\'e1va \\u8364?}{\\author Someone}}Body\\par}",
     "Body"},
    {"deep_nest", DEEP, "deep after"},
    // U+F020: the byte 0x20 of a symbol font, which Symbol's table gives
    // as a space (the faithful mode writes no private-use character).
    {"negative_u", "{\\rtf1\\ansi \\u-4064?\\u-10179?\\u-8704?\\par}",
     " "
     "\xf0"
     "\x9f"
     "\x98"
     "\x80"
     ""},
    {"surrogate_pair", "{\\rtf1\\ansi \\u55357?\\u56489?\\par}",
     "\xf0"
     "\x9f"
     "\x92"
     "\xa9"
     ""},
    {"symbols",
     "{\\rtf1\\ansi a\\emdash b\\endash c\\bullet d\\lquote e\\rquote f\\ldblquote g\\rdblquote "
     "h\\~i\\_j\\-k\\{\\}\\\\l\\par}",
     "a\xe2"
     "\x80"
     "\x94"
     "b\xe2"
     "\x80"
     "\x93"
     "c\xe2"
     "\x80"
     "\xa2"
     "d\xe2"
     "\x80"
     "\x98"
     "e\xe2"
     "\x80"
     "\x99"
     "f\xe2"
     "\x80"
     "\x9c"
     "g\xe2"
     "\x80"
     "\x9d"
     "h\xc2"
     "\xa0"
     "i\xe2"
     "\x80"
     "\x91"
     "j\xc2"
     "\xad"
     "k{}\\l"},
    {"breaks", "{\\rtf1\\ansi a\\tab b\\line c\\par\\par d\\page e\\sect f\\\ng\\\r\nh\r\ni\tj\\par}",
     "a\tb\nc\n\nd\ne\nf\ng\nhi\tj"},
    {"footnote_marks",
     "{\\rtf1\\ansi one{\\super\\chftn}{\\footnote\\pard{\\super\\chftn} Note text}two{\\footnote\\ftnalt "
     "end}three\\par}",
     "one1twoithree\n1 Note text\niend"},
    {"headers_footers_annotations",
     "{\\rtf1\\ansi{\\header hdr}{\\footerr ftr}{\\headerf hf}body{\\*\\atnid x}{\\*\\annotation\\pard comment} "
     "end\\par}",
     "body end"},
    {"object_result",
     "{\\rtf1\\ansi x {\\object\\objemb{\\*\\objclass Foo}{\\*\\objdata 0102}{\\result shown}} y\\par}", "x shown y"},
    {"font_table_without_groups",
     "{\\rtf1\\ansi{\\fonttbl\\f0\\fswiss Helvetica;\\f1\\fcharset204 Cyr;}\\f1\\'e9\\'f2 \\plain\\'e9\\par}",
     "\xd0"
     "\xb9"
     "\xd1"
     "\x82"
     " \xc3"
     "\xa9"
     ""},
    {"unicode_destination", "{\\rtf1\\ansi {\\upr{ansi text}{\\*\\ud{uni \\u8364?}}} end\\par}",
     "ansi textuni \xe2"
     "\x82"
     "\xac"
     " end"},
    {"unknown_ignorable_destination", "{\\rtf1\\ansi a{\\*\\foo junk{\\bar x}}b{\\*\\generator Gen;}c\\par}", "abc"},
    {"two_documents", "{\\rtf1\\ansi first\\par}{\\rtf1\\ansi second\\par}", "first"},
    {"unicode_destination_title", "{\\rtf1\\ansi{\\info{\\upr{\\title ansi}{\\*\\ud{\\title uni}}}}body\\par}", "body"},
    {"utf8_document",
     "{\\rtf1\\ansi\\ansicpg65001 caf\xc3"
     "\xa9"
     " \\'c3\\'a9 x\xe2"
     "\x82"
     "\xac"
     " \xe2"
     "\x82"
     " y\\par}",
     "caf\xc3"
     "\xa9"
     " \xc3"
     "\xa9"
     " x\xe2"
     "\x82"
     "\xac"
     " \xef"
     "\xbf"
     "\xbd"
     " y"},
    // The bytes of a symbol font through its table (LibreOffice keeps them
    // at U+F000 + byte, which most fonts draw as nothing): a bullet, a space
    // and Greek letters.
    {"symbol_font",
     "{\\rtf1\\ansi{\\fonttbl{\\f0 Times;}{\\f1\\fcharset2 Symbol;}}\\f1 \\'b7 abc{\\f0  x}\\plain  y\\par}",
     "\xe2\x80\xa2 \xce\xb1\xce\xb2\xcf\x87 x y"},
    // Wingdings by its table (0xA7 a small square, 0xD8 an arrowhead, as
    // \u too), a font named Symbol without its charset, and a symbol font
    // of no table read in the document's page.
    {"wingdings_and_named_symbol",
     "{\\rtf1\\ansi{\\fonttbl{\\f1\\fnil\\fcharset2 Wingdings;}{\\f2 Symbol;}{\\f3\\fcharset2 Marlett;}}"
     "\\f1\\'a7\\u-3880?{\\f2 a}{\\f3 a}\\par}",
     "\xe2\x96\xaa\xe2\xae\x9a\xce\xb1"
     "a"},
    {"mac_roman", "{\\rtf1\\mac caf\\'8e\\par}",
     "caf\xc3"
     "\xa9"
     ""},
    {"style_sheet_and_colors",
     "{\\rtf1\\ansi{\\colortbl;\\red255\\green0\\blue0;}{\\stylesheet{\\s0 Normal;}{\\s1 heading "
     "1;}}{\\*\\listtable{\\list{\\listname L;}}}text\\par}",
     "text"},
};

// Each fixture is read three times, and the size of the pieces must change neither the text nor
// whether the sink is told of the end.
TEST(FaithfulRtf, ReadsTheTextLibreOfficeShows) {
  for (const Fixture& f : kFixtures) {
    SCOPED_TRACE(f.name);
    // Pieces of one byte part every control word, hex escape and multi-byte character at each of
    // its bytes; pieces of seven let some through whole and cut others at shifting places.
    for (std::size_t chunk : {std::size_t{0}, std::size_t{1}, std::size_t{7}}) {
      SCOPED_TRACE(chunk);
      Read r;
      read_rtf(f.input, r, {}, chunk);
      EXPECT_EQ(without_last_line_end(r.sink.out), f.expected);
      EXPECT_TRUE(r.sink.finished);
    }
  }
}

// The language comes from \deflang alone: \lang in the body, \deflangfe and \adeflang do not
// change it. A number that gives no tag, such as 65535, leaves the document without a language,
// even with a \lang after it.
TEST(FaithfulRtf, LanguageFromDeflang) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"{\\rtf1\\ansi\\deflang1033\\deflangfe2052 x\\lang1031 y}", "en-US"},
      {"{\\rtf1\\ansi\\adeflang1025\\deflang3079 x}", "de-AT"},
      {"{\\rtf1\\ansi\\deflang2052 x}", "zh-CN"},
      {"{\\rtf1\\ansi\\deflang65535\\lang1033 x}", ""},
      {"{\\rtf1\\ansi x}", ""},
  };
  for (const auto& [input, tag] : cases) {
    SCOPED_TRACE(input);
    Read r;
    read_rtf(input, r);
    EXPECT_EQ(r.sink.lang, tag);
    // With no tag the count must be 0, so an empty language is not reported in place of none; with
    // one, it is reported once.
    EXPECT_EQ(r.sink.languages, tag.empty() ? 0 : 1);
  }
}

TEST(FaithfulRtf, TitleFromInfoDecodedAndNotInTheText) {
  // LibreOffice's HTML export of the same bytes has <title>Zpráva €</title>.
  Read r;
  read_rtf("{\\rtf1\\ansi\\ansicpg1250{\\info{\\title Zpr\\'e1va \\u8364?}{\\author Someone}}Body\\par}", r);
  EXPECT_EQ(r.sink.title_text, "Zpr\xc3\xa1va \xe2\x82\xac");
  EXPECT_EQ(r.sink.titles, 1);
  EXPECT_EQ(r.sink.out, "Body\n");

  // LibreOffice's HTML export of these has <title>uni</title>: the last title.
  Read both;
  // The source has two titles but the count below is 1, so the one that is replaced must not reach
  // the sink as well.
  read_rtf("{\\rtf1\\ansi{\\info{\\upr{\\title ansi}{\\*\\ud{\\title uni}}}}body\\par}", both);
  EXPECT_EQ(both.sink.title_text, "uni");
  EXPECT_EQ(both.sink.titles, 1);

  Read none;
  read_rtf("{\\rtf1\\ansi{\\info{\\author A}}x}", none);
  EXPECT_EQ(none.sink.titles, 0);
}

// Builds an expected style from the attributes these tests vary and leaves the others at their
// defaults. The size is in points, where \fs counts half-points.
Style style(bool b, bool i, bool u, bool center = false, int size = 0) {
  Style s;
  s.bold = b;
  s.italic = i;
  s.underline = u;
  s.center = center;
  s.font_size = static_cast<std::int16_t>(size);
  return s;
}

// Compares runs, not just text. Neighbouring text of equal style counts as one run, even across a
// paragraph end: in centre_until_pard "a" and "b" stand in two paragraphs but are expected as the
// run "ab".
TEST(FaithfulRtf, GroupsScopeFormattingAndWordsSwitchItOff) {
  struct Case {
    const char* name;
    std::string input;
    bool font_sizes;
    std::vector<std::pair<std::string, Style>> runs;
  };
  // In the first row \blue255 must not be taken for \b; the first blank after it ends the word and
  // the second is text, hence "plain notbold" in one run. \fs17 is 8.5 points and is expected as
  // 8, rounded down. In the row with 1100 groups, bold is set in the innermost one and must be
  // gone at "y", while the italic set outside them stays.
  const Case cases[] = {
      {"bold_off_and_color_is_not_bold",
       "{\\rtf1\\ansi {\\b bold \\b0 plain}\\blue255  notbold}",
       false,
       {{"bold ", style(true, false, false)}, {"plain notbold", {}}}},
      {"bold_run", "{\\rtf1\\ansi a{\\b b}c}", false, {{"a", {}}, {"b", style(true, false, false)}, {"c", {}}}},
      {"group_restores",
       "{\\rtf1\\ansi {\\i\\ul x{\\ulnone y}z}w}",
       false,
       {{"x", style(false, true, true)}, {"y", style(false, true, false)}, {"z", style(false, true, true)}, {"w", {}}}},
      {"ul0_and_plain",
       "{\\rtf1\\ansi \\b\\i\\ul a\\ul0 b\\plain c}",
       false,
       {{"a", style(true, true, true)}, {"b", style(true, true, false)}, {"c", {}}}},
      {"centre_until_pard",
       "{\\rtf1\\ansi \\qc a\\par b\\pard c\\par\\qc d\\ql e}",
       false,
       {{"ab", style(false, false, false, true)}, {"c", {}}, {"d", style(false, false, false, true)}, {"e", {}}}},
      {"font_sizes_in_points",
       "{\\rtf1\\ansi \\fs24 a{\\fs17 b}\\plain c}",
       true,
       {{"a", style(false, false, false, false, 12)}, {"b", style(false, false, false, false, 8)}, {"c", {}}}},
      {"groups_past_the_bound_keep_the_saved_attributes",
       "{\\rtf1\\ansi {\\i " + std::string(1100, '{') + "\\b x" + std::string(1100, '}') + "y}z}",
       false,
       {{"x", style(true, true, false)}, {"y", style(false, true, false)}, {"z", {}}}},
      {"font_sizes_not_taken", "{\\rtf1\\ansi \\fs24 a{\\fs17 b}c}", false, {{"abc", {}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Read r;
    Options options;
    // Without this option \fs has no effect on the style, so in font_sizes_not_taken the three
    // letters make one run of the default size.
    options.font_sizes = c.font_sizes;
    read_rtf(c.input, r, options);
    // Stops the test on a different count, because the loop indexes the sink's runs by the
    // expected number.
    ASSERT_EQ(r.sink.runs.size(), c.runs.size());
    for (std::size_t k = 0; k < c.runs.size(); ++k) {
      EXPECT_EQ(r.sink.runs[k].text, c.runs[k].first);
      EXPECT_TRUE(r.sink.runs[k].style == c.runs[k].second) << "run " << k;
    }
  }
}

// Checks the charset reported and the text decoded with it. A charset given in the options wins
// over \ansicpg, and its label may have blanks around it and any case. A font's own \fcharset
// still decides for text in that font: in the last row \'e9 is read as Cyrillic U+0439 though
// windows-1250 is reported. \mac counts as declared, while \ansi alone gives the windows-1252
// fallback.
TEST(FaithfulRtf, ReportsTheCharsetItReadWith) {
  struct Case {
    const char* name;
    std::string_view input;
    std::string_view given;
    std::string_view name_out;
    CharsetSource source;
    std::string_view text;
  };
  const Case cases[] = {
      {"declared", "{\\rtf1\\ansi\\ansicpg1250 \\'9a}", "", "windows-1250", CharsetSource::declared, "\xc5\xa1"},
      {"fallback", "{\\rtf1\\ansi \\'e9}", "", "windows-1252", CharsetSource::fallback, "\xc3\xa9"},
      {"mac", "{\\rtf1\\mac \\'8e}", "", "macintosh", CharsetSource::declared, "\xc3\xa9"},
      {"given_replaces_ansicpg", "{\\rtf1\\ansi\\ansicpg1252 \\'93\\'fa}", "shift_jis", "Shift_JIS",
       CharsetSource::given, "\xe6\x97\xa5"},
      {"given_label", "{\\rtf1\\ansi \\'9a}", " CP1250 ", "windows-1250", CharsetSource::given, "\xc5\xa1"},
      {"utf8_declared", "{\\rtf1\\ansi\\ansicpg65001 \xc3\xa9\\'e2\\'82\\'ac}", "", "UTF-8", CharsetSource::declared,
       "\xc3\xa9\xe2\x82\xac"},
      {"utf8_given", "{\\rtf1\\ansi\\ansicpg1252 \xc3\xa9\xc3}", "utf8", "UTF-8", CharsetSource::given,
       "\xc3\xa9\xef\xbf\xbd"},
      {"font_charset_over_given", "{\\rtf1\\ansi{\\fonttbl{\\f1\\fcharset204 C;}}\\f1\\'e9}", "windows-1250",
       "windows-1250", CharsetSource::given, "\xd0\xb9"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Read r;
    Options options;
    options.charset = c.given;
    read_rtf(c.input, r, options);
    EXPECT_EQ(r.charset.name, c.name_out);
    EXPECT_EQ(r.charset.source, c.source);
    EXPECT_EQ(r.sink.out, c.text);
  }
}

// Text must be gathered before it is sent, not passed on at each escape. The body has 2000
// escapes, so a call for every piece of text between them would far exceed the limit below.
TEST(FaithfulRtf, TextGoesToTheSinkInRuns) {
  std::string body;
  for (int k = 0; k < 2000; ++k) body += "word \\'e9 ";
  Read r;
  read_rtf("{\\rtf1\\ansi " + body + "}", r);
  // The number of runs cannot show how often text() was called, since equal styles are joined in
  // the sink; the counting sink below is there for that.
  EXPECT_LE(r.sink.runs.size(), 1u);
  // Counts each call and then passes it on to the base, so that the text is still collected and
  // its length can be checked.
  struct Counting : RecordingSink {
    int calls = 0;
    void text(std::string_view utf8, const Style& s) override {
      ++calls;
      RecordingSink::text(utf8, s);
    }
  } counting;
  Charset charset;
  std::string doc = "{\\rtf1\\ansi " + body + "}";
  quib::InStream in;
  // The stream reads straight from doc's own bytes, so doc must stay alive and unchanged until
  // read_rtf returns.
  in.cur = reinterpret_cast<const unsigned char*>(doc.data());
  in.end = in.cur + doc.size();
  quib::faithful::read_rtf(in, counting, {}, charset);
  EXPECT_LE(counting.calls, 4);  // 22,000 bytes of text, a run of at most 16 KiB at a time
  // Each "word \'e9 " becomes 8 bytes: five for "word" and its blank, two for U+00E9 in UTF-8 and
  // one for the last blank.
  EXPECT_EQ(counting.out.size(), 2000u * 8);
}

// A control word is read where it stands when the buffer holds the bytes
// after it, and byte by byte at the end of a buffer: the two ways agree on
// the words' edges (signs, long parameters, long words).
TEST(FaithfulRtf, ControlWordsReadTheSameWhereverTheyStand) {
  struct Case {
    const char* name;
    std::string_view input;
    std::string_view expected;
  };
  const Case cases[] = {
      {"minus_without_digit", "\\fs- x\\b-1 y", "- xy"},
      {"negative_unicode", "\\u-3913?a",
       "\xe2\x80\xa2"
       "a"},
      {"ten_digits_clamped", "{\\uc9999999999 \\u8364 abc}d",
       "\xe2\x82\xac"
       "d"},
      {"eleven_digits", "{\\uc99999999999 \\u8364 abc}d",
       "\xe2\x82\xac"
       "d"},
      {"ten_digits", "{\\uc0000000002 \\u8364 abc}d",
       "\xe2\x82\xac"
       "cd"},
      {"parameter_then_blank_then_text", "\\ul1 a\\ul0  b", "a b"},
      {"long_word_in_table", "{\\*\\expandedcolortbl;;}{\\*\\listoverridetable x}{\\ulthdashdd u}", "u"},
      {"word_past_sixteen_letters", "\\abcdefghijklmnopq x\\ulthdashdx y", "xy"},
      {"word_ends_at_digit", "\\tab9 a\\par\\line b",
       "\t"
       "a\n\nb"},
      {"words_in_a_row", "\\pard\\plain \\b\\li0\\ri0\\i x\\i0\\b0\\par\\ul\\foo{\\*\\bar q}y\\ulnone\\tab\\b z",
       "x\n"
       "y\tz"},
  };
  // The 64 letters keep enough bytes after the last word of each input for it to be read where it
  // stands. Without them the whole read would meet the end of its buffer there and go byte by byte
  // as well, and the two ways would not be compared.
  const std::string tail = "\\par " + std::string(64, 'z') + "}";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string doc = "{\\rtf1\\ansi " + std::string(c.input) + tail;
    Read whole;
    read_rtf(doc, whole);
    EXPECT_EQ(whole.sink.out, std::string(c.expected) + "\n" + std::string(64, 'z'));
    Read bytes;
    // With one byte in the buffer at a time, each word meets the end of the buffer, which forces
    // the byte-by-byte way.
    read_rtf(doc, bytes, {}, 1);
    EXPECT_EQ(bytes.sink.out, whole.sink.out);
    ASSERT_EQ(bytes.sink.runs.size(), whole.sink.runs.size());
    for (std::size_t k = 0; k < whole.sink.runs.size(); ++k) {
      EXPECT_TRUE(bytes.sink.runs[k].style == whole.sink.runs[k].style) << "run " << k;
    }
  }
}

// A lead byte, a UTF-8 sequence cut short or a high surrogate waits for what
// completes it, through text too, and ends as U+FFFD at a word, a brace or a
// byte that does not complete it; \* holds for the next word, wherever it is.
TEST(FaithfulRtf, WhatWaitsEndsAtWhateverComesNext) {
  struct Case {
    const char* name;
    std::string_view input;
    std::string_view expected;
  };
  const std::string_view sjis = "{\\fonttbl{\\f1\\fcharset128 M;}}\\f1 ";
  const std::string_view utf8 = "\\ansicpg65001 ";
  // In Shift_JIS "A" is a valid second byte, so \'93A gives one character, U+912D; in UTF-8 "a"
  // cannot follow C3, so U+FFFD comes first and the "a" is kept. A brace ends a sequence for good:
  // E2 82 gives one U+FFFD and the AC inside the group another. 55357 and 56489 are D83D and DCA9,
  // which join to U+1F4A9. In the last row the known word \b uses up the \*, so \foo is merely an
  // unknown word and "y" is shown.
  const std::pair<std::string_view, Case> cases[] = {
      {sjis, {"lead_then_word", "\\'93\\b x", "\xef\xbf\xbdx"}},
      {sjis, {"lead_then_brace", "\\'93{x}", "\xef\xbf\xbdx"}},
      {sjis, {"lead_then_text", "\\'93Ax", "\xe9\x84\xadx"}},
      {utf8, {"sequence_then_word", "\\'c3\\par x", "\xef\xbf\xbd\nx"}},
      {utf8, {"sequence_completed", "\\'c3\\'a9x", "\xc3\xa9x"}},
      {utf8,
       {"sequence_then_text", "\\'c3ax",
        "\xef\xbf\xbd"
        "ax"}},
      {utf8, {"sequence_then_brace", "\\'e2\\'82{\\'ac}", "\xef\xbf\xbd\xef\xbf\xbd"}},
      {"\\uc0", {"high_then_word", "\\u55357\\b x", "\xef\xbf\xbdx"}},
      {"\\uc0", {"high_then_text", "\\u55357 y", "\xef\xbf\xbdy"}},
      {"\\uc0", {"high_then_brace", "\\u55357{y}", "\xef\xbf\xbdy"}},
      {"\\uc0",
       {"high_then_escape", "\\u55357\\'41x",
        "\xef\xbf\xbd"
        "Ax"}},
      {"\\uc0", {"high_then_low", "\\u55357\\u56489 x", "\xf0\x9f\x92\xa9x"}},
      {"", {"ignorable_across_text", "{\\* x\\foo y}z", " xz"}},
      {"", {"ignorable_taken_by_known_word", "\\*{\\b x}\\foo y", "xy"}},
  };
  const std::string tail = "\\par " + std::string(64, 'z') + "}";
  for (const auto& [head, c] : cases) {
    SCOPED_TRACE(c.name);
    std::string doc = "{\\rtf1\\ansi " + std::string(head) + std::string(c.input) + tail;
    for (std::size_t chunk : {std::size_t{0}, std::size_t{1}}) {
      Read r;
      read_rtf(doc, r, {}, chunk);
      EXPECT_EQ(r.sink.out, std::string(c.expected) + "\n" + std::string(64, 'z')) << "chunk " << chunk;
    }
  }
}

// Whatever the bytes, the text is valid UTF-8 without control characters
// other than tab, and the reader ends.
TEST(FaithfulRtf, BadInputGivesValidText) {
  struct Case {
    const char* name;
    std::string input;
    std::string_view expected;  // empty: not checked
  };
  // The length 27 in control_bytes is needed because the literal holds a NUL, at which a string
  // built from the pointer alone would end. It must be counted again if that row changes. In
  // text_after_the_document the first closing brace ends the document, so the "b" after it is not
  // read. In bin_past_end \bin claims more bytes than are left, and "xyz" is taken as data.
  const Case cases[] = {
      {"unclosed_groups", "{\\rtf1\\ansi {\\b open {\\i deeper", "open deeper"},
      {"text_after_the_document", "{\\rtf1\\ansi a}}}b}", "a"},
      {"lone_high_surrogate", "{\\rtf1\\ansi x\\u55357?y}", "x\xef\xbf\xbdy"},
      {"lone_low_surrogate", "{\\rtf1\\ansi x\\u56489?y}", "x\xef\xbf\xbdy"},
      {"lead_byte_at_end", "{\\rtf1\\ansi{\\fonttbl{\\f1\\fcharset128 M;}}\\f1 \\'93", "\xef\xbf\xbd"},
      {"unmapped_pair", "{\\rtf1\\ansi{\\fonttbl{\\f1\\fcharset128 M;}}\\f1 \\'85\\'40}", ""},
      {"huge_parameter", "{\\rtf1\\ansi\\uc99999999999999999 a\\u99999999999999 b\\fs-99999999999999 c}", ""},
      {"long_word", "{\\rtf1\\ansi \\" + std::string(100000, 'b') + " x}", "x"},
      {"control_bytes", std::string("{\\rtf1\\ansi a\x01\x7f\0b\\'01\\'81c}", 27), "abc"},
      {"bin_past_end", "{\\rtf1\\ansi a\\bin999999 xyz", "a"},
      {"million_groups", "{\\rtf1 " + std::string(1000000, '{') + "x" + std::string(1000000, '}') + "y}", "xy"},
      {"unclosed_picture", "{\\rtf1\\ansi a{\\pict 0102" + std::string(100000, '{'), "a"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Read r;
    read_rtf(c.input, r);
    // Checked for each row, also for those that pin no text because just the validity matters
    // there.
    EXPECT_TRUE(valid_utf8(r.sink.out));
    if (!c.expected.empty()) {
      EXPECT_EQ(r.sink.out, c.expected);
    }
  }
  // The seed is fixed, and the generator's sequence is laid down by the C++ standard. Taking the
  // remainder, rather than a library distribution, gives the same documents on every platform.
  std::mt19937 random(21);
  const std::string_view pieces[] = {
      "{",    "}",         "\\",     "\\'",        "\\u",      "-",        "9",      "\\bin",          "\\*",
      "\\f1", "\\fonttbl", " ",      "\xe9",       "\x93",     "a",        "\\pict", "\\uc2",          "\\fcharset128",
      ";",    "\\title",   "\\info", "\\footnote", "\\object", "\\result", "\\ud",   "\\ansicpg65001", "\xc3",
      "\x80", "\\upr"};
  for (int doc = 0; doc < 300; ++doc) {
    std::string input = "{\\rtf1\\ansi";
    for (int k = 0; k < 200; ++k) input += pieces[random() % std::size(pieces)];
    Read r;
    // The remainder gives 0, 1 and 2 in turn, so a third of the documents is read whole and the
    // others in pieces of one or two bytes.
    read_rtf(input, r, {}, doc % 3);
    // Stops at the first bad document and prints it, so that the input can be made into a row of
    // its own.
    ASSERT_TRUE(valid_utf8(r.sink.out)) << input;
    ASSERT_TRUE(valid_utf8(r.sink.title_text)) << input;
    for (char ch : r.sink.out) {
      // Where char is signed, bytes from 0x80 up are negative and would fail the comparison with
      // 0x20, though they are parts of valid characters.
      unsigned char u = static_cast<unsigned char>(ch);
      ASSERT_TRUE(u >= 0x20 || u == '\t' || u == '\n') << input;
    }
  }
}

}  // namespace

// A title longer than the reader keeps ends at the same place however the
// input comes in pieces, and after a whole character: a piece of it that
// goes past the limit is cut, and what follows is not taken.
TEST(FaithfulRtf, LongTitleCutTheSameInAnyPieces) {
  // The rows expect at most 4096 bytes of title, so this leaves room for six more.
  const std::string a(4090, 'a');
  struct Case {
    const char* name;
    std::string title;
    std::string expected;
  };
  // "bcdefg" fills the six bytes, so the first row is cut within its piece and the "k" after it is
  // dropped. In the second, "bcdef" brings the title to 4095 bytes and the two bytes of U+00E9
  // would make 4097: the character is left out whole, and the "g" after it is not taken although
  // it would fit. In the third the limit is met exactly and nothing more is added.
  const Case cases[] = {
      {"piece_across_the_limit", a + "\\i bcdefghij\\i0 k", a + "bcdefg"},
      {"character_across_the_limit", a + "bcdef\\u233?g", a + "bcdef"},
      {"limit_reached_exactly", a + "bcdefg\\u233?h", a + "bcdefg"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string doc = "{\\rtf1\\ansi{\\info{\\title " + c.title + "}}Body\\par}";
    for (std::size_t chunk : {std::size_t{0}, std::size_t{1}, std::size_t{7}, std::size_t{81}}) {
      SCOPED_TRACE(chunk);
      Read r;
      read_rtf(doc, r, {}, chunk);
      EXPECT_EQ(r.sink.title_text, c.expected);
    }
  }
}
