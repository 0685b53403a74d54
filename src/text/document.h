// SPDX-License-Identifier: MIT
// The document as the faithful readers hand it to the faithful writers: runs
// of decoded text (UTF-8) with their attributes, the breaks between them, and
// what the source says of the whole document.
//
// A reader calls the sink in document order and never looks back; a writer
// keeps no more of the document than the attributes it has open, so memory
// stays bounded whatever the size of the input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace quib::text {

// What a run of text looks like. `center` belongs to the paragraph the run is
// in; a writer takes it from the paragraph's first run.
// What `DocumentSink::padded_text` may read after a run.
constexpr std::size_t kTextPadding = 64;

struct Style {
  bool bold = false;
  bool italic = false;
  bool underline = false;  // RTF \ul, HTML <u>
  bool emphasis = false;   // HTML <em>
  bool center = false;
  std::int16_t font_size = 0;  // in points; 0 when none is given or sizes are not taken
  bool operator==(const Style&) const = default;
};

// Where the charset a reader decoded with came from.
enum class CharsetSource : std::uint8_t {
  none,      // the format has no charset to find (never set after a read)
  bom,       // a byte-order mark
  declared,  // the document says it: <meta charset>, \ansicpg, \fcharset
  detected,  // a detector guessed it from the bytes
  fallback,  // nothing said or found it: the format's default
  given,     // the caller named it
};

struct CharsetChoice {
  std::string name;  // the encoding's name as the WHATWG Encoding Standard spells it ("windows-1252", "UTF-8", ...)
  CharsetSource source = CharsetSource::none;
};

// What a faithful reader is told.
struct ReadOptions {
  bool font_sizes = false;   // take font sizes (RTF \fs, HTML <font size>) into `Style::font_size`
  std::string_view charset;  // decode with this charset (any WHATWG label); empty: find it
};

class DocumentSink {
 public:
  virtual ~DocumentSink() = default;

  // What the source says of the document, before its first text; each at
  // most once. A writer that cannot use them any more ignores them.
  virtual void title(std::string_view utf8) = 0;
  virtual void language(std::string_view bcp47) = 0;

  // A run of text: valid UTF-8, without control characters other than tab;
  // white space already laid out by the reader (collapsed, for HTML). Runs
  // with the same style may come one after the other.
  virtual void text(std::string_view utf8, const Style& style) = 0;

  // The same, where the kTextPadding bytes after `utf8` may be read too
  // (they are the reader's, not the run's): a writer then takes the run's
  // last bytes in whole blocks of 16. For readers that gather runs in a
  // buffer with that room.
  virtual void padded_text(std::string_view utf8, const Style& style) { text(utf8, style); }

  // A forced line break inside a paragraph: HTML <br>, RTF \line.
  virtual void line_break() = 0;

  // The end of a paragraph that counts even when it is empty: RTF \par. A
  // run of them is as many paragraphs (empty lines).
  virtual void paragraph_end() = 0;

  // The end of a block, with the number of line breaks that must stand
  // between it and whatever text follows: the "required line break count"
  // of the innerText algorithm (1 for a block such as a <div> or a table
  // row, 2 for <p> and headings). Counts in a row merge into their largest;
  // none is written before the first text or after the last.
  virtual void block_break(int count) = 0;

  // The input has ended: the writer closes whatever it has open.
  virtual void finish() = 0;
};

}  // namespace quib::text
