// The order in which each writer's flush closes, breaks and opens, driven
// straight through the conversion record.
#include <gtest/gtest.h>

#include <variant>

#include "convert/pairings.h"
#include "test_support.h"

namespace quib {
namespace {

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
  const char* name;
  Format format;
  std::vector<Op> ops;   // after a full reset and the first flush
  std::string expected;  // what the ops write, the document's opening excluded
};

void PrintTo(const WriterCase& c, std::ostream* os) { *os << c.name; }

class Flushes : public ::testing::TestWithParam<WriterCase> {};

TEST_P(Flushes, WriteInOrder) {
  const WriterCase& c = GetParam();
  test::StringOutput out;
  ConvState st;
  st.out = &out.out;
  reset_attrs(st, 1);
  flush_attrs(st, c.format);
  std::size_t opening = out.str().size();
  for (const Op& op : c.ops) {
    if (const Set* s = std::get_if<Set>(&op)) st.wanted[s->slot] = wrap16(s->value);
    if (std::holds_alternative<Flush>(op)) flush_attrs(st, c.format);
    if (const Text* t = std::get_if<Text>(&op)) put_text(st, c.format, t->text);
  }
  EXPECT_EQ(out.str().substr(opening), c.expected);
}

constexpr int kOff = 0;
constexpr int kOnValue = -1;

INSTANTIATE_TEST_SUITE_P(
    Html, Flushes,
    ::testing::Values(
        WriterCase{"first_flush_opens_document_then_nothing", Format::html, {Flush{}}, ""},
        WriterCase{"size_and_bold_withdrawn_together_no_closing_b",
                   Format::html,
                   {Set{ATTR_FONTSIZE, 12}, Set{ATTR_BOLD, kOnValue}, Flush{}, Text{"a"}, Set{ATTR_FONTSIZE, 0},
                    Set{ATTR_BOLD, kOff}, Flush{}, Text{"b"}},
                   "<font size=3><b>a</font>b"},
        WriterCase{
            "size_withdrawn_bold_reopened",
            Format::html,
            {Set{ATTR_FONTSIZE, 12}, Set{ATTR_BOLD, kOnValue}, Flush{}, Text{"a"}, Set{ATTR_FONTSIZE, 0}, Flush{}},
            "<font size=3><b>a</font><b>"},
        WriterCase{"size_change_keeps_bold",
                   Format::html,
                   {Set{ATTR_BOLD, kOnValue}, Set{ATTR_FONTSIZE, 12}, Flush{}, Set{ATTR_FONTSIZE, 16}, Flush{}},
                   "<font size=3><b></font><font size=4>"},
        WriterCase{"small_and_negative_sizes",
                   Format::html,
                   {Set{ATTR_FONTSIZE, 3}, Flush{}, Set{ATTR_FONTSIZE, -6}, Flush{}},
                   "<font size=0></font><font size=-1>"},
        WriterCase{"closing_in_slot_order",
                   Format::html,
                   {Set{ATTR_BOLD, kOnValue}, Flush{}, Set{ATTR_CENTER, kOnValue}, Flush{}, Set{ATTR_BOLD, kOff},
                    Set{ATTR_CENTER, kOff}, Flush{}},
                   "<b><center></center></b>"},
        WriterCase{"breaks_before_openings_after_closings",
                   Format::html,
                   {Set{ATTR_ITALIC, kOnValue}, Flush{}, Set{ATTR_ITALIC, kOff}, Set{ATTR_BREAK, 2},
                    Set{ATTR_BOLD, kOnValue}, Flush{}},
                   "<i></i><br>\n<br>\n<b>"},
        WriterCase{"paragraph_plain_fonttable_slots",
                   Format::html,
                   {Set{ATTR_PARAGRAPH, kOnValue}, Set{ATTR_PLAIN, kOnValue}, Set{ATTR_FONTTABLE, kOnValue}, Flush{},
                    Set{ATTR_PARAGRAPH, kOff}, Set{ATTR_PLAIN, kOff}, Set{ATTR_FONTTABLE, kOff}, Flush{}},
                   "<p>\n"},
        WriterCase{"negative_break_count_opens_the_break_slot_once",
                   Format::html,
                   {Set{ATTR_BREAK, -3}, Flush{}, Flush{}, Set{ATTR_BREAK, 0}, Flush{}, Set{ATTR_BREAK, 1}, Flush{}},
                   "<br>\n<br>\n"},
        WriterCase{"document_closes_first_then_pending",
                   Format::html,
                   {Set{ATTR_BREAK, 1}, Set{ATTR_BOLD, kOnValue}, Set{ATTR_DOCUMENT, 0}, Flush{}},
                   "</html>\n<br>\n<b>"},
        WriterCase{"entities_and_bytes", Format::html, {Text{"&<>\"'\n\t\xe9"}}, "&amp;&lt;&gt;&quot;'\n\t\xe9"}),
    test::CaseName());

INSTANTIATE_TEST_SUITE_P(
    Rtf, Flushes,
    ::testing::Values(
        WriterCase{"first_flush_writes_the_header_only", Format::rtf, {Flush{}}, ""},
        WriterCase{"bold_withdrawn_italic_reopened",
                   Format::rtf,
                   {Set{ATTR_BOLD, kOnValue}, Set{ATTR_ITALIC, kOnValue}, Flush{}, Set{ATTR_BOLD, kOff}, Flush{}},
                   "\\b \\i \\plain \\i "},
        WriterCase{"size_only_withdrawn",
                   Format::rtf,
                   {Set{ATTR_FONTSIZE, 12}, Flush{}, Set{ATTR_FONTSIZE, 10}, Flush{}, Set{ATTR_FONTSIZE, 0}, Flush{}},
                   "\\fs24 \\fs20 \\plain "},
        WriterCase{"centring_on_once_then_off",
                   Format::rtf,
                   {Set{ATTR_CENTER, kOnValue}, Flush{}, Flush{}, Set{ATTR_CENTER, kOff}, Flush{}},
                   "\\qc \\ql "},
        WriterCase{
            "everything_in_one_flush",
            Format::rtf,
            {Set{ATTR_CENTER, kOnValue}, Set{ATTR_BOLD, kOnValue}, Flush{}, Set{ATTR_CENTER, kOff},
             Set{ATTR_BOLD, kOff}, Set{ATTR_ITALIC, kOnValue}, Set{ATTR_FONTSIZE, 9}, Set{ATTR_BREAK, 1}, Flush{}},
            "\\qc \\b \\par\n\\ql \\plain \\fs18 \\i "},
        WriterCase{"slots_without_readers",
                   Format::rtf,
                   {Set{ATTR_PARAGRAPH, kOnValue}, Set{ATTR_PLAIN, kOnValue}, Set{ATTR_FONTTABLE, kOnValue}, Flush{}},
                   " \\plain \\fonttbl "},
        WriterCase{"closing_brace_ends_the_flush",
                   Format::rtf,
                   {Set{ATTR_BOLD, kOnValue}, Flush{}, Set{ATTR_BOLD, kOff}, Set{ATTR_ITALIC, kOnValue},
                    Set{ATTR_BREAK, 2}, Set{ATTR_DOCUMENT, 0}, Flush{}},
                   "\\b \\par\n\\par\n}"},
        WriterCase{"negative_break_count_writes_nothing", Format::rtf, {Set{ATTR_BREAK, -5}, Flush{}, Flush{}}, ""},
        WriterCase{"escapes", Format::rtf, {Text{"a{b}c;d\\e\xe9"}, Text{""}}, "a\\{b\\}c\\;d\\\\e\xe9"}),
    test::CaseName());

}  // namespace
}  // namespace quib
