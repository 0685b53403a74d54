// quib: converts one document between RTF, HTML and plain text.
//
// The conversion carries a small fixed set of attributes across formats: the
// document frame, line breaks (an HTML paragraph becomes two), centring, font
// size (RTF input only, with `font_sensitive`), bold, italic and emphasis
// (underline in RTF). Everything else is dropped. Text is handled as single
// bytes; no character set is converted.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

#include <quib/version.h>  // QUIB_VERSION_MAJOR, QUIB_VERSION_MINOR, QUIB_VERSION_STRING

namespace quib {

enum class Format { rtf, html, text };

struct Options {
  // Take font sizes from RTF input ("\fs" words).
  bool font_sensitive = false;
};

// Converts a document held in memory and returns the converted document.
std::string convert(std::string_view input, Format from, Format to, Options options = {});

// What a conversion between streams met: a failed read ends the input as its
// end does, and a failed write ends the conversion.
struct StreamResult {
  bool read_ok = true;
  bool write_ok = true;
  explicit operator bool() const { return read_ok && write_ok; }
};

// Converts from one stream to another, reading `in` to its end, and flushes
// `out` (without closing either). The result tells whether every read and
// every write, the flush included, succeeded. The conversion takes two
// buffers of 256 KiB from the heap for the whole run (or uses 128 KiB of its
// stack, where they cannot be had), whatever the size of the document.
StreamResult convert(std::FILE* in, std::FILE* out, Format from, Format to, Options options = {});

}  // namespace quib
