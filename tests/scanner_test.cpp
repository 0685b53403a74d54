// SPDX-License-Identifier: MIT
// How the three scanners cut their input into tokens, read in place and byte
// by byte.
#include <gtest/gtest.h>

#include "exact/readers/html_reader.h"
#include "exact/readers/rtf_reader.h"
#include "exact/readers/text_reader.h"
#include "test_support.h"

namespace quib::exact {
namespace {

using Scan = void (*)(InStream&, Token&);

// The tokens of `input` as a reader's loop takes them, each with its taken-
// along byte; a NUL token shows as "".
std::vector<std::string> tokens(Scan scan, std::string_view input, std::size_t chunk) {
  // The scanner sees at most `chunk` bytes per refill. Both callers pass a nonzero chunk, so the
  // input comes through the stream buffer; 0 would hand it over whole. With 1, a token of several
  // bytes has to survive refills in its middle.
  testing::MemorySource in(input, chunk);
  Token tok;
  std::vector<std::string> out;
  // The end is known only once a read has come back empty, so an empty input still gives one
  // token, "". Likewise, a scan that takes the last byte along stops before meeting the end, and
  // one more scan returns "".
  while (!in.stream().at_end()) {
    scan(in.stream(), tok);
    // One token object serves every scan, so its text is copied out before the next scan
    // overwrites it.
    out.emplace_back(tok.text());
  }
  return out;
}

struct TokenCase {
  // CaseName turns everything but letters and digits into "_", and GoogleTest needs distinct names
  // within a suite, so two names must not differ in punctuation alone.
  const char* name;
  Scan scan;
  std::string input;
  // In input order, including the empty token that a last taken-along byte leaves behind.
  std::vector<std::string> expected;
};

void PrintTo(const TokenCase& c, std::ostream* os) { *os << c.name; }

// The leading "::" is needed: inside quib a plain `testing` means quib::testing, where
// MemorySource lives.
class Tokens : public ::testing::TestWithParam<TokenCase> {};

TEST_P(Tokens, CutAsTheScannerSays) {
  const TokenCase& c = GetParam();
  // Padding behind the input lets the in-place path take the tokens in front.
  EXPECT_EQ(tokens(c.scan, c.input, 1), c.expected) << "byte by byte";
  EXPECT_EQ(tokens(c.scan, c.input, kStreamBuffer), c.expected) << "whole buffer";
  // The padding runs into the last token, so `expected` no longer fits and the two runs are
  // compared with each other. For "a;b" in RTF the tokens become "a;", "b" with 79 z's, and the
  // remaining 21 z's.
  std::string padded = c.input + std::string(100, 'z');
  auto whole = tokens(c.scan, padded, kStreamBuffer);
  auto bytewise = tokens(c.scan, padded, 1);
  EXPECT_EQ(whole, bytewise) << "in place and byte by byte agree";
}

// The longest run that stays in one token: an 81st ordinary byte starts the next, though a
// taken-along byte still fits behind the 80.
const std::string k80(80, 'a');

// An end byte takes one following blank or ";" along, and no more: in "a   b" the first blank goes
// with "a", the second is a token of its own and takes the third. Inputs with a NUL state their
// length, since a string built from the bare literal would stop there.
INSTANTIATE_TEST_SUITE_P(
    Rtf, Tokens,
    ::testing::Values(TokenCase{"words", rtf_token, "\\rtf1\\ansi \\deff0", {"\\rtf1", "\\ansi ", "\\deff0"}},
                      TokenCase{"bold", rtf_token, "\\b bold\\b0\\par", {"\\b ", "bold", "\\b0", "\\par"}},
                      TokenCase{"blank", rtf_token, "Hello world", {"Hello ", "world"}},
                      TokenCase{"semicolon", rtf_token, "a;b", {"a;", "b"}},
                      TokenCase{"symbol", rtf_token, "\\{", {"\\", "{"}},
                      TokenCase{"hex", rtf_token, "caf\\'e9 au", {"caf", "\\'e9 ", "au"}},
                      TokenCase{"fonttbl",
                                rtf_token,
                                "{\\fonttbl{\\f0\\fswiss Arial;}}",
                                {"{", "\\fonttbl", "{", "\\f0", "\\fswiss ", "Arial;", "}", "}"}},
                      TokenCase{"end byte takes a blank", rtf_token, "\n \t;x", {"\n ", "\t;", "x"}},
                      TokenCase{"two blanks", rtf_token, "a  b", {"a ", " ", "b"}},
                      TokenCase{"three blanks", rtf_token, "a   b", {"a ", "  ", "b"}},
                      TokenCase{"nul", rtf_token, std::string("ab\0 cd", 6), {"ab", "", "cd"}},
                      TokenCase{"ends after a taken-along byte", rtf_token, "x;", {"x;", ""}},
                      TokenCase{"run of 80 then a blank", rtf_token, k80 + " b", {k80 + " ", "b"}},
                      TokenCase{"run of 81", rtf_token, k80 + "bc", {k80, "bc"}},
                      TokenCase{"empty", rtf_token, "", {""}}),
    test::CaseName());

// Here ">" and ";" are taken along but a blank is not; it begins the next token, as in " size=3>".
// In "a\0>b" the NUL takes the ">" along, and the pair shows as "".
INSTANTIATE_TEST_SUITE_P(Html, Tokens,
                         ::testing::Values(TokenCase{"tag", html_token, "<b>x</b>", {"<b>", "x", "</b>", ""}},
                                           TokenCase{"font", html_token, "<font size=3>", {"<font", " size=3>", ""}},
                                           TokenCase{"entity", html_token, "&amp;x;y", {"&amp;", "x;", "y"}},
                                           TokenCase{"spaces", html_token, "a  b", {"a", " ", " b"}},
                                           TokenCase{"line end takes >", html_token, "\n>\r\n", {"\n>", "\r", "\n"}},
                                           TokenCase{"double >", html_token, "a>>b", {"a>", ">", "b"}},
                                           TokenCase{"leading >", html_token, ">;x", {">;", "x"}},
                                           TokenCase{"tab", html_token, "a\tb", {"a", "\tb"}},
                                           TokenCase{"nul", html_token, std::string("a\0>b", 4), {"a", "", "b"}},
                                           TokenCase{"ends after >", html_token, "<b>", {"<b>", ""}},
                                           TokenCase{"run of 80 then >", html_token, k80 + ">x", {k80 + ">", "x"}},
                                           TokenCase{"empty", html_token, "", {""}}),
                         test::CaseName());

// Nothing is taken along here, so each delimiter is a token by itself, and no case but the empty
// input ends in an empty token.
INSTANTIATE_TEST_SUITE_P(
    Text, Tokens,
    ::testing::Values(TokenCase{"words", text_token, "ab cd\n", {"ab", " ", "cd", "\n"}},
                      TokenCase{"delimiters alone", text_token, "a\r\n\t  b", {"a", "\r", "\n", "\t", " ", " ", "b"}},
                      TokenCase{"nothing taken", text_token, "a;b>c", {"a;b>c"}},
                      TokenCase{"nul", text_token, std::string("ab\0cd", 5), {"ab", "", "cd"}},
                      TokenCase{"run of 81", text_token, k80 + "b", {k80, "b"}},
                      TokenCase{"empty", text_token, "", {""}}),
    test::CaseName());

}  // namespace
}  // namespace quib::exact
