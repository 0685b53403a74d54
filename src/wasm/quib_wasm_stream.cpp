// SPDX-License-Identifier: MIT
// The entry point of the streaming WebAssembly module: one conversion between
// the library's stream functions, whose input and output are functions of
// the host. The host's read may pause the whole conversion when it has no
// input at hand yet (the module is built with Asyncify, which unwinds the
// call stack at that import and rewinds it when the host calls in again), so
// that input pushed piece by piece converts in bounded memory.
#include <cstddef>
#include <string_view>

#include "quib/quib.h"

extern "C" {

// The host's functions, imported from "env": `quib_stream_read` copies up to
// `size` bytes of input to `buffer` and returns how many (0 at the end), or
// pauses the conversion until it has some; `quib_stream_write` takes `size`
// bytes of output and returns whether it took them.
std::ptrdiff_t quib_stream_read(char* buffer, std::size_t size);
int quib_stream_write(const char* bytes, std::size_t size);

}  // extern "C"

namespace {

std::ptrdiff_t read_host(void*, char* buffer, std::size_t size) { return quib_stream_read(buffer, size); }

bool write_host(void*, const char* bytes, std::size_t size) { return quib_stream_write(bytes, size) != 0; }

// Bits of `flags` in quib_stream_convert, as in quib_convert.
enum : int { kFontSizes = 1, kExact = 2, kFragment = 4, kNoPictureData = 8 };

}  // namespace

extern "C" {

// Whether the `size` bytes at `label` name a charset that
// quib_stream_convert takes.
int quib_stream_charset_known(const char* label, std::size_t size) {
  return quib::charset_known(std::string_view(label, size)) ? 1 : 0;
}

// Converts the host's input from format `from` into format `to` (0 RTF, 1
// HTML, 2 plain text, 3 Markdown), with the options in `flags` (kFontSizes,
// kExact, kFragment, kNoPictureData), the input's charset named by the `charset_size` bytes at
// `charset` (none: found from the document) and text lines wrapped at `wrap`
// characters (0: none). Returns 0 when every read and write succeeded, 1
// after a failed read, 2 after a failed write, 3 when a format number is out
// of range, 4 when the charset is not one Options::charset knows, 5 when
// quib::refusal gives a reason (quib_stream_refusal tells it).
int quib_stream_convert(int from, int to, int flags, const char* charset, std::size_t charset_size, int wrap) {
  if (from < 0 || from > 3 || to < 0 || to > 3) return 3;
  quib::Options options;
  options.font_sizes = (flags & kFontSizes) != 0;
  options.exact = (flags & kExact) != 0;
  options.fragment = (flags & kFragment) != 0;
  options.no_picture_data = (flags & kNoPictureData) != 0;
  if (quib::refusal(static_cast<quib::Format>(from), static_cast<quib::Format>(to), options) != nullptr) return 5;
  options.charset.assign(charset, charset_size);
  if (!options.charset.empty() && !quib::charset_known(options.charset)) return 4;
  options.wrap = wrap > 0 ? wrap : 0;
  quib::StreamResult r = quib::convert(quib::Source{read_host, nullptr}, quib::Sink{write_host, nullptr},
                                       static_cast<quib::Format>(from), static_cast<quib::Format>(to), options);
  return !r.read_ok ? 1 : !r.write_ok ? 2 : 0;
}

// Why quib_stream_convert with these formats and flags converts nothing, as
// quib::refusal says it (a NUL-terminated sentence), or null.
const char* quib_stream_refusal(int from, int to, int flags) {
  if (from < 0 || from > 3 || to < 0 || to > 3) return "no such format";
  quib::Options options;
  options.exact = (flags & kExact) != 0;
  return quib::refusal(static_cast<quib::Format>(from), static_cast<quib::Format>(to), options);
}

// Room for Asyncify's record of a paused call stack, `size` bytes; null when
// there is none. The record's first two words are where it starts and ends.
void* quib_stream_record(std::size_t size) {
  auto* words = static_cast<std::size_t*>(::operator new(size));
  words[0] = reinterpret_cast<std::size_t>(words + 2);
  words[1] = reinterpret_cast<std::size_t>(words) + size;
  return words;
}
}
