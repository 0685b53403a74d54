// The conversion record, its resets, the dispatch and the input primitives.
#include <gtest/gtest.h>

#include "convert/pairings.h"
#include "core/conv_state.h"
#include "test_support.h"

namespace quib {
namespace {

using test::ChunkedInput;
using test::StringOutput;

// Every chunk size: 1 takes the stream's refill on every byte.
class EndOfFile : public ::testing::TestWithParam<std::size_t> {};

TEST_P(EndOfFile, SetOnlyByAReadOrPeekThatFindsNoByte) {
  ChunkedInput one("x", GetParam());
  InStream& in = one.in;
  EXPECT_EQ(peek_char(in), 'x');
  EXPECT_FALSE(at_end(in));
  EXPECT_EQ(in.get(), 'x');
  EXPECT_FALSE(at_end(in)) << "reading the last byte leaves the indicator clear";
  EXPECT_EQ(peek_char(in), -1);
  EXPECT_TRUE(at_end(in));
  EXPECT_EQ(in.get(), -1);
  EXPECT_EQ(peek_char(in), -1);
  EXPECT_TRUE(at_end(in)) << "once set it stays set";

  ChunkedInput empty("", GetParam());
  EXPECT_FALSE(at_end(empty.in));
  EXPECT_EQ(empty.in.get(), -1);
  EXPECT_TRUE(at_end(empty.in));

  ChunkedInput high("\xff", GetParam());
  EXPECT_EQ(peek_char(high.in), 255);
  EXPECT_EQ(high.in.get(), 255);
}

INSTANTIATE_TEST_SUITE_P(Chunks, EndOfFile, ::testing::Values(1, 2, 4096));

TEST(Reset, FullResetRequestsTheDocumentAlone) {
  ConvState st;
  for (int slot = 0; slot < kSlots; ++slot) st.shown[slot] = st.wanted[slot] = kOn;
  reset_attrs(st, 1);
  for (int slot = 0; slot < kSlots; ++slot) {
    EXPECT_EQ(st.shown[slot], 0) << slot;
    EXPECT_EQ(st.wanted[slot], slot == ATTR_DOCUMENT ? 1 : 0) << slot;
  }
}

TEST(Reset, StylesOnlyResetClearsRequestsButNotBreaksOrShown) {
  ConvState st;
  for (int slot = 0; slot < kSlots; ++slot) st.shown[slot] = st.wanted[slot] = kOn;
  st.wanted[ATTR_BREAK] = 3;
  st.wanted[ATTR_FONTSIZE] = st.shown[ATTR_FONTSIZE] = 12;
  reset_attrs(st, 0);
  EXPECT_EQ(st.wanted[ATTR_DOCUMENT], kOn);
  EXPECT_EQ(st.wanted[ATTR_BREAK], 3);
  for (int slot = ATTR_CENTER; slot < kSlots; ++slot) EXPECT_EQ(st.wanted[slot], 0) << slot;
  EXPECT_EQ(st.shown[ATTR_BOLD], kOn);
  EXPECT_EQ(st.shown[ATTR_FONTSIZE], 12);
}

// The flush after a styles-only reset closes what the writer had open.
TEST(Reset, FlushAfterStylesOnlyResetCloses) {
  ChunkedInput in("", 1);
  StringOutput out;
  ConvState st;
  st.in = &in.in;
  st.out = &out.out;
  reset_attrs(st, 1);
  st.wanted[ATTR_BOLD] = st.wanted[ATTR_CENTER] = kOn;
  st.wanted[ATTR_FONTSIZE] = 12;
  flush_attrs(st, Format::html);
  put_text(st, Format::html, "x");
  reset_attrs(st, 0);
  flush_attrs(st, Format::html);
  flush_attrs(st, Format::html);
  EXPECT_EQ(out.str(), "<font size=3><center><b><html>\nx</center></font>");
}

TEST(Dispatch, UnknownFormatDoesNothing) {
  ChunkedInput in("{abc}", 1);
  StringOutput out;
  ConvState st;
  st.in = &in.in;
  st.out = &out.out;
  const Format unknown{7};
  run_reader(st, Format::rtf, unknown);
  put_text(st, unknown, "x");
  flush_attrs(st, unknown);
  run_reader(st, Format{255}, Format::html);
  EXPECT_EQ(out.str(), "");
}

TEST(Dispatch, PlainTextWriterIgnoresAllButBreaks) {
  StringOutput out;
  ConvState st;
  st.out = &out.out;
  reset_attrs(st, 1);
  for (int slot = ATTR_CENTER; slot < kSlots; ++slot) st.wanted[slot] = kOn;
  flush_attrs(st, Format::text);
  st.wanted[ATTR_BREAK] = 2;
  flush_attrs(st, Format::text);
  EXPECT_EQ(out.str(), "\n\n");
  EXPECT_EQ(st.wanted[ATTR_BREAK], 0);
  for (int slot = 0; slot < kSlots; ++slot) EXPECT_EQ(st.shown[slot], 0) << slot;
}

}  // namespace
}  // namespace quib
