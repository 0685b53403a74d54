// SPDX-License-Identifier: MIT
// The faithful writers, driven by scripts of sink events as a faithful reader
// sends them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "faithful/writers/writers.h"
#include "faithful_sink.h"

namespace quib::faithful {
namespace {

using testing::play;

using MakeWriter = std::unique_ptr<DocumentSink> (*)(OutStream&, const Options&);

// Plays the script into a writer whose output buffer is 64 KiB, spilt into
// a string.
std::string write(MakeWriter make, std::string_view script, Options options = {}, bool padded = false) {
  std::string result;
  std::vector<unsigned char> buf(kStreamBuffer);
  OutStream out;
  out.buf = out.pos = buf.data();
  out.limit = buf.data() + buf.size();
  out.sink = &result;
  out.drain = [](OutStream& o, const unsigned char* bytes, std::size_t n) {
    static_cast<std::string*>(o.sink)->append(reinterpret_cast<const char*>(bytes), n);
    return true;
  };
  play(*make(out, options), script, padded);
  out.spill();
  return result;
}

struct WriterCase {
  const char* name;
  const char* script;
  int wrap;
  bool fragment;
  const char* expected;
};

std::string case_name(const ::testing::TestParamInfo<WriterCase>& p) { return p.param.name; }

class FaithfulText : public ::testing::TestWithParam<WriterCase> {};
TEST_P(FaithfulText, Writes) {
  const WriterCase& c = GetParam();
  EXPECT_EQ(write(make_text_writer, c.script, {.wrap = c.wrap}), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FaithfulText,
    ::testing::Values(WriterCase{"paragraphs", "T:one|P|T:two|P", 0, false, "one\ntwo\n"},
                      WriterCase{"empty_paragraphs_count", "P|T:a|P|P|P|T:b", 0, false, "\na\n\n\nb"},
                      WriterCase{"block_breaks_merge_to_largest", "T:a|B1|B2|B1|T:b", 0, false, "a\n\nb"},
                      WriterCase{"no_break_before_first_or_after_last", "B2|T:a|B2", 0, false, "a"},
                      WriterCase{"line_break_after_block", "T:a|B1|L|T:b", 0, false, "a\n\nb"},
                      WriterCase{"attributes_and_title_leave_no_trace", "H:t|Tbi:x|T: y", 0, false, "x y"},
                      WriterCase{"no_wrap_by_default",
                                 "T:aaa bbb ccc ddd eee fff ggg hhh iii jjj kkk lll mmm nnn ooo ppp qqq", 0, false,
                                 "aaa bbb ccc ddd eee fff ggg hhh iii jjj kkk lll mmm nnn ooo ppp qqq"},
                      WriterCase{"wrap_at_spaces", "T:aaa bbb ccc|T: dd|P|T:e", 7, false, "aaa bbb\nccc dd\ne"},
                      // Columns are characters, not bytes: five two-byte letters fit in 5.
                      WriterCase{"wrap_counts_characters", "T:\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9 ab", 5, false,
                                 "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\nab"},
                      WriterCase{"long_word_stays_whole", "T:ab abcdefghij cd", 4, false, "ab\nabcdefghij\ncd"},
                      WriterCase{"controls_as_replacement",
                                 "T:a\x01"
                                 "b\xC2\x81"
                                 "c\td",
                                 0, false,
                                 "a\xEF\xBF\xBD"
                                 "b\xEF\xBF\xBD"
                                 "c\td"},
                      WriterCase{"controls_as_replacement_wrapped",
                                 "T:a\x01"
                                 "b",
                                 9, false,
                                 "a\xEF\xBF\xBD"
                                 "b"},
                      WriterCase{"wrap_runs_split_anywhere", "T:a|T:b c|T:d|T:e f", 3, false, "ab\ncde\nf"}),
    case_name);

class FaithfulHtml : public ::testing::TestWithParam<WriterCase> {};
TEST_P(FaithfulHtml, Writes) {
  const WriterCase& c = GetParam();
  EXPECT_EQ(write(make_html_writer, c.script, {.fragment = c.fragment}), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FaithfulHtml,
    ::testing::Values(
        WriterCase{"document_frame", "G:fr-CA|H:A & <B>|T:x", 0, false,
                   "<!DOCTYPE html>\n<html lang=\"fr-CA\">\n<head>\n<meta charset=\"utf-8\">\n<title>A &amp; "
                   "&lt;B&gt;</title>\n</head>\n<body>\n<p>x</p>\n</body>\n</html>\n"},
        // A title must not be empty: without one, the first words stand for it.
        WriterCase{"empty_document", "", 0, false,
                   "<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n<title>Untitled</title>\n</head>\n"
                   "<body>\n</body>\n</html>\n"},
        WriterCase{"title_from_first_words", "B2|P|L|T: a<b  c |H:late", 0, false,
                   "<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n<title>a&lt;b  c</title>\n</head>\n"
                   "<body>\n<p><br></p>\n<p><br> a&lt;b  c </p>\n</body>\n</html>\n"},
        // A title cut inside a character by whoever made it is mended.
        WriterCase{
            "title_not_utf8", "H:a\xE6\x94|T:x", 0, false,
            "<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n<title>a\xEF\xBF\xBD\xEF\xBF\xBD</title>\n"
            "</head>\n<body>\n<p>x</p>\n</body>\n</html>\n"},
        WriterCase{"language_with_markup_is_dropped", "G:en\"><x|T:x", 0, true, "<p>x</p>\n"},
        WriterCase{"fragment_paragraphs", "T:a|P|P|T:b|P", 0, true, "<p>a</p>\n<p><br></p>\n<p>b</p>\n"},
        WriterCase{"one_block_break_is_a_br", "T:a|B1|T:b|B2|T:c", 0, true, "<p>a<br>b</p>\n<p>c</p>\n"},
        WriterCase{"line_break", "T:a|L|T:b", 0, true, "<p>a<br>b</p>\n"},
        WriterCase{"escapes_text", "T:a<b & \"c\">", 0, true, "<p>a&lt;b &amp; \"c\"&gt;</p>\n"},
        WriterCase{"forbidden_code_points_replaced", "T:a\x01\xC2\x85\xEF\xBF\xBE\xC2\xA0z", 0, true,
                   "<p>a\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xC2\xA0z</p>\n"},
        WriterCase{"nested_in_fixed_order", "Tib:x|Tb:y|T:z", 0, true, "<p><b><i>x</i>y</b>z</p>\n"},
        // The outer one changes: the inner one is closed and opened again.
        WriterCase{"outer_change_reopens_inner", "Ti:x|Tbi:y|Ti:z", 0, true,
                   "<p><i>x</i><b><i>y</i></b><i>z</i></p>\n"},
        WriterCase{"attribute_across_paragraphs", "Tu:x|P|Tu:y", 0, true, "<p><u>x</u></p>\n<p><u>y</u></p>\n"},
        WriterCase{"emphasis_and_underline", "Tue:x", 0, true, "<p><u><em>x</em></u></p>\n"},
        WriterCase{"font_size_span", "T12b:x|T14b:y|Tb:z", 0, true,
                   "<p><span style=\"font-size:12pt\"><b>x</b></span><span style=\"font-size:14pt\"><b>y</b></span>"
                   "<b>z</b></p>\n"},
        WriterCase{"centred_paragraph", "Tc:a|Tc:b|P|T:c", 0, true,
                   "<p style=\"text-align:center\">ab</p>\n<p>c</p>\n"},
        WriterCase{"centring_change_starts_a_paragraph", "T:a|B1|Tc:b", 0, true,
                   "<p>a</p>\n<p style=\"text-align:center\">b</p>\n"},
        WriterCase{"long_first_words_cut_at_a_space",
                   "T:aaaaaaaaa aaaaaaaaa aaaaaaaaa aaaaaaaaa aaaaaaaaa aaaaaaaaa aaaaaaaaa aaaaaaaaa aaaaaaaaa", 0,
                   false,
                   "<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n<title>aaaaaaaaa aaaaaaaaa aaaaaaaaa "
                   "aaaaaaaaa aaaaaaaaa aaaaaaaaa aaaaaaaaa aaaaaaaaa</title>\n</head>\n<body>\n<p>aaaaaaaaa aaaaaaaaa "
                   "aaaaaaaaa aaaaaaaaa aaaaaaaaa aaaaaaaaa aaaaaaaaa aaaaaaaaa aaaaaaaaa</p>\n</body>\n</html>\n"}),
    case_name);

class FaithfulRtf : public ::testing::TestWithParam<WriterCase> {};
TEST_P(FaithfulRtf, Writes) {
  const WriterCase& c = GetParam();
  std::string head = "{\\rtf1\\ansi\\ansicpg1252\\deff0\\uc1{\\fonttbl{\\f0\\froman Times New Roman;}}\n";
  EXPECT_EQ(write(make_rtf_writer, c.script), head + c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FaithfulRtf,
    ::testing::Values(
        WriterCase{"title_in_info", "H:Caf\xC3\xA9 {1}|T:x", 0, false,
                   "{\\info{\\title Caf\\u233? \\{1\\}}}\n\\pard x}\n"},
        WriterCase{"paragraphs", "T:a|P|P|T:b", 0, false, "\\pard a\\par\n\\par\n\\pard b}\n"},
        WriterCase{"block_breaks_as_paragraphs", "B2|T:a|B1|B2|T:b|B2", 0, false, "\\pard a\\par\n\\par\n\\pard b}\n"},
        WriterCase{"escapes_and_tab", "T:a\\b{c}\td", 0, false, "\\pard a\\\\b\\{c\\}\\tab d}\n"},
        // U+20AC, U+FFFD (negative as signed 16 bits), U+1F600 as its surrogates.
        WriterCase{"unicode_as_u", "T:\xE2\x82\xAC\xEF\xBF\xBD\xF0\x9F\x98\x80", 0, false,
                   "\\pard \\u8364?\\u-3?\\u-10179?\\u-8704?}\n"},
        WriterCase{"controls_as_replacement", "T:a\x01\xC2\x81", 0, false, "\\pard a\\u-3?\\u-3?}\n"},
        WriterCase{"attributes_switched_off_where_they_end", "Tbi:x|Tb:y|T:z|Tue:w", 0, false,
                   "\\pard\\b\\i x\\i0 y\\b0 z\\ul w\\ulnone}\n"},
        WriterCase{"size_and_centre", "Tc16:big|P|T:x", 0, false, "\\pard\\qc\\fs32 big\\par\n\\pard\\fs24 x}\n"},
        WriterCase{"line_break_and_digits_after_a_word", "Tb:1|L|T:2", 0, false, "\\pard\\b 1\\line\\b0 2}\n"}),
    case_name);

// Every change between two sets of the RTF writer's attributes: bold, italic
// and underline, each switched where it changes, in that order, emphasis
// written as underline.
TEST(FaithfulRtfWriter, EverySwitchOfAttributes) {
  const char* const from_letters[] = {"b", "i", "u"};
  const char* const to_letters[] = {"b", "i", "e"};
  const char* const on[] = {"\\b", "\\i", "\\ul"};
  const char* const off[] = {"\\b0", "\\i0", "\\ulnone"};
  for (unsigned from = 0; from < 8; ++from) {
    for (unsigned to = 0; to < 8; ++to) {
      std::string script = "T", first_words, switch_words, last_words;
      for (unsigned a = 0; a < 3; ++a)
        if (from & (1u << a)) script += from_letters[a], first_words += on[a];
      script += ":x|T";
      for (unsigned a = 0; a < 3; ++a) {
        if (to & (1u << a)) script += to_letters[a], last_words += off[a];
        if ((from ^ to) & (1u << a)) switch_words += (to & (1u << a)) ? on[a] : off[a];
      }
      script += ":y";
      std::string expected =
          "\\pard" + first_words + " x" + switch_words + (switch_words.empty() ? "" : " ") + "y" + last_words + "}\n";
      std::string rtf = write(make_rtf_writer, script);
      EXPECT_EQ(rtf.substr(rtf.find("\\pard")), expected) << script;
    }
  }
}

// A document of any length through the HTML writer holds no more than its
// open attributes: a long run of paragraphs closes every element it opens.
TEST(FaithfulHtmlWriter, EveryElementClosed) {
  std::string script;
  for (int i = 0; i < 2000; ++i) script += i % 3 ? "Tbu:x|Ti:y|B2|" : "Tc14:z|P|";
  std::string html = write(make_html_writer, script, {.fragment = true});
  for (const char* tag : {"p", "b", "i", "u", "span"}) {
    std::string open = std::string("<") + tag, close = std::string("</") + tag + ">";
    std::size_t opens = 0, closes = 0;
    for (std::size_t at = 0; (at = html.find(open, at)) != std::string::npos; ++at)
      if (html[at + open.size()] == '>' || html[at + open.size()] == ' ') ++opens;
    for (std::size_t at = 0; (at = html.find(close, at)) != std::string::npos; ++at) ++closes;
    EXPECT_EQ(opens, closes) << tag;
  }
}

// Every change between two sets of the inline elements, inside a span that
// stays open and without one: the elements of the first set closed from the
// first (in the fixed order) that differs, innermost first, then those of the
// second opened from there.
TEST(FaithfulHtmlWriter, EveryChangeOfElements) {
  const char* const letters[] = {"b", "i", "u", "e"};
  const char* const opens[] = {"<b>", "<i>", "<u>", "<em>"};
  const char* const closes[] = {"</b>", "</i>", "</u>", "</em>"};
  for (std::string size : {"", "12"}) {
    std::string span = size.empty() ? "" : "<span style=\"font-size:12pt\">";
    std::string span_end = size.empty() ? "" : "</span>";
    for (unsigned from = 0; from < 16; ++from) {
      for (unsigned to = 0; to < 16; ++to) {
        std::string script = "T" + size, open_from, change, close_to;
        for (unsigned e = 0; e < 4; ++e)
          if (from & (1u << e)) script += letters[e], open_from += opens[e];
        script += ":x|T" + size;
        for (unsigned e = 0; e < 4; ++e)
          if (to & (1u << e)) script += letters[e];
        script += ":y";
        unsigned first = from == to ? 4 : static_cast<unsigned>(__builtin_ctz(from ^ to));
        for (unsigned e = 4; e-- > first;)
          if (from & (1u << e)) change += closes[e];
        for (unsigned e = first; e < 4; ++e)
          if (to & (1u << e)) change += opens[e];
        for (unsigned e = 4; e-- > 0;)
          if (to & (1u << e)) close_to += closes[e];
        EXPECT_EQ(write(make_html_writer, script, {.fragment = true}),
                  "<p>" + span + open_from + "x" + change + "y" + close_to + span_end + "</p>\n")
            << script;
      }
    }
  }
}

// The writers copy a run a block of 16 bytes or two at a time and stop only
// at the bytes that need work: wherever such a byte stands (in a block, among
// the last bytes, in a run shorter than a block, in a run of up to four
// blocks looked at together, where the copy moves on to its next chunk), it
// is written as it is anywhere else, whether or not the bytes after the run
// may be read.
struct RunByte {
  const char* in;
  const char* html;
  const char* text;
  const char* rtf;
};

constexpr const char* kFffd = "\xEF\xBF\xBD";
const RunByte kRunBytes[] = {
    {"&", "&amp;", "&", "&"},
    {"<", "&lt;", "<", "<"},
    {">", "&gt;", ">", ">"},
    {"\"", "\"", "\"", "\""},
    {"\t", "\t", "\t", "\\tab "},
    {"\\", "\\", "\\", "\\\\"},
    {"}", "}", "}", "\\}"},
    {"\x01", kFffd, kFffd, "\\u-3?"},
    {"\x7F", kFffd, kFffd, "\\u-3?"},
    {"\xC2\x85", kFffd, kFffd, "\\u-3?"},
    {"\xC2\xA0", "\xC2\xA0", "\xC2\xA0", "\\u160?"},
    {"\xC3\xA9", "\xC3\xA9", "\xC3\xA9", "\\u233?"},
    {"\xDF\xBF", "\xDF\xBF", "\xDF\xBF", "\\u2047?"},
    {"\xEF\xBF\xBE", kFffd, "\xEF\xBF\xBE", "\\u-2?"},
    {"\xEF\xB7\x90", kFffd, "\xEF\xB7\x90", "\\u-560?"},
    {"\xEF\xBC\xA1", "\xEF\xBC\xA1", "\xEF\xBC\xA1", "\\u-223?"},
    {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80", "\\u-10179?\\u-8704?"},
    {"\xF4\x8F\xBF\xBF", kFffd, "\xF4\x8F\xBF\xBF", "\\u-9217?\\u-8193?"},
};

struct RunWriter {
  MakeWriter make;
  Options options;
  const char* RunByte::*out;
};

const RunWriter kRunWriters[] = {
    {make_html_writer, {.fragment = true}, &RunByte::html},
    {make_text_writer, {}, &RunByte::text},
    {make_rtf_writer, {}, &RunByte::rtf},
};

// The output of a run of text `in`, checked against the writer's frame
// around `body`.
void expect_run(const RunWriter& w, const std::string& in, const std::string& body) {
  std::string frame = write(w.make, "T:Q", w.options);
  std::size_t q = frame.find('Q');
  ASSERT_NE(q, std::string::npos);
  std::string expected = frame.substr(0, q) + body + frame.substr(q + 1);
  EXPECT_EQ(write(w.make, "T:" + in, w.options), expected) << "run of " << in.size() << " bytes";
  EXPECT_EQ(write(w.make, "T:" + in, w.options, true), expected) << "padded run of " << in.size() << " bytes";
}

TEST(FaithfulWriters, RunBytesAnywhereInARun) {
  for (const RunWriter& w : kRunWriters) {
    for (const RunByte& b : kRunBytes) {
      SCOPED_TRACE(b.in);
      for (std::size_t len = 0; len <= 70; ++len) {
        for (std::size_t at = 0; at <= len; ++at) {
          std::string before(at, 'a'), after(len - at, 'z');
          expect_run(w, before + b.in + after, before + (b.*w.out) + after);
        }
      }
    }
  }
}

// A run far longer than the output buffer, every few bytes a byte that needs
// work, so that the copy's chunks and the buffer's spills fall everywhere.
TEST(FaithfulWriters, LongRunOfRunBytes) {
  for (const RunWriter& w : kRunWriters) {
    std::string in, body;
    for (std::size_t i = 0; in.size() < 3 * kStreamBuffer; ++i) {
      const RunByte& b = kRunBytes[i % std::size(kRunBytes)];
      std::string plain(i % 7, 'a');
      in += plain + b.in;
      body += plain + (b.*w.out);
    }
    expect_run(w, in, body);
  }
}

}  // namespace
}  // namespace quib::faithful
