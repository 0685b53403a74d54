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
// output must have the frame that its format always has. Any difference
// aborts.
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/format.h"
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
  }
  return "?";
}

[[noreturn]] void fail(const char* what, quib::Format from, quib::Format to, bool fs, std::size_t at) {
  std::fprintf(stderr, "quib_fuzz: %s (%s -> %s%s, at byte %zu)\n", what, format_name(from), format_name(to),
               fs ? ", font sensitive" : "", at);
  std::abort();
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
  return 0;
}
