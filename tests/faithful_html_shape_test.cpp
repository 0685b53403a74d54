// SPDX-License-Identifier: MIT
// The faithful HTML reader's structure events: headings, lists, tables,
// links, anchors, pictures, blocks and inline styles, recorded and compared
// with the structure Chromium builds for the same bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "faithful/document.h"
#include "faithful/readers/readers.h"
#include "memory_streams.h"

namespace {

using namespace quib::faithful;

// Records the events in a short notation, with the text between them:
// white space collapsed and trimmed at each event, runs marked with their
// style where it has one ({b|bold}, {i|italic or emphasis}, u, s, ^ super,
// _ sub; white space unstyled). With `breaks`, the breaks are recorded too
// (/N, \n).
class ShapeLog final : public DocumentSink {
 public:
  explicit ShapeLog(bool breaks = false) : breaks_(breaks) {}
  std::string log;
  std::vector<std::string> picture_data;

  void title(std::string_view) override {}
  void language(std::string_view) override {}
  // Builds the flags in a fixed order, so that bold italic is "bi" whichever tag came first, then
  // takes the text byte by byte. White space is only noted, and written as one space when another
  // character follows.
  void text(std::string_view s, const Style& st) override {
    std::string f;
    if (st.bold) f += 'b';
    if (st.italic || st.emphasis) f += 'i';
    if (st.underline) f += 'u';
    if (st.strike) f += 's';
    if (st.vertical > 0) f += '^';
    if (st.vertical < 0) f += '_';
    for (char c : s) {
      if (c == ' ' || c == '\t' || c == '\n') {
        // With no run yet there is nothing to part from, so white space right after an event is
        // dropped.
        pending_space_ = !runs_.empty();
        continue;
      }
      // (White space has no style of its own.)
      if (pending_space_) add("", ' ');
      pending_space_ = false;
      // The space before this character went in with no flags, so bold "One Two" is logged as
      // {b|One} {b|Two}, in three runs.
      add(f, c);
    }
  }
  void line_break() override {
    if (breaks_)
      event("\\n");
    else
      pending_space_ = !runs_.empty();
  }
  // Logged in either mode. No expected string here has a /P, so a reader that sends this call
  // fails the comparison.
  void paragraph_end() override { event("/P"); }
  void block_break(int n) override {
    if (breaks_)
      event(std::string(1, '/').append(std::to_string(n)));
    else
      pending_space_ = !runs_.empty();
  }
  void heading_start(int level) override { event("<h" + std::to_string(level) + ">"); }
  void heading_end() override { event("</h>"); }
  void list_start(const ListInfo& l) override {
    event(l.ordered ? "<ol " + std::to_string(l.start) + " " + l.type + ">" : std::string("<ul>"));
    // The <ul> mark doesn't show the type, so it is checked here: an unordered list has to carry
    // '*'.
    EXPECT_TRUE(l.ordered || l.type == '*');
  }
  void list_end() override { event("</list>"); }
  void item_start(const ListItem& i) override {
    event("<li " + std::string(i.marker) + " " + std::to_string(i.value) + ">");
  }
  void item_end() override { event("</li>"); }
  void table_start() override { event("<table>"); }
  void table_end() override { event("</table>"); }
  void row_start(bool header) override { event(header ? "<tr h>" : "<tr>"); }
  void row_end() override { event("</tr>"); }
  void cell_start(const Cell& c) override {
    // A header cell differs only in its opening mark; cell_end() doesn't know the kind, so <th>
    // too is closed by </td>.
    std::string t = c.header ? "<th" : "<td";
    if (c.colspan != 1) t += " c" + std::to_string(c.colspan);
    if (c.rowspan != 1) t += " r" + std::to_string(c.rowspan);
    event(t + ">");
  }
  void cell_end() override { event("</td>"); }
  void link_start(const Link& l) override { event("<a " + std::string(l.href) + ">"); }
  void link_end() override { event("</a>"); }
  void anchor(std::string_view name) override { event("<#" + std::string(name) + ">"); }
  void picture(const Picture& p) override {
    // An empty type means that there is no picture data to show, only the alt text. The size is
    // left out as well: the cat.png image with width=10 height=20 is logged as <img "a cat">.
    if (p.type.empty()) {
      EXPECT_TRUE(p.data.empty());
      event("<img \"" + std::string(p.alt) + "\">");
      return;
    }
    // The mark gives only the number of bytes, so a copy is kept for tests that compare the
    // content.
    picture_data.emplace_back(p.data);
    event("<img " + std::string(p.type) + " " + std::to_string(p.data.size()) + " " + std::to_string(p.width) + "x" +
          std::to_string(p.height) + " \"" + std::string(p.alt) + "\">");
  }
  void block_start(BlockKind k) override {
    // The value of the BlockKind is the index, so the names have to stand in the order of its
    // enumerators, and a new kind needs its name here.
    static constexpr const char* kNames[] = {"<p>", "<div>", "<quote>", "<pre>", "<other>"};
    event(kNames[static_cast<int>(k)]);
  }
  void block_end() override { event("</block>"); }
  // An empty event moves the last runs into the log; without it the "after" that ends the
  // heading_implied_end case would be lost.
  void finish() override { event(""); }

 private:
  struct Run {
    std::string flags;
    std::string text;
  };
  // Joins characters of the same style into one run, however many text() calls they came in, so
  // the log doesn't depend on where the reader cuts its text.
  void add(const std::string& flags, char c) {
    if (runs_.empty() || runs_.back().flags != flags) runs_.push_back({flags, ""});
    runs_.back().text += c;
  }
  // Writes the text gathered since the last event, then the event's own mark. A space still
  // pending is dropped, which is why "see <a ...>" is logged as "see<a ...>".
  void event(const std::string& e) {
    for (const Run& r : runs_) log += r.flags.empty() ? r.text : "{" + r.flags + "|" + r.text + "}";
    runs_.clear();
    pending_space_ = false;
    log += e;
  }
  bool breaks_;
  std::vector<Run> runs_;
  // Set only while runs_ holds text, so that the text between two events never begins with a
  // space.
  bool pending_space_ = false;
};

// Reads `html` held in memory, or, with `step`, a few bytes at a time.
void read(std::string_view html, DocumentSink& sink, std::size_t step = 0) {
  quib::testing::MemorySource source(html, step);
  quib::Charset charset;
  read_html(source.stream(), sink, {}, charset);
}

// The shape without breaks. The log is complete on return because the reader's finish() has
// written out the trailing text.
std::string shape_of(std::string_view html, std::size_t step = 0) {
  ShapeLog log;
  read(html, log, step);
  return log.log;
}

struct ShapeCase {
  const char* name;
  std::string_view input;
  std::string_view expected;
};

// The expected structure is that of Chromium's DOM for the same bytes (a
// page with no doctype), with each item's marker as its accessibility tree
// shows it and each run's style as its computed style gives it.
const ShapeCase kShapeCases[] = {
    {"headings", "<h1>One</h1><h2>Two</h2><h3>Three</h3><h4>Four</h4><h5>Five</h5><h6>Six</h6>",
     "<h1>{b|One}</h><h2>{b|Two}</h><h3>{b|Three}</h><h4>{b|Four}</h><h5>{b|Five}</h><h6>{b|Six}</h>"},
    {"heading_implied_end", "<h2>Two<h3>Three</h3>after", "<h2>{b|Two}</h><h3>{b|Three}</h>after"},
    {"nested_lists",
     "<ul><li>a<ol start=3 type=a><li>b<li value=10>c<li>d</ol><li>e</ul><ol type=I start=4><li>f<li>g<ol "
     "type=A><li>h</ol></ol><ol type=i><li>x<li value=49>y</ol>",
     "<ul><li \xE2\x80\xA2"
     " 0>a<ol 3 a><li c. 3>b</li><li j. 10>c</li><li k. 11>d</li></list></li><li \xE2\x80\xA2"
     " 0>e</li></list><ol 4 I><li IV. 4>f</li><li V. 5>g<ol 1 A><li A. 1>h</li></list></li></list><ol 1 i><li i. "
     "1>x</li><li xlix. 49>y</li></list>"},
    {"list_implied_ends", "<ol><li>one<li>two<ul><li>in</ul><li>three</ol>",
     "<ol 1 1><li 1. 1>one</li><li 2. 2>two<ul><li \xE2\x97\xA6"
     " 0>in</li></list></li><li 3. 3>three</li></list>"},
    {"table",
     "<table><thead><tr><th>H1<th>H2</thead><tbody><tr><td colspan=2>wide<tr><td "
     "rowspan=2>tall<td>x<tr><td>y</tbody></table>",
     "<table><tr h><th>{b|H1}</td><th>{b|H2}</td></tr><tr><td c2>wide</td></tr><tr><td "
     "r2>tall</td><td>x</td></tr><tr><td>y</td></tr></table>"},
    {"table_th_row", "<table><tr><th>k<td>v</tr><tr><td>1<td></td></table>after",
     "<table><tr><th>{b|k}</td><td>v</td></tr><tr><td>1</td><td></td></tr></table>after"},
    {"nested_table", "<table><tr><td>out<table><tr><td>in</td></tr></table></td><td>2</td></tr></table>",
     "<table><tr><td>out<table><tr><td>in</td></tr></table></td><td>2</td></tr></table>"},
    {"links",
     "<p>see <a href=\"http://example.com/x?a=1&amp;b=2\">link</a> and <a name=n1>anchor</a> <a id=i2 "
     "href=\"#n1\">back</a></p>",
     "<p>see<a http://example.com/x?a=1&b=2>link</a>and<#n1>anchor<#i2><a #n1>back</a></block>"},
    {"images",
     "<p>x <img alt=\"a cat\" src=\"cat.png\" width=10 height=20> y <img "
     "src=\"data:image/"
     "png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==\" "
     "width=1 height=1 alt=dot> <img src=\"data:image/gif;base64,R0lGODlhAQABAAAAACw=\" alt=gif></p>",
     "<p>x<img \"a cat\">y<img image/png 70 1x1 \"dot\"><img \"gif\"></block>"},
    {"inline",
     "<p>a <em>e</em> <i>i</i> <u>u</u> <ins>n</ins> <s>s</s> <del>d</del> <strike>k</strike> x<sup>p</sup> "
     "y<sub>b</sub> <b><i>bi</i></b></p>",
     "<p>a {i|e} {i|i} {u|u} {u|n} {s|s} {s|d} {s|k} x{^|p} y{_|b} {bi|bi}</block>"},
    {"blocks",
     "<div>a<div>b</div>c</div><blockquote>q</blockquote><pre>x\n "
     "y</pre><p>p</p><section>s</section><dl><dt>t<dd>d</dl>",
     "<div>a<div>b</block>c</block><quote>q</block><pre>x "
     "y</block><p>p</block><other>s</block><other><other>t</block><other>d</block></block>"},
    // (The options of a form control are its own, no blocks of the
    // document, as structure.py reads them too.)
    {"select_options", "<p>q <select><option>o1<optgroup label=g><option>o2</select></p>", "<p>q o1 o2</block>"},
    {"hidden",
     "<div>a<span hidden><b>x</b><a href=y>y</a></span><table style=display:none><tr><td>z</table>b<ul "
     "style=\"display: none\"><li>l</ul></div>",
     "<div>ab</block>"},
    {"list_types",
     "<ul type=square><li>a</ul><ol type=A start=27><li>b</ol><ol start=0 type=i><li>z<li>w</ol><ol "
     "start=-2><li>n</ol><ul><li>1<ul><li>2<ol><li>3<ul><li>deep</ul></ol></ul></ul><menu><li>m</menu><li>orphan",
     "<ul><li \xE2\x96\xA0"
     " 0>a</li></list><ol 27 A><li AA. 27>b</li></list><ol 0 i><li 0. 0>z</li><li i. 1>w</li></list><ol -2 1><li -2. "
     "-2>n</li></list><ul><li \xE2\x80\xA2"
     " 0>1<ul><li \xE2\x97\xA6"
     " 0>2<ol 1 1><li 1. 1>3<ul><li \xE2\x96\xA0"
     " 0>deep</li></list></li></list></li></list></li></list><ul><li \xE2\x80\xA2"
     " 0>m</li></list><li \xE2\x80\xA2"
     " 0>orphan</li>"},
};

TEST(FaithfulHtmlShape, AsChromiumBuildsIt) {
  for (const ShapeCase& c : kShapeCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(shape_of(c.input), c.expected);
    // Seven bytes at a time cut through tags: the headings case comes as "<h1>One", then
    // "</h1><h", which splits the <h2>. The structure has to be the same.
    EXPECT_EQ(shape_of(c.input, 7), c.expected);
  }
}

TEST(FaithfulHtmlShape, OpensAfterTheBreakBeforeItClosesBeforeTheBreakAfterIt) {
  ShapeLog log(true);
  read("<h1>t</h1><p>a</p><table><tr><td>x<td>y</table><ul><li>i</ul>", log);
  // Each call is logged and none are merged, so the heading's closing and the paragraph's opening
  // leave "/1/2" between them. An end mark stands before its break and a start mark after it.
  EXPECT_EQ(
      log.log,
      "/1<h1>{b|t}</h>/1/2<p>a</block>/2/1<table><tr><td>x</td><td>y</td></tr>/1</table>/1/1<ul>/1<li \u2022 0>i</li>/1"
      "</list>/1");
}

TEST(FaithfulHtmlShape, TheSpacesAboutALinkAreTheTextsAroundIt) {
  // ShapeLog drops the spaces at an event, so it can't tell on which side of a link a space fell.
  // This sink keeps the text as it comes.
  struct Raw final : DocumentSink {
    std::string s;
    void title(std::string_view) override {}
    void language(std::string_view) override {}
    void text(std::string_view t, const Style&) override { s.append(t); }
    void line_break() override {}
    void paragraph_end() override {}
    void block_break(int) override {}
    void link_start(const Link&) override { s += "<a>"; }
    void link_end() override { s += "</a>"; }
    void anchor(std::string_view) override { s += "<#>"; }
    void finish() override {}
  } raw;
  read("<p>see <a href=x> this </a> and <a name=n></a></p>", raw);
  // The space inside the link's start collapses into the one after "see", and the one before </a>
  // moves out in front of "and". The space before the empty anchor goes, as no text follows it.
  EXPECT_EQ(raw.s, "see <a>this</a> and<#>");
}

// Encodes three bytes as four characters of six bits each: "GIF" is 0x474946, which splits into
// 17, 52, 37 and 6, giving "R0lG".
std::string base64(std::string_view bytes) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    // The cast matters for bytes such as 0x89: a negative char would spread its sign bits over the
    // whole value.
    std::uint32_t v = static_cast<unsigned char>(bytes[i]) << 16;
    if (i + 1 < bytes.size()) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    if (i + 2 < bytes.size()) v |= static_cast<unsigned char>(bytes[i + 2]);
    // v has at most 24 bits, so this shift leaves at most 63 and needs no mask.
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    // One byte left over gives "==" and two give "=", so the length is always a multiple of four.
    out += i + 1 < bytes.size() ? kAlphabet[(v >> 6) & 63] : '=';
    out += i + 2 < bytes.size() ? kAlphabet[v & 63] : '=';
  }
  return out;
}

// A PNG's signature and `n` bytes more.
std::string png_bytes(std::size_t n) {
  std::string b = "\x89PNG\r\n\x1A\n";
  // The filler runs 0, 131, 11 and so on, and repeats only after 251 bytes, so a lost or shifted
  // byte shows up in a comparison. Zero bytes are among them.
  for (std::size_t i = 0; i < n; ++i) b += static_cast<char>(i * 131 % 251);
  return b;
}

TEST(FaithfulHtmlShape, PicturesFromDataUrls) {
  std::string png = png_bytes(100);
  std::string wrapped = base64(png);
  // Breaks the text after 76 characters; the step of 78 allows for the two just inserted. The 108
  // bytes make 144 characters, so there is one break.
  for (std::size_t at = 76; at < wrapped.size(); at += 78) wrapped.insert(at, "\r\n");
  // Holds strings, not views as ShapeCase does, because the inputs are put together at run time.
  struct Case {
    const char* name;
    std::string img;
    std::string expected;
  };
  // The first three are taken as pictures: " 12px" is read as 12 and "50%" as 0, and the type is
  // logged in lower case. The next five keep only their alt text, and the hidden one leaves
  // nothing.
  const Case cases[] = {
      {"png_line_wrapped", "<img src=\"data:image/png;base64," + wrapped + "\" width=' 12px' height=50%>",
       "<img image/png 108 12x0 \"\">"},
      {"type_and_base64_in_any_case", "<img alt=j src='DATA:image/JPEG;charset=x ; BASE64,/9j/4AAQ'>",
       "<img image/jpeg 6 0x0 \"j\">"},
      // (The ninth character of the PNG's base64 is a 'G', %47.)
      {"percent_escapes_in_the_body",
       "<img src='data:image/png;base64," + base64(png).substr(0, 8) + "%47" + base64(png).substr(9) + "'>",
       "<img image/png 108 0x0 \"\">"},
      {"bytes_of_another_type", "<img alt=g src='data:image/png;base64," + base64("GIF89a") + "'>", "<img \"g\">"},
      {"not_base64", "<img alt=a src='data:image/png,%89PNG%0D%0A%1A%0A'>", "<img \"a\">"},
      {"bad_character", "<img alt=a src='data:image/png;base64,iVBO*Rw0KGgo='>", "<img \"a\">"},
      {"length_one_past_a_group", "<img alt=a src='data:image/png;base64,iVBORw0KGgoAA'>", "<img \"a\">"},
      {"too_much_padding", "<img alt=a src='data:image/png;base64,iVBORw0KGgo==='>", "<img \"a\">"},
      {"hidden", "<img hidden src='data:image/png;base64," + base64(png) + "'><span hidden><img alt=x></span>", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string& expected = c.expected;
    for (std::size_t step : {0u, 7u}) {
      ShapeLog log;
      read(c.img, log, step);
      EXPECT_EQ(log.log, expected);
      // Only the cases built from png expect 108 bytes, its 8 of signature and 100 more; the
      // JPEG's 6 bytes are checked by number alone.
      if (expected.find(" 108 ") != std::string::npos) {
        // An ASSERT leaves the test when it fails, so the next line never indexes an empty vector.
        ASSERT_EQ(log.picture_data.size(), 1u);
        EXPECT_EQ(log.picture_data[0], png);
      }
    }
  }
}

TEST(FaithfulHtmlShape, LongPicturesWholeUpToTheLimit) {
  // Longer than a tag's other values and than the stream's buffer; and one
  // byte over the limit, which leaves only the alt text.
  for (std::size_t size : {std::size_t{300000}, (std::size_t{16} << 20) + 1}) {
    SCOPED_TRACE(size);
    // png_bytes() adds the 8 bytes of the signature, so the whole picture is exactly size bytes
    // long.
    std::string png = png_bytes(size - 8);
    std::string page = "<p>a<img alt=big src=\"data:image/png;base64," + base64(png) + "\">b";
    for (std::size_t step : {0u, 4096u}) {
      ShapeLog log;
      read(page, log, step);
      // The limit itself is allowed: 16777216 bytes would still be a picture, and the 16777217
      // tried here are not.
      if (size <= (std::size_t{16} << 20)) {
        EXPECT_EQ(log.log, "<p>a<img image/png " + std::to_string(size) + " 0x0 \"big\">b</block>");
        ASSERT_EQ(log.picture_data.size(), 1u);
        // Compared inside EXPECT_TRUE so that a failure doesn't print both pictures.
        EXPECT_TRUE(log.picture_data[0] == png);
      } else {
        // The "b" shows that the reader finds the end of the overlong value and goes on with the
        // text after the tag.
        EXPECT_EQ(log.log, "<p>a<img \"big\">b</block>");
      }
    }
  }
}

}  // namespace
