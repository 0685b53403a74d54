// SPDX-License-Identifier: MIT
// The order in which each writer's flush closes, breaks and opens, driven
// straight through the conversion record.
#include <gtest/gtest.h>

#include <variant>

#include "exact/pairings.h"
#include "test_support.h"
#include "testing/testing.h"

namespace quib::exact {
namespace {

using testing::flush_attrs;
using testing::put_text;

// Replays a short script of operations against a fresh ConvState and compares the resulting bytes
// with an exact string. A Set only stores a wanted value, a Flush turns the pending values into
// markup, and a Text writes characters through put_text. One state lives through the whole script,
// so what a flush writes depends on what earlier flushes left open. The same test body serves the
// HTML and the RTF tables.
struct Set {
  int slot;
  int value;
};
struct Flush {};
struct Text {
  const char* text;
};
using Op = std::variant<Set, Flush, Text>;

struct WriterCase {
  // Every case passes a string literal, so the pointer stays valid however often gtest copies the
  // case.
  const char* name;
  Format format;
  std::vector<Op> ops;   // after a full reset and the first flush
  std::string expected;  // what the ops write, the document's opening excluded
};

// gtest finds this by argument-dependent lookup, so it must stay in the namespace of WriterCase;
// without it a failure would dump the raw bytes of the struct.
void PrintTo(const WriterCase& c, std::ostream* os) { *os << c.name; }

class Flushes : public ::testing::TestWithParam<WriterCase> {};

TEST_P(Flushes, WriteInOrder) {
  const WriterCase& c = GetParam();
  test::StringOutput out;
  ConvState st;
  st.out = &out.out;
  reset_attrs(st, Reset::full);
  flush_attrs(st, c.format);
  // Measured after the first flush, so the comparison skips whatever opens the document and a
  // change to that opening leaves the expected strings alone.
  std::size_t opening = out.str().size();
  for (const Op& op : c.ops) {
    // Nothing is written here: several Sets before one Flush are settled together, and the output
    // need not follow their order. In size_change_keeps_bold bold is set first, yet the font tag
    // comes out first.
    if (const Set* s = std::get_if<Set>(&op)) st.wanted[s->slot] = wrap16(s->value);
    if (std::holds_alternative<Flush>(op)) flush_attrs(st, c.format);
    if (const Text* t = std::get_if<Text>(&op)) put_text(st, c.format, t->text);
  }
  EXPECT_EQ(out.str().substr(opening), c.expected);
}

constexpr int kOff = 0;
constexpr int kOnValue = -1;

// Sizes fit a division by 4 that truncates toward zero: 12 gives 3, 3 gives 0 and -6 gives -1.
// Withdrawing a size closes the font tag and reopens a bold that is still wanted, but a bold
// withdrawn in the same flush gets no closing tag of its own. Changing 12 to 16 does not reopen
// bold. Breaks come after closings and before openings. A count of -3 writes one break, and the
// slot must go back to 0 before a count of 1 writes another.
INSTANTIATE_TEST_SUITE_P(
    Html, Flushes,
    ::testing::Values(
        WriterCase{"first_flush_opens_document_then_nothing", Format::html, {Flush{}}, ""},
        WriterCase{"size_and_bold_withdrawn_together_no_closing_b",
                   Format::html,
                   {Set{kAttrFontSize, 12}, Set{kAttrBold, kOnValue}, Flush{}, Text{"a"}, Set{kAttrFontSize, 0},
                    Set{kAttrBold, kOff}, Flush{}, Text{"b"}},
                   "<font size=3><b>a</font>b"},
        WriterCase{
            "size_withdrawn_bold_reopened",
            Format::html,
            {Set{kAttrFontSize, 12}, Set{kAttrBold, kOnValue}, Flush{}, Text{"a"}, Set{kAttrFontSize, 0}, Flush{}},
            "<font size=3><b>a</font><b>"},
        WriterCase{"size_change_keeps_bold",
                   Format::html,
                   {Set{kAttrBold, kOnValue}, Set{kAttrFontSize, 12}, Flush{}, Set{kAttrFontSize, 16}, Flush{}},
                   "<font size=3><b></font><font size=4>"},
        WriterCase{"small_and_negative_sizes",
                   Format::html,
                   {Set{kAttrFontSize, 3}, Flush{}, Set{kAttrFontSize, -6}, Flush{}},
                   "<font size=0></font><font size=-1>"},
        WriterCase{"closing_in_slot_order",
                   Format::html,
                   {Set{kAttrBold, kOnValue}, Flush{}, Set{kAttrCenter, kOnValue}, Flush{}, Set{kAttrBold, kOff},
                    Set{kAttrCenter, kOff}, Flush{}},
                   "<b><center></center></b>"},
        WriterCase{"breaks_before_openings_after_closings",
                   Format::html,
                   {Set{kAttrItalic, kOnValue}, Flush{}, Set{kAttrItalic, kOff}, Set{kAttrBreak, 2},
                    Set{kAttrBold, kOnValue}, Flush{}},
                   "<i></i><br>\n<br>\n<b>"},
        WriterCase{"paragraph_plain_fonttable_slots",
                   Format::html,
                   {Set{kAttrParagraph, kOnValue}, Set{kAttrPlain, kOnValue}, Set{kAttrFontTable, kOnValue}, Flush{},
                    Set{kAttrParagraph, kOff}, Set{kAttrPlain, kOff}, Set{kAttrFontTable, kOff}, Flush{}},
                   "<p>\n"},
        WriterCase{"negative_break_count_opens_the_break_slot_once",
                   Format::html,
                   {Set{kAttrBreak, -3}, Flush{}, Flush{}, Set{kAttrBreak, 0}, Flush{}, Set{kAttrBreak, 1}, Flush{}},
                   "<br>\n<br>\n"},
        WriterCase{"document_closes_first_then_pending",
                   Format::html,
                   {Set{kAttrBreak, 1}, Set{kAttrBold, kOnValue}, Set{kAttrDocument, 0}, Flush{}},
                   "</html>\n<br>\n<b>"},
        WriterCase{"entities_and_bytes", Format::html, {Text{"&<>\"'\n\t\xe9"}}, "&amp;&lt;&gt;&quot;'\n\t\xe9"}),
    test::CaseName());

// Here breaks come before closings, unlike in HTML: everything_in_one_flush writes \par, then \ql
// and \plain, then the openings. Bold has no closing word of its own; \plain drops it, so an
// italic still wanted is written again. Sizes are doubled, 9 giving \fs18, and going from 12 to 10
// needs no \plain, while going to 0 does. Once the document is withdrawn, the flush writes its
// breaks and the brace and drops the pending italic. A negative break count writes nothing.
INSTANTIATE_TEST_SUITE_P(
    Rtf, Flushes,
    ::testing::Values(
        WriterCase{"first_flush_writes_the_header_only", Format::rtf, {Flush{}}, ""},
        WriterCase{"bold_withdrawn_italic_reopened",
                   Format::rtf,
                   {Set{kAttrBold, kOnValue}, Set{kAttrItalic, kOnValue}, Flush{}, Set{kAttrBold, kOff}, Flush{}},
                   "\\b \\i \\plain \\i "},
        WriterCase{"size_only_withdrawn",
                   Format::rtf,
                   {Set{kAttrFontSize, 12}, Flush{}, Set{kAttrFontSize, 10}, Flush{}, Set{kAttrFontSize, 0}, Flush{}},
                   "\\fs24 \\fs20 \\plain "},
        WriterCase{"centring_on_once_then_off",
                   Format::rtf,
                   {Set{kAttrCenter, kOnValue}, Flush{}, Flush{}, Set{kAttrCenter, kOff}, Flush{}},
                   "\\qc \\ql "},
        WriterCase{
            "everything_in_one_flush",
            Format::rtf,
            {Set{kAttrCenter, kOnValue}, Set{kAttrBold, kOnValue}, Flush{}, Set{kAttrCenter, kOff},
             Set{kAttrBold, kOff}, Set{kAttrItalic, kOnValue}, Set{kAttrFontSize, 9}, Set{kAttrBreak, 1}, Flush{}},
            "\\qc \\b \\par\n\\ql \\plain \\fs18 \\i "},
        WriterCase{"slots_without_readers",
                   Format::rtf,
                   {Set{kAttrParagraph, kOnValue}, Set{kAttrPlain, kOnValue}, Set{kAttrFontTable, kOnValue}, Flush{}},
                   " \\plain \\fonttbl "},
        WriterCase{"closing_brace_ends_the_flush",
                   Format::rtf,
                   {Set{kAttrBold, kOnValue}, Flush{}, Set{kAttrBold, kOff}, Set{kAttrItalic, kOnValue},
                    Set{kAttrBreak, 2}, Set{kAttrDocument, 0}, Flush{}},
                   "\\b \\par\n\\par\n}"},
        WriterCase{"negative_break_count_writes_nothing", Format::rtf, {Set{kAttrBreak, -5}, Flush{}, Flush{}}, ""},
        WriterCase{"escapes", Format::rtf, {Text{"a{b}c;d\\e\xe9"}, Text{""}}, "a\\{b\\}c\\;d\\\\e\xe9"}),
    test::CaseName());

}  // namespace
}  // namespace quib::exact
