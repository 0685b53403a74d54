// SPDX-License-Identifier: MIT
// Fuzz target: every reader into every writer.
//
// The first byte of an input chooses the conversion, the rest is the document:
//
//   bits 0-3  pairing, taken modulo 9: input format (pairing / 3) and output
//             format (pairing % 3), each 0 RTF, 1 HTML, 2 plain text
//   bit 4     font_sizes
//   bits 5-7  how many bytes the chunked input hands out per read (kChunks)
//
// Every document is converted four times: from memory, where the scanners
// take their tokens in place wherever the buffer holds a whole token, once with
// the readers' fast loops and once by their token loops alone; through
// the FILE* interface (fmemopen in, open_memstream out); and from the chunked
// input of the tests, which hands out a few bytes per read, so that tokens are
// read byte by byte through the stream's read and peek and the refills fall at
// odd places. The four outputs must be the same, byte for byte, and the
// output must have the frame that its format always has.
//
// Every document is then converted in the faithful mode too: from memory,
// through callback streams that hand out the same chunks, and through the
// FILE* interface. The three must be the same, the text and HTML valid UTF-8,
// the RTF ASCII, each in its frame. And the Markdown of the document, read
// back by cmark-gfm, must show the words of its text output (see
// markdown_words.cpp), where QUIB_FUZZ_MARKDOWN_WORDS is 1: the check still
// finds open faults (nested tables and list markers read as text), so the
// test suite's short run leaves it to the long runs. Any difference aborts.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/format.h"
#include "markdown_words.h"
#include "quib/quib.h"
#include "test_support.h"

namespace {

// Bytes per read of the chunked input. Below 82 no token is ever taken in
// place; 82 and above mix the two paths.
constexpr std::array<std::size_t, 8> kChunks = {1, 2, 3, 7, 31, 81, 82, 200};

const char* format_name(quib::Format f) {
  switch (f) {
    case quib::Format::rtf: return "rtf";
    case quib::Format::html: return "html";
    case quib::Format::text: return "text";
    case quib::Format::markdown: return "markdown";
  }
  return "?";
}

[[noreturn]] void fail(const char* what, quib::Format from, quib::Format to, bool fs, std::size_t at) {
  std::fprintf(stderr, "quib_fuzz: %s (%s -> %s%s, at byte %zu)\n", what, format_name(from), format_name(to),
               fs ? ", font sensitive" : "", at);
  std::abort();
}

// A Source that hands out at most `chunk` bytes per read.
struct Chunks {
  std::string_view rest;
  std::size_t chunk;
  static std::ptrdiff_t read(void* context, char* buffer, std::size_t size) {
    auto* c = static_cast<Chunks*>(context);
    std::size_t n = std::min({size, c->chunk, c->rest.size()});
    std::copy_n(c->rest.data(), n, buffer);
    c->rest.remove_prefix(n);
    return static_cast<std::ptrdiff_t>(n);
  }
};

bool append_to(void* context, const char* bytes, std::size_t size) {
  static_cast<std::string*>(context)->append(bytes, size);
  return true;
}

// Where `s` stops being valid UTF-8, or npos.
std::size_t invalid_utf8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    auto b = static_cast<unsigned char>(s[i]);
    std::size_t n = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
    if (n == 0 || i + n > s.size()) return i;
    char32_t c = n == 1 ? b : n == 2 ? (b & 0x1Fu) : n == 3 ? (b & 0x0Fu) : (b & 0x07u);
    for (std::size_t k = 1; k < n; ++k) {
      auto t = static_cast<unsigned char>(s[i + k]);
      if ((t & 0xC0) != 0x80) return i;
      c = c << 6 | (t & 0x3Fu);
    }
    constexpr char32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
    if (c < kLeast[n] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return i;
    i += n;
  }
  return std::string_view::npos;
}

const char* faithful_fault(std::string_view out, quib::Format to) {
  using namespace std::string_view_literals;
  if (to == quib::Format::rtf) {
    if (!out.starts_with("{\\rtf1\\ansi\\ansicpg1252"sv) || !out.ends_with("}\n"sv))
      return "faithful RTF out of its frame";
    for (char c : out)
      if (static_cast<unsigned char>(c) >= 0x80) return "faithful RTF is not ASCII";
    return nullptr;
  }
  if (invalid_utf8(out) != std::string_view::npos) return "faithful output is not valid UTF-8";
  if (to == quib::Format::html && (!out.starts_with("<!DOCTYPE html>\n"sv) || !out.ends_with("</html>\n"sv)))
    return "faithful HTML out of its frame";
  return nullptr;
}

std::size_t first_difference(std::string_view a, std::string_view b) {
  std::size_t i = 0;
  while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
  return i;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const unsigned pairing = (data[0] & 0x0fu) % 9u;
  const quib::Format from = quib::kAllFormats[pairing / 3];
  const quib::Format to = quib::kAllFormats[pairing % 3];
  quib::Options options;
  options.exact = true;
  options.font_sizes = (data[0] & 0x10u) != 0;
  const bool fs = options.font_sizes;
  const std::size_t chunk = kChunks[data[0] >> 5];
  const std::string_view doc(reinterpret_cast<const char*>(data + 1), size - 1);

  const std::string direct = quib::convert(doc, from, to, options);
  if (const char* fault = quib::test::frame_fault(direct, to)) fail(fault, from, to, fs, 0);

  const std::string chunked = quib::test::convert_chunked(doc, from, to, fs, chunk);
  if (chunked != direct)
    fail("chunked and in-memory conversions differ", from, to, fs, first_difference(direct, chunked));

  const std::string reference = quib::test::convert_reference(doc, from, to, fs);
  if (reference != direct)
    fail("the fast loops and the token loops differ", from, to, fs, first_difference(direct, reference));

  std::string streamed;
  quib::StreamResult status;
  if (quib::test::convert_through_files(doc, from, to, options, streamed, status)) {
    if (!status.read_ok) fail("stream conversion reports a failed read", from, to, fs, 0);
    if (!status.write_ok) fail("stream conversion reports a failed write", from, to, fs, 0);
    if (streamed != direct)
      fail("FILE* and in-memory conversions differ", from, to, fs, first_difference(direct, streamed));
  }

  // The faithful mode.
  options.exact = false;
  const std::string faithful = quib::convert(doc, from, to, options);
  if (const char* fault = faithful_fault(faithful, to)) fail(fault, from, to, fs, 0);
  std::string pieces;
  Chunks chunks{doc, chunk};
  quib::convert(quib::Source{Chunks::read, &chunks}, quib::Sink{append_to, &pieces}, from, to, options);
  if (pieces != faithful)
    fail("faithful: chunked and in-memory conversions differ", from, to, fs, first_difference(faithful, pieces));
  if (quib::test::convert_through_files(doc, from, to, options, streamed, status) && streamed != faithful)
    fail("faithful: FILE* and in-memory conversions differ", from, to, fs, first_difference(faithful, streamed));

  // Markdown, which the faithful mode alone writes, from the same input.
  const std::string markdown = quib::convert(doc, from, quib::Format::markdown, options);
  if (invalid_utf8(markdown) != std::string_view::npos)
    fail("Markdown output is not valid UTF-8", from, quib::Format::markdown, fs, 0);
  std::string md_pieces;
  Chunks md_chunks{doc, chunk};
  quib::convert(quib::Source{Chunks::read, &md_chunks}, quib::Sink{append_to, &md_pieces}, from, quib::Format::markdown,
                options);
  if (md_pieces != markdown)
    fail("Markdown: chunked and in-memory conversions differ", from, quib::Format::markdown, fs,
         first_difference(markdown, md_pieces));
  static const bool check_words = [] {
    const char* v = std::getenv("QUIB_FUZZ_MARKDOWN_WORDS");
    return v != nullptr && v[0] == '1';
  }();
  if (!check_words) return 0;
  const std::string differ = quib::fuzzing::markdown_words_differ(doc, from, options);
  if (!differ.empty()) {
    std::fprintf(stderr, "quib_fuzz: %s\n", differ.c_str());
    fail("the Markdown read back does not show the text's words", from, quib::Format::markdown, fs, 0);
  }
  return 0;
}
