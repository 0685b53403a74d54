// SPDX-License-Identifier: MIT
// The faithful mode reads a document the same whatever pieces it arrives in:
// through the read functions, a few bytes or many at a time, as from
// memory. Each row is an input that once read differently in pieces, with
// the text it gives (what Chromium's innerText shows, for HTML); the fuzz
// target quib_fuzz_pieces looks for more.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "quib/quib.h"

namespace {

using quib::Format;

// A Source that gives its bytes in pieces of 1, 2, ... `largest` bytes in
// turn.
struct Pieces {
  std::string_view rest;
  std::size_t largest;
  std::size_t next = 1;
  static std::ptrdiff_t read(void* context, char* buffer, std::size_t size) {
    auto* p = static_cast<Pieces*>(context);
    std::size_t n = std::min({size, p->next, p->rest.size()});
    std::memcpy(buffer, p->rest.data(), n);
    p->rest.remove_prefix(n);
    p->next = p->next % p->largest + 1;
    return static_cast<std::ptrdiff_t>(n);
  }
};

bool append_to(void* context, const char* bytes, std::size_t size) {
  static_cast<std::string*>(context)->append(bytes, size);
  return true;
}

// The conversion of `doc` in pieces, with the charset it was read in.
std::string in_pieces(std::string_view doc, Format from, Format to, std::size_t largest, std::string& charset) {
  std::string out;
  Pieces pieces{doc, largest};
  quib::StreamResult r = quib::convert(quib::Source{Pieces::read, &pieces}, quib::Sink{append_to, &out}, from, to);
  EXPECT_TRUE(r);
  charset = r.charset.name;
  return out;
}

std::string repeat(char c, std::size_t n) { return std::string(n, c); }

// Empty where `got` is `want`, else where they part and what follows there
// (the documents are long: the message is not).
std::string difference(const std::string& got, const std::string& want) {
  if (got == want) return {};
  std::size_t at = 0;
  while (at < got.size() && at < want.size() && got[at] == want[at]) ++at;
  return "differs at byte " + std::to_string(at) + " of " + std::to_string(got.size()) + " (expected " +
         std::to_string(want.size()) + "): \"" + got.substr(at, 20) + "\" instead of \"" + want.substr(at, 20) + "\"";
}

struct PiecesCase {
  const char* name;
  Format from;
  std::string input;
  std::optional<std::string> expected;  // the text output, where the row pins it
};

// Where the first read ends: past the 64 KiB that the charset is sniffed
// from, reads come as the source gives them.
constexpr std::size_t kWindow = 64 * 1024;

const PiecesCase kPiecesCases[] = {
    // A CR at the end of one piece and its LF at the start of the next are
    // one line break.
    {"pre_crlf_past_the_window", Format::html, "<pre>" + repeat('a', 65540) + "\r\nb", repeat('a', 65540) + "\nb"},
    {"pre_cr_and_lf_apart", Format::html, "<pre>" + repeat('a', kWindow) + "\r\r\n\nb</pre>",
     repeat('a', kWindow) + "\n\n\nb"},
    {"pre_skips_its_first_crlf", Format::html, "<p>" + repeat('a', kWindow) + "<pre>\r\nb",
     repeat('a', kWindow) + "\n\nb"},
    {"text_crlf_past_the_window", Format::text, repeat('a', kWindow - 1) + "\r\nb\r\n\r\nc",
     repeat('a', kWindow - 1) + "\nb\n\nc"},
    // A character cut by the end of a piece, in a CDATA section.
    {"cdata_character_cut", Format::html,
     "<meta charset=utf-8><p>" + repeat('a', kWindow) + "<svg><text><![CDATA[" + repeat('x', 70) + "\xC3\xA9" +
         repeat('y', 70) + "]]></text></svg>b",
     repeat('a', kWindow) + "\n" + repeat('x', 70) + "\xC3\xA9" + repeat('y', 70) + "\nb"},
    // A document as long as the window, known to be whole read in pieces
    // too: ASCII alone, and UTF-8 but for a character cut by its end.
    {"ascii_as_long_as_the_window", Format::html, "<p>" + repeat('a', kWindow - 3), repeat('a', kWindow - 3)},
    {"utf8_cut_at_the_window", Format::html, "<p>\xC3\xA9" + repeat('a', kWindow - 6) + "\xC3", std::nullopt},
    // White space in <head> stays there, in whatever pieces it comes before
    // the text that ends the head.
    {"head_white_space_cut", Format::html, "<pre>a<head>" + repeat(' ', kWindow) + "\n b</pre>", std::nullopt},
};

TEST(FaithfulPieces, SameTextWhateverThePieces) {
  for (const PiecesCase& c : kPiecesCases) {
    SCOPED_TRACE(c.name);
    if (c.expected) {
      EXPECT_EQ(difference(quib::convert(c.input, c.from, Format::text), *c.expected), "");
    }
    for (std::size_t largest : {1u, 3u, 64u, 5000u})
      for (Format to : {Format::rtf, Format::html, Format::text}) {
        SCOPED_TRACE(largest);
        quib::Charset whole_charset;
        std::string whole = quib::convert(c.input, c.from, to, {}, whole_charset);
        std::string charset;
        EXPECT_EQ(difference(in_pieces(c.input, c.from, to, largest, charset), whole), "");
        EXPECT_EQ(charset, whole_charset.name);
      }
  }
}

}  // namespace
