// SPDX-License-Identifier: MIT
// quib: converts one document between RTF, HTML and plain text, and writes
// Markdown too.
//
// The conversion carries a small fixed set of attributes across formats: the
// document frame, line breaks, centring, font size (RTF input only, with
// `font_sizes`), bold, italic and emphasis (underline in RTF). Everything
// else is dropped.
//
// It runs in one of two modes. The faithful mode, the default, writes the
// document's own text: it decodes the input's charset (RTF code pages and
// \uN, HTML's named and numeric references, UTF-16, legacy charsets), skips
// what is not body text (RTF font tables and pictures, HTML scripts and
// styles), lays text out as a word processor or a browser shows it, and
// writes UTF-8 text, an HTML5 document in UTF-8, RTF in ASCII, or Markdown
// (CommonMark with pipe tables and strikethrough) in UTF-8. The exact
// mode (`Options::exact`) gives the bytes of the quibw32 program: text is
// handled as single bytes, no character set is converted, an HTML paragraph
// becomes two line breaks; it knows RTF, HTML and text alone.
#pragma once

#include <quib/version.h>  // QUIB_VERSION_MAJOR, QUIB_VERSION_MINOR, QUIB_VERSION_STRING

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quib {

// Markdown is an output format of the faithful mode only: no mode reads it,
// and the exact mode does not write it (see `refusal`).
enum class Format : std::uint8_t { rtf, html, text, markdown };

// The format a file name's extension names, in any case: .rtf; .html, .htm,
// .xhtml; .txt, .text; .md, .markdown. Nothing for any other name (the
// extension is the part after the last dot of the last path component).
std::optional<Format> format_from_name(std::string_view name);

// The format the first bytes of a document show: "{\rtf" is RTF, "<" is HTML,
// each after an optional UTF-8 byte-order mark and blanks; anything else is
// text. While `complete` is false more bytes may follow, and the answer is
// nothing as long as they do not yet decide.
std::optional<Format> format_from_bytes(std::string_view head, bool complete = true);

struct Options {
  // Take font sizes from RTF input ("\fs" words).
  bool font_sizes = false;
  // The exact mode, with the bytes of quibw32, instead of the faithful one.
  bool exact = false;
  // Faithful mode only: the charset to decode the input with, by any label
  // of the WHATWG Encoding Standard ("windows-1251", "shift_jis", "utf-16le"
  // ...); empty: found from the document (byte-order mark, declaration,
  // detection, the format's default).
  std::string charset = {};
  // Faithful text output: break lines at spaces so that none is longer than
  // this many characters (a longer word stays whole); 0: a line per paragraph.
  int wrap = 0;
  // Faithful HTML output: the body's content alone, without the doctype,
  // head and body, to be placed in another page.
  bool fragment = false;
  // Faithful Markdown output: pictures by their alt text alone, "![alt]()",
  // without the data: URL of their bytes, which may be large.
  bool no_picture_data = false;
};

// Why quib does not make a conversion, as a sentence for a person, or null
// when it makes it: Markdown is read by no mode and written by the faithful
// mode alone, and a Format outside the enumeration is none. Every convert()
// given such a conversion reads nothing and writes nothing: the string form
// returns an empty string, convert_into writes no byte, the stream forms
// return a result whose `refused` holds the sentence.
const char* refusal(Format from, Format to, const Options& options);

// How the charset a faithful conversion decoded with was chosen.
enum class CharsetSource {
  none,      // exact mode: bytes are not decoded
  bom,       // a byte-order mark
  declared,  // the document names it (<meta charset>, \ansicpg, \fcharset)
  detected,  // a detector guessed it from the bytes
  fallback,  // nothing named or found it: the format's default
  given,     // Options::charset
};

// "none", "bom", "declared", "detected", "default", "given".
constexpr const char* charset_source_name(CharsetSource s) {
  constexpr const char* names[] = {"none", "bom", "declared", "detected", "default", "given"};
  return names[static_cast<int>(s)];
}

// The charset a conversion read its input in: its name as the WHATWG
// Encoding Standard spells it ("UTF-8", "windows-1252", "Shift_JIS" ...),
// empty in exact mode.
struct Charset {
  std::string name;
  CharsetSource source = CharsetSource::none;
  // RTF input: the Windows numbers of the code pages its bytes were decoded
  // in (the document's and its fonts' pages), in the order of first use.
  std::vector<int> code_pages = {};
};

// Whether `label` names a charset that Options::charset takes: any label of
// the WHATWG Encoding Standard, in any case, with blanks around it. A
// conversion given another reads the input as if it had been given none.
bool charset_known(std::string_view label);

// Converts a document held in memory and returns the converted document.
std::string convert(std::string_view input, Format from, Format to, const Options& options = {});
// The same, telling in `charset` what the input was read in.
std::string convert(std::string_view input, Format from, Format to, const Options& options, Charset& charset);

// What a conversion between streams met: a failed read ends the input as its
// end does, and a failed write ends the conversion. `charset` tells what the
// input was read in.
struct StreamResult {
  bool read_ok = true;
  bool write_ok = true;
  Charset charset;
  const char* refused = nullptr;  // refusal(), for a conversion not made
  explicit operator bool() const { return read_ok && write_ok && refused == nullptr; }
};

// Converts from one stream to another, reading `in` to its end, and flushes
// `out` (without closing either). The result tells whether every read and
// every write, the flush included, succeeded. What `out` holds already is
// flushed first; the document then goes straight to the descriptor of `out`,
// where it has one. Reads and writes that a signal interrupts are made again,
// and a non-blocking descriptor is waited on. The conversion takes two
// buffers of 256 KiB from the heap for the whole run (or uses 128 KiB of its
// stack, where they cannot be had), whatever the size of the document.
StreamResult convert(std::FILE* in, std::FILE* out, Format from, Format to, const Options& options = {});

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

// Memory that a conversion writes its output into directly: `size` bytes at
// `data`. `grow` makes it at least `needed` bytes long, keeping the first
// `kept`, and sets `data` and `size` anew; false when no memory is to be had
// (it may also throw std::bad_alloc, which then leaves the conversion).
struct OutBuffer {
  char* data = nullptr;
  std::size_t size = 0;
  bool (*grow)(OutBuffer&, std::size_t kept, std::size_t needed) = nullptr;
  void* owner = nullptr;
};

// The room that an OutBuffer holds at any time past the output: the
// writers' largest pieces fit in it.
constexpr std::size_t kOutputSlack = 64 * 1024;

// The room to give the output of a document of `input_size` bytes in format
// `from` at the start: most conversions fit, the rest grow a few times.
std::size_t output_room(std::size_t input_size, Format from);

// Converts `input` into `buf`, which holds at least kOutputSlack bytes,
// growing it when the output reaches its end. Sets `written` to the bytes of
// output at the front of `buf` and `charset` to what the input was read in;
// returns false when `buf` could not grow.
bool convert_into(std::string_view input, Format from, Format to, const Options& options, OutBuffer& buf,
                  std::size_t& written);
bool convert_into(std::string_view input, Format from, Format to, const Options& options, OutBuffer& buf,
                  std::size_t& written, Charset& charset);

// Converts from `in` to `out`, reading to the end of the input, with the same
// two buffers as the conversion between files. The result tells whether every
// read and every write succeeded.
StreamResult convert(Source in, Sink out, Format from, Format to, const Options& options = {});

}  // namespace quib
