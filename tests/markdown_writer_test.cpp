// SPDX-License-Identifier: MIT
// The faithful Markdown writer, driven by scripts of sink events as a reader
// sends them: the Markdown each construct becomes, and, read back by
// cmark-gfm, that text stays text.
#include <gtest/gtest.h>

#include <cstdio>
#include <initializer_list>
#include <string>
#include <vector>

#include "faithful/writers/writers.h"
#include "memory_streams.h"

namespace quib::faithful {
namespace {

// A script: one event a string. "T:text" is a run of text, with style
// letters before the colon (b bold, i italic, e emphasis, u underline, s
// strike, ^ superscript, , subscript); "L" a line break; "P" a paragraph
// end; "B1", "B2" block breaks; "h2" "/h" a heading; "ul" "ol" "ol3" "/l" a
// list (ordered from 3); "li" "li7" "/li" an item (numbered 7); "table"
// "/table", "tr" "th" "/tr" a row (a header row), "td" "td2" "td^2" "/td" a
// cell (spanning two columns, two rows); "a:url" "/a" a link; "id:name" an
// anchor; "img:alt" a
// picture known by its alt text, "png:alt" one with bytes; "pre" "quote"
// "div" "/b" blocks. finish() ends every script.
using Script = std::vector<std::string>;

void play(DocumentSink& sink, const Script& script) {
  std::vector<std::string> keep;  // what the events point into
  for (const std::string& ev : script) {
    std::size_t colon = ev.find(':');
    std::string head = ev.substr(0, colon);
    std::string arg = colon == std::string::npos ? "" : ev.substr(colon + 1);
    auto digits = [&](std::size_t from, int fallback) {
      return head.size() > from ? std::stoi(head.substr(from)) : fallback;
    };
    if (head.starts_with('T')) {
      Style st;
      for (char c : head.substr(1)) {
        st.bold |= c == 'b';
        st.italic |= c == 'i';
        st.emphasis |= c == 'e';
        st.underline |= c == 'u';
        st.strike |= c == 's';
        if (c == '^') st.vertical = 1;
        if (c == ',') st.vertical = -1;
      }
      sink.text(arg, st);
    } else if (head == "L") {
      sink.line_break();
    } else if (head == "P") {
      sink.paragraph_end();
    } else if (head[0] == 'B') {
      sink.block_break(head[1] - '0');
    } else if (head[0] == 'h' && head.size() == 2) {
      sink.heading_start(head[1] - '0');
    } else if (head == "/h") {
      sink.heading_end();
    } else if (head == "ul" || head.starts_with("ol")) {
      sink.list_start({head != "ul", head == "ul" ? 1 : digits(2, 1), head == "ul" ? '*' : '1'});
    } else if (head == "/l") {
      sink.list_end();
    } else if (head.starts_with("li")) {
      sink.item_start({"", digits(2, 0)});
    } else if (head == "/li") {
      sink.item_end();
    } else if (head == "table") {
      sink.table_start();
    } else if (head == "/table") {
      sink.table_end();
    } else if (head == "tr" || head == "th") {
      sink.row_start(head == "th");
    } else if (head == "/tr") {
      sink.row_end();
    } else if (head.starts_with("td")) {
      Cell cell;
      if (head.size() > 2 && head[2] == '^') {
        cell.rowspan = digits(3, 1);
      } else {
        cell.colspan = digits(2, 1);
      }
      sink.cell_start(cell);
    } else if (head == "/td") {
      sink.cell_end();
    } else if (head == "a") {
      keep.push_back(arg);
      sink.link_start({keep.back()});
    } else if (head == "/a") {
      sink.link_end();
    } else if (head == "id") {
      sink.anchor(arg);
    } else if (head == "img" || head == "png") {
      sink.picture({head == "png" ? "image/png" : "", head == "png" ? "\x89PNG" : "", arg});
    } else if (head == "pre" || head == "quote" || head == "div") {
      sink.block_start(head == "pre"     ? BlockKind::preformatted
                       : head == "quote" ? BlockKind::quote
                                         : BlockKind::division);
    } else if (head == "/b") {
      sink.block_end();
    } else {
      ADD_FAILURE() << "bad event " << ev;
    }
  }
  sink.finish();
}

std::string markdown(const Script& script, Options options = {}) {
  quib::testing::StringOutput out;
  play(*make_markdown_writer(out.out, options), script);
  return out.str();
}

struct Case {
  const char* name;
  Script script;
  const char* expected;
  int wrap = 0;
  bool no_picture_data = false;
};

std::string case_name(const ::testing::TestParamInfo<Case>& p) { return p.param.name; }

class MarkdownWriter : public ::testing::TestWithParam<Case> {};
TEST_P(MarkdownWriter, Writes) {
  const Case& c = GetParam();
  Options options;
  options.wrap = c.wrap;
  options.no_picture_data = c.no_picture_data;
  EXPECT_EQ(markdown(c.script, options), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Blocks, MarkdownWriter,
    ::testing::Values(
        Case{"paragraphs_and_breaks",
             {"T:a", "B1", "T:b", "L", "T:c", "B2", "T:d", "P", "P", "T:e"},
             "a\\\nb\\\nc\n\nd\n\ne\n"},
        // A line break with nothing after it in its paragraph would be a
        // backslash shown as such.
        Case{"no_break_at_a_paragraph_end", {"L", "T:a", "L", "B2", "T:b", "L"}, "a\n\nb\n"},
        Case{"headings",
             {"h1", "T:One", "/h", "B2", "T:x", "h6", "T:Six", "L", "T:more", "/h"},
             "# One\n\nx\n\n###### Six<br>more\n"},
        // A heading is drawn bold: its bold is not marked again, its italic is.
        Case{"heading_bold_is_the_headings_own", {"h2", "Tb:Bold ", "Tbi:both", "/h"}, "## Bold *both*\n"},
        Case{"empty_heading_is_dropped", {"T:a", "h2", "/h", "T:b"}, "a\n\nb\n"},
        Case{"lists_nested",
             {"ul", "li", "T:one", "/li", "li", "T:two", "ol", "li", "T:a", "/li", "li", "T:b", "/li", "/l", "/li",
              "/l", "T:after"},
             "- one\n- two\n  1. a\n  2. b\n\nafter\n"},
        // An ordered list within an item that does not start at 1 cannot break
        // into the item's paragraph: a blank line goes before it.
        Case{"ordered_start_numbers",
             {"ol3", "li", "T:c", "ol7", "li", "T:g", "/li", "/l", "/li", "li12", "T:l", "/li", "/l"},
             "3. c\n\n   7. g\n12. l\n"},
        Case{"item_with_paragraphs",
             {"ul", "li", "div", "T:a", "/b", "div", "T:b", "L", "T:c", "/b", "/li", "/l"},
             "- a\n\n  b\\\n  c\n"},
        Case{"nested_list_in_empty_item", {"ul", "li", "ul", "li", "T:x", "/li", "/l", "/li", "/l"}, "- - x\n"},
        Case{"quote", {"quote", "T:a", "P", "T:b", "/b", "T:c"}, "> a\n>\n> b\n\nc\n"},
        Case{"preformatted",
             {"T:x", "pre", "T:  a *b*", "L", "L", "T:c", "/b", "T:y"},
             "x\n\n```\n  a *b*\n\nc\n```\n\ny\n"},
        // A line of backticks alone would close the fence.
        Case{"preformatted_fence_inside", {"pre", "T:```", "L", "T:`x`", "/b"}, "```\n    ```\n`x`\n```\n"},
        // A code block holds no list: the list closes it, its items hold
        // code blocks of their own.
        Case{"list_within_preformatted_text",
             {"pre", "T:code", "L", "ul", "li", "T:a", "/li", "li", "B1", "T:b", "/li", "/l", "T:after", "/b"},
             "```\ncode\n```\n\n- ```\n  a\n  ```\n- ```\n  b\n  ```\n\n```\nafter\n```\n"},
        // Content of a list outside its items is an item of its own, so that
        // the items after it stay items.
        Case{"content_between_items",
             {"T:a", "ol", "li", "T:First", "/li", "T:x", "li", "T:Second", "/li", "/l"},
             "a\n\n1. First\n2. x\n3. Second\n"},
        // An item that shows nothing is left out: the list begins with the
        // next, which a number other than 1 may not do within a paragraph.
        Case{"empty_first_item", {"T:x", "ol", "li", "/li", "li", "T:b", "/li", "/l"}, "x\n\n2. b\n"}),
    case_name);

INSTANTIATE_TEST_SUITE_P(
    Tables, MarkdownWriter,
    ::testing::Values(
        Case{"header_row_from_the_source",
             {"table", "th", "td", "T:h1", "/td", "td", "T:h2", "/td", "/tr", "tr", "td", "T:a", "/td", "td", "T:b",
              "/td", "/tr", "/table", "T:after"},
             "| h1 | h2 |\n| --- | --- |\n| a | b |\n\nafter\n"},
        Case{"first_row_as_header_and_empty_cells",
             {"T:before", "table", "tr", "td", "T:a", "/td", "td", "/td", "/tr", "tr", "td", "/td", "/tr", "/table"},
             "before\n\n| a |  |\n| --- | --- |\n|  |  |\n"},
        Case{"breaks_and_pipes_in_cells",
             {"table", "tr", "td", "T:a|b", "L", "T:c", "P", "T:d", "/td", "/tr", "/table"},
             "| a\\|b<br>c<p>d</p> |\n| --- |\n"},
        Case{"colspan_and_rowspan",
             {"table", "tr", "td2", "T:wide", "/td", "td^2", "T:tall", "/td", "/tr", "tr", "td", "T:a", "/td", "td",
              "T:b", "/td", "/tr", "/table"},
             "| wide |  | tall |\n| --- | --- | --- |\n| a | b |  |\n"},
        // A row with more cells than the header row begins a table of its
        // own, so that no cell is lost.
        Case{"longer_row_starts_a_table",
             {"table", "tr",  "td",  "T:a", "/td", "/tr", "tr",  "td",  "T:b", "/td",
              "td",    "T:c", "/td", "/tr", "tr",  "td",  "T:d", "/td", "/tr", "/table"},
             "| a |\n| --- |\n\n| b | c |\n| --- | --- |\n| d |  |\n"},
        // Blocks within a cell, which a pipe table cannot hold, as inline HTML.
        Case{"nested_table_and_list_in_a_cell",
             {"table", "tr",  "td",  "table", "tr",     "td", "T:x", "/td", "td",  "T:y", "/td", "/tr", "tr",
              "td",    "T:z", "/td", "/tr",   "/table", "ul", "li",  "T:i", "/li", "/l",  "/td", "/tr", "/table"},
             "| <table><tr><td>x</td><td>y</td></tr><tr><td>z</td></tr></table><ul><li>i</li></ul> |\n| --- |\n"},
        Case{"table_in_a_list_item",
             {"ul", "li", "T:t", "table", "tr", "td", "T:a", "/td", "/tr", "/table", "/li", "li", "T:n", "/li", "/l"},
             "- t\n\n  | a |\n  | --- |\n\n- n\n"}),
    case_name);

INSTANTIATE_TEST_SUITE_P(
    Inline, MarkdownWriter,
    ::testing::Values(
        Case{"styles",
             {"Tb:b", "T: ", "Ti:i", "T: ", "Te:e", "T: ", "Ts:s", "T: ", "Tu:u", "T: x", "T^:2", "T:y", "T,:3"},
             "**b** *i e* ~~s~~ <u>u</u> x<sup>2</sup>y<sub>3</sub>\n"},
        // Spaces at a run's edges go outside the delimiters, which must touch
        // the text they hold.
        Case{"spaces_outside_delimiters", {"T:a", "Tb: bold ", "T:c"}, "a **bold** c\n"},
        Case{"nested_and_reopened", {"Tbi:x", "Tb:y", "Ti:z"}, "***x*y**<!---->*z*\n"},
        // A delimiter between punctuation and a letter flanks nothing: an
        // empty comment stands between.
        Case{"delimiter_against_punctuation", {"T:a", "Tb:(b)", "T:c"}, "a<!---->**(b)**<!---->c\n"},
        Case{"styles_close_at_breaks", {"Tb:a", "L", "Tb:b", "P", "Tb:c"}, "**a**\\\n**b**\n\n**c**\n"},
        Case{"links",
             {"T:see ", "a:http://x.org/a b(c)", "T:the ", "Tb:page", "/a", "T:."},
             "see [the **page**](http://x.org/a%20b\\(c\\)).\n"},
        Case{"autolinks",
             {"a:http://x.org", "T:http://x.org", "/a", "T: ", "a:mailto:me@x.org", "T:me@x.org", "/a",
              "T: ", "a:http://x.org", "T:http://x", "/a"},
             "<http://x.org> <me@x.org> [http://x](http://x.org)\n"},
        // A link in a code block: its text, then its target.
        Case{"links_in_code",
             {"pre", "T:see ", "a:http://x.org/a b", "T:the page", "/a", "T: and ", "a:http://y", "T:http://y", "/a",
              "L", "a:mailto:me@x", "T:me@x", "/a", "/b"},
             "```\nsee the page <http://x.org/a%20b> and http://y\nme@x\n```\n"},
        // Anchors as empty elements where the next content starts, each id
        // once; within a link's text as spans.
        Case{"anchors",
             {"id:top", "h1", "T:Title", "/h", "T:see ", "a:#top", "T:up", "id:in", "T: here", "/a", "T: ", "id:top",
              "id:a b\"<&", "a:#a b\"<&", "T:x", "/a"},
             "# <a id=\"top\"></a>Title\n\nsee [up<span id=\"in\"></span> here](#top)<a "
             "id=\"a_b&quot;&lt;&amp;\"></a> [x](#a_b\"%3C\\&)\n"},
        // A target cut within a character keeps the byte, percent-encoded.
        Case{"target_cut_in_a_character", {"a:http://x/\xC3\xA9\xC3", "T:t", "/a"}, "[t](http://x/\xC3\xA9%C3)\n"},
        Case{"link_to_a_place_and_empty_link",
             {"a:#top", "T:up", "/a", "T: ", "a:http://e", "/a"},
             "[up](#top) [](http://e)\n"},
        Case{"pictures",
             {"img:a [b]", "T: ", "png:p", "T: ", "a:http://x", "img:in", "/a"},
             "![a \\[b\\]]() ![p](data:image/png;base64,iVBORw==) [![in]()](http://x)\n"},
        Case{"pictures_without_data", {"png:p"}, "![p]()\n", 0, true},
        Case{"wrap", {"T:aaa bbb ccc ddd - eee 1. ff # g"}, "aaa bbb\nccc ddd\n\\- eee\n1\\. ff\n\\# g\n", 7},
        Case{"wrap_in_an_item", {"ul", "li", "T:aaa bbb ccc", "/li", "/l"}, "- aaa\n  bbb\n  ccc\n", 6}),
    case_name);

// Text that CommonMark would read as markup, and text it would not, where
// the writer must leave it alone.
INSTANTIATE_TEST_SUITE_P(
    Escapes, MarkdownWriter,
    ::testing::Values(
        Case{"emphasis_characters",
             {"T:*a* _b_ ~c~ 2 * 3 snake_case_name"},
             "\\*a\\* \\_b\\_ \\~c\\~ 2 * 3 snake_case_name\n"},
        Case{"line_starts",
             {"T:# a",  "P", "T:#hash", "P", "T:> q",   "P", "T:- l", "P", "T:+ l", "P", "T:* l",     "P",
              "T:1. n", "P", "T:2) n",  "P", "T:2020.", "P", "T:---", "P", "T:===", "P", "T:    code"},
             "\\# a\n\n#hash\n\n\\> q\n\n\\- l\n\n\\+ l\n\n\\* l\n\n1\\. n\n\n2\\) n\n\n2020\\.\n\n\\---\n\n\\===\n\n"
             "code\n"},
        Case{"links_html_entities",
             {"T:[a](b) [c] ![d](e) <b> <http://x> a < b &amp; &copy; &#35; & x &notaname;"},
             "[a\\](b) [c] ![d\\](e) \\<b> \\<http://x> a < b \\&amp; \\&copy; \\&#35; & x &notaname;\n"},
        Case{"backslashes_and_backticks", {"T:a\\b \\* `c`", "L", "T:d\\"}, "a\\b \\\\\\* \\`c\\`\\\nd\\\\\n"},
        Case{"heading_closing_sequence", {"h1", "T:C# and #", "/h"}, "# C# and \\#\n"},
        Case{"pipes_outside_tables", {"T:a|b", "L", "T:|-|"}, "a|b\\\n\\|-\\|\n"},
        Case{"controls",
             {"T:a\x01"
              "b\xC2\x85"
              "c\td"},
             "a\xEF\xBF\xBD"
             "b\xC2\x85"
             "c\td\n"}),
    case_name);

// cmark-gfm (the program of Debian's package, with its table and
// strikethrough extensions) reads the writer's Markdown back: the text it
// shows must be the source's characters, markup read as none.
std::string run_cmark(const std::string& md) {
  char path[] = "/tmp/quib-md-XXXXXX";
  int fd = mkstemp(path);
  if (fd < 0) return "mkstemp failed";
  std::FILE* f = fdopen(fd, "w");
  std::fwrite(md.data(), 1, md.size(), f);
  std::fclose(f);
  std::string cmd = std::string(QUIB_CMARK_GFM) + " -e table -e strikethrough --unsafe " + path;
  std::string html;
  if (std::FILE* p = popen(cmd.c_str(), "r")) {
    char chunk[4096];
    std::size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, p)) > 0) html.append(chunk, n);
    pclose(p);
  }
  std::remove(path);
  return html;
}

// The text of cmark-gfm's HTML: tags dropped, its four escapes read back.
std::string shown_text(const std::string& html) {
  std::string t;
  for (std::size_t i = 0; i < html.size();) {
    if (html[i] == '<') {
      std::size_t end = html.find('>', i);
      if (end == std::string::npos) break;
      i = end + 1;
      continue;
    }
    if (html[i] == '\n') {
      ++i;
      continue;
    }
    if (html[i] == '&') {
      static const std::pair<const char*, char> kEscapes[] = {
          {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}};
      bool done = false;
      for (auto [name, c] : kEscapes) {
        if (html.compare(i, std::strlen(name), name) == 0) {
          t.push_back(c);
          i += std::strlen(name);
          done = true;
          break;
        }
      }
      if (done) continue;
    }
    t.push_back(html[i++]);
  }
  return t;
}

TEST(MarkdownReadBack, CmarkGfmIsThere) {
  ASSERT_STRNE(QUIB_CMARK_GFM, "") << "cmark-gfm is needed (scripts/install-deps installs it)";
  EXPECT_EQ(shown_text(run_cmark("*a* | b\n")), "a | b");
}

TEST(MarkdownReadBack, HostileTextStaysText) {
  ASSERT_STRNE(QUIB_CMARK_GFM, "") << "cmark-gfm is needed (scripts/install-deps installs it)";
  const char* hostile[] = {"*not emphasis*",
                           "**not strong**",
                           "_not_ __either__",
                           "~not struck~ ~~nor this~~",
                           "# not a heading",
                           "###### nor this",
                           "1. not a list",
                           "2) nor this",
                           "- not an item",
                           "+ nor",
                           "* this",
                           "> not a quote",
                           "[not](a link)",
                           "[nor][this]",
                           "[ref]: /not-a-definition",
                           "![not](an image)",
                           "<script>alert(1)</script>",
                           "<http://not.an/autolink>",
                           "<!-- not a comment -->",
                           "a|b",
                           "|-|-|",
                           "lone ` backtick",
                           "``two``",
                           "&amp; typed as text",
                           "&copy; &#169; &#xA9;",
                           "back\\slash\\",
                           "\\*escaped\\*",
                           "---",
                           "===",
                           "***",
                           "```",
                           "~~~",
                           "    four spaces",
                           "a_b_c",
                           "2 * 3 * 4",
                           "trailing # #",
                           "*",
                           "_",
                           "\\"};
  for (const char* text : hostile) {
    std::string s(text);
    // The text in a paragraph, in a heading, in a table cell, in an item and
    // as a link's text.
    const std::vector<Script> places = {
        {"T:" + s},
        {"h2", "T:" + s, "/h"},
        {"table", "tr", "td", "T:" + s, "/td", "td", "T:x", "/td", "/tr", "/table"},
        {"ul", "li", "T:" + s, "/li", "/l"},
        {"a:http://x", "T:" + s, "/a"},
        {"Tb:" + s, "T:" + s, "Ti:" + s},
    };
    const std::string expected[] = {
        s, s, s + "x", s, s, s + s + s,
    };
    for (std::size_t i = 0; i < places.size(); ++i) {
      std::string md = markdown(places[i]);
      std::string shown = shown_text(run_cmark(md));
      std::string want = expected[i];
      // Spaces at a line's start are not shown by any reader (in a link's
      // text they are not at its start).
      if (want.starts_with("    ") && i != 4) want = want.substr(4);
      EXPECT_EQ(shown, want) << "place " << i << ", Markdown:\n" << md;
    }
  }
}

}  // namespace
}  // namespace quib::faithful
