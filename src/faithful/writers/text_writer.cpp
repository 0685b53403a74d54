// SPDX-License-Identifier: MIT
// The faithful plain-text writer: the document's text in UTF-8, a line per
// paragraph, and the line breaks between blocks that innerText lays out. A
// list item starts with its marker ("• ", "1. ", the source's own where it
// has one), two spaces further in at each level of nesting; a table row is
// one line, its cells set apart by a tab, as innerText has them; a picture is
// its alternative text. With a wrap width, lines are broken at spaces so that
// none takes more columns than the width, unless a single word does.
#include <cstring>
#include <string>
#include <vector>

#include "faithful/writers/breaks.h"
#include "faithful/writers/copy.h"
#include "faithful/writers/lists.h"
#include "faithful/writers/writers.h"
#include "text/scan.h"
#include "text/width.h"

namespace quib::faithful {

namespace {

class TextWriter final : public DocumentSink {
 public:
  TextWriter(OutStream& out, const Options& options) : out_(out), width_(options.wrap > 0 ? options.wrap : 0) {}

  void title(std::string_view) override {}
  void language(std::string_view) override {}

  void text(std::string_view utf8, const Style& style) override { put_text<false>(utf8, style); }
  void padded_text(std::string_view utf8, const Style& style) override { put_text<true>(utf8, style); }

  void line_break() override {
    start_content();
    end_line();
  }
  void paragraph_end() override {
    // In a cell, a paragraph's end waits: the cell's end drops it, so that
    // a row stays one line.
    if (cells_ > 0) {
      ++cell_pars_;
      return;
    }
    start_content();
    end_line();
  }
  void block_break(int count) override {
    // The breaks of the blocks that open an item or a cell come before its
    // first content: they do not part the item's marker from its text, nor a
    // cell from the one before it.
    if (!absorb_breaks_) breaks_.add(count);
  }
  void finish() override {
    put_marker();
    end_word();
  }

  // Lists: the marker waits for the item's first content, so that the
  // breaks of a block that opens the item do not part it from its text.
  void list_start(const ListInfo& info) override {
    put_marker();
    if (lists_.size() < kDeepest) lists_.push_back({info, ListCounter{info.start}});
    ++depth_;
  }
  void list_end() override {
    put_marker();
    if (depth_ > 0 && static_cast<std::size_t>(depth_) <= lists_.size()) lists_.pop_back();
    if (depth_ > 0) --depth_;
  }
  void item_start(const ListItem& item) override {
    put_marker();
    ListInfo info;  // of an item outside any list: a bullet
    int value = item.value;
    if (!lists_.empty()) {
      info = lists_.back().info;
      value = lists_.back().counter.take(item);
    }
    marker_ = item_marker(info, item, value);
    // Content before it on the line ends there.
    start_content();
    if (!at_line_start_) end_line();
    marker_waits_ = true;
    absorb_breaks_ = true;
  }
  void item_end() override { put_marker(); }

  // Tables: a tab between the cells of a row, and the breaks that a cell's
  // blocks ask for at its edges dropped, so that the row stays one line.
  void row_start(bool) override {
    first_cell_ = true;
    // A row of a table outside the cells is a line of its own, where no
    // break came before it.
    if (cells_ == 0 && !at_line_start_ && !marker_waits_) breaks_.add(1);
  }
  void cell_start(const Cell&) override {
    put_marker();
    if (first_cell_) {
      start_content();
    } else {
      breaks_.drop();
      start_content();
      put_plain("\t", 1);
    }
    first_cell_ = false;
    absorb_breaks_ = true;
    ++cells_;
  }
  void cell_end() override {
    put_marker();
    breaks_.drop();
    absorb_breaks_ = false;
    cell_pars_ = 0;
    if (cells_ > 0) --cells_;
  }

  void picture(const Picture& picture) override {
    if (!picture.alt.empty()) put_text<false>(picture.alt, Style{});
  }

 private:
  struct List {
    ListInfo info;
    ListCounter counter;
  };
  // Lists nested deeper than this are counted, not kept: their items take
  // the marker of the deepest one kept.
  static constexpr std::size_t kDeepest = 64;

  // (`Padded`: the kTextPadding bytes after `utf8` may be read.)
  template <bool Padded>
  void put_text(std::string_view utf8, const Style&) {
    if (utf8.empty()) return;
    start_content();
    at_line_start_ = false;
    if (width_ == 0) return put_checked<Padded>(utf8);
    const auto* s = reinterpret_cast<const unsigned char*>(utf8.data());
    const auto* end = s + utf8.size();
    while (s < end) {
      int n = utf8_length(*s);
      if (s + n > end) n = static_cast<int>(end - s);
      std::string_view c(reinterpret_cast<const char*>(s), static_cast<std::size_t>(n));
      if (is_separator(c)) {
        end_line();
      } else if (is_control(c)) {
        put_wrapped(kReplacement, 1);
      } else {
        put_wrapped(c, n == 1 ? 1 : text::column_width(utf8_decode(s, n)));
      }
      s += n;
    }
  }

  // A C0 control other than tab, or DEL, is written as U+FFFD. A C1
  // control is written as it is, as innerText gives it: plain text can hold
  // it (only the HTML output cannot).
  static bool is_control(std::string_view c) {
    auto b = static_cast<unsigned char>(c[0]);
    return c.size() == 1 && ((b < 0x20 && b != '\t') || b == 0x7F);
  }
  // U+2028 LINE SEPARATOR and U+2029 PARAGRAPH SEPARATOR end a line.
  static bool is_separator(std::string_view c) {
    return c.size() == 3 && c[0] == '\xE2' && c[1] == '\x80' && (c[2] == '\xA8' || c[2] == '\xA9');
  }

  // The run as it stands, but for its control characters and separators:
  // the stretches between the bytes that may start one are copied whole.
  template <bool Padded>
  void put_checked(std::string_view utf8) {
    faithful::put_marked<3, true, ControlMarks, Padded>(
        out_, utf8, [](unsigned char* o, const unsigned char*& s, const unsigned char* end) {
          unsigned char b = *s;
          bool c0 = (b < 0x20 && b != '\t') || b == 0x7F;
          if (b == 0xE2 && end - s >= 3 && s[1] == 0x80 && (s[2] == 0xA8 || s[2] == 0xA9)) {
            *o++ = '\n';
            s += 3;
            return o;
          }
          if (!c0) {
            *o++ = b;
            ++s;
            return o;
          }
          std::memcpy(o, kReplacement.data(), kReplacement.size());
          ++s;
          return o + kReplacement.size();
        });
  }

  // The bytes of a block that may start a control character or a
  // separator: C0 (tab among them), DEL, and the lead byte of U+2028 and
  // U+2029. The bytes beyond ASCII that come out of the one comparison are
  // narrowed down to 0xE2.
  struct ControlMarks {
    static vec::Lanes lanes(vec::Bytes x) { return vec::not_printable(x); }
    static unsigned narrow(vec::Bytes x, unsigned bits) {
      return (bits & ~vec::high_bits(x)) | vec::bits(vec::equal(x, 0xE2));
    }
  };

  static constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

  // Whatever comes next is content: the breaks that blocks asked for go
  // first, then the marker of an item that waits for it.
  void start_content() {
    for (int n = breaks_.take() + cell_pars_; n > 0; --n) end_line();
    cell_pars_ = 0;
    absorb_breaks_ = false;
    if (marker_waits_) put_marker();
  }

  // The marker of the item just started, at the start of its line: two
  // spaces a level of nesting past the first, the marker and a space.
  void put_marker() {
    if (!marker_waits_) return;
    marker_waits_ = false;
    for (int n = breaks_.take(); n > 0; --n) end_line();
    int indent = 2 * (depth_ > 1 ? depth_ - 1 : 0);
    std::string lead(static_cast<std::size_t>(indent), ' ');
    lead.append(marker_.view());
    lead += ' ';
    int columns = indent + 1;
    for (std::size_t i = 0; i < marker_.size;) {
      const auto* s = reinterpret_cast<const unsigned char*>(marker_.bytes + i);
      int n = utf8_length(*s);
      if (i + static_cast<std::size_t>(n) > marker_.size) n = static_cast<int>(marker_.size - i);
      columns += n == 1 ? 1 : text::column_width(utf8_decode(s, n));
      i += static_cast<std::size_t>(n);
    }
    put_plain(lead, columns);
  }

  // Text that is not wrapped: a marker, a tab between cells.
  void put_plain(std::string_view s, int columns) {
    end_word();
    for (; spaces_ > 0; --spaces_) out_.put(' '), ++column_;
    out_.put(s);
    column_ += columns;
    at_line_start_ = false;
  }

  void end_line() {
    end_word();
    spaces_ = 0;
    column_ = 0;
    long_word_ = false;
    out_.put('\n');
    at_line_start_ = true;
  }

  // One character of `columns` columns, with a wrap width: spaces wait
  // until the word after them shows whether the line has room for both; a
  // word waits until it ends or outgrows the width.
  void put_wrapped(std::string_view c, int columns) {
    if (c == " ") {
      end_word();
      long_word_ = false;
      ++spaces_;
      return;
    }
    if (long_word_) {
      out_.put(c);
      column_ += columns;
      return;
    }
    word_.append(c);
    word_columns_ += columns;
    if (column_ + spaces_ + word_columns_ <= width_) return;
    if (column_ > 0) wrap();
    if (spaces_ + word_columns_ > width_) {
      // Longer than a line on its own: it goes out as it stands, unbroken.
      flush_word();
      long_word_ = true;
    }
  }

  void end_word() {
    if (!word_.empty()) put_word();
  }

  // Out of line, so that a line's end without a wrap width stays a store.
  [[gnu::noinline]] void put_word() {
    if (column_ > 0 && column_ + spaces_ + word_columns_ > width_) wrap();
    flush_word();
  }

  // The spaces before the word and the word, each column of them counted.
  void flush_word() {
    column_ += spaces_ + word_columns_;
    for (; spaces_ > 0; --spaces_) out_.put(' ');
    out_.put(word_);
    word_.clear();
    word_columns_ = 0;
  }

  // A line break in place of the spaces before the word.
  void wrap() {
    out_.put('\n');
    column_ = 0;
    spaces_ = 0;
  }

  OutStream& out_;
  const int width_;
  PendingBreaks breaks_;
  int column_ = 0;        // columns on the current line, written
  int spaces_ = 0;        // spaces waiting for the word after them
  std::string word_;      // the word being read, at most a line of it
  int word_columns_ = 0;  // its columns
  bool long_word_ = false;
  bool at_line_start_ = true;
  std::vector<List> lists_;  // the lists open, innermost last
  int depth_ = 0;            // how many are open, kept or not
  Marker marker_;            // of the item just started
  bool marker_waits_ = false;
  bool absorb_breaks_ = false;  // an item or a cell has opened, with no content yet
  int cells_ = 0;               // cells open
  int cell_pars_ = 0;           // paragraph ends in a cell that wait for more of it
  bool first_cell_ = true;
};

}  // namespace

std::unique_ptr<DocumentSink> make_text_writer(OutStream& out, const Options& options) {
  return std::make_unique<TextWriter>(out, options);
}

}  // namespace quib::faithful
