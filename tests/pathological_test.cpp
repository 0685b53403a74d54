// SPDX-License-Identifier: MIT
// Extreme inputs: floods of one byte, break counts that run past 16 bits, font
// sizes far outside any real range, markup of 100,000 bytes and a font table
// that never closes. Every case states the exact output of each writer, and
// every conversion is made twice, from memory and through FILE* streams, whose
// buffer refills many times over a megabyte.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "quib/quib.h"
#include "test_support.h"

namespace {

using quib::Format;
using quib::test::html_doc;
using quib::test::repeat;
using quib::test::rtf_doc;

constexpr std::size_t kFlood = std::size_t{1} << 20;

// Plain-text output of a text handed over in pieces that fill each line to
// exactly 80 bytes (pieces of 1, 2 or 80 bytes): a line end in front of every
// 81st byte.
std::string lines_of_80(std::string_view text) {
  std::string s;
  for (std::size_t i = 0; i < text.size(); i += 80) {
    if (i != 0) s += '\n';
    s.append(text.substr(i, 80));
  }
  return s;
}

std::string through_files(std::string_view input, Format from, Format to, bool font_sizes) {
  std::string result;
  quib::StreamResult status;
  if (!quib::test::convert_through_files(input, from, to, {.font_sizes = font_sizes, .exact = true}, result, status)) {
    ADD_FAILURE() << "cannot open the memory streams";
  }
  EXPECT_TRUE(status.read_ok && status.write_ok);
  return result;
}

// Compares without printing a megabyte: the lengths, and the bytes around the
// first difference.
::testing::AssertionResult same_bytes(std::string_view actual, std::string_view expected) {
  if (actual == expected) return ::testing::AssertionSuccess();
  std::size_t at = 0;
  while (at < actual.size() && at < expected.size() && actual[at] == expected[at]) ++at;
  std::size_t from = at < 20 ? 0 : at - 20;
  return ::testing::AssertionFailure() << "length " << actual.size() << ", expected " << expected.size()
                                       << "; first difference at byte " << at << ": got "
                                       << ::testing::PrintToString(std::string(actual.substr(from, 40)))
                                       << ", expected "
                                       << ::testing::PrintToString(std::string(expected.substr(from, 40)));
}

// Converts from memory and through streams and checks both outputs.
void expect_output(std::string_view input, Format from, Format to, bool font_sizes, std::string_view expected) {
  quib::Options options;
  options.font_sizes = font_sizes;
  options.exact = true;
  EXPECT_TRUE(same_bytes(quib::convert(input, from, to, options), expected)) << "from memory";
  EXPECT_TRUE(same_bytes(through_files(input, from, to, font_sizes), expected)) << "through FILE* streams";
}

// Expected outputs of one input, for each writer.
struct Outputs {
  std::string html;
  std::string rtf;
  std::string text;
};

void expect_outputs(std::string_view input, Format from, bool font_sizes, const Outputs& want) {
  {
    SCOPED_TRACE("to HTML");
    expect_output(input, from, Format::html, font_sizes, want.html);
  }
  {
    SCOPED_TRACE("to RTF");
    expect_output(input, from, Format::rtf, font_sizes, want.rtf);
  }
  {
    SCOPED_TRACE("to plain text");
    expect_output(input, from, Format::text, font_sizes, want.text);
  }
}

// ---------------------------------------------------------------------------
// A megabyte of one byte, through every reader into every writer.

// What a reader makes of a flood of one byte.
enum class Effect {
  dropped,  // nothing reaches the writer: the output is the bare frame
  text,     // the bytes are text, in pieces of 1, 2 or 80 bytes
  breaks,   // one line break per byte
  blanks,   // RTF: pairs of blanks, each pair written as one blank
};

struct Flood {
  const char* name;
  char byte;
  Effect rtf, html, text;  // by reader
  const char* html_unit;   // how the HTML writer writes one byte of text
  const char* rtf_unit;    // how the RTF writer writes one byte of text
};

// RTF: a NUL, a line end, a brace and a lone backslash (the backslash in front
// of another) pass nothing on; "&", "<", ">" and 0xFF are text; ";" is an end
// byte that takes the next ";" along, and a blank one that takes the next
// blank along and is written as one blank. HTML: NUL and line ends only flush;
// a lone "&" is an entity that matches nothing; "<" opens a tag that runs to
// the end of the input; ">" and ";" are taken along in pairs. Plain text: NUL
// passes nothing on, line feeds are breaks, everything else is text.
const Flood kFloods[] = {
    {"Nul", '\0', Effect::dropped, Effect::dropped, Effect::dropped, "", ""},
    {"Byte255", '\xff', Effect::text, Effect::text, Effect::text, "\xff", "\xff"},
    {"LineFeed", '\n', Effect::dropped, Effect::dropped, Effect::breaks, "", ""},
    {"Ampersand", '&', Effect::text, Effect::dropped, Effect::text, "&amp;", "&"},
    {"Backslash", '\\', Effect::dropped, Effect::text, Effect::text, "\\", "\\\\"},
    {"Semicolon", ';', Effect::text, Effect::text, Effect::text, ";", "\\;"},
    {"Greater", '>', Effect::text, Effect::text, Effect::text, "&gt;", ">"},
    {"Less", '<', Effect::text, Effect::dropped, Effect::text, "&lt;", "<"},
    {"Brace", '{', Effect::dropped, Effect::text, Effect::text, "{", "\\{"},
    {"Blank", ' ', Effect::blanks, Effect::text, Effect::text, " ", " "},
};

struct FloodCase {
  std::string name;
  Flood flood;
  Format from;
};

std::vector<FloodCase> flood_cases() {
  std::vector<FloodCase> cases;
  for (const Flood& f : kFloods) {
    cases.push_back({std::string(f.name) + "FromRtf", f, Format::rtf});
    cases.push_back({std::string(f.name) + "FromHtml", f, Format::html});
    cases.push_back({std::string(f.name) + "FromText", f, Format::text});
  }
  return cases;
}

void PrintTo(const FloodCase& c, std::ostream* os) { *os << c.name; }

class PathologicalFlood : public ::testing::TestWithParam<FloodCase> {};

TEST_P(PathologicalFlood, AllThreeWriters) {
  const FloodCase& c = GetParam();
  const std::string input(kFlood, c.flood.byte);
  const Effect effect = c.from == Format::rtf ? c.flood.rtf : c.from == Format::html ? c.flood.html : c.flood.text;
  // The RTF reader throws the first byte away, whatever it is.
  const std::size_t n = c.from == Format::rtf ? kFlood - 1 : kFlood;

  Outputs want;
  switch (effect) {
    case Effect::dropped: want = {html_doc(""), rtf_doc(""), ""}; break;
    case Effect::text:
      want = {html_doc(repeat(c.flood.html_unit, n)), rtf_doc(repeat(c.flood.rtf_unit, n)),
              lines_of_80(std::string(n, c.flood.byte))};
      break;
    case Effect::breaks:
      want = {html_doc(repeat("<br>\n", n)), rtf_doc(repeat("\\par\n", n)), std::string(n, '\n')};
      break;
    case Effect::blanks: {
      // Written straight to the output, so the plain-text writer does not
      // count them and never wraps.
      const std::string blanks((n + 1) / 2, ' ');
      want = {html_doc(blanks), rtf_doc(blanks), blanks};
      break;
    }
  }
  expect_outputs(input, c.from, false, want);
}

INSTANTIATE_TEST_SUITE_P(Megabyte, PathologicalFlood, ::testing::ValuesIn(flood_cases()), quib::test::CaseName());

// ---------------------------------------------------------------------------
// The break count is 16 bits and signed. Control words and tags never flush,
// so a run of paragraph words or tags piles up in one count, which wraps: past
// 32767 it is negative, and at 65536 it is 0 again.
//
// A negative count writes no breaks, since the writers count down only while
// it is above 0. The HTML writer's opening pass then finds the break slot
// requested and not shown, and writes its opening tag "<br>\n" once; later
// flushes find it shown. The RTF writer records the count as shown before its
// opening step, which therefore writes nothing for it.

// An input and the outputs of each writer, with or without font sizes.
struct ExtremeCase {
  std::string name;
  std::string input;
  Format from;
  bool font_sizes;
  Outputs want;
};

void PrintTo(const ExtremeCase& c, std::ostream* os) { *os << c.name; }

class Pathological : public ::testing::TestWithParam<ExtremeCase> {};

TEST_P(Pathological, AllThreeWriters) {
  const ExtremeCase& c = GetParam();
  expect_outputs(c.input, c.from, c.font_sizes, c.want);
}

std::vector<ExtremeCase> break_cases() {
  const auto pars = [](std::size_t n, std::string_view tail) { return "{" + repeat("\\par", n) + std::string(tail); };
  const auto paragraphs = [](std::size_t n, std::string_view tail) { return repeat("<p>", n) + std::string(tail); };
  const auto html_breaks = [](std::size_t n) { return repeat("<br>\n", n); };
  const auto rtf_breaks = [](std::size_t n) { return repeat("\\par\n", n); };
  return {
      // " x}" gives the word its blank, then a text that makes the reader flush.
      {"Pars32767ThenText",
       pars(32767, " x}"),
       Format::rtf,
       false,
       {html_doc(html_breaks(32767) + "x"), rtf_doc(rtf_breaks(32767) + "x"), std::string(32767, '\n') + "x"}},
      {"Pars32768ThenTextWrapsNegative",
       pars(32768, " x}"),
       Format::rtf,
       false,
       {html_doc("<br>\nx"), rtf_doc("x"), "x"}},
      {"Pars40000ThenTextWrapsNegative",
       pars(40000, " x}"),
       Format::rtf,
       false,
       {html_doc("<br>\nx"), rtf_doc("x"), "x"}},
      {"Pars65536ThenTextWrapsToZero", pars(65536, " x}"), Format::rtf, false, {html_doc("x"), rtf_doc("x"), "x"}},
      {"Pars65537ThenTextWrapsToOne",
       pars(65537, " x}"),
       Format::rtf,
       false,
       {html_doc("<br>\nx"), rtf_doc("\\par\nx"), "\nx"}},
      // Pending at the end: the closing flush closes the document first (and
      // for RTF ends there); the HTML writer writes the rest after it.
      {"Pars32767AtTheEnd",
       pars(32767, "}"),
       Format::rtf,
       false,
       {html_doc("") + html_breaks(32767), rtf_doc(rtf_breaks(32767)), std::string(32767, '\n')}},
      {"Pars40000AtTheEnd", pars(40000, "}"), Format::rtf, false, {html_doc("") + "<br>\n", rtf_doc(""), ""}},
      // Each paragraph tag adds 2: 20,000 of them make 40,000. The last ">"
      // is taken into its token, so the scanner reads once more and finds the
      // end; the reader flushes for that empty token before it closes.
      {"Paragraphs20000AtTheEnd", paragraphs(20000, ""), Format::html, false, {html_doc("<br>\n"), rtf_doc(""), ""}},
      {"Paragraphs20000ThenText",
       paragraphs(20000, "x"),
       Format::html,
       false,
       {html_doc("<br>\nx"), rtf_doc("x"), "x"}},
      {"Paragraphs16383AndBreakThenText",
       paragraphs(16383, "<br>x"),
       Format::html,
       false,
       {html_doc(html_breaks(32767) + "x"), rtf_doc(rtf_breaks(32767) + "x"), std::string(32767, '\n') + "x"}},
      // The plain-text reader flushes after every line feed, so its count
      // never goes past 1.
      {"LineFeeds40000",
       std::string(40000, '\n') + "x",
       Format::text,
       false,
       {html_doc(html_breaks(40000) + "x"), rtf_doc(rtf_breaks(40000) + "x"), std::string(40000, '\n') + "x"}},
  };
}

INSTANTIATE_TEST_SUITE_P(Wrap, Pathological, ::testing::ValuesIn(break_cases()), quib::test::CaseName());

// ---------------------------------------------------------------------------
// Font sizes. The number after "\fs" is read as a decimal conversion reads it,
// clamped to the range of an int, halved (truncated toward zero) and cut to 16
// bits. The HTML writer writes a quarter of that (truncated toward zero) in its
// font tag, the RTF writer twice it; a size of 0 writes nothing.

struct SizeCase {
  std::string name;
  std::string word;  // the digits after "\fs"
  std::string html;  // the font tag, or nothing
  std::string rtf;   // the size word, or nothing
};

std::vector<SizeCase> size_cases() {
  const std::string nines(70, '9');
  return {
      // INT_MAX / 2 = 1073741823 = 0x3fffffff, whose low 16 bits are -1.
      {"SeventyNines", nines, "<font size=0>", "\\fs-2 "},
      {"SeventyDigits", repeat("1234567890", 7), "<font size=0>", "\\fs-2 "},
      {"IntMax", "2147483647", "<font size=0>", "\\fs-2 "},
      // 2^32 is clamped like any larger number; cut to 32 bits it would be 0.
      {"TwoToThe32Clamps", "4294967296", "<font size=0>", "\\fs-2 "},
      // INT_MIN / 2 = -1073741824 = 0xc0000000, whose low 16 bits are 0.
      {"SeventyNinesNegative", "-" + nines, "", ""},
      {"IntMin", "-2147483648", "", ""},
      {"MinusTwentyFour", "-24", "<font size=-3>", "\\fs-24 "},
      {"MinusThree", "-3", "<font size=0>", "\\fs-2 "},
      {"MinusOneHalvesToZero", "-1", "", ""},
      // 65536 / 2 = 32768, which is -32768 in 16 bits.
      {"Wraps16BitsNegative", "65536", "<font size=-8192>", "\\fs-65536 "},
      {"Wraps16BitsToZero", "131072", "", ""},
      {"Wraps16BitsToOne", "131074", "<font size=0>", "\\fs2 "},
  };
}

void PrintTo(const SizeCase& c, std::ostream* os) { *os << c.name; }

class PathologicalFontSize : public ::testing::TestWithParam<SizeCase> {};

TEST_P(PathologicalFontSize, HtmlAndRtf) {
  const SizeCase& c = GetParam();
  const std::string input = "{\\rtf1\\fs" + c.word + " x}";
  {
    SCOPED_TRACE("to HTML");
    expect_output(input, Format::rtf, Format::html, true, html_doc(c.html + "x"));
  }
  {
    SCOPED_TRACE("to RTF");
    expect_output(input, Format::rtf, Format::rtf, true, rtf_doc(c.rtf + "x"));
  }
  // Without the font-size flag no size word changes anything.
  expect_output(input, Format::rtf, Format::html, false, html_doc("x"));
}

INSTANTIATE_TEST_SUITE_P(Extremes, PathologicalFontSize, ::testing::ValuesIn(size_cases()), quib::test::CaseName());

// ---------------------------------------------------------------------------
// Markup that never ends: tags and control words of 100,000 bytes, and a font
// table that is never closed.

std::vector<ExtremeCase> markup_cases() {
  const std::size_t n = 100000;
  const std::string xs(n - 78 - 2, 'x');  // what follows "\b" and its first 78 letters
  const std::string font_entries = repeat("{\\f0\\fswiss Arial;\\par\\b x\r\n", 40000);
  return {
      // A tag is read to its ">" however long it is, and matches nothing.
      {"Tag100000Bytes", "<b" + std::string(n - 3, 'x') + ">y", Format::html, true, {html_doc("y"), rtf_doc("y"), "y"}},
      {"Tag100000BytesOfLineEnds",
       "<b" + std::string(n - 3, '\n') + ">y",
       Format::html,
       true,
       {html_doc("y"), rtf_doc("y"), "y"}},
      // The input ends inside the tag: the tag is dropped.
      {"TagNeverClosed", "<b" + std::string(n, 'x'), Format::html, true, {html_doc(""), rtf_doc(""), ""}},
      // A NUL byte in a tag is lost, and so is the ">" right after it; the
      // next ">" ends the tag, which is then "<b>".
      {"TagOfNulBytesIsBold",
       "<b" + std::string(n - 4, '\0') + ">>y",
       Format::html,
       true,
       {html_doc("<b>y"), rtf_doc("\\b y"), "y"}},
      // A control word is cut after 80 bytes; the rest is text, which bold
      // (the word begins with "\b") applies to.
      {"ControlWord100000Bytes",
       "{\\b" + std::string(n - 2, 'x') + "}",
       Format::rtf,
       true,
       {html_doc("<b>" + xs), rtf_doc("\\b " + xs), lines_of_80(xs)}},
      // Everything after the font-table word is skipped up to a token that
      // begins with "}", here none: words, breaks and text are all lost.
      {"FontTableNeverClosed",
       "{\\rtf1\\ansi\\deff0{\\fonttbl" + font_entries,
       Format::rtf,
       true,
       {html_doc(""), rtf_doc(""), ""}},
      // Bold requested before the font table is never flushed until the end,
      // where the HTML writer opens it after closing the document.
      {"FontTableNeverClosedAfterBold",
       "{\\rtf1 \\b{\\fonttbl" + font_entries,
       Format::rtf,
       true,
       {html_doc("") + "<b>", rtf_doc(""), ""}},
  };
}

INSTANTIATE_TEST_SUITE_P(Unending, Pathological, ::testing::ValuesIn(markup_cases()), quib::test::CaseName());

}  // namespace
