// SPDX-License-Identifier: MIT
// The entry points of the WebAssembly module: one conversion from a buffer in
// the module's memory into a buffer that the caller gives back.
#include <malloc.h>

#include <cstddef>
#include <string>
#include <string_view>

#include "quib/quib.h"

namespace {

// The first five words are what the caller reads: the address and the length
// of the converted document, those of the name of the charset it was read in
// (empty in exact mode), and how that charset was chosen (quib::CharsetSource).
struct Result {
  const char* data;
  std::size_t size;
  const char* charset;
  std::size_t charset_size;
  int charset_source;
  std::string bytes;
  quib::Charset read_in;
};

// Bits of `flags` in quib_convert.
enum : int { kFontSizes = 1, kExact = 2, kFragment = 4, kNoPictureData = 8 };

quib::Options options_of(int flags) {
  quib::Options options;
  options.font_sizes = (flags & kFontSizes) != 0;
  options.exact = (flags & kExact) != 0;
  options.fragment = (flags & kFragment) != 0;
  options.no_picture_data = (flags & kNoPictureData) != 0;
  return options;
}

}  // namespace

extern "C" {

// Why quib_convert with these formats (as below) and flags converts nothing,
// as quib::refusal says it (a NUL-terminated sentence), or null.
const char* quib_refusal(int from, int to, int flags) {
  if (from < 0 || from > 3 || to < 0 || to > 3) return "no such format";
  return quib::refusal(static_cast<quib::Format>(from), static_cast<quib::Format>(to), options_of(flags));
}

// Converts `size` bytes at `input` from format `from` into format `to` (0 RTF,
// 1 HTML, 2 plain text, 3 Markdown), with the options in `flags` (kFontSizes,
// kExact, kFragment, kNoPictureData), the input's charset named by the
// `charset_size` bytes at `charset` (none: found from the document) and text
// lines wrapped at `wrap` characters (0: none). Returns the result, to be
// given back with quib_free, or null when quib_refusal gives a reason or the
// charset is not one Options::charset knows. The input stays the caller's.
Result* quib_convert(const char* input, std::size_t size, int from, int to, int flags, const char* charset,
                     std::size_t charset_size, int wrap) {
  if (quib_refusal(from, to, flags) != nullptr) return nullptr;
  quib::Options options = options_of(flags);
  options.charset.assign(charset, charset_size);
  if (!options.charset.empty() && !quib::charset_known(options.charset)) return nullptr;
  options.wrap = wrap > 0 ? wrap : 0;
  auto* r = new Result{nullptr, 0, nullptr, 0, 0, {}, {}};
  r->bytes = quib::convert(std::string_view(input, size), static_cast<quib::Format>(from),
                           static_cast<quib::Format>(to), options, r->read_in);
  r->data = r->bytes.data();
  r->size = r->bytes.size();
  r->charset = r->read_in.name.data();
  r->charset_size = r->read_in.name.size();
  r->charset_source = static_cast<int>(r->read_in.source);
  return r;
}

// The format number (as above) that the extension of the `size` bytes of a
// file name at `name` selects, or -1 for none.
int quib_format_from_name(const char* name, std::size_t size) {
  auto f = quib::format_from_name(std::string_view(name, size));
  return f ? static_cast<int>(*f) : -1;
}

// The format number that the `size` first bytes of a document at `bytes` show
// (the whole document, or a head of it as long as the caller reads).
int quib_format_from_bytes(const char* bytes, std::size_t size) {
  return static_cast<int>(*quib::format_from_bytes(std::string_view(bytes, size), true));
}

// Gives back a result of quib_convert; null does nothing.
void quib_free(Result* r) { delete r; }

// The bytes of the heap in use: the same before and after each conversion.
std::size_t quib_heap_in_use() { return static_cast<std::size_t>(mallinfo().uordblks); }
}
