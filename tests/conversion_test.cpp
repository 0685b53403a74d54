// SPDX-License-Identifier: MIT
// Whole conversions, one row per behaviour: each reader's handling of its
// input and each writer's output, in memory and byte by byte.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "test_support.h"

namespace quib {
namespace {

// One-letter names keep a row short: the first of the pair is the format read, the second the
// format written.
constexpr Format R = Format::rtf;
constexpr Format H = Format::html;
constexpr Format T = Format::text;

// The two halves of the HTML frame, needed apart by rows whose output goes on behind the closing
// half, such as pending_break_after_the_close. Other rows use html().
const std::string& kOpen = test::kHtmlOpen;
const std::string& kClose = test::kHtmlClose;
using test::repeat;
std::string html(std::string_view body) { return test::html_doc(body); }
// The RTF counterpart of html(). Plain text has no frame, so rows that write text give their
// expected bytes bare.
std::string rtf(std::string_view body) { return test::rtf_doc(body); }
// The length is passed because these inputs hold a NUL, at which a string made from the pointer
// alone would end. It counts the NUL inside but not the terminator: "ab\0cd" is 5.
std::string bytes(const char* s, std::size_t n) { return {s, n}; }

// One conversion and its complete output, frame included. The tables for the readers, the writers
// and the pairings all use it, so a new behaviour needs a row and no new test body.
struct Case {
  const char* name;
  std::string input;
  Format from;
  Format to;
  // Off in rows about other things: \fs words then leave no trace in the output, as
  // sizes_without_s shows next to sizes_with_s.
  bool font_sizes;
  std::string expected;
};

// Just the name: it is enough to find the row, and the inputs may hold NUL and high bytes that
// would garble a failure message.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class Conversion : public ::testing::TestWithParam<Case> {};

// Runs each row by three routes that must agree: the whole input in memory, the input in pieces of
// one byte, and the reference conversion. Which of the three checks fails tells where to look.
TEST_P(Conversion, GivesTheBytes) {
  const Case& c = GetParam();
  Options options;
  options.font_sizes = c.font_sizes;
  // Set for every row, so the tables state the bytes of exact mode and say nothing about the other
  // mode.
  options.exact = true;
  EXPECT_EQ(convert(c.input, c.from, c.to, options), c.expected);
  // With one byte per piece every tag, control word and entity of two bytes or more is split
  // between pieces, so a reader that forgets its state at the end of a piece shows up here.
  EXPECT_EQ(test::convert_chunked(c.input, c.from, c.to, c.font_sizes, 1), c.expected) << "byte by byte";
  // When this check holds and the first fails, the difference comes from code outside the token
  // loops.
  EXPECT_EQ(test::convert_reference(c.input, c.from, c.to, c.font_sizes), c.expected) << "token loops alone";
}

// The reader drops the first byte, so inputs start with a '{' or 'x' to be lost. Changes and
// breaks wait for the next text or line end: in "\par\n}" the line end brings the break out inside
// the frame, in "\par}" nothing does and it lands behind the closing half. HTML sizes are an
// eighth of \fs, rounded toward zero: 24 and 25 both give 3, hence no second tag, and 131080 wraps
// to 8 and gives 1. A control word takes at most 80 bytes with its backslash: of 85 letters 79 go
// with it and 6 remain as text.
INSTANTIATE_TEST_SUITE_P(
    RtfReader, Conversion,
    ::testing::Values(
        Case{"typical_run", "{\\rtf1\\ansi \\b Hello\\par\n}", R, H, false, html("<b>Hello<br>\n")},
        Case{"pending_break_after_the_close", "{\\rtf1\\ansi \\b Hi\\b0\\par}", R, H, false,
             kOpen + "<b>Hi" + kClose + "<br>\n"},
        Case{"first_byte_dropped_whatever_it_is", "Hello", R, H, false, html("ello")},
        Case{"one_byte", "x", R, H, false, html("")}, Case{"empty", "", R, H, false, html("")},
        Case{"b0_keeps_bold_on", "{\\b Hi\\b0 there}", R, H, false, html("<b>Hithere")},
        Case{"plain_ends_bold", "{\\b Hi\\plain there}", R, H, false, html("<b>Hi</b>there")},
        Case{"sizes_with_s", "{\\fs24 a\\fs25 b\\f1 c\\fs-7 d}", R, H, true,
             html("<font size=3>ab</font>c<font size=0>d")},
        Case{"sizes_without_s", "{\\fs24 a\\fs25 b\\f1 c\\fs-7 d}", R, H, false, html("abcd")},
        Case{"centring_words", "{\\qc a\\pard b\\ql c}", R, H, false, html("<center>ab</center>c")},
        Case{"font_table_skipped_to_first_brace", "{\\rtf1{\\fonttbl{\\f0\\fswiss Arial;}{\\f1 Times;}}Hi}", R, H,
             false, html("Times;Hi")},
        Case{"font_table_never_closed", "{{\\fonttbl{\\f0 Arial;", R, H, false, html("")},
        Case{"symbols_lost_and_second_backslash_is_a_word", "x\\{a\\\\b}", R, H, false, html("a") + "<b>"},
        Case{"hex_escape_dropped_with_its_letters", "xcaf\\'e9 au", R, H, false, html("cafau")},
        Case{"blanks_written_straight", "x a  b   c", R, H, false, html(" a  b  c")},
        Case{"semicolon_stays_with_text", "xa;b", R, H, false, html("a;b")},
        Case{"nul_lost_tab_kept", bytes("xab\0c\td", 7), R, H, false, html("abc\td")},
        Case{"input_ends_after_taken_along_byte", "x\\b x;", R, H, false, html("<b>x;")},
        Case{"colour_table_blue_is_bold", "{\\colortbl;\\red0\\green0\\blue255;}x", R, H, false, html("<b>x")},
        Case{"two_paragraph_words", "x\\par\\par y", R, H, false, html("<br>\n<br>\ny")},
        Case{"long_control_word_rest_is_text", "x\\" + std::string(85, 'a'), R, H, false, html(std::string(6, 'a'))},
        Case{"underline_none_is_underline", "x\\ul a\\ulnone b", R, H, false, html("<em>ab")},
        Case{"source_line_ends_only_flush", "x\\i a\r\n\\par b", R, H, false, html("<i>a<br>\nb")},
        Case{"huge_size_clamped", "x\\fs99999999999999999999 a", R, R, true, rtf("\\fs-2 a")},
        Case{"huge_negative_size_clamped", "x\\fs-99999999999999999999 a", R, H, true, html("a")},
        Case{"size_skips_blanks_only_after_s", "x\\fs\v24 a", R, H, true, html("a")},
        Case{"size_wraps_to_16_bits", "x\\fs131080 a", R, H, true, html("<font size=1>a")}),
    test::CaseName());

// The tags the HTML reader knows, the look-alikes it drops, and entities.
INSTANTIATE_TEST_SUITE_P(
    HtmlReader, Conversion,
    ::testing::Values(
        Case{"empty", "", H, H, false, html("")}, Case{"line_end_dropped", "one\ntwo", H, H, false, html("onetwo")},
        Case{"empty_token_after_taken_along_gt_flushes", "<b>word</b>", H, H, false, html("<b>word</b>")},
        Case{"bold_closed_after_the_document", "<b>word</b>&x", H, H, false, kOpen + "<b>word" + kClose + "</b>"},
        Case{"paragraph_is_two_breaks", "<p>x<br>y", H, H, false, html("<br>\n<br>\nx<br>\ny")},
        Case{"breaks_add_up", "<p><br>x", H, H, false, html("<br>\n<br>\n<br>\nx")},
        Case{"center", "<center>x</center>y", H, H, false, html("<center>x</center>y")},
        Case{"italic_emphasis", "<i><em>x</i></em>y", H, H, false, html("<i><em>x</i></em>y")},
        Case{"upper_case", "<B>x<BR>y", H, H, false, html("xy")},
        Case{"attribute", "<b class=a>x", H, H, false, html("x")},
        Case{"space_inside", "<b >x", H, H, false, html("x")},
        Case{"line_end_inside", "<b\n>x", H, H, false, html("x")},
        Case{"closing_paragraph", "<p>x</p>y", H, H, false, html("<br>\n<br>\nxy")},
        Case{"font_with_size", "<font size=3>x</font>", H, H, false, html("x")},
        Case{"document_tags", "<html><head><title>T</title></head><body>x</body></html>", H, H, false, html("Tx")},
        Case{"gt_in_quotes_ends_the_tag", "<a href=\"x>y\">z", H, H, false, html("y&quot;&gt;z")},
        Case{"lone_lt_swallows_to_gt", "a < b> c", H, H, false, html("a  c")},
        Case{"entities", "&amp;&lt;&gt;&quot;'", H, H, false, html("&amp;&lt;&gt;&quot;'")},
        Case{"entity_look_alikes", "&AMP;a&amp b& c&nbsp;d", H, H, false, html("a b cd")},
        Case{"entity_before_pending_tag", "<b>&lt;x", H, H, false, html("&lt;<b>x")},
        Case{"entity_before_pending_breaks", "<p>&amp;x", H, H, false, html("&amp;<br>\n<br>\nx")},
        Case{"long_entity_rest_is_text", "&" + std::string(100, 'a'), H, H, false, html(std::string(21, 'a'))},
        Case{"tag_longer_than_the_buffer", "<" + std::string(100, 'b') + ">x", H, H, false, html("x")},
        Case{"unfinished_tag_at_the_end_dropped", "a<b", H, H, false, html("a")},
        Case{"nul_in_tag_lost_with_the_gt_after_it", bytes("<b\0>>x", 6), H, H, false, html("<b>x")},
        Case{"tag_runs_to_a_piece_ending_in_gt", "<x;>;y>z", H, H, false, html("z")},
        Case{"spaces_and_tabs_are_text", "a  \tb", H, H, false, html("a  \tb")},
        Case{"run_of_200", std::string(200, 'q'), H, H, false, html(std::string(200, 'q'))},
        Case{"to_text", "<p>hello<br>", H, T, false, "\n\nhello\n"}),
    test::CaseName());

// RTF formats are ended with \plain, which ends them all, so the writer then opens again what
// still holds: "<b><i>x</b>y" gives "\b \i x\plain \i y". Several endings at one place share one
// \plain. Centring that ends alone uses \ql, and a changed size is just written anew. Formats
// opened together come in a fixed order, size, centring, bold, italic, underline, whatever the
// order of the input. Breaks still waiting at the end are written in front of the closing brace,
// where the HTML writer puts them behind its frame.
INSTANTIATE_TEST_SUITE_P(
    RtfWriter, Conversion,
    ::testing::Values(
        Case{"empty", "", R, R, false, rtf("")},
        Case{"bold_left_open_break_before_brace", "{\\rtf1\\ansi \\b Hi\\b0\\par}", R, R, false, rtf("\\b Hi\\par\n")},
        Case{"escapes", "a{b}c;d\\e", H, R, false, rtf("a\\{b\\}c\\;d\\\\e")},
        Case{"withdrawn_then_reopened", "<b><i>x</b>y", H, R, false, rtf("\\b \\i x\\plain \\i y")},
        Case{"size_reopened_after_plain", "{\\fs24\\b a\\plain\\fs24 b}", R, R, true,
             rtf("\\fs24 \\b a\\plain \\fs24 b")},
        Case{"size_changes_and_ends", "{\\fs24 a\\fs20 b\\plain c}", R, R, true, rtf("\\fs24 a\\fs20 b\\plain c")},
        Case{"centring_off", "{\\qc a\\plain b}", R, R, false, rtf("\\qc a\\ql b")},
        Case{"centring_again_after_plain", "{\\qc\\b a\\plain\\qc b}", R, R, false, rtf("\\qc \\b a\\plain \\qc b")},
        Case{"fixed_opening_order", "{\\ul\\i\\b\\qc\\fs30 a}", R, R, true, rtf("\\fs30 \\qc \\b \\i \\ul a")},
        Case{"one_plain_for_many", "<b><i><em>x</b></i></em>y", H, R, false, rtf("\\b \\i \\ul x\\plain y")},
        Case{"breaks_at_the_close", "x\\par\\par}", R, R, false, rtf("\\par\n\\par\n")},
        Case{"high_bytes_unchanged", "x\xe9\xff", R, R, false, rtf("\xe9\xff")}),
    test::CaseName());

// The text writer breaks a line in front of the piece that would take it past 80 columns. 40 + 1 +
// 39 bytes fill the line exactly and stay; the blank after them is a piece of its own and so
// begins the next line. A piece of 81 gets a break in front even on an empty line, and with the
// column then past 80 even an empty piece breaks again. Blanks that the RTF reader writes straight
// are not counted: 79 letters and two blanks count as 80, and it is the "b" that breaks.
INSTANTIATE_TEST_SUITE_P(
    TextReaderAndWriter, Conversion,
    ::testing::Values(Case{"empty_has_no_frame", "", T, T, false, ""},
                      Case{"words_and_line_end", "ab cd\n", T, T, false, "ab cd\n"},
                      Case{"carriage_return_is_text", "a\r\nb", T, H, false, html("a\r<br>\nb")},
                      Case{"nul_lost", bytes("ab\0cd", 5), T, T, false, "abcd"},
                      Case{"special_bytes_unescaped", "&<>\\{}%s", T, T, false, "&<>\\{}%s"},
                      Case{"exactly_80_does_not_break", std::string(40, 'a') + " " + std::string(39, 'b'), T, T, false,
                           std::string(40, 'a') + " " + std::string(39, 'b')},
                      Case{"space_begins_the_new_line", std::string(40, 'a') + " " + std::string(39, 'b') + " c", T, T,
                           false, std::string(40, 'a') + " " + std::string(39, 'b') + "\n c"},
                      Case{"run_of_200_in_pieces", std::string(200, 'a'), T, T, false,
                           std::string(80, 'a') + "\n" + std::string(80, 'a') + "\n" + std::string(40, 'a')},
                      Case{"piece_of_81_then_even_empty_breaks", "x" + std::string(80, 'a') + " \\", R, T, false,
                           "\n" + std::string(80, 'a') + " \n"},
                      Case{"direct_blank_not_counted", "x" + std::string(79, 'a') + "  b", R, T, false,
                           std::string(79, 'a') + "  \nb"},
                      Case{"wrap_then_break", std::string(50, 'a') + " " + std::string(50, 'b') + "\nc", T, T, false,
                           std::string(50, 'a') + " \n" + std::string(50, 'b') + "\nc"},
                      Case{"two_breaks", "a\n\nb", T, T, false, "a\n\nb"},
                      Case{"bold_leaves_no_trace", "<b>x</b><center>y", H, T, false, "xy"}),
    test::CaseName());

// Line wrapping in the plain-text writer, where the readers hand over runs of
// pieces at once: each case is also run with a tail that writes nothing, so
// that the line is read in place, and byte by byte.
struct WrapCase {
  // There is no target format and no size setting: wrapping belongs to the text writer, and the
  // test passes T and false itself.
  const char* name;
  std::string input;
  Format from;
  // Has to end in a line of no more than 80 columns. The silent tail can still hand over empty
  // pieces, and past column 80 even those break the line.
  std::string expected;
};

void PrintTo(const WrapCase& c, std::ostream* os) { *os << c.name; }

// Bytes that write nothing and change nothing, enough for a line to be read
// in place in front of them.
std::string silent_tail(Format from) {
  // Neither the control word \zz nor the tag <x> is known to its reader, and the text reader loses
  // NUL bytes. Each of the three tails is 120 bytes long.
  if (from == R) return repeat("\\zz", 40);
  if (from == H) return repeat("<x>", 40);
  return std::string(120, '\0');
}

class LineWrap : public ::testing::TestWithParam<WrapCase> {};

TEST_P(LineWrap, BreaksInFrontOfThePieceThatOverflows) {
  const WrapCase& c = GetParam();
  // The same expected text serves both inputs, with and without the tail. The size in the failure
  // message tells them apart: the longer one has 120 bytes more.
  for (const std::string& input : {c.input, c.input + silent_tail(c.from)}) {
    EXPECT_EQ(convert(input, c.from, T, {.exact = true}), c.expected) << input.size() << " bytes";
    EXPECT_EQ(test::convert_chunked(input, c.from, T, false, 1), c.expected) << input.size() << " bytes, byte by byte";
    // Wrapping by the token loops alone. It must agree with the first check, in which a whole run
    // of pieces may be handed to the writer at once.
    EXPECT_EQ(test::convert_reference(input, c.from, T, false), c.expected)
        << input.size() << " bytes, token loops alone";
  }
}

// What ends a piece depends on the reader. RTF counts a blank with the word before it: 16 times
// "abcd " is 80, and "wxyz " goes to the next line. HTML puts the blank first: after 79 columns "
// wxyz" moves as a whole and the new line begins with the blank. In text the blank stands alone,
// so after 80 columns it moves by itself. A control byte counts as a column: 75 and the 6 bytes of
// "ab\x01cd " make 81. That literal is split because \x would otherwise take in the "cd" as hex
// digits.
INSTANTIATE_TEST_SUITE_P(
    Readers, LineWrap,
    ::testing::Values(
        WrapCase{"rtf_blanks_end_pieces", "{" + repeat("abcd ", 16) + repeat("wxyz ", 2), R,
                 repeat("abcd ", 16) + "\n" + repeat("wxyz ", 2)},
        WrapCase{"rtf_semicolons_end_pieces", "{" + repeat("abc;", 20) + "x", R, repeat("abc;", 20) + "\nx"},
        WrapCase{"rtf_direct_blanks_not_counted", "{" + repeat("abcd  ", 16) + "wxyz", R,
                 repeat("abcd  ", 16) + "\nwxyz"},
        WrapCase{"rtf_control_word_ends_a_piece", "{" + repeat("abcdefgh ", 8) + "abcdefgh\\b xy", R,
                 repeat("abcdefgh ", 8) + "abcdefgh\nxy"},
        WrapCase{"rtf_control_byte_inside_a_word",
                 "{" + repeat("abcd ", 15) +
                     "ab\x01"
                     "cd ef",
                 R,
                 repeat("abcd ", 15) + "\nab\x01"
                                       "cd ef"},
        WrapCase{"rtf_longest_token_fills_the_line", "{" + std::string(85, 'a') + " b", R,
                 std::string(80, 'a') + "\naaaaa b"},
        WrapCase{"html_blank_begins_the_piece", "abcd" + repeat(" abcd", 15) + " wxyz", H,
                 "abcd" + repeat(" abcd", 15) + "\n wxyz"},
        WrapCase{"html_semicolon_taken_along", repeat("abc;", 20) + "x", H, repeat("abc;", 20) + "\nx"},
        WrapCase{"html_tag_ends_a_piece", std::string(79, 'a') + "<i>bc", H, std::string(79, 'a') + "\nbc"},
        WrapCase{"html_tab_begins_a_piece", std::string(78, 'a') + "\tbc", H, std::string(78, 'a') + "\n\tbc"},
        WrapCase{"text_blanks_are_pieces", repeat("abcd ", 16) + "w", T, repeat("abcd ", 16) + "\nw"},
        WrapCase{"text_blank_that_overflows_begins_the_line", repeat("abcd ", 15) + "abcde f", T,
                 repeat("abcd ", 15) + "abcde\n f"},
        WrapCase{"text_carriage_return_is_a_piece", std::string(79, 'a') + "\r\rb", T,
                 std::string(79, 'a') + "\r\n\rb"},
        WrapCase{"text_longest_token_fills_the_line", std::string(85, 'a'), T, std::string(80, 'a') + "\naaaaa"}),
    test::CaseName());

// One small document per reader through every writer.
INSTANTIATE_TEST_SUITE_P(
    Pairings, Conversion,
    ::testing::Values(Case{"rtf_to_html", "{\\b x&<\\i y\\par z}", R, H, false, html("<b>x&amp;&lt;<i>y<br>\nz")},
                      Case{"rtf_to_rtf", "{\\b x&<\\i y\\par z}", R, R, false, rtf("\\b x&<\\i y\\par\nz")},
                      Case{"rtf_to_text", "{\\b x&<\\i y\\par z}", R, T, false, "x&<y\nz"},
                      Case{"html_to_html", "<b>a{</b>\n<p>b&amp;", H, H, false, html("<b>a{</b><br>\n<br>\nb&amp;")},
                      Case{"html_to_rtf", "<b>a{</b>\n<p>b&amp;", H, R, false, rtf("\\b a\\{\\plain \\par\n\\par\nb&")},
                      Case{"html_to_text", "<b>a{</b>\n<p>b&amp;", H, T, false, "a{\n\nb&"},
                      Case{"text_to_html", "a\\b{\n<i>", T, H, false, html("a\\b{<br>\n&lt;i&gt;")},
                      Case{"text_to_rtf", "a\\b{\n<i>", T, R, false, rtf("a\\\\b\\{\\par\n<i>")},
                      Case{"text_to_text", "a\\b{\n<i>", T, T, false, "a\\b{\n<i>"}),
    test::CaseName());

}  // namespace
}  // namespace quib

namespace quib {
namespace {

// An input held in memory is read no further than its last byte, also when
// the end comes right after a byte taken into a token (regression: the HTML
// reader looked at the byte behind such an input for a tag). The buffers are
// exactly as long as the documents, so the address sanitizer sees any read
// past them.
TEST(InMemory, NeverReadsPastTheEnd) {
  // Each document stops where some reader may want one more byte: on a byte taken along into the
  // token, as in "<b>" or "x;", or inside something unfinished, as in "<" or "{\fonttbl". The last
  // two, 201 and 153 bytes, are longer than a single token can be.
  const std::vector<std::string> inputs = {"<b>",
                                           "x\\b ",
                                           "x;",
                                           "a\n",
                                           "&amp;",
                                           "<",
                                           "{\\fonttbl",
                                           "\\par;",
                                           std::string(200, 'a') + ">",
                                           std::string(150, ' ') + "<b>"};
  for (const std::string& doc : inputs) {
    // A std::string keeps a terminating NUL behind its bytes, so a read one past the end of doc
    // itself would hit valid memory and go unnoticed. This array has no such byte.
    auto exact = std::make_unique<char[]>(doc.size());
    std::memcpy(exact.get(), doc.data(), doc.size());
    // The length must be given, as nothing terminates the array. The view only borrows the bytes,
    // so the array has to outlive the conversions below.
    std::string_view view(exact.get(), doc.size());
    for (Format from : {Format::rtf, Format::html, Format::text}) {
      for (Format to : {Format::rtf, Format::html, Format::text}) {
        // No expected bytes are written down here: the conversion byte by byte, which reads from
        // the string, serves as the measure for all nine pairings. This also catches a stray read
        // that changes the output when no sanitizer is running.
        EXPECT_EQ(convert(view, from, to, {.exact = true}), test::convert_chunked(doc, from, to, false, 1)) << doc;
      }
    }
  }
}

}  // namespace
}  // namespace quib
