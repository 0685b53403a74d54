// SPDX-License-Identifier: MIT
// The conversion record, its resets, the dispatch and the input primitives.
#include <gtest/gtest.h>

#include "exact/conv_state.h"
#include "exact/pairings.h"
#include "test_support.h"
#include "testing/testing.h"

namespace quib::exact {
namespace {

using test::StringOutput;
using testing::flush_attrs;
using testing::MemorySource;
using testing::put_text;

// Every chunk size: 1 takes the stream's refill on every byte.
class EndOfFile : public ::testing::TestWithParam<std::size_t> {};

// The indicator follows attempts, not position: the peek and the get that yield 'x' leave at_end()
// false, and the next peek, which returns -1, sets it.
TEST_P(EndOfFile, SetOnlyByAReadOrPeekThatFindsNoByte) {
  MemorySource one("x", GetParam());
  InStream& in = one.stream();
  EXPECT_EQ(in.peek(), 'x');
  EXPECT_FALSE(in.at_end());
  EXPECT_EQ(in.get(), 'x');
  EXPECT_FALSE(in.at_end()) << "reading the last byte leaves the indicator clear";
  EXPECT_EQ(in.peek(), -1);
  EXPECT_TRUE(in.at_end());
  EXPECT_EQ(in.get(), -1);
  EXPECT_EQ(in.peek(), -1);
  EXPECT_TRUE(in.at_end()) << "once set it stays set";

  // An empty source too reports its end only after a read has been tried.
  MemorySource empty("", GetParam());
  EXPECT_FALSE(empty.stream().at_end());
  EXPECT_EQ(empty.stream().get(), -1);
  EXPECT_TRUE(empty.stream().at_end());

  // A 0xff byte has to come back as 255; as a signed char it would be -1, the same as the end.
  MemorySource high("\xff", GetParam());
  EXPECT_EQ(high.stream().peek(), 255);
  EXPECT_EQ(high.stream().get(), 255);
}

INSTANTIATE_TEST_SUITE_P(Chunks, EndOfFile, ::testing::Values(1, 2, 4096));

TEST(Reset, FullResetRequestsTheDocumentAlone) {
  ConvState st;
  // Both arrays start on in each slot, so a slot the reset passes over fails the checks below.
  for (int slot = 0; slot < kSlots; ++slot) st.shown[slot] = st.wanted[slot] = kOn;
  reset_attrs(st, Reset::full);
  for (int slot = 0; slot < kSlots; ++slot) {
    EXPECT_EQ(st.shown[slot], 0) << slot;
    EXPECT_EQ(st.wanted[slot], slot == kAttrDocument ? 1 : 0) << slot;
  }
}

TEST(Reset, StylesOnlyResetClearsRequestsButNotBreaksOrShown) {
  ConvState st;
  for (int slot = 0; slot < kSlots; ++slot) st.shown[slot] = st.wanted[slot] = kOn;
  st.wanted[kAttrBreak] = 3;
  st.wanted[kAttrFontSize] = st.shown[kAttrFontSize] = 12;
  reset_attrs(st, Reset::styles);
  EXPECT_EQ(st.wanted[kAttrDocument], kOn);
  EXPECT_EQ(st.wanted[kAttrBreak], 3);
  // The document and break slots lie below kAttrCenter, so this loop covers the slots the styles
  // reset has to clear.
  for (int slot = kAttrCenter; slot < kSlots; ++slot) EXPECT_EQ(st.wanted[slot], 0) << slot;
  EXPECT_EQ(st.shown[kAttrBold], kOn);
  EXPECT_EQ(st.shown[kAttrFontSize], 12);
}

// The flush after a styles-only reset closes what the writer had open.
TEST(Reset, FlushAfterStylesOnlyResetCloses) {
  MemorySource in("", 1);
  StringOutput out;
  ConvState st;
  st.in = &in.stream();
  st.out = &out.out;
  reset_attrs(st, Reset::full);
  st.wanted[kAttrBold] = st.wanted[kAttrCenter] = kOn;
  st.wanted[kAttrFontSize] = 12;
  flush_attrs(st, Format::html);
  put_text(st, Format::html, "x");
  // The reset leaves shown as it was, and the gap between it and the cleared wanted tells the next
  // flush what to close.
  reset_attrs(st, Reset::styles);
  flush_attrs(st, Format::html);
  flush_attrs(st, Format::html);
  // Size 12 comes out as size=3. The string holds what both flushes after the reset write
  // together: end tags for center and font, none for bold or html.
  EXPECT_EQ(out.str(), "<font size=3><center><b><html>\nx</center></font>");
}

TEST(Dispatch, UnknownFormatDoesNothing) {
  MemorySource in("{abc}", 1);
  StringOutput out;
  ConvState st;
  st.in = &in.stream();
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
  reset_attrs(st, Reset::full);
  // Starting past the break slot keeps the break count at 0, so the first flush must write
  // nothing.
  for (int slot = kAttrCenter; slot < kSlots; ++slot) st.wanted[slot] = kOn;
  flush_attrs(st, Format::text);
  st.wanted[kAttrBreak] = 2;
  flush_attrs(st, Format::text);
  EXPECT_EQ(out.str(), "\n\n");
  // The flush uses up the count: 2 gives two newlines and leaves 0.
  EXPECT_EQ(st.wanted[kAttrBreak], 0);
  for (int slot = 0; slot < kSlots; ++slot) EXPECT_EQ(st.shown[slot], 0) << slot;
}

}  // namespace
}  // namespace quib::exact
