// Fuzz target: every reader into every writer.
//
// The first byte of an input chooses the conversion, the rest is the document:
//
//   bits 0-3  pairing, taken modulo 9: input format (pairing / 3) and output
//             format (pairing % 3), each 0 RTF, 1 HTML, 2 plain text
//   bit 4     font_sensitive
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

#include "quib/quib.h"
#include "test_support.h"

namespace {

// Bytes per read of the chunked input. Below 82 no token is ever taken in
// place; 82 and above mix the two paths.
constexpr std::array<std::size_t, 8> kChunks = {1, 2, 3, 7, 31, 81, 82, 200};

const char* format_name(quib::Format f) {
  switch (f) {
    case quib::Format::rtf:
      return "rtf";
    case quib::Format::html:
      return "html";
    case quib::Format::text:
      return "text";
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

// The same conversion through the FILE* interface. Returns false when a stream
// could not be set up.
bool convert_through_files(std::string_view doc, quib::Format from, quib::Format to, quib::Options options,
                           std::string& result, quib::StreamResult& status) {
  static char nothing[1];
  char* bytes_in = doc.empty() ? nothing : const_cast<char*>(doc.data());
  std::FILE* in = fmemopen(bytes_in, doc.size(), "rb");
  if (in == nullptr) return false;
  char* bytes = nullptr;
  std::size_t size = 0;
  std::FILE* out = open_memstream(&bytes, &size);
  if (out == nullptr) {
    std::fclose(in);
    return false;
  }
  status = quib::convert(in, out, from, to, options);
  std::fclose(in);
  std::fclose(out);
  result.assign(bytes, size);
  std::free(bytes);
  return true;
}

// What every output of a format holds whatever the input: HTML opens with the
// document tag and closes it once (the closing flush may still write markup
// after it); RTF opens with the header word and ends with the closing brace.
// Plain text has no frame.
void check_frame(std::string_view out, quib::Format from, quib::Format to, bool fs) {
  if (to == quib::Format::html) {
    constexpr std::string_view open = "<html>\n";
    constexpr std::string_view close = "</html>\n";
    std::size_t at = out.find(close);
    if (out.substr(0, open.size()) != open) fail("HTML output does not begin with <html>", from, to, fs, 0);
    if (at == std::string_view::npos) fail("HTML output has no </html>", from, to, fs, out.size());
    if (out.find(close, at + 1) != std::string_view::npos) fail("HTML output closes twice", from, to, fs, at);
    if (out.find(open, 1) != std::string_view::npos) fail("HTML output opens twice", from, to, fs, at);
  } else if (to == quib::Format::rtf) {
    constexpr std::string_view header = "{\\rtf1\\ansi ";
    if (out.substr(0, header.size()) != header) fail("RTF output does not begin with the header", from, to, fs, 0);
    if (out.back() != '}') fail("RTF output does not end with }", from, to, fs, out.size());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const unsigned pairing = (data[0] & 0x0fu) % 9u;
  const auto from = static_cast<quib::Format>(pairing / 3);
  const auto to = static_cast<quib::Format>(pairing % 3);
  quib::Options options;
  options.font_sensitive = (data[0] & 0x10u) != 0;
  const bool fs = options.font_sensitive;
  const std::size_t chunk = kChunks[data[0] >> 5];
  const std::string_view doc(reinterpret_cast<const char*>(data + 1), size - 1);

  const std::string direct = quib::convert(doc, from, to, options);
  check_frame(direct, from, to, fs);

  const std::string chunked = quib::test::convert_chunked(doc, from, to, fs, chunk);
  if (chunked != direct)
    fail("chunked and in-memory conversions differ", from, to, fs, first_difference(direct, chunked));

  const std::string reference = quib::test::convert_reference(doc, from, to, fs);
  if (reference != direct)
    fail("the fast loops and the token loops differ", from, to, fs, first_difference(direct, reference));

  std::string streamed;
  quib::StreamResult status;
  if (convert_through_files(doc, from, to, options, streamed, status)) {
    if (!status.read_ok) fail("stream conversion reports a failed read", from, to, fs, 0);
    if (!status.write_ok) fail("stream conversion reports a failed write", from, to, fs, 0);
    if (streamed != direct)
      fail("FILE* and in-memory conversions differ", from, to, fs, first_difference(direct, streamed));
  }
  return 0;
}
