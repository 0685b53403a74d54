// quib: converts one document between RTF, HTML and plain text.
//
// The conversion carries a small fixed set of attributes across formats: the
// document frame, line breaks (an HTML paragraph becomes two), centring, font
// size (RTF input only, with `font_sizes`), bold, italic and emphasis
// (underline in RTF). Everything else is dropped. Text is handled as single
// bytes; no character set is converted.
#pragma once

#include <quib/version.h>  // QUIB_VERSION_MAJOR, QUIB_VERSION_MINOR, QUIB_VERSION_STRING

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

namespace quib {

enum class Format : std::uint8_t { rtf, html, text };

// The format a file name's extension names, in any case: .rtf; .html, .htm,
// .xhtml; .txt, .text. Nothing for any other name (the extension is the part
// after the last dot of the last path component).
std::optional<Format> format_from_name(std::string_view name);

// The format the first bytes of a document show: "{\rtf" is RTF, "<" is HTML,
// each after an optional UTF-8 byte-order mark and blanks; anything else is
// text. While `complete` is false more bytes may follow, and the answer is
// nothing as long as they do not yet decide.
std::optional<Format> format_from_bytes(std::string_view head, bool complete = true);

struct Options {
  // Take font sizes from RTF input ("\fs" words).
  bool font_sizes = false;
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
// every write, the flush included, succeeded. What `out` holds already is
// flushed first; the document then goes straight to the descriptor of `out`,
// where it has one. Reads and writes that a signal interrupts are made again,
// and a non-blocking descriptor is waited on. The conversion takes two
// buffers of 256 KiB from the heap for the whole run (or uses 128 KiB of its
// stack, where they cannot be had), whatever the size of the document.
StreamResult convert(std::FILE* in, std::FILE* out, Format from, Format to, Options options = {});

// Streams given as functions, for input and output that are neither memory nor
// a FILE*: a socket, a file object of another language, a compressed file.
// Each function is called with its `context` and only when a buffer of the
// conversion runs dry or fills up, never per byte.
//
// `read` copies up to `size` bytes of the input (size > 0) into `buffer` and
// returns how many it copied: 0 at the end of the input, -1 after a read
// error. Either ends the input, and `read` is not called again. Fewer bytes
// than asked for are fine anywhere: they give the same conversion.
struct Source {
  std::ptrdiff_t (*read)(void* context, char* buffer, std::size_t size) = nullptr;
  void* context = nullptr;
};

// `write` takes `size` bytes (size > 0) of output and returns whether it wrote
// them all. After a false it is not called again, and the input is read no
// further.
struct Sink {
  bool (*write)(void* context, const char* bytes, std::size_t size) = nullptr;
  void* context = nullptr;
};

// Converts from `in` to `out`, reading to the end of the input, with the same
// two buffers as the conversion between files. The result tells whether every
// read and every write succeeded.
StreamResult convert(Source in, Sink out, Format from, Format to, Options options = {});

}  // namespace quib
