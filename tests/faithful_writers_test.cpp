// SPDX-License-Identifier: MIT
// The faithful writers, driven by scripts of sink events as a faithful reader
// sends them.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "faithful/writers/escape.h"
#include "faithful/writers/links.h"
#include "faithful/writers/writers.h"
#include "faithful_sink.h"
#include "memory_streams.h"

namespace quib::faithful {
namespace {

using testing::play;

using MakeWriter = std::unique_ptr<DocumentSink> (*)(OutStream&, const Options&);

// Plays the script into a writer whose output buffer is 64 KiB, spilt into
// a string.
std::string write(MakeWriter make, std::string_view script, Options options = {}, bool padded = false) {
  testing::StringOutput out;
  play(*make(out.out, options), script, padded);
  return out.str();
}

// One row shape for the three suites. The text suite uses wrap, the HTML suite uses fragment, and
// the RTF suite uses neither, so the values there have no effect.
struct WriterCase {
  const char* name;
  const char* script;
  // The line width in characters; 0 turns wrapping off.
  int wrap;
  bool fragment;
  // For RTF this is the part after the fixed header, which the test puts in front.
  const char* expected;
};

// Turns the row's name into part of the test's name, so names need to be unique within a suite and
// made of letters, digits and underscores.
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
                      // A C0 control as U+FFFD; a C1 control as it is.
                      WriterCase{"controls",
                                 "T:a\x01"
                                 "b\xC2\x81"
                                 "c\td",
                                 0, false,
                                 "a\xEF\xBF\xBD"
                                 "b\xC2\x81"
                                 "c\td"},
                      WriterCase{"controls_wrapped",
                                 "T:a\x01"
                                 "b\xC2\x81",
                                 9, false,
                                 "a\xEF\xBF\xBD"
                                 "b\xC2\x81"},
                      WriterCase{"wrap_runs_split_anywhere", "T:a|T:b c|T:d|T:e f", 3, false, "ab\ncde\nf"},
                      // Every column written counts, the spaces between words among them.
                      WriterCase{"wrap_counts_spaces", "T:aaa bbb ccc ddd", 10, false, "aaa bbb\nccc ddd"},
                      WriterCase{"wrap_many_words_a_line", "T:a b c d e f g h", 5, false, "a b c\nd e f\ng h"},
                      // A wide character takes two columns, a combining mark none.
                      WriterCase{"wrap_wide_characters",
                                 "T:\xE6\xBC\xA2\xE5\xAD\x97 \xE6\xBC\xA2\xE5\xAD\x97 \xE6\xBC\xA2\xE5\xAD\x97", 10,
                                 false, "\xE6\xBC\xA2\xE5\xAD\x97 \xE6\xBC\xA2\xE5\xAD\x97\n\xE6\xBC\xA2\xE5\xAD\x97"},
                      WriterCase{"wrap_combining_marks",
                                 "T:e\xCC\x81"
                                 "e\xCC\x81"
                                 "e\xCC\x81 ab cd",
                                 6, false,
                                 "e\xCC\x81"
                                 "e\xCC\x81"
                                 "e\xCC\x81 ab\ncd"}),
    case_name);

class FaithfulHtml : public ::testing::TestWithParam<WriterCase> {};
TEST_P(FaithfulHtml, Writes) {
  const WriterCase& c = GetParam();
  EXPECT_EQ(write(make_html_writer, c.script, {.fragment = c.fragment}), c.expected);
}

// A break of 1 becomes a br inside the paragraph and a break of 2 starts a new one. The title has
// to be written before the body, so in title_from_first_words the later H event changes nothing.
// In the last case eight words of nine letters with seven spaces make 79 characters, and the ninth
// word is dropped from the title but kept in the body.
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

// The document's structure as HTML elements (fragments; the scripts are
// the events a reader sends for each construct).
class FaithfulHtmlShape : public ::testing::TestWithParam<WriterCase> {};
TEST_P(FaithfulHtmlShape, Writes) {
  const WriterCase& c = GetParam();
  EXPECT_EQ(write(make_html_writer, c.script, {.fragment = c.fragment}), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FaithfulHtmlShape,
    ::testing::Values(
        WriterCase{"heading", "head:1|T:Title|/head|B2|T:body", 0, true, "<h1>Title</h1>\n<p>body</p>\n"},
        // The paragraph end of an RTF heading, after its end or before it.
        WriterCase{"heading_then_paragraph_end", "head:1|T:T|/head|P|T:x|P", 0, true, "<h1>T</h1>\n<p>x</p>\n"},
        WriterCase{"paragraph_end_in_heading", "head:6|T:T|P|/head|B2|T:x|P|head:9|T:y|/head", 0, true,
                   "<h1>T</h1>\n<p>x</p>\n<h2>y</h2>\n"},
        // HTML's headings do not skip a level: none is more than one below
        // the one before it.
        WriterCase{"heading_levels_do_not_skip", "head:1|T:a|/head|head:3|T:b|/head|head:3|T:c|/head|head:2|T:d|/head",
                   0, true, "<h1>a</h1>\n<h2>b</h2>\n<h3>c</h3>\n<h2>d</h2>\n"},
        WriterCase{"nested_lists", "list:ul|item|T:a|B1|list:ul|item|T:b|/item|/list|/item|item|T:c|/item|/list", 0,
                   true, "<ul>\n<li>a<ul>\n<li>b</li>\n</ul>\n</li>\n<li>c</li>\n</ul>\n"},
        WriterCase{"ordered_start_type_value",
                   "list:ol,3,a|item:c.,3|T:x|/item|item:e.,5|T:y|/item|item|T:z|/item|/list", 0, true,
                   "<ol start=\"3\" type=\"a\">\n<li>x</li>\n<li value=\"5\">y</li>\n<li>z</li>\n</ol>\n"},
        WriterCase{"table_header_spans_empty_cell",
                   "table|row:th|cell|T:h1|/cell|cell|T:h2|/cell|/row|B1|row|cell:2|T:wide|/cell|/row|B1|row|"
                   "cell:1,2|/cell|cell:1,1,h|T:x|/cell|/row|/table|B1|T:after",
                   0, true,
                   "<table>\n<tr><th>h1</th><th>h2</th></tr>\n<tr><td colspan=\"2\">wide</td></tr>\n<tr><td "
                   "rowspan=\"2\"></td><th>x</th></tr>\n</table>\n<p>after</p>\n"},
        // A cell's first paragraph stands as it is, the next in a <p>.
        WriterCase{"paragraphs_in_a_cell", "table|row|cell|Tb:a|P|Tb:b|P|T:c|/cell|/row|/table", 0, true,
                   "<table>\n<tr><td><b>a</b><p><b>b</b></p>\n<p>c</p>\n</td></tr>\n</table>\n"},
        WriterCase{"nested_table",
                   "table|row|cell|T:a|B1|table|row|cell|T:n|/cell|/row|/table|B1|T:b|/cell|/row|/table", 0, true,
                   "<table>\n<tr><td>a<table>\n<tr><td>n</td></tr>\n</table>\nb</td></tr>\n</table>\n"},
        WriterCase{"link_target_made_valid", "T:see |link:http://x.org/a b?q=\"1\"&r#f#g|Tb:here|/link|T:.", 0, true,
                   "<p>see <a href=\"http://x.org/a%20b?q=%221%22&amp;r#f%23g\"><b>here</b></a>.</p>\n"},
        // An empty target and an empty link: views with no data at all.
        WriterCase{"empty_link_target", "link:|T:x|/link|T: |link:|/link|T:y", 0, true,
                   "<p><a href=\"\">x</a> <a href=\"\"></a>y</p>\n"},
        WriterCase{"script_link_kept_as_text", "link: Java\tScript:alert(1)|T:x|/link|link:data:text/html,x|T:y|/link",
                   0, true, "<p>xy</p>\n"},
        WriterCase{"anchor_and_link_to_it",
                   "anchor:sec 1|anchor:sec 1|head:1|T:S|/head|B2|link:#sec 1|T:go|anchor:in|/link", 0, true,
                   "<h1><a id=\"sec_1\"></a>S</h1>\n<p><a href=\"#sec_1\">go</a><a id=\"in\"></a></p>\n"},
        WriterCase{"link_ends_at_a_block", "link:x|T:a|block:div|T:b|/block|/link|T:c", 0, true,
                   "<p><a href=\"x\">a</a></p>\n<div>b</div>\n<p>c</p>\n"},
        WriterCase{"png_picture", "T:a|pic:image/png,dot,2,3,89504e47", 0, true,
                   "<p>a<img src=\"data:image/png;base64,iVBORw==\" alt=\"dot\" width=\"2\" height=\"3\"></p>\n"},
        WriterCase{"picture_of_alt_text_alone", "pic:,a \"q\",0,0,", 0, true,
                   "<p><img src=\"data:,\" alt=\"a &quot;q&quot;\"></p>\n"},
        WriterCase{"strike_sup_sub", "Ts:del|T^:sup|T_:sub|Tbs:x|Tb:y", 0, true,
                   "<p><s>del</s><sup>sup</sup><sub>sub</sub><s><b>x</b></s><b>y</b></p>\n"},
        WriterCase{"line_and_paragraph_separators",
                   "Tb:a\xE2\x80\xA8"
                   "b\xE2\x80\xA9"
                   "c\xE2\x80\x94",
                   0, true, "<p><b>a<br>b</b></p>\n<p><b>c\xE2\x80\x94</b></p>\n"},
        WriterCase{"source_blocks",
                   "block:div|T:a|B2|block:p|T:b|/block|B2|T:c|/block|B1|block:quote|T:q|/block|B2|block:pre|T:x  "
                   "y|L|T:z|/block",
                   0, true, "<div>a<p>b</p>\nc</div>\n<blockquote>q</blockquote>\n<pre>x  y<br>z</pre>\n"},
        // Breaks and white space between rows and cells are not content; a
        // row has a cell.
        WriterCase{"between_rows_and_cells", "table|row|cell|T:a|/cell|T:\t |cell|T:b|/cell|/row|L|row|/row|/table", 0,
                   true, "<table>\n<tr><td>a</td><td>b</td></tr>\n<tr><td></td></tr>\n</table>\n"},
        // What cannot stand where it came gets the element it needs.
        WriterCase{
            "repaired_nesting",
            "list:ul|T:loose|item|T:a|/item|/list|item|T:b|/item|cell|T:c|/cell|head:1|T:h|block:div|T:d|/block|/head",
            0, true,
            "<ul>\n<li>loose</li>\n<li>a</li>\n</ul>\n<ul>\n<li>b</li>\n</ul>\n<table>\n<tr><td>c</td></tr>\n"
            "</table>\n<h1>h</h1>\n<div>d</div>\n"},
        // The title comes from the first text, inside the structure.
        WriterCase{"title_from_a_list", "list:ul|item|T:First|/item|/list", 0, false,
                   "<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n<title>First</title>\n</head>\n"
                   "<body>\n<ul>\n<li>First</li>\n</ul>\n</body>\n</html>\n"}),
    case_name);

// The document's structure in plain text: list markers, cells a tab apart,
// a picture's alternative text, a link's text.
class FaithfulTextShape : public ::testing::TestWithParam<WriterCase> {};
TEST_P(FaithfulTextShape, Writes) {
  const WriterCase& c = GetParam();
  EXPECT_EQ(write(make_text_writer, c.script, {.wrap = c.wrap}), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FaithfulTextShape,
    ::testing::Values(
        WriterCase{"heading_on_its_own_line", "head:1|T:Title|/head|B2|T:x", 0, false, "Title\n\nx"},
        // The source's own marker where it has one, two spaces in a level.
        WriterCase{"list_markers",
                   "list:ul|item|T:a|B1|list:ol,3,1|item|T:b|/item|item:iv),0|T:c|/item|/list|/item|/list|B2|T:after",
                   0, false, "\xE2\x80\xA2 a\n  3. b\n  iv) c\n\nafter"},
        WriterCase{"numbers_in_the_list_style", "list:ol,1,a|item|T:x|/item|item|T:y|/item|/list|list:ol,4,I|item|T:z",
                   0, false, "a. x\nb. y\nIV. z"},
        // The breaks of a block that opens the item do not part its marker from its text.
        WriterCase{"item_opened_by_a_block", "list:ol|item:1.,1|B2|block:p|T:x|/block|B2|/item|/list", 0, false,
                   "1. x"},
        // A paragraph's end in a cell does not end the row's line.
        WriterCase{"paragraph_ends_in_cells", "table|row|cell|T:a|P|/cell|cell|T:b|P|T:c|P|/cell|/row|/table|B1|P|T:x",
                   0, false, "a\tb\nc\n\nx"},
        WriterCase{"table_row_on_one_line",
                   "table|row|cell|T:a|/cell|cell|/cell|cell|B2|block:p|T:c|/block|B2|/cell|/row|B1|row|cell|T:d|/"
                   "cell|/row|/table|B1|T:x",
                   0, false, "a\t\tc\nd\nx"},
        // A row starts its own line where the reader gave no break before it.
        WriterCase{"row_without_a_break_before_it",
                   "T:a|table|row|cell|T:b|/cell|/row|row|cell|T:c|/cell|/row|/table|B1|T:d", 0, false, "a\nb\nc\nd"},
        WriterCase{"picture_as_alt_link_as_text", "T:a |pic:,logo,0,0,|T: |link:http://x|T:b|/link", 0, false,
                   "a logo b"},
        WriterCase{"separators_end_lines",
                   "T:a\xE2\x80\xA8"
                   "b\xE2\x80\xA9"
                   "c",
                   0, false, "a\nb\nc"},
        WriterCase{"separators_end_lines_wrapped",
                   "T:a\xE2\x80\xA8"
                   "b\xE2\x80\xA9"
                   "c",
                   8, false, "a\nb\nc"}),
    case_name);

class FaithfulRtf : public ::testing::TestWithParam<WriterCase> {};
TEST_P(FaithfulRtf, Writes) {
  const WriterCase& c = GetParam();
  // The head: what an empty document has before its closing brace.
  std::string head = write(make_rtf_writer, "");
  head.resize(head.size() - 2);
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
        WriterCase{"controls", "T:a\x01\xC2\x81", 0, false, "\\pard a\\u-3?\\u129?}\n"},
        WriterCase{"attributes_switched_off_where_they_end", "Tbi:x|Tb:y|T:z|Tue:w", 0, false,
                   "\\pard\\b\\i x\\i0 y\\b0 z\\i\\ul w\\i0\\ulnone}\n"},
        WriterCase{"size_and_centre", "Tc16:big|P|T:x", 0, false, "\\pard\\qc\\fs32 big\\par\n\\pard\\fs24 x}\n"},
        WriterCase{"line_break_and_digits_after_a_word", "Tb:1|L|T:2", 0, false, "\\pard\\b 1\\line\\b0 2}\n"}),
    case_name);

// The document's structure in RTF (the body after the head).
class FaithfulRtfShape : public ::testing::TestWithParam<WriterCase> {};
TEST_P(FaithfulRtfShape, Writes) {
  const WriterCase& c = GetParam();
  std::string head = write(make_rtf_writer, "");
  head.resize(head.size() - 2);
  std::string rtf = write(make_rtf_writer, c.script);
  ASSERT_EQ(rtf.substr(0, head.size()), head);
  EXPECT_EQ(rtf.substr(head.size()), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FaithfulRtfShape,
    ::testing::Values(
        WriterCase{"heading", "head:1|T:Title|/head|P|T:x", 0, false,
                   "\\pard\\s1\\outlinelevel0\\keepn\\b\\fs48 Title\\par\n\\pard\\b0\\fs24 x}\n"},
        // Bullets are the one list of them; each numbered list is a list of
        // its own, at the level of its depth, but one that goes on from the last.
        WriterCase{"lists",
                   "list:ul|item:\xE2\x80\xA2,0|T:a|B1|list:ol,1,a|item|T:b|/item|/list|/item|/list|B2|list:ol|"
                   "item|T:c|/item|/list|B2|list:ol,2,1|item|T:d|/item|/list|list:ol|item|T:e|/item|/list",
                   0, false,
                   "\\pard\\ls1\\ilvl0\\fi-360\\li720{\\listtext \\u8226?\\tab}a\\par\n"
                   "\\pard\\ls18\\ilvl1\\fi-360\\li1440{\\listtext a.\\tab}b\\par\n"
                   "\\pard\\ls2\\ilvl0\\fi-360\\li720{\\listtext 1.\\tab}c\\par\n"
                   "\\pard\\ls2\\ilvl0\\fi-360\\li720{\\listtext 2.\\tab}d\\par\n"
                   "\\pard\\ls3\\ilvl0\\fi-360\\li720{\\listtext 1.\\tab}e\\par\n}\n"},
        // The breaks a block asks for at the start of an item or a cell (a
        // bookmark there too) are the structure's own edge: its first content
        // begins its paragraph, and an empty item keeps its marker.
        WriterCase{"structure_starts_take_no_breaks",
                   "T:x|P|list:ul|item|P|/item|item|B2|T:a|B2|/item|/list|table|row|cell|B1|T:c|/cell|cell|anchor:q|"
                   "B2|T:e|/cell|/row|/table",
                   0, false,
                   "\\pard x\\par\n"
                   "\\pard\\ls1\\ilvl0\\fi-360\\li720{\\listtext \\u8226?\\tab}\\par\n"
                   "\\pard\\ls1\\ilvl0\\fi-360\\li720{\\listtext \\u8226?\\tab}a\\par\n"
                   "\\trowd\\trgaph108\\trleft0\\cellx4320\\cellx8640\\pard\\intbl c\\cell\\pard\\intbl{\\*\\bkmkstart "
                   "q}{\\*\\bkmkend q}e\\cell\\row\n}\n"},
        WriterCase{"nested_bullets_are_levels", "list:ul|item|T:a|list:ul|item|T:b", 0, false,
                   "\\pard\\ls1\\ilvl0\\fi-360\\li720{\\listtext \\u8226?\\tab}a\\par\n"
                   "\\pard\\ls1\\ilvl1\\fi-360\\li1440{\\listtext \\u8226?\\tab}b}\n"},
        // A short row keeps the grid of the rows before it; a paragraph end
        // after a table is a paragraph of its own.
        WriterCase{"table_with_merged_cells",
                   "table|row|cell|T:a|/cell|cell:2|T:b|/cell|/row|B1|row|cell:1,2|T:c|/cell|cell|/cell|cell|/cell|/"
                   "row|B1|row|cell|T:e|/cell|/row|/table|P|T:x",
                   0, false,
                   "\\trowd\\trgaph108\\trleft0\\cellx2880\\clmgf\\cellx5760\\clmrg\\cellx8640\\pard\\intbl "
                   "a\\cell\\pard\\intbl b\\cell\\pard\\intbl\\cell\\row\n"
                   "\\trowd\\trgaph108\\trleft0\\clvmgf\\cellx2880\\cellx5760\\cellx8640\\pard\\intbl "
                   "c\\cell\\pard\\intbl\\cell\\pard\\intbl\\cell\\row\n"
                   "\\trowd\\trgaph108\\trleft0\\clvmrg\\cellx2880\\cellx5760\\pard\\intbl\\cell\\pard\\intbl "
                   "e\\cell\\row\n\\pard\\par\n\\pard x}\n"},
        // Breaks and white space between cells do not end the table; other
        // text is a cell of its own.
        WriterCase{"between_rows_and_cells", "table|row|cell|T:a|/cell|T:\t |L|/row|L|row|T:b|/row|/table", 0, false,
                   "\\trowd\\trgaph108\\trleft0\\cellx8640\\pard\\intbl a\\cell\\row\n"
                   "\\trowd\\trgaph108\\trleft0\\cellx8640\\pard\\intbl b\\cell\\row\n}\n"},
        WriterCase{"tables_one_after_the_other", "table|row|cell|T:a|/cell|/row|/table|B1|table|row|cell|T:b", 0, false,
                   "\\trowd\\trgaph108\\trleft0\\cellx8640\\pard\\intbl a\\cell\\row\n\\pard\\par\n"
                   "\\trowd\\trgaph108\\trleft0\\cellx8640\\pard\\intbl b\\cell\\row\n}\n"},
        WriterCase{
            "nested_tables_one_after_the_other",
            "table|row|cell|T:a|B1|table|row|cell|T:b|/cell|/row|/table|table|row|cell|T:c|/cell|/row|/"
            "table|/cell|/row|/table",
            0, false,
            "\\trowd\\trgaph108\\trleft0\\cellx8640\\pard\\intbl a\\par\n"
            "\\pard\\intbl\\itap2 b\\nestcell{\\*\\nesttableprops\\trowd\\trgaph108\\trleft0\\cellx8640\\nestrow}\n"
            "\\pard\\intbl\\par\n"
            "\\pard\\intbl\\itap2 c\\nestcell{\\*\\nesttableprops\\trowd\\trgaph108\\trleft0\\cellx8640\\nestrow}\n"
            "\\pard\\intbl\\cell\\row\n}\n"},
        WriterCase{"widths_of_the_source_and_a_header_row",
                   "table|row:th|cell:1,1,h,1000|T:a|/cell|cell|T:b|/cell|/row|/table", 0, false,
                   "\\trowd\\trgaph108\\trleft0\\trhdr\\cellx1000\\cellx8640\\pard\\intbl a\\cell\\pard\\intbl "
                   "b\\cell\\row\n}\n"},
        WriterCase{"nested_table",
                   "table|row|cell|T:o|B1|table|row|cell|T:n1|/cell|cell|T:n2|/cell|/row|/table|B1|T:p|/"
                   "cell|/row|/table",
                   0, false,
                   "\\trowd\\trgaph108\\trleft0\\cellx8640\\pard\\intbl o\\par\n"
                   "\\pard\\intbl\\itap2 n1\\nestcell\\pard\\intbl\\itap2 "
                   "n2\\nestcell{\\*\\nesttableprops\\trowd\\trgaph108\\trleft0\\cellx4320\\cellx8640\\nestrow}\n"
                   "\\pard\\intbl p\\cell\\row\n}\n"},
        // No space after the quote, after a control word too.
        WriterCase{"links_and_bookmarks",
                   "T:see |link:http://x.org/a b|Tb:here|/link|T: or |link:#part 2|T:there|/link|anchor:part 2|"
                   "link:javascript:x|T:!|/link|Tb:x|link:y|T:z|/link",
                   0, false,
                   "\\pard see {\\field{\\*\\fldinst{HYPERLINK \"http://x.org/a%20b\"}}{\\fldrslt{\\b here\\b0}}} or "
                   "{\\field{\\*\\fldinst{HYPERLINK \\\\l \"part_2\"}}{\\fldrslt{"
                   "there}}}{\\*\\bkmkstart part_2}{\\*\\bkmkend part_2}!\\b x\\b0"
                   "{\\field{\\*\\fldinst{HYPERLINK \"y\"}}{\\fldrslt{z}}}}\n"},
        // A link around blocks is a field in each paragraph it has content
        // in; one without content is an empty field where it ends.
        WriterCase{
            "link_over_blocks", "T:see |link:http://x/|head:2|T:h|/head|T:a|P|T:b|/link|P|link:#e|/link", 0, false,
            "\\pard see \\par\n"
            "\\pard\\s2\\outlinelevel1\\keepn{\\field{\\*\\fldinst{HYPERLINK \"http://x/\"}}{\\fldrslt{\\b\\fs36 "
            "h\\b0\\fs24}}}\\par\n"
            "\\pard{\\field{\\*\\fldinst{HYPERLINK \"http://x/\"}}{\\fldrslt{a}}}\\par\n"
            "\\pard{\\field{\\*\\fldinst{HYPERLINK \"http://x/\"}}{\\fldrslt{b}}}\\par\n"
            "\\pard{\\field{\\*\\fldinst{HYPERLINK \\\\l \"e\"}}{\\fldrslt{}}}}\n"},
        // The size from the PNG's header where the source gives none; a
        // picture without its bytes is its alternative text.
        WriterCase{"png_picture", "pic:image/png,dot,0,0,89504e470d0a1a0a0000000d494844520000000200000003|pic:,x,1,1,",
                   0, false,
                   "\\pard{\\pict{\\*\\picprop{\\sp{\\sn wzDescription}{\\sv "
                   "dot}}}\\pngblip\\picw2\\pich3\\picwgoal30\\pichgoal45\n"
                   "89504e470d0a1a0a0000000d494844520000000200000003\n}x}\n"},
        WriterCase{"inline_attributes", "Te:em|Ti:it|Tu:u|Ts:s|T^:sup|T_:sub|T:plain", 0, false,
                   "\\pard\\i emit\\i0\\ul u\\ulnone\\strike s\\strike0\\super sup\\sub sub\\nosupersub plain}\n"},
        // Raised text ends with its paragraph and its cell, and is raised
        // again in the next: a reader that holds it back to see whether it
        // is a note's mark drops what it holds at the next \\pard.
        WriterCase{
            "raised_text_ends_with_its_paragraph",
            "T:x|T^:a|P|T^:b|T:c|T_:d|P|table|row|cell|T_:e|/cell|cell|T:f|/cell|/row|/table", 0, false,
            "\\pard x\\super a\\nosupersub\\par\n\\pard\\super b\\nosupersub c\\sub d\\nosupersub\\par\n"
            "\\trowd\\trgaph108\\trleft0\\cellx4320\\cellx8640\\pard\\intbl\\sub e\\nosupersub\\cell\\pard\\intbl "
            "f\\cell\\row\n}\n"},
        WriterCase{"separators",
                   "T:a\xE2\x80\xA8"
                   "b\xE2\x80\xA9"
                   "c",
                   0, false, "\\pard a\\line b\\par c}\n"}),
    case_name);

// Every change between two sets of the RTF writer's attributes: bold, italic
// and underline, each switched where it changes, in that order, emphasis
// written as italic.
TEST(FaithfulRtfWriter, EverySwitchOfAttributes) {
  const char* const from_letters[] = {"b", "i", "u"};
  const char* const to_letters[] = {"b", "e", "u"};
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
    {"\xC2\x85", kFffd, "\xC2\x85", "\\u133?"},
    {"\xC2\xA0", "\xC2\xA0", "\xC2\xA0", "\\u160?"},
    {"\xC3\xA9", "\xC3\xA9", "\xC3\xA9", "\\u233?"},
    {"\xDF\xBF", "\xDF\xBF", "\xDF\xBF", "\\u2047?"},
    {"\xEF\xBF\xBD", kFffd, kFffd, "\\u-3?"},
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

// The one-pass look at a link's target says "as it is" only where the full
// checks would keep it as it is: safe to follow, a valid URL string, and
// escaped for HTML into itself (or, with `ampersand`, with only its '&'
// escaped). Cases near each rule, then random strings of the bytes that
// matter to them.
TEST(FaithfulLinks, TargetAsItIsAgreesWithTheFullChecks) {
  auto escaped = [](std::string_view url) {
    std::string out;
    std::vector<unsigned char> buf(kStreamBuffer);
    OutStream o;
    o.buf = o.pos = buf.data();
    o.limit = buf.data() + buf.size();
    o.sink = &out;
    o.drain = [](OutStream& s, const unsigned char* bytes, std::size_t n) {
      static_cast<std::string*>(s.sink)->append(reinterpret_cast<const char*>(bytes), n);
      return true;
    };
    put_html_escaped(o, url, true);
    o.spill();
    return out;
  };
  auto check = [&](std::string_view url) {
    SCOPED_TRACE(std::string(url));
    bool ampersand = false;
    if (!url_as_is(url, ampersand)) return false;
    EXPECT_FALSE(dangerous_url(url));
    EXPECT_TRUE(plain_url(url));
    std::string e = escaped(url);
    std::string amp;
    for (char c : url) amp += c == '&' ? std::string("&amp;") : std::string(1, c);
    EXPECT_EQ(e, amp);
    EXPECT_EQ(ampersand, e != url);
    return true;
  };
  const struct {
    const char* url;
    bool as_is;
  } kCases[] = {
      {"section1.html#p2", true},
      {"http://x.org/a?b=1&c=2", true},
      {"HTTPS://x", true},
      {"mailto:a@b", true},
      {"a:b:c", true},
      {"1file:x", true},
      {"file:///etc", false},
      {"FiLe:x", false},
      {"javascript:x", false},
      {"vbscript:x", false},
      {"data:image/png;base64,", false},
      {"java\tscript:x", false},
      {"#name", false},
      {"a#b#c", false},
      {"a%20b#%2f", true},
      {"a%2", false},
      {"a%g0", false},
      {" x", false},
      {"x ", false},
      {"", false},
      {"a\"b", false},
      {"a<b", false},
      {"caf\xC3\xA9", false},
      {"x/[::1]", false},
      {"java script:x", false},
      {"files:x", true},
  };
  for (const auto& c : kCases) EXPECT_EQ(check(c.url), c.as_is) << c.url;

  std::mt19937 random(35);
  const std::string alphabet = "aAfFiIlLeEdDtTjJsSvV0:#%&/ .+-\"<\t\xC3";
  for (int n = 0; n < 20000; ++n) {
    std::string url(random() % 12, 'a');
    for (char& c : url) c = alphabet[random() % alphabet.size()];
    check(url);
  }
}

}  // namespace
}  // namespace quib::faithful
