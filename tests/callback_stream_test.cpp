// SPDX-License-Identifier: MIT
// Conversions between streams given as functions (quib::Source, quib::Sink):
// the same bytes as in memory however the input is handed out, and honest
// results when a read or a write fails.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "test_support.h"

namespace quib {
namespace {

// An input held in memory, handed out at most `chunk` bytes per read; after
// `fail_after` bytes a read fails. Counts the calls.
struct MemorySource {
  std::string_view data;
  std::size_t chunk = 1;
  std::size_t fail_after = std::string_view::npos;
  std::size_t offset = 0;
  int calls = 0;
  int calls_after_end = 0;
  bool ended = false;

  static std::ptrdiff_t read(void* context, char* buffer, std::size_t size) {
    auto* self = static_cast<MemorySource*>(context);
    ++self->calls;
    if (self->ended) ++self->calls_after_end;
    EXPECT_GT(size, 0u);
    if (self->offset >= self->fail_after) {
      self->ended = true;
      return -1;
    }
    std::size_t n = std::min({self->chunk, size, self->data.size() - self->offset, self->fail_after - self->offset});
    std::memcpy(buffer, self->data.data() + self->offset, n);
    self->offset += n;
    if (n == 0) self->ended = true;
    return static_cast<std::ptrdiff_t>(n);
  }
  Source source() { return {read, this}; }
};

// An output collected in a string; the write after `fail_after` calls fails.
struct MemorySink {
  std::string text;
  int fail_after = -1;
  int calls = 0;
  int calls_after_failure = 0;

  static bool write(void* context, const char* bytes, std::size_t size) {
    auto* self = static_cast<MemorySink*>(context);
    EXPECT_GT(size, 0u);
    if (self->fail_after >= 0 && self->calls > self->fail_after) ++self->calls_after_failure;
    if (self->fail_after >= 0 && self->calls++ >= self->fail_after) return false;
    self->text.append(bytes, size);
    return true;
  }
  Sink sink() { return {write, this}; }
};

// A document with some of every kind of markup and more than the buffers hold.
std::string long_document(Format from, std::size_t size = 3 * kFileBuffer) {
  const char* piece = from == Format::rtf    ? "{\\b bold\\b0 \\i it\\plain \\fs30 big\\par\n\\qc c\\ql x\\{y\\}} "
                      : from == Format::html ? "<b>bold</b> <i>it</i><p>&amp;&lt;<center>c</center><br>x\r\n "
                                             : "a line of text that goes on\n\nand another\r\n";
  std::string doc;
  while (doc.size() < size) doc += piece;
  return doc;
}

class CallbackStream : public ::testing::TestWithParam<test::Pairing> {};

TEST_P(CallbackStream, GivesTheBytesOfTheConversionInMemory) {
  const auto [from, to] = GetParam();
  std::string doc = long_document(from);
  for (bool sizes : {false, true}) {
    std::string expected = convert(doc, from, to, {.font_sizes = sizes, .exact = true});
    for (std::size_t chunk : {std::size_t{1}, std::size_t{4093}, std::string_view::npos}) {
      MemorySource in{doc, chunk};
      MemorySink out;
      StreamResult result = convert(in.source(), out.sink(), from, to, {.font_sizes = sizes, .exact = true});
      EXPECT_TRUE(result.read_ok && result.write_ok) << chunk;
      EXPECT_TRUE(out.text == expected) << "chunks of " << chunk << (sizes ? " with font sizes" : "");
      EXPECT_EQ(in.calls_after_end, 0) << "no read after the end";
    }
  }
}

// The conversion in memory writes into its result in place, in room taken
// from the input's size: around the size where it starts doing so, and where
// the output outgrows that room (every '&' and '<' of text is four or five
// bytes of HTML), it gives the bytes of the streams, in either mode.
TEST_P(CallbackStream, InMemoryAroundItsRoomGivesTheStreamsBytes) {
  const auto [from, to] = GetParam();
  std::string escapes(3 * kFileBuffer, '&');
  for (std::size_t i = 1; i < escapes.size(); i += 2) escapes[i] = '<';
  std::vector<std::string> docs = {escapes};
  for (std::size_t size : {kStreamBuffer - 1, kStreamBuffer, kStreamBuffer + 1, 5 * kFileBuffer}) {
    docs.push_back(long_document(from, size).substr(0, size));
  }
  for (bool exact : {false, true}) {
    for (const std::string& doc : docs) {
      MemorySource in{doc, std::string_view::npos};
      MemorySink out;
      ASSERT_TRUE(convert(in.source(), out.sink(), from, to, {.exact = exact}));
      EXPECT_TRUE(convert(doc, from, to, {.exact = exact}) == out.text)
          << doc.size() << " bytes" << (exact ? ", exact" : "");
    }
  }
}

INSTANTIATE_TEST_SUITE_P(AllPairings, CallbackStream, ::testing::ValuesIn(test::kAllPairings), test::PairingName());

// A failed read ends the input as its end does: the writer closes the
// document, and the result says the read failed.
TEST(CallbackStreamFaults, FailedReadEndsTheInput) {
  std::string doc = long_document(Format::rtf);
  for (std::size_t chunk : {std::size_t{1}, std::string_view::npos}) {
    MemorySource in{doc, chunk, 100000};
    MemorySink out;
    StreamResult result = convert(in.source(), out.sink(), Format::rtf, Format::html, {.exact = true});
    EXPECT_FALSE(result.read_ok);
    EXPECT_TRUE(result.write_ok);
    EXPECT_FALSE(result);
    EXPECT_TRUE(out.text == convert(doc.substr(0, 100000), Format::rtf, Format::html, {.exact = true}))
        << "chunks of " << chunk;
    EXPECT_EQ(in.calls_after_end, 0);
  }
}

TEST(CallbackStreamFaults, ReadClaimingMoreThanItsRoomIsAFailedRead) {
  MemorySink out;
  auto too_many = [](void*, char*, std::size_t size) { return static_cast<std::ptrdiff_t>(size + 1); };
  StreamResult result = convert(Source{too_many, nullptr}, out.sink(), Format::text, Format::text, {.exact = true});
  EXPECT_FALSE(result.read_ok);
  EXPECT_TRUE(out.text.empty());
}

// After a failed write nothing more is written and the input is left unread.
TEST(CallbackStreamFaults, FailedWriteStopsTheConversion) {
  std::string doc = long_document(Format::text, 8 * kFileBuffer);
  std::string expected = convert(doc, Format::text, Format::text, {.exact = true});
  for (int fail_after : {0, 1}) {
    MemorySource in{doc, std::string_view::npos};
    MemorySink out;
    out.fail_after = fail_after;
    StreamResult result = convert(in.source(), out.sink(), Format::text, Format::text, {.exact = true});
    EXPECT_TRUE(result.read_ok);
    EXPECT_FALSE(result.write_ok);
    EXPECT_EQ(out.calls_after_failure, 0);
    EXPECT_EQ(out.calls, fail_after + 1);
    EXPECT_TRUE(expected.starts_with(out.text)) << "what was written is the start of the document";
    EXPECT_EQ(out.text.empty(), fail_after == 0);
    EXPECT_LT(in.offset, doc.size()) << "the input is not read to its end";
  }
}

}  // namespace
}  // namespace quib
