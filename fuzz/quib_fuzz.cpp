// Fuzz target: every reader into every writer.
//
// The first byte of an input chooses the conversion, the rest is the document:
//
//   bits 0-3  pairing, taken modulo 9: input format (pairing / 3) and output
//             format (pairing % 3), each 0 RTF, 1 HTML, 2 plain text
//   bit 4     font_sensitive
//   bits 5-6  both set: the document is repeated until it runs past the first
//             refill of the stream's buffer, so that the refill falls at an
//             offset inside the document that depends on its length
//
// Every document is converted twice, once from memory and once from a FILE*
// (fmemopen in, open_memstream out). A conversion from memory reads its tokens
// in place wherever the buffer holds a whole token; a stream falls back to
// reading byte by byte in front of every refill. The two outputs must be the
// same, byte for byte, and the frame of the output must be the one that its
// format always has. Any difference aborts.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "quib/quib.h"

namespace {

// The size of the stream's input buffer: a stream refills after this many
// bytes.
constexpr std::size_t kRefill = 64 * 1024;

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
  const bool across_refill = (data[0] & 0x60u) == 0x60u;

  std::string_view body(reinterpret_cast<const char*>(data + 1), size - 1);
  std::string repeated;
  if (across_refill && !body.empty()) {
    repeated.reserve(kRefill + 2 * body.size());
    while (repeated.size() < kRefill + body.size()) repeated.append(body);
    body = repeated;
  }

  const std::string direct = quib::convert(body, from, to, options);
  check_frame(direct, from, to, fs);

  std::string streamed;
  quib::StreamResult status;
  if (convert_through_files(body, from, to, options, streamed, status)) {
    if (!status.read_ok) fail("stream conversion reports a failed read", from, to, fs, 0);
    if (!status.write_ok) fail("stream conversion reports a failed write", from, to, fs, 0);
    if (streamed != direct) {
      fail("stream and in-memory conversions differ", from, to, fs, first_difference(direct, streamed));
    }
  }
  return 0;
}
