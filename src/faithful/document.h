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
#include <string_view>

#include "quib/quib.h"

namespace quib::faithful {

// What `DocumentSink::padded_text` may read after a run.
constexpr std::size_t kTextPadding = 64;

// What a run of text looks like. `center` belongs to the paragraph the run is
// in; a writer takes it from the paragraph's first run.
struct Style {
  bool bold = false;
  bool italic = false;
  bool underline = false;  // RTF \ul, HTML <u>
  bool emphasis = false;   // HTML <em>
  bool center = false;
  bool strike = false;         // RTF \strike, HTML <s>, <del>, <strike>
  std::int8_t vertical = 0;    // 1 superscript, -1 subscript, 0 on the line
  std::int16_t font_size = 0;  // in points; 0 when none is given or sizes are not taken
  bool operator==(const Style&) const = default;
};

// The document's structure, given beside its text.
//
// A reader keeps calling block_break, paragraph_end and line_break as for
// the text alone (a table row still ends with block_break(1), a heading
// with block_break(2)), so a writer that renders none of the structure still
// gets its lines. Structure opens and closes in nesting order: an open comes
// after the break that ends what stood before it, its close before the
// break that ends it. Inside a table a reader gives no text between cells:
// a writer that lays a row out on one line puts the separators there itself,
// and list markers come in ListItem, never as text.

struct ListInfo {
  bool ordered = false;
  int start = 1;    // the number of the first item
  char type = '1';  // ordered: '1', 'a', 'A', 'i', 'I'; unordered: '*'
};

struct ListItem {
  std::string_view marker;  // the source's own marker as shown ("3.", "a)", "\u2022"); may be empty
  int value = 0;            // the item's number, in an ordered list
};

struct Cell {
  int colspan = 1;
  int rowspan = 1;
  bool header = false;
  int width = 0;  // in twips; 0 when the source does not say
};

struct Link {
  std::string_view href;  // a URL, or "#name" for a place in the document
};

struct Picture {
  std::string_view type;  // "image/png", "image/jpeg", or empty where only `alt` is known
  std::string_view data;  // the picture's bytes
  std::string_view alt;   // what stands for the picture where it is not shown
  int width = 0;          // in pixels; 0 when the source does not say
  int height = 0;
};

// A block of the source that a writer may keep as a block of its own.
enum class BlockKind : std::uint8_t { paragraph, division, quote, preformatted, other };

class DocumentSink {
 public:
  virtual ~DocumentSink() = default;

  // What the source says of the document, before its first text; each at
  // most once. A writer that cannot use them any more ignores them.
  virtual void title(std::string_view utf8) = 0;
  virtual void language(std::string_view bcp47) = 0;

  // A run of text: valid UTF-8, without C0 controls other than tab, nor DEL
  // (a C1 control may come, which the HTML standard keeps: each writer
  // writes it as its format allows); white space already laid out by the
  // reader (collapsed, for HTML). Runs with the same style may come one
  // after the other.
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

  // The structure (see above). Each does nothing unless a writer renders it.
  virtual void heading_start(int /*level 1-6*/) {}
  virtual void heading_end() {}
  virtual void list_start(const ListInfo&) {}
  virtual void list_end() {}
  virtual void item_start(const ListItem&) {}
  virtual void item_end() {}
  virtual void table_start() {}
  virtual void table_end() {}
  virtual void row_start(bool /*header*/) {}
  virtual void row_end() {}
  virtual void cell_start(const Cell&) {}
  virtual void cell_end() {}
  virtual void link_start(const Link&) {}
  virtual void link_end() {}
  // A place that links may point to: <a name>, an id, an RTF bookmark.
  virtual void anchor(std::string_view /*name*/) {}
  virtual void picture(const Picture&) {}
  virtual void block_start(BlockKind) {}
  virtual void block_end() {}

  // The input has ended: the writer closes whatever it has open.
  virtual void finish() = 0;
};

}  // namespace quib::faithful
