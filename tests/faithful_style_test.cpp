// SPDX-License-Identifier: MIT
// The faithful HTML reader under inline style attributes: white-space and
// visibility, as Chromium's innerText lays them out (each row's text is
// what Chromium 138 shows for its input, scripts off). Style sheets are not
// read.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "core/io.h"
#include "faithful/readers/readers.h"
#include "faithful_sink.h"

namespace {

// Runs short HTML strings with inline style attributes through the faithful reader and compares
// the text with what is recorded for each. A row goes from the table to inner_text, which points a
// stream at its bytes, has the reader fill a sink and hands back the sink's text. Stream, sink and
// charset are new for each row, so rows share no state and can stand in any order.
struct StyleFixture {
  const char* name;
  // Built from a plain literal, the view ends at the first NUL, so a row holding U+0000 would need
  // an explicit length.
  std::string_view input;
  std::string_view expected;
};

// In the first row "a  b" keeps both spaces under pre, the end of the div gives the line feed
// before "e", and "e   f" outside it collapses to "e f".
const StyleFixture kStyleFixtures[] = {
    {"pre_keeps_spaces_and_line_feeds", "<div style=\"white-space: pre\">a  b\n  c\td</div>e   f", "a  b\n  c\td\ne f"},
    {"pre_wrap_as_pre", "<div style=\"white-space:pre-wrap\">a  b\nc</div>", "a  b\nc"},
    {"pre_line_collapses_spaces_keeps_line_feeds", "<div style=\"white-space: pre-line\">a   b  \n   c\t\td\n\ne</div>",
     "a b\nc d\n\ne"},
    {"nowrap_collapses", "<div style=\"white-space: nowrap\">a   b\nc</div>", "a b c"},
    {"normal_undoes_pre", "<pre style=\"white-space: normal\">a   b\nc</pre>", "a b c"},
    {"pre_on_an_inline", "<div>x<span style=\"white-space: pre\">  a\n b  </span>y</div>", "x  a\n b  y"},
    {"hidden_shows_a_visible_descendant",
     "<div style=\"visibility: hidden\">a<span style=\"visibility: visible\">b</span>c</div>d", "bd"},
    {"collapse_with_a_visible_block_inside",
     "<div style=\"visibility: collapse\">a<div style=\"visibility: visible\">b</div>c</div>d", "b\nd"},
    {"hidden_br_and_block_breaks", "<div style=\"visibility:hidden\">a<br>b</div><div>c</div>", "c"},
    {"hidden_cell_and_row",
     "<table><tr><td>a</td><td style=\"visibility:hidden\">b</td><td>c</td></tr><tr "
     "style=\"visibility:hidden\"><td>d</td></tr><tr><td>e</td></tr></table>",
     "a\tc\ne"},
    {"case_spaces_and_important", "<div style=\"DISPLAY : BLOCK ; White-Space : PRE !important\">a  b</div>", "a  b"},
    {"last_declaration_wins", "<div style=\"white-space: pre; white-space: normal\">a  b</div>", "a b"},
    {"pre_line_trims_line_ends", "<div style=\"white-space: pre-line\">  a  \n  b  </div>", "a\nb"},
    {"pre_line_inside_pre", "<pre>a<span style=\"white-space:pre-line\">  b  \n  c  </span>d</pre>", "a b\nc d"},
    {"hidden_text_keeps_the_space_after_it", "<span style=\"visibility:hidden\">a</span> <span>b</span>", " b"},
    {"break_spaces_as_pre", "<div style=\"white-space:break-spaces\">a  b</div>", "a  b"},
    {"hidden_text_keeps_spaces_on_both_sides", "<p>x <span style=\"visibility:hidden\">hid</span> y</p>", "x  y"},
    {"pre_on_a_div_keeps_a_leading_line_feed", "<div style=\"white-space: pre\">\r\na\r\nb</div>", "\na\nb"},
};

// The text the reader gives, laid out as innerText lays it out.
std::string inner_text(std::string_view html) {
  quib::InStream in;
  // The stream points into html without copying, so those bytes must outlive the read.
  in.cur = reinterpret_cast<const unsigned char*>(html.data());
  in.end = in.cur + html.size();
  quib::testing::InnerTextSink sink;
  // The reader needs somewhere to report the charset; only the text is compared here.
  quib::Charset charset;
  quib::faithful::read_html(in, sink, {}, charset);
  return sink.out;
}

TEST(FaithfulStyle, WhiteSpaceAndVisibilityAsChromiumShowsThem) {
  for (const StyleFixture& f : kStyleFixtures) {
    SCOPED_TRACE(f.name);
    // EXPECT rather than ASSERT, so a failing row does not stop those after it.
    EXPECT_EQ(inner_text(f.input), f.expected);
  }
}

}  // namespace
