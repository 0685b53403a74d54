// SPDX-License-Identifier: MIT
// The faithful HTML reader's tree builder, through all three outputs: small
// documents where building the tree as the HTML standard does changes what
// is shown, each with the text that Chromium (scripts off) shows of it
// (document.body.innerText). The HTML and RTF outputs are read back to text,
// so that each output is held to the same text.
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <string_view>
#include <vector>

#include "quib/quib.h"

namespace {

using quib::Format;

struct TreeCase {
  const char* name;
  const char* html;
  const char* shown;  // Chromium's innerText
};

// The words of each line that has any, one space between them: what is
// compared (the outputs differ in their blank lines, and the text output
// writes a marker before a list item, "• " or "1. ", which innerText has not).
std::string shown_lines(std::string_view s) {
  std::string out;
  while (!s.empty()) {
    std::size_t end = s.find('\n');
    std::string_view line = s.substr(0, end);
    s.remove_prefix(end == std::string_view::npos ? s.size() : end + 1);
    std::vector<std::string> words;
    std::string word;
    for (char ch : std::string(line) + " ") {
      if (ch == ' ' || ch == '\t' || ch == '\r') {
        if (!word.empty()) words.push_back(word);
        word.clear();
      } else {
        word += ch;
      }
    }
    if (!words.empty() && (words[0] == "\u2022" || words[0] == "\u25E6" || words[0] == "\u25AA" || (words[0].size() >= 2 && words[0].back() == '.' &&
                                                      std::isdigit(static_cast<unsigned char>(words[0][0])))))
      words.erase(words.begin());
    if (words.empty()) continue;
    if (!out.empty()) out += '\n';
    for (std::size_t i = 0; i < words.size(); ++i) out += (i ? " " : "") + words[i];
  }
  return out;
}

std::string text_of(std::string_view doc, Format from) { return shown_lines(quib::convert(doc, from, Format::text)); }

class TreeShown : public ::testing::TestWithParam<TreeCase> {};

TEST_P(TreeShown, InEveryOutput) {
  const TreeCase& c = GetParam();
  std::string shown = shown_lines(c.shown);
  EXPECT_EQ(text_of(c.html, Format::html), shown) << "text output";
  EXPECT_EQ(text_of(quib::convert(c.html, Format::html, Format::html), Format::html), shown) << "HTML output";
  EXPECT_EQ(text_of(quib::convert(c.html, Format::html, Format::rtf), Format::rtf), shown) << "RTF output";
}

const TreeCase kTreeCases[] = {
    // A column group's end tag may be left out: the rows after it are the table's.
    {"colgroup_without_end_tag", "<table><colgroup><col><tr><td>cell text</td></tr></table>after",
     "cell text\nafter"},
    {"caption_ends_at_a_row", "<table><caption>Cap<tr><td>x</table>", "Cap\nx"},
    // <rt> closes the <rp> before it.
    {"ruby_text_after_parenthesis", "<ruby>kan<rp>(<rt>ji<rp>)</ruby>", "kanji"},
    // Content in a table but in no cell goes before the table.
    {"fostered_element", "<table><tr><td>a</td></tr><b>bold</b></table>", "bold\na"},
    {"fostered_text", "x<table>y<tr><td>z</table>w", "xy\nz\nw"},
    {"fostered_out_of_nested_tables",
     "<table><tr><td>a<table><tr><td>b</td></tr>c</table>d</td></tr>e</table>f", "e\nac\nb\nd\nf"},
    {"fostered_formatting_reopened", "<table><b><tr><td>aaa</td></tr>bbb</table>ccc", "bbb\naaa\nccc"},
    {"misnested_formatting", "a<b>b<i>c</b>d</i>e", "abcde"},
    {"formatting_across_a_paragraph", "<a>1<p>2</a>3</p>", "1\n\n23"},
    // Any heading's end tag closes the open heading.
    {"heading_closed_by_another_level", "<h3>abc</h2>foo", "abc\nfoo"},
    {"list_item_closed_by_its_list", "<li>hello<li>world<ul>how<li>do</ul>you", "hello\nworld\nhow\ndo\nyou"},
    {"second_head_ignored", "a<head><head>Test", "aTest"},
    {"noscript_text_in_head_starts_the_body", "<head><noscript>XXX", "XXX"},
    {"nothing_after_a_frameset", "<frameset></frameset>after", ""},
    {"empty_select_in_the_line", "a<select></select>bc", "abc"},
    {"select_shows_its_options", "a<select><option>x<option>y</select>bc", "a\nx\ny\nbc"},
    {"svg_text_outside_text_elements_hidden", "<svg><g>hidden</g><text>shown</text></svg>", "shown"},
};

std::string case_name(const ::testing::TestParamInfo<TreeCase>& p) { return p.param.name; }

INSTANTIATE_TEST_SUITE_P(Html, TreeShown, ::testing::ValuesIn(kTreeCases), case_name);

// The adoption agency keeps the style browsers give: after </b> the <i>
// that was open in the <b> goes on.
TEST(TreeShown, MisnestedFormattingKeepsItsStyleInEveryOutput) {
  std::string_view doc = "a<b>b<i>c</b>d</i>e";
  Format html = Format::html;
  quib::Options fragment;
  fragment.fragment = true;
  EXPECT_EQ(quib::convert(doc, html, Format::html, fragment), "<p>a<b>b<i>c</i></b><i>d</i>e</p>\n");
  std::string rtf = quib::convert(doc, html, Format::rtf);
  EXPECT_NE(rtf.find("\\b b\\i c\\b0 d\\i0 e"), std::string::npos) << rtf;
}

// What is fostered out of a table goes before it while the table's output is
// held, which is up to a megabyte; past that, where it stands, on a line of
// its own, and nothing is lost.
TEST(TreeShown, HeldTableOutputIsBounded) {
  std::string rows;
  for (int i = 0; i < 1000; ++i) rows += "<tr><td>cell</td></tr>";
  std::string small = "<table>" + rows + "<b>late</b></table>after";
  std::string text = text_of(small, Format::html);
  EXPECT_EQ(text.substr(0, 10), "late\ncell\n");
  std::string big = "<table>";
  for (int i = 0; i < 250; ++i) big += rows;
  big += "<b>late</b></table>after";
  text = text_of(big, Format::html);
  EXPECT_EQ(text.size(), 250 * 1000 * 5 + 10);
  EXPECT_EQ(text.substr(text.size() - 15), "cell\nlate\nafter");
}

}  // namespace
