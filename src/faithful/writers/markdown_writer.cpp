// SPDX-License-Identifier: MIT
// The faithful Markdown writer: CommonMark (0.30) with the pipe tables and
// the strikethrough of GitHub's dialect, in UTF-8. Paragraphs are separated
// by a blank line, a line break within one is a backslash at the line's end,
// headings are ATX headings, lists are indented under their markers, tables
// are pipe tables (the first row is the header row), preformatted text is a
// fenced code block. Bold, italic and strikethrough are delimiter runs;
// underline, superscript and subscript, which Markdown has no syntax for,
// are inline HTML (<u>, <sup>, <sub>), as a CommonMark reader passes it on.
//
// Text stays text: a character is escaped with a backslash where a
// CommonMark reader would take it for markup, judged from the characters on
// either side of it, and only there.
//
// What the writer holds is the stack of containers open (lists, items,
// quotes), the row of a table it is in (a count of columns), and the inline
// elements open, never the document.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <unordered_set>
#include <vector>

#include "faithful/writers/base64.h"
#include "faithful/writers/breaks.h"
#include "faithful/writers/copy.h"
#include "faithful/writers/links.h"
#include "faithful/writers/writers.h"
#include "text/entities.h"

namespace quib::faithful {

namespace {

// What stands on one side of a delimiter run, as the flanking rules of
// CommonMark ("6.2 Emphasis and strong emphasis") tell them apart; `unknown`
// is a side not seen yet (the text goes on in the next run).
enum class Side : std::uint8_t { space, punct, other, unknown };

constexpr bool ascii_punct(unsigned char c) {
  return (c >= 0x21 && c <= 0x2F) || (c >= 0x3A && c <= 0x40) || (c >= 0x5B && c <= 0x60) || (c >= 0x7B && c <= 0x7E);
}
constexpr bool ascii_alnum(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// A Unicode whitespace character (the Zs category, with tab): the spaces a
// writer keeps outside its delimiters.
bool unicode_space(char32_t c) {
  return c == ' ' || c == '\t' || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x202F ||
         c == 0x205F || c == 0x3000;
}

// A punctuation character beyond ASCII (the Unicode P categories), by the
// blocks that hold them: Latin-1's marks, General Punctuation, the CJK and
// fullwidth marks.
bool unicode_punct(char32_t c) {
  switch (c) {
    case 0xA1:
    case 0xA7:
    case 0xAB:
    case 0xB6:
    case 0xB7:
    case 0xBB:
    case 0xBF:
    case 0x37E:
    case 0x387: return true;
    default: break;
  }
  return (c >= 0x2010 && c <= 0x2027) || (c >= 0x2030 && c <= 0x205E) || (c >= 0x3001 && c <= 0x3003) ||
         (c >= 0x3008 && c <= 0x3011) || (c >= 0x3014 && c <= 0x301F) || (c >= 0xFF01 && c <= 0xFF0F) ||
         (c >= 0xFF1A && c <= 0xFF20) || (c >= 0xFF3B && c <= 0xFF3F) || (c >= 0xFF5B && c <= 0xFF65);
}

Side side_of(char32_t c) {
  if (c < 0x80) {
    auto b = static_cast<unsigned char>(c);
    if (b == ' ' || b == '\t' || b == '\n') return Side::space;
    return ascii_punct(b) ? Side::punct : Side::other;
  }
  if (unicode_space(c)) return Side::space;
  return unicode_punct(c) ? Side::punct : Side::other;
}

// The side of the character that starts at `s` (valid UTF-8 up to `end`).
Side side_at(const unsigned char* s, const unsigned char* end) {
  int n = utf8_length(*s);
  if (end - s < n) return Side::other;
  return side_of(utf8_decode(s, n));
}

// The side of the character that ends just before `s`, or `before` where it
// starts before `begin`.
Side side_before(const unsigned char* s, const unsigned char* begin, Side before) {
  if (s == begin) return before;
  if (s[-1] < 0x80) return side_of(s[-1]);
  const unsigned char* p = s - 1;
  while (p > begin && (*p & 0xC0) == 0x80 && s - p < 4) --p;
  if ((*p & 0xC0) == 0x80) return before;
  return side_of(utf8_decode(p, static_cast<int>(s - p)));
}

// CommonMark's left- and right-flanking delimiter runs, from what stands
// before and after the run.
constexpr bool left_flanking(Side before, Side after) {
  return after != Side::space && (after != Side::punct || before != Side::other);
}
constexpr bool right_flanking(Side before, Side after) {
  return before != Side::space && (before != Side::punct || after != Side::other);
}

// The inline elements, outermost first: delimiter runs, then inline HTML.
enum Inline { kBold, kItalic, kStrike, kUnderline, kSuper, kSub, kInlines };

struct InlineMarkup {
  std::string_view open;
  std::string_view close;
  bool delimiter;  // a delimiter run, which must flank the text it holds
};

constexpr std::array<InlineMarkup, kInlines> kInlineMarkup = {{
    /* kBold      */ {"**", "**", true},
    /* kItalic    */ {"*", "*", true},
    /* kStrike    */ {"~~", "~~", true},
    /* kUnderline */ {"<u>", "</u>", false},
    /* kSuper     */ {"<sup>", "</sup>", false},
    /* kSub       */ {"<sub>", "</sub>", false},
}};

// An empty HTML comment: written between a delimiter run and a character that
// would keep it from flanking its text, it stands for punctuation there and
// shows nothing.
constexpr std::string_view kSeparator = "<!---->";

unsigned inlines_of(const Style& s) {
  return (s.bold ? 1u << kBold : 0u) | (s.italic || s.emphasis ? 1u << kItalic : 0u) | (s.strike ? 1u << kStrike : 0u) |
         (s.underline ? 1u << kUnderline : 0u) | (s.vertical > 0 ? 1u << kSuper : 0u) |
         (s.vertical < 0 ? 1u << kSub : 0u);
}

// The length of the whole, valid UTF-8 character that `s` starts with, or 0.
int whole_char(std::string_view s) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  int n = utf8_length(*p);
  if (s.size() < static_cast<std::size_t>(n) || (n == 1 && *p >= 0x80)) return 0;
  for (int k = 1; k < n; ++k)
    if ((p[k] & 0xC0) != 0x80) return 0;
  char32_t c = utf8_decode(p, n);
  constexpr char32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
  if (c < kLeast[n] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0;
  return n;
}

// The bytes of a block of text that may need a look: C0 controls and the
// ASCII characters that CommonMark or its pipe tables may read as markup
// somewhere (\ * _ ~ [ ] < & ` |). One comparison takes [ \ ] ^ _ and
// { | } ~ DEL together (with the 0x20 bit set, both are 0x7B to 0x7F), and
// the bytes beyond ASCII with them.
struct MarkdownMarks {
  static vec::Lanes lanes(vec::Bytes x) {
    vec::Lanes below = vec::at_most(vec::with_bits(x, 0x20), 0x7A);
    return vec::but_not(vec::at_most(x, 0xFF), below) | vec::at_most(x, 0x1F) | vec::equal(x, '*') |
           vec::equal(x, '<') | vec::equal(x, '&') | vec::equal(x, '`');
  }
  static unsigned narrow(vec::Bytes x, unsigned bits) { return bits & ~vec::high_bits(x); }
};

// In a heading, '#' too: a closing sequence ends one.
struct HeadingMarks {
  static vec::Lanes lanes(vec::Bytes x) { return MarkdownMarks::lanes(x) | vec::equal(x, '#'); }
  static unsigned narrow(vec::Bytes x, unsigned bits) { return MarkdownMarks::narrow(x, bits); }
};

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Whether an entity or numeric character reference starts at `s` (just after
// an '&'), as CommonMark reads them ("2.5 Entity and numeric character
// references"), or might where the text ends before it is told.
bool reference_at(const unsigned char* s, const unsigned char* end) {
  if (s == end) return true;
  if (*s == '#') {
    const unsigned char* p = s + 1;
    bool hex = p < end && (*p == 'x' || *p == 'X');
    if (hex) ++p;
    const unsigned char* digits = p;
    while (p < end && p - digits < 8 &&
           ((*p >= '0' && *p <= '9') || (hex && ((*p >= 'a' && *p <= 'f') || (*p >= 'A' && *p <= 'F')))))
      ++p;
    if (p == end) return true;
    auto n = p - digits;
    return *p == ';' && n >= 1 && n <= (hex ? 6 : 7);
  }
  if (!ascii_alnum(*s)) return false;
  std::size_t left = static_cast<std::size_t>(end - s);
  std::string_view rest(reinterpret_cast<const char*>(s), std::min(left, text::kLongestEntityName));
  text::EntityMatch m = text::longest_entity(rest);
  if (m.length > 0 && rest[m.length - 1] == ';') return true;
  // Cut short by the run's end: a name the table may still finish.
  const unsigned char* p = s;
  while (p < end && ascii_alnum(*p)) ++p;
  return p == end && p - s < static_cast<std::ptrdiff_t>(text::kLongestEntityName);
}

class MarkdownWriter final : public DocumentSink {
 public:
  MarkdownWriter(OutStream& out, const Options& options)
      : out_(out), width_(options.wrap > 0 ? options.wrap : 0), picture_data_(!options.no_picture_data) {
    if (width_ > 0) {
      wrap_buf_.resize(kStreamBuffer);
      scratch_.buf = scratch_.pos = wrap_buf_.data();
      scratch_.limit = wrap_buf_.data() + wrap_buf_.size();
      scratch_.sink = this;
      scratch_.drain = [](OutStream& o, const unsigned char* bytes, std::size_t n) {
        static_cast<MarkdownWriter*>(o.sink)->wrap_bytes(bytes, n);
        return true;
      };
    }
  }

  void title(std::string_view) override {}
  void language(std::string_view) override {}

  void text(std::string_view utf8, const Style& style) override { put_text(utf8, style); }

  void line_break() override {
    if (in_cell()) {
      cell_break_ = true;
      return;
    }
    if (code_depth_ > 0) {
      ++code_lines_;
      return;
    }
    if (!block_open_ || sep_ > 0 || breaks_ >= 2) return;  // at a block's start: nothing to show
    if (breaks_ == 1) ++hard_;
    breaks_ = 0;
    ++hard_;
  }

  void paragraph_end() override {
    if (in_cell()) {
      cell_paragraph_ = cell_has_content_;
      return;
    }
    if (code_depth_ > 0) {
      ++code_lines_;
      return;
    }
    end_block();
  }

  void block_break(int count) override {
    if (code_depth_ > 0 && !in_cell()) {
      code_lines_ = std::max(code_lines_, 1);
      return;
    }
    breaks_ = std::max(breaks_, count);
  }

  void finish() override {
    if (link_depth_ > 0) {
      link_depth_ = 1;
      link_end();
    }
    while (table_depth_ > 0) table_end();
    close_code();
    end_inlines();
    end_line();
    flush_wrap();
  }

  // The shape of the document.

  void heading_start(int level) override {
    if (in_cell()) return cell_tag(kHeadingOpen[std::clamp(level, 1, 6) - 1]);
    end_block();
    heading_ = std::clamp(level, 1, 6);
  }
  void heading_end() override {
    if (in_cell()) return cell_tag(kHeadingClose[std::clamp(cell_heading_, 1, 6) - 1]);
    end_block();
    heading_ = 0;
  }

  void list_start(const ListInfo& info) override {
    lists_.push_back({info.ordered, info.start, 0, false, false});
    if (in_cell()) {
      if (!info.ordered) return cell_tag("<ul>");
      return cell_tag(info.start == 1 ? "<ol>" : "<ol start=\"" + std::to_string(info.start) + "\">");
    }
    close_code();
    end_leaf();
    if (!in_item()) ask_sep(2);
  }
  void list_end() override {
    if (!lists_.empty() && lists_.back().implicit_item && !in_cell()) item_end();
    bool ordered = !lists_.empty() && lists_.back().ordered;
    if (!lists_.empty()) lists_.pop_back();
    if (in_cell()) return cell_tag(ordered ? "</ol>" : "</ul>");
    close_code();
    end_leaf();
    ask_sep(2);
  }

  void item_start(const ListItem& item) override {
    if (!lists_.empty() && lists_.back().implicit_item && !in_cell()) item_end();
    List fallback{};
    List& list = lists_.empty() ? fallback : lists_.back();
    list.item_open = true;
    std::string marker;
    int number = 0;
    if (list.ordered) {
      number = item.value != 0 ? item.value : list.next;
      number = std::clamp(number, 0, 999999999);
      list.next = number < 999999999 ? number + 1 : number;
      marker = std::to_string(number) + ".";
    } else {
      marker = "-";
    }
    // An item that showed nothing (its marker never written) does not count:
    // the list starts with the next one, after a blank line.
    bool first = list.items == 0;
    if (in_cell()) return cell_tag(item.value != 0 ? "<li value=\"" + std::to_string(number) + "\">" : "<li>");
    close_code();
    end_leaf();
    // Items follow each other line after line; a list within an item follows
    // its text on the next line where CommonMark lets it break into a
    // paragraph (a bullet, or a number that is 1); else after a blank line.
    int sep = 2;
    if (!first) {
      sep = 1;
    } else if (Container* parent = innermost_item()) {
      if (parent->marker_pending) {
        sep = sep_;
      } else if (!list.ordered || number == 1) {
        sep = 1;
      }
    }
    if (after_table_) sep = 2;
    sep_ = sep;
    containers_.push_back({false, static_cast<int>(marker.size()) + 1, std::move(marker), true});
  }
  void item_end() override {
    if (!lists_.empty()) lists_.back().item_open = lists_.back().implicit_item = false;
    if (in_cell()) return cell_tag("</li>");
    close_code();
    end_leaf();
    if (!containers_.empty() && !containers_.back().quote) {
      if (!containers_.back().marker_pending && !lists_.empty()) ++lists_.back().items;
      containers_.pop_back();
    }
  }

  void table_start() override {
    if (in_cell()) {
      nested_.push_back({0, 0});
      return cell_tag("<table>");
    }
    if (table_depth_++ > 0) return;
    close_code();
    end_block();
    table_ = {};
  }
  void table_end() override {
    if (!nested_.empty()) {
      nested_.pop_back();
      return cell_tag("</table>");
    }
    if (table_depth_ == 0) return;
    if (--table_depth_ > 0) return;
    if (in_row_) row_end();
    if (table_.rows > 0) {
      sep_ = 2;
      after_table_ = true;
    }
  }

  void row_start(bool) override {
    if (!nested_.empty()) return cell_tag("<tr>");
    if (table_depth_ == 0) return;
    if (in_row_) row_end();
    // A row is held until it ends: a row with more cells than the header
    // row starts a table of its own, with it as its header row.
    end_inlines();
    sep_ = 0;
    breaks_ = hard_ = 0;
    if (row_out_.buf == nullptr) {
      row_buf_.resize(kRowBuffer);
      row_out_.buf = row_out_.pos = row_buf_.data();
      row_out_.limit = row_buf_.data() + row_buf_.size();
      row_out_.sink = &row_;
      row_out_.drain = [](OutStream& o, const unsigned char* bytes, std::size_t n) {
        static_cast<std::string*>(o.sink)->append(reinterpret_cast<const char*>(bytes), n);
        return true;
      };
    }
    row_.clear();
    in_row_ = true;
    table_.col = 0;
    table_.close_pending = false;
  }
  void row_end() override {
    if (!nested_.empty()) return cell_tag("</tr>");
    if (table_depth_ == 0 || !in_row_) return;
    if (in_cell_) cell_end();
    close_cell();
    bool header = table_.rows == 0 || table_.col > table_.columns;
    int sep = table_.rows == 0 ? (started_ ? std::max(sep_, 2) : 0) : header ? 2 : 1;
    if (table_.rows == 0 && !containers_.empty() && containers_.back().marker_pending) sep = sep_;
    ++table_.rows;
    if (header) table_.columns = std::max(table_.col, 1);
    for (; table_.col < table_.columns; ++table_.col) {
      take_span(table_.col);
      row_out_.put("  |");
    }
    for (std::size_t c = static_cast<std::size_t>(table_.col); c < table_.spans.size(); ++c)
      take_span(static_cast<int>(c));
    row_out_.spill();
    in_row_ = false;
    new_line(sep);
    out_.put('|');
    out_.put(row_);
    row_.clear();
    if (header) {
      new_line(1);
      out_.put('|');
      for (int c = 0; c < table_.columns; ++c) out_.put(" --- |");
    }
  }

  void cell_start(const Cell& cell) override {
    if (!nested_.empty()) {
      if (cell.colspan > 1)
        return cell_tag("<td colspan=\"" + std::to_string(std::min(cell.colspan, kMostColumns)) + "\">");
      return cell_tag("<td>");
    }
    if (table_depth_ == 0) return;
    if (!in_row_) row_start(false);
    if (in_cell_) cell_end();
    close_cell();
    // The columns that cells of rows above span down into.
    while (static_cast<std::size_t>(table_.col) < table_.spans.size() && table_.spans[table_.col] > 0) {
      take_span(table_.col);
      row_out_.put("  |");
      ++table_.col;
    }
    row_out_.put(' ');
    last_side_ = Side::space;
    int span = std::clamp(cell.colspan, 1, kMostColumns);
    if (cell.rowspan > 1 && table_.col + span <= kMostColumns) {
      if (table_.spans.size() < static_cast<std::size_t>(table_.col + span)) table_.spans.resize(table_.col + span);
      for (int c = table_.col; c < table_.col + span; ++c) table_.spans[c] = std::min(cell.rowspan, 1 << 20) - 1;
    }
    table_.close_span = span;
    table_.col += span;
    in_cell_ = true;
    cell_has_content_ = false;
    cell_break_ = false;
    breaks_ = hard_ = 0;
    held_.clear();
  }
  void cell_end() override {
    if (!nested_.empty()) return cell_tag("</td>");
    if (!in_cell_) return;
    end_inlines();
    held_.clear();
    if (cell_p_open_) row_out_.put("</p>");
    cell_p_open_ = cell_paragraph_ = false;
    in_cell_ = false;
    cell_marker_.clear();
    table_.close_pending = true;
  }

  void link_start(const Link& link) override {
    if (link_depth_++ > 0) return;
    href_.assign(link.href);
    link_text_.clear();
    if (code_depth_ > 0 && !in_cell()) {
      // A code block holds no links: its text stays as it is, the target
      // follows it.
      code_link_ = true;
      return;
    }
    link_open_ = false;
    link_text_.clear();
    // A link whose text is its own target may be an autolink: its text waits
    // while it is the start of the target.
    autolink_ = autolink_target(href_) || email_target(href_);
  }
  void link_end() override {
    if (link_depth_ == 0) return;
    if (--link_depth_ > 0) return;
    if (code_link_) {
      code_link_ = false;
      if (code_depth_ > 0 && !in_cell()) put_code_target();
      return;
    }
    if (autolink_) {
      autolink_ = false;
      std::string_view target = href_;
      bool mail = target.substr(0, 7) == "mailto:";
      if (link_text_ == target && autolink_target(target)) {
        put_inline_markup("<" + href_ + ">");
        return;
      }
      if (mail && link_text_ == target.substr(7) && email_target(href_)) {
        put_inline_markup("<" + link_text_ + ">");
        return;
      }
      std::string held = std::move(link_text_);
      link_text_.clear();
      open_link();
      if (!held.empty()) put_text(held, Style{});
    }
    if (!link_open_) open_link();
    close_link();
  }

  // A place to link to: an empty element with its id, as inline HTML where
  // the next content starts (a code block, which holds no HTML, drops it).
  // An id already written is not written again.
  void anchor(std::string_view name) override {
    std::string id = anchor_name(name);
    if (id.empty() || anchors_.size() >= kMostWaitingAnchors || ids_.size() >= kMostIds || !ids_.insert(id).second)
      return;
    anchors_.push_back(std::move(id));
  }

  void picture(const Picture& p) override {
    if (code_depth_ > 0 && !in_cell()) return put_code(p.alt);
    if (autolink_) stop_autolink();
    begin_content();
    if (link_depth_ > 0 && !link_open_) open_link();
    change_inlines(open_, Side::punct);
    at_line_start_ = false;
    put('!');
    put('[');
    ++alt_;
    put_escaped(p.alt, Side::punct);
    --alt_;
    put("](");
    if (picture_data_ && (p.type == "image/png" || p.type == "image/jpeg") && !p.data.empty()) {
      put("data:");
      put(p.type);
      put(";base64,");
      put_base64(target(), p.data);
    }
    put(')');
    last_side_ = Side::punct;
  }

  void block_start(BlockKind kind) override {
    blocks_.push_back(kind);
    if (in_cell()) return cell_tag(kBlockTags[static_cast<std::size_t>(kind)].open);
    switch (kind) {
      case BlockKind::quote:
        close_code();
        end_block();
        containers_.push_back({true, 2, {}, false});
        return;
      case BlockKind::preformatted:
        end_block();
        if (code_depth_++ == 0) {
          code_open_ = code_split_ = false;
          code_lines_ = 0;
        }
        return;
      default: end_block(); return;
    }
  }
  void block_end() override {
    if (blocks_.empty()) return;
    BlockKind kind = blocks_.back();
    blocks_.pop_back();
    if (in_cell()) return cell_tag(kBlockTags[static_cast<std::size_t>(kind)].close);
    switch (kind) {
      case BlockKind::quote:
        close_code();
        end_block();
        if (!containers_.empty() && containers_.back().quote) containers_.pop_back();
        return;
      case BlockKind::preformatted:
        if (code_depth_ > 0 && --code_depth_ == 0) close_code();
        end_block();
        return;
      default: end_block(); return;
    }
  }

 private:
  struct Container {
    bool quote = false;   // a block quote, else a list item
    int indent = 0;       // the columns its lines stand in from the container's
    std::string marker;   // an item's marker: "-", "3."
    bool marker_pending;  // the item's first line is still to come
  };
  struct List {
    bool ordered = false;
    int next = 1;
    int items = 0;  // shown
    bool item_open = false;
    bool implicit_item = false;  // content of the list outside its items is in an item of its own
  };
  struct NestedTable {
    int rows;
    int cells;
  };
  static constexpr int kMostColumns = 1000;
  struct Table {
    int rows = 0;
    int columns = 0;  // of the header row
    int col = 0;      // the columns of the row so far
    bool close_pending = false;
    int close_span = 1;
    std::vector<int> spans;  // per column: rows that a cell above still spans
  };

  bool in_cell() const { return in_cell_ || !nested_.empty(); }

  Container* innermost_item() {
    for (auto it = containers_.rbegin(); it != containers_.rend(); ++it)
      if (!it->quote) return &*it;
    return nullptr;
  }
  bool in_item() const {
    for (const Container& c : containers_)
      if (!c.quote) return true;
    return false;
  }

  // A block of the source within a table cell: a line break there.
  void cell_block() { cell_break_ = true; }

  // The structure within a table cell, where Markdown has only inline
  // content: as inline HTML, which a CommonMark reader passes on and a
  // browser reads as the blocks they are. A tag is a block's edge: no line
  // break goes beside it.
  void cell_tag(std::string_view tag) {
    if (!in_cell_) {
      if (!in_row_) row_start(false);
      cell_start(Cell{});
    }
    if (link_open_) close_link();
    change_inlines(0, Side::punct);
    held_.clear();
    if (tag.size() == 4 && tag[0] == '<' && tag[1] == 'h') cell_heading_ = tag[2] - '0';
    row_out_.put(tag);
    last_side_ = Side::punct;
    cell_has_content_ = true;
    cell_break_ = cell_space_ = false;
    hard_ = breaks_ = 0;
    cell_edge_ = true;
  }
  struct BlockTags {
    std::string_view open, close;
  };
  static constexpr std::array<BlockTags, 5> kBlockTags = {{
      /* paragraph    */ {"<p>", "</p>"},
      /* division     */ {"<div>", "</div>"},
      /* quote        */ {"<blockquote>", "</blockquote>"},
      /* preformatted */ {"<div>", "</div>"},  // its text as text: a cell holds no fence
      /* other        */ {"<div>", "</div>"},
  }};
  static constexpr std::array<std::string_view, 6> kHeadingOpen = {"<h1>", "<h2>", "<h3>", "<h4>", "<h5>", "<h6>"};
  static constexpr std::array<std::string_view, 6> kHeadingClose = {"</h1>", "</h2>", "</h3>",
                                                                    "</h4>", "</h5>", "</h6>"};

  // The blank line that a new block asks for before it; none where an item
  // has not had its first line yet (the block starts on the marker's line).
  void ask_sep(int n) {
    if (!containers_.empty() && containers_.back().marker_pending && !containers_.back().quote) return;
    sep_ = std::max(sep_, n);
  }

  // The paragraph or heading being written ends: what follows is another block.
  void end_leaf() {
    if (block_open_) end_inlines();
    flush_wrap();
    block_open_ = false;
    held_.clear();
    hard_ = 0;
  }
  void end_block() {
    end_leaf();
    ask_sep(2);
  }

  // Closes the inline elements open, at the end of what they hold.
  void end_inlines() {
    if (link_open_) close_link();
    if (open_ != 0) change_inlines(0, Side::space);
  }

  // Ends the line being written, if one is.
  void end_line() {
    if (!line_open_) return;
    put_newline();
    line_open_ = false;
  }

  void put_newline() {
    flush_wrap();
    out_.put('\n');
    column_ = 0;
  }

  // Starts a line after `sep` line ends (1: the next line; 2: after a blank
  // line), with the prefixes of the containers open: a quote's "> ", an
  // item's marker on its first line and its indent after.
  void new_line(int sep) {
    if (line_open_) {
      put_newline();
      line_open_ = false;
    }
    if (sep >= 2 && started_) {
      put_prefix(true);
      put_newline();
    }
    put_prefix(false);
    line_indent_ = column_;
    line_open_ = true;
    started_ = true;
    after_table_ = false;
  }

  void put_prefix(bool blank) {
    std::size_t last = containers_.size();
    if (blank) {
      // Up to the innermost quote: what follows is empty.
      while (last > 0 && !containers_[last - 1].quote) --last;
    }
    for (std::size_t i = 0; i < last; ++i) {
      Container& c = containers_[i];
      if (c.quote) {
        out_.put(blank && i + 1 == last ? ">" : "> ");
        column_ += 2;
      } else if (c.marker_pending && !blank) {
        out_.put(c.marker);
        out_.put(' ');
        c.marker_pending = false;
        column_ += c.indent;
      } else {
        for (int k = 0; k < c.indent; ++k) out_.put(' ');
        column_ += c.indent;
      }
    }
  }

  // Whatever comes next is content of the flow (text, a picture, a link):
  // the block it goes in opens, or the line breaks waiting in it are written.
  // A line of other centring than the one before it starts a paragraph of
  // its own, as in the HTML writer, where the centring is the paragraph's.
  void begin_content() { begin_content(center_); }
  void begin_content(bool center) {
    if (in_cell()) return begin_cell_content();
    if (code_depth_ > 0) return;
    if (!lists_.empty() && !lists_.back().item_open) [[unlikely]] {
      // Content of a list outside its items: an item of its own, as a list
      // holds nothing else.
      item_start(ListItem{});
      lists_.back().implicit_item = true;
    }
    if (!block_open_ || sep_ > 0 || breaks_ >= 2 || (breaks_ == 1 && center != center_)) {
      center_ = center;
      if (block_open_) end_leaf();
      if (link_open_) close_link();
      int sep = sep_ > 0 ? sep_ : 2;
      new_line(sep);
      sep_ = 0;
      breaks_ = hard_ = 0;
      held_.clear();
      block_open_ = true;
      last_side_ = Side::space;
      if (heading_ > 0) {
        for (int k = 0; k < heading_; ++k) out_.put('#');
        out_.put(' ');
        in_heading_ = true;
        at_line_start_ = false;
      } else {
        in_heading_ = false;
        at_line_start_ = true;
      }
      if (!anchors_.empty()) put_anchors();
      return;
    }
    if (breaks_ == 1) ++hard_;
    breaks_ = 0;
    if (hard_ == 0) {
      if (!anchors_.empty()) put_anchors();
      return;
    }
    // Line breaks within the block: the inline elements close before them
    // and open again after, so that no delimiter run stands at a line's end.
    if (link_open_) close_link();
    if (open_ != 0) change_inlines(0, Side::space);
    held_.clear();
    for (; hard_ > 0; --hard_) {
      if (in_heading_) {
        put("<br>");
        last_side_ = Side::punct;
      } else {
        put('\\');
        put_newline();
        line_open_ = false;
        new_line(1);
        at_line_start_ = true;
        last_side_ = Side::space;
      }
    }
    if (!anchors_.empty()) put_anchors();
  }

  // The ids waiting for content, before it: within a link's text as spans,
  // as a link holds no link.
  [[gnu::noinline]] void put_anchors() {
    for (const std::string& id : anchors_) {
      put(link_open_ ? "<span id=\"" : "<a id=\"");
      const auto* s = reinterpret_cast<const unsigned char*>(id.data());
      const auto* end = s + id.size();
      while (s < end) {
        unsigned char c = *s;
        if (c == '&') {
          put("&amp;");
        } else if (c == '"') {
          put("&quot;");
        } else if (c == '<') {
          put("&lt;");
        } else if (c == '>') {
          put("&gt;");
        } else if (c >= 0x80) {
          // A character as it stands; a C1 control or a byte of one cut short as U+FFFD.
          std::string_view rest(reinterpret_cast<const char*>(s), static_cast<std::size_t>(end - s));
          int n = whole_char(rest);
          if (n == 0 || (c == 0xC2 && s[1] < 0xA0)) {
            put(kReplacement);
            n = n == 0 ? 1 : n;
          } else {
            put(rest.substr(0, static_cast<std::size_t>(n)));
          }
          s += n - 1;
        } else if (c < 0x20 || c == 0x7F) {
          put(kReplacement);
        } else {
          put(static_cast<char>(c));
        }
        ++s;
      }
      put(link_open_ ? "\"></span>" : "\"></a>");
    }
    anchors_.clear();
    at_line_start_ = false;
    last_side_ = Side::punct;
  }

  void begin_cell_content() {
    if (!in_cell_) {
      // Content of a table outside its cells: in a cell of its own.
      if (!in_row_) row_start(false);
      cell_start(Cell{});
    }
    if (cell_paragraph_ && in_cell_ && nested_.empty()) {
      // A paragraph of the cell after the first: in a <p> of its own.
      cell_paragraph_ = false;
      if (link_open_) close_link();
      change_inlines(0, Side::punct);
      held_.clear();
      row_out_.put(cell_p_open_ ? "</p><p>" : "<p>");
      cell_p_open_ = true;
      cell_break_ = cell_space_ = false;
      hard_ = breaks_ = 0;
      last_side_ = Side::punct;
      cell_edge_ = true;
    }
    cell_paragraph_ = false;
    bool brk = (cell_break_ || hard_ > 0 || breaks_ > 0) && !cell_edge_;
    cell_edge_ = false;
    if (cell_has_content_ && (brk || cell_space_)) {
      if (link_open_) close_link();
      change_inlines(0, brk ? Side::punct : Side::space);
      held_.clear();
      row_out_.put(brk ? "<br>" : " ");
      last_side_ = brk ? Side::punct : Side::space;
    }
    cell_break_ = cell_space_ = false;
    hard_ = breaks_ = 0;
    cell_has_content_ = true;
    at_line_start_ = false;
    in_heading_ = false;
    if (!cell_marker_.empty()) {
      std::string marker = std::move(cell_marker_);
      cell_marker_.clear();
      change_inlines(0, Side::other);
      put(marker);
      last_side_ = Side::space;
    }
    if (!anchors_.empty()) put_anchors();
  }

  // The cell before, closed with its bar and the empty cells it spans.
  void close_cell() {
    if (!table_.close_pending) return;
    table_.close_pending = false;
    row_out_.put(" |");
    for (int k = 1; k < table_.close_span; ++k) row_out_.put("  |");
  }

  void take_span(int col) {
    if (static_cast<std::size_t>(col) < table_.spans.size() && table_.spans[col] > 0) --table_.spans[col];
  }

  void open_link() {
    begin_content();
    change_inlines(0, Side::punct);
    at_line_start_ = false;
    put('[');
    last_side_ = Side::punct;
    link_open_ = true;
  }

  void close_link() {
    link_open_ = false;
    if (open_ != 0) change_inlines(0, Side::punct);
    held_.clear();
    put("](");
    put_destination(href_);
    put(')');
    last_side_ = Side::punct;
  }

  void stop_autolink() {
    autolink_ = false;
    std::string held = std::move(link_text_);
    link_text_.clear();
    open_link();
    if (!held.empty()) put_text(held, Style{});
  }

  // Markup that stands for a whole link (an autolink).
  void put_inline_markup(const std::string& markup) {
    begin_content();
    change_inlines(0, Side::punct);
    at_line_start_ = false;
    put(markup);
    last_side_ = Side::punct;
  }

  // An absolute URI as CommonMark's autolinks take it: a scheme of 2 to 32
  // characters, a colon, and no space, '<', '>' or control after it.
  static bool autolink_target(std::string_view h) {
    std::size_t colon = h.find(':');
    if (colon == std::string_view::npos || colon < 2 || colon > 32) return false;
    if (!((h[0] >= 'a' && h[0] <= 'z') || (h[0] >= 'A' && h[0] <= 'Z'))) return false;
    for (std::size_t i = 1; i < colon; ++i) {
      auto c = static_cast<unsigned char>(h[i]);
      if (!ascii_alnum(c) && c != '+' && c != '.' && c != '-') return false;
    }
    for (char ch : h) {
      auto c = static_cast<unsigned char>(ch);
      if (c <= 0x20 || c == '<' || c == '>' || c == 0x7F) return false;
    }
    return true;
  }
  // "mailto:" and an address as CommonMark's email autolinks take it.
  static bool email_target(std::string_view h) {
    if (h.substr(0, 7) != "mailto:") return false;
    h.remove_prefix(7);
    std::size_t at = h.find('@');
    if (at == 0 || at == std::string_view::npos || at + 1 == h.size()) return false;
    for (std::size_t i = 0; i < at; ++i) {
      auto c = static_cast<unsigned char>(h[i]);
      if (!ascii_alnum(c) && !std::strchr(".!#$%&'*+/=?^_`{|}~-", c)) return false;
    }
    for (std::size_t i = at + 1; i < h.size(); ++i) {
      auto c = static_cast<unsigned char>(h[i]);
      if (!ascii_alnum(c) && c != '-' && c != '.') return false;
    }
    return h.back() != '.' && h.back() != '-' && h[at + 1] != '.' && h[at + 1] != '-';
  }

  // The text of a run, in the flow.
  void put_text(std::string_view utf8, const Style& style) {
    if (utf8.empty()) return;
    if (code_depth_ > 0 && !in_cell()) return put_code(utf8);
    if (autolink_) {
      std::string_view target = href_;
      if (target.substr(0, 7) == "mailto:" && link_text_.size() + utf8.size() <= target.size() - 7 &&
          target.compare(7, link_text_.size(), link_text_) == 0)
        target.remove_prefix(7);
      if (inlines_of(style) == 0 && link_text_.size() + utf8.size() <= target.size() &&
          target.compare(0, link_text_.size(), link_text_) == 0 &&
          target.compare(link_text_.size(), utf8.size(), utf8) == 0) {
        link_text_.append(utf8);
        return;
      }
      stop_autolink();
    }
    const auto* s = reinterpret_cast<const unsigned char*>(utf8.data());
    const auto* end = s + utf8.size();
    // The run's leading and trailing spaces stand outside the delimiters.
    const unsigned char* body = s;
    for (int n; body < end && (n = space_at(body, end)) > 0;) body += n;
    if (body == end) return hold(utf8);
    const unsigned char* body_end = end;
    for (int n; body_end > body && (n = space_before(body, body_end)) > 0;) body_end -= n;

    begin_content(style.center);
    if (link_depth_ > 0 && !link_open_) open_link();
    std::string_view lead(reinterpret_cast<const char*>(s), static_cast<std::size_t>(body - s));
    if (at_line_start_) {
      held_.clear();
      lead = {};
    }
    if (!lead.empty()) hold(lead);
    // A heading is drawn bold already: its bold is not written again.
    unsigned inlines = inlines_of(style);
    if (heading_ > 0 && !in_cell()) inlines &= ~(1u << kBold);
    change_inlines(inlines, side_at(body, body_end));
    Side after = body_end < end ? Side::space : Side::unknown;
    put_escaped({reinterpret_cast<const char*>(body), static_cast<std::size_t>(body_end - body)}, after);
    last_side_ = side_before(body_end, body, Side::other);
    if (body_end < end) hold({reinterpret_cast<const char*>(body_end), static_cast<std::size_t>(end - body_end)});
  }

  // The length of the space character (Unicode's Zs, or tab) at `p`, or 0.
  static int space_at(const unsigned char* p, const unsigned char* end) {
    if (*p == ' ' || *p == '\t') return 1;
    if (*p < 0xC2) return 0;
    int n = utf8_length(*p);
    if (end - p < n) return 0;
    return unicode_space(utf8_decode(p, n)) ? n : 0;
  }
  // The same, of the character that ends at `p`.
  static int space_before(const unsigned char* begin, const unsigned char* p) {
    if (p[-1] == ' ' || p[-1] == '\t') return 1;
    if (p[-1] < 0x80) return 0;
    const unsigned char* q = p - 1;
    while (q > begin && (*q & 0xC0) == 0x80 && p - q < 4) --q;
    return space_at(q, p) == p - q ? static_cast<int>(p - q) : 0;
  }

  // Spaces between runs: they wait for the text after them, so that they go
  // outside the delimiters that close before it and open after it.
  void hold(std::string_view spaces) {
    if (at_line_start_ || (!block_open_ && !in_cell())) return;
    if (held_.size() + spaces.size() <= kMostHeld) held_.append(spaces);
  }
  static constexpr std::size_t kMostHeld = 256;

  // Brings the inline elements open to `want`, before content whose first
  // character is of `next`: the first element (in the fixed order) that
  // differs and all inside it close, innermost first; the spaces held go
  // out; what `want` has from there on opens. A delimiter run that would not
  // flank the text it holds is kept apart from its neighbour by kSeparator.
  void change_inlines(unsigned want, Side next) {
    unsigned differ = open_ ^ want;
    if (differ == 0) {
      put_held();
      return;
    }
    int first = __builtin_ctz(differ);
    // The pieces, in order: closers, the spaces, openers.
    struct Piece {
      std::string_view bytes;
      bool delimiter;
      bool closer;
    };
    std::array<Piece, 2 * kInlines + 1> pieces{};
    std::size_t n = 0;
    for (int e = kInlines - 1; e >= first; --e)
      if (open_ & (1u << e)) pieces[n++] = {kInlineMarkup[e].close, kInlineMarkup[e].delimiter, true};
    std::size_t spaces_at = n;
    std::string_view spaces = held_;  // cleared when written
    if (!spaces.empty()) pieces[n++] = {spaces, false, false};
    for (int e = first; e < kInlines; ++e)
      if (want & (1u << e)) pieces[n++] = {kInlineMarkup[e].open, kInlineMarkup[e].delimiter, false};
    auto first_side = [&](std::size_t i) {
      if (i == n) return next;
      return i == spaces_at && !spaces.empty() ? Side::space : Side::punct;
    };
    for (std::size_t i = 0; i < n; ++i) {
      const Piece& p = pieces[i];
      if (i == spaces_at && !spaces.empty()) {
        put(spaces);
        last_side_ = Side::space;
        continue;
      }
      if (p.delimiter && !p.closer && !left_flanking(last_side_, first_side(i + 1)) &&
          first_side(i + 1) != Side::space) {
        put(kSeparator);
        last_side_ = Side::punct;
      }
      put(p.bytes);
      Side before = last_side_;
      last_side_ = Side::punct;
      if (p.delimiter && p.closer) {
        bool apart = !right_flanking(before, first_side(i + 1)) && before != Side::space;
        // A closing run next to an opening one of the same character would
        // be read as one run.
        if (i + 1 < n && pieces[i + 1].delimiter && !pieces[i + 1].closer && pieces[i + 1].bytes[0] == p.bytes[0])
          apart = true;
        if (apart) put(kSeparator);
      }
    }
    held_.clear();
    open_ = want;
  }

  void put_held() {
    if (held_.empty()) return;
    put(held_);
    held_.clear();
    last_side_ = Side::space;
  }

  // Text escaped where CommonMark would read it as markup; `after` is what
  // follows it (a space, or what the next run brings).
  void put_escaped(std::string_view utf8, Side after) {
    if (in_heading_) return put_escaped_as<HeadingMarks>(utf8, after);
    put_escaped_as<MarkdownMarks>(utf8, after);
  }
  template <class Marks>
  void put_escaped_as(std::string_view utf8, Side after) {
    const auto* begin = reinterpret_cast<const unsigned char*>(utf8.data());
    const auto* end = begin + utf8.size();
    if (at_line_start_) {
      at_line_start_ = false;
      begin = escape_line_start(begin, end, after);
      if (begin == end) return;
      utf8 = {reinterpret_cast<const char*>(begin), static_cast<std::size_t>(end - begin)};
    }
    const Side before = last_side_;
    const bool link_text = link_open_ || alt_ > 0;
    const bool cell = in_cell();
    const bool heading = in_heading_;
    auto escape = [&](unsigned char* o, const unsigned char*& s, const unsigned char* stop) {
      unsigned char b = *s;
      auto copy = [&]() {
        *o++ = b;
        ++s;
        return o;
      };
      auto escaped = [&]() {
        *o++ = '\\';
        *o++ = b;
        ++s;
        return o;
      };
      Side prev = side_before(s, begin, before);
      Side next = s + 1 < stop ? side_at(s + 1, stop) : after;
      switch (b) {
        case '\\':
          if (s + 1 == stop || ascii_punct(s[1])) return escaped();
          return copy();
        case '*':
        case '~':
          if (prev == Side::space && next == Side::space) return copy();
          return escaped();
        case '_':
          if (prev == Side::space && next == Side::space) return copy();
          if (s > begin && s + 1 < stop && ascii_alnum(s[-1]) && ascii_alnum(s[1])) return copy();
          return escaped();
        case '[': return link_text ? escaped() : copy();
        case ']':
          if (link_text || s + 1 == stop) return next == Side::space ? (link_text ? escaped() : copy()) : escaped();
          if (s[1] == '(' || s[1] == '[' || s[1] == ':') return escaped();
          return copy();
        case '<':
          if (s + 1 == stop) return next == Side::space ? copy() : escaped();
          if ((s[1] | 0x20) >= 'a' && (s[1] | 0x20) <= 'z') return escaped();
          if (s[1] == '/' || s[1] == '!' || s[1] == '?') return escaped();
          return copy();
        case '&': return reference_at(s + 1, stop) && !(s + 1 == stop && next == Side::space) ? escaped() : copy();
        case '`': return escaped();
        case '|': {
          if (cell) return escaped();
          // Outside a table: where the line could be a table's delimiter row.
          const unsigned char* p = s + 1;
          while (p < stop && *p == ' ') ++p;
          if (p == stop || *p == '-' || *p == ':') return escaped();
          return copy();
        }
        case '#': return heading && prev == Side::space ? escaped() : copy();
        default:
          if ((b < 0x20 && b != '\t') || b == 0x7F) {
            std::memcpy(o, kReplacement.data(), kReplacement.size());
            ++s;
            return o + kReplacement.size();
          }
          return copy();
      }
    };
    put_marked<3, true, Marks>(target(), utf8, escape);
  }

  // At a line's start, the characters that would begin a block there (an ATX
  // heading, a block quote, a list item, a thematic break or a setext
  // underline) are escaped; returns where the rest of the text starts.
  const unsigned char* escape_line_start(const unsigned char* s, const unsigned char* end, Side after) {
    auto at = [&](const unsigned char* p) { return p < end ? static_cast<int>(*p) : after == Side::space ? ' ' : -1; };
    auto ends = [](int c) { return c == ' ' || c == '\t' || c == -1; };
    int c = *s;
    bool escape = false;
    if (c == '#') {
      const unsigned char* p = s;
      while (p < end && *p == '#') ++p;
      escape = p - s <= 6 && ends(at(p));
    } else if (c == '>') {
      escape = true;
    } else if (c == '-' || c == '+' || c == '*' || c == '=') {
      int n = at(s + 1);
      escape = ends(n) || ((c == '-' || c == '=') && n == c);
    } else if (c >= '0' && c <= '9') {
      const unsigned char* p = s;
      while (p < end && *p >= '0' && *p <= '9') ++p;
      int n = at(p);
      if (p - s <= 9 && (n == '.' || n == ')') && ends(at(p + 1))) {
        put({reinterpret_cast<const char*>(s), static_cast<std::size_t>(p - s)});
        put('\\');
        last_side_ = Side::punct;
        return p;
      }
    }
    if (!escape) return s;
    // The character goes out here, escaped, and is not looked at again.
    char pair[2] = {'\\', static_cast<char>(c)};
    put(std::string_view(pair, 2));
    last_side_ = Side::punct;
    return s + 1;
  }

  // A link's target, as a link destination: spaces and controls
  // percent-encoded, the characters that would end it or be read in it
  // escaped with a backslash.
  void put_destination(std::string_view href) {
    std::string named;
    if (!href.empty() && href[0] == '#') {
      // A place in the document, named as its anchor is.
      named.assign(1, '#');
      named.append(anchor_name(href.substr(1)));
      href = named;
    }
    static constexpr char kHex[] = "0123456789ABCDEF";
    for (std::size_t i = 0; i < href.size(); ++i) {
      auto c = static_cast<unsigned char>(href[i]);
      if (c >= 0x80) {
        // A character as it stands; a byte of one cut short, percent-encoded.
        auto n = static_cast<std::size_t>(whole_char(href.substr(i)));
        if (n > 0) {
          put(href.substr(i, n));
          i += n - 1;
        } else {
          char pct[3] = {'%', kHex[c >> 4], kHex[c & 15]};
          put(std::string_view(pct, 3));
        }
      } else if (c <= 0x20 || c == 0x7F || c == '<' || c == '>') {
        char pct[3] = {'%', kHex[c >> 4], kHex[c & 15]};
        put(std::string_view(pct, 3));
      } else if (c == '(' || c == ')' || c == '\\' || (c == '|' && in_cell()) ||
                 (c == '&' && reference_at(reinterpret_cast<const unsigned char*>(href.data()) + i + 1,
                                           reinterpret_cast<const unsigned char*>(href.data()) + href.size()))) {
        put('\\');
        put(static_cast<char>(c));
      } else {
        put(static_cast<char>(c));
      }
    }
  }

  // Preformatted text: as it stands, in a fenced code block that opens at
  // its first text. A list, a quote or a table within it closes the block,
  // as a code block holds none: the text within them goes in code blocks of
  // their own. A line of nothing but backticks and spaces, which could
  // close the fence, is indented past what a closing fence may be.
  void put_code(std::string_view utf8) {
    if (utf8.empty()) return;
    if (code_link_ && link_text_.size() <= href_.size()) link_text_.append(utf8);
    anchors_.clear();
    if (!code_open_) {
      if (block_open_) end_leaf();
      new_line(sep_ > 0 ? sep_ : 2);
      sep_ = 0;
      breaks_ = hard_ = 0;
      out_.put("```");
      code_open_ = true;
      // In a block that a list or a quote closed, the lines before its
      // first text were the container's edge.
      code_lines_ = code_split_ ? 1 : std::max(code_lines_, 1);
      code_split_ = false;
      code_ticks_ = true;
    }
    for (; code_lines_ > 0; --code_lines_) {
      end_code_line();
      put_newline();
      line_open_ = false;
      new_line(1);
      code_ticks_ = true;
    }
    const auto* s = reinterpret_cast<const unsigned char*>(utf8.data());
    const auto* end = s + utf8.size();
    if (code_ticks_) {
      while (s < end && (*s == '`' || *s == ' ')) {
        if (code_held_.size() >= kMostHeld) {
          out_.put("    ");
          end_code_line();
          code_ticks_ = false;
          break;
        }
        code_held_.push_back(static_cast<char>(*s++));
      }
      if (s == end) return;
      code_ticks_ = false;
      out_.put(code_held_);
      code_held_.clear();
    }
    put_marked<3, true, CodeMarks>(out_, {reinterpret_cast<const char*>(s), static_cast<std::size_t>(end - s)},
                                   [](unsigned char* o, const unsigned char*& p, const unsigned char*) {
                                     unsigned char b = *p;
                                     if (b >= 0x20 && b != 0x7F) {
                                       *o++ = b;
                                       ++p;
                                       return o;
                                     }
                                     if (b == '\t') {
                                       *o++ = b;
                                       ++p;
                                       return o;
                                     }
                                     std::memcpy(o, kReplacement.data(), kReplacement.size());
                                     ++p;
                                     return o + kReplacement.size();
                                   });
  }
  // After a link's text in a code block, its target in angle brackets, as
  // plain text shows one ("<http://x.org/>"), spaces and controls in it
  // percent-encoded so that it stays one word; nothing where the text is
  // the target already.
  void put_code_target() {
    std::string_view text = link_text_;
    std::string_view href = href_;
    if (text == href || (href.substr(0, 7) == "mailto:" && text == href.substr(7))) return;
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string t = " <";
    for (std::size_t i = 0; i < href.size(); ++i) {
      auto c = static_cast<unsigned char>(href[i]);
      int n = c >= 0x80 ? whole_char(href.substr(i)) : 1;
      if (c <= 0x20 || c == 0x7F || c == '<' || c == '>' || n == 0) {
        t += '%';
        t += kHex[c >> 4];
        t += kHex[c & 15];
      } else {
        t.append(href.substr(i, static_cast<std::size_t>(n)));
        i += static_cast<std::size_t>(n) - 1;
      }
    }
    t += '>';
    put_code(t);
  }

  struct CodeMarks {
    static vec::Lanes lanes(vec::Bytes x) { return vec::not_printable(x); }
    static unsigned narrow(vec::Bytes x, unsigned bits) { return bits & ~vec::high_bits(x); }
  };

  // A code line held while it is backticks and spaces alone ends.
  void end_code_line() {
    if (code_held_.empty()) return;
    if (code_held_.find("```") != std::string::npos) out_.put("    ");
    out_.put(code_held_);
    code_held_.clear();
  }

  void close_code() {
    if (!code_open_) return;
    end_code_line();
    code_open_ = false;
    code_lines_ = 0;
    new_line(1);
    out_.put("```");
    block_open_ = false;
    sep_ = 2;
    code_split_ = code_depth_ > 0;
  }

  // Where paragraph text goes: the output, or, with a wrap width, the words
  // that wait to be placed on lines.
  OutStream& target() { return in_row_ ? row_out_ : wrapping() ? scratch_ : out_; }
  bool wrapping() const { return width_ > 0 && !in_heading_ && !in_cell() && code_depth_ == 0; }

  void put(std::string_view s) { target().put(s); }
  void put(char c) { target().put(c); }

  // Lines broken at spaces so that none is longer than the width, unless a
  // word is: as the text writer breaks them, on the bytes written.
  void wrap_bytes(const unsigned char* s, std::size_t n) {
    const unsigned char* end = s + n;
    while (s < end) {
      int k = utf8_length(*s);
      if (end - s < k) k = static_cast<int>(end - s);
      wrap_char({reinterpret_cast<const char*>(s), static_cast<std::size_t>(k)});
      s += k;
    }
  }

  void wrap_char(std::string_view c) {
    if (c == " ") {
      end_word();
      long_word_ = false;
      ++spaces_;
      return;
    }
    if (long_word_) {
      out_.put(c);
      ++column_;
      return;
    }
    word_.append(c);
    ++word_columns_;
    if (column_ + spaces_ + word_columns_ <= width_) return;
    if (column_ > line_indent_) wrap();
    if (spaces_ + word_columns_ > width_) {
      flush_word();
      long_word_ = true;
    }
  }

  void end_word() {
    if (word_columns_ == 0) return;
    if (column_ > line_indent_ && column_ + spaces_ + word_columns_ > width_) wrap();
    flush_word();
  }

  void flush_word() {
    if (word_at_line_start_) {
      word_at_line_start_ = false;
      escape_word_at_line_start();
    }
    column_ += spaces_;
    for (; spaces_ > 0; --spaces_) out_.put(' ');
    out_.put(word_);
    column_ += word_columns_;
    word_.clear();
    word_columns_ = 0;
  }

  // A line end in place of the spaces before the word, and the containers'
  // indent; the word, now at a line's start, is escaped where it would begin
  // a block there.
  void wrap() {
    out_.put('\n');
    column_ = 0;
    spaces_ = 0;
    put_prefix(false);
    line_indent_ = column_;
    word_at_line_start_ = true;
  }

  void escape_word_at_line_start() {
    std::string_view w = word_;
    if (w.empty()) return;
    char c = w[0];
    auto all = [&](char x) { return w.find_first_not_of(x) == std::string_view::npos; };
    std::size_t digits = w.find_first_not_of("0123456789");
    if ((c == '#' && w.size() <= 6 && all('#')) || c == '>' || (w.size() == 1 && (c == '-' || c == '+' || c == '*')) ||
        ((c == '-' || c == '=') && all(c))) {
      word_.insert(word_.begin(), '\\');
      ++word_columns_;
    } else if (digits != std::string_view::npos && digits > 0 && digits <= 9 && digits + 1 == w.size() &&
               (w[digits] == '.' || w[digits] == ')')) {
      word_.insert(word_.begin() + static_cast<std::ptrdiff_t>(digits), '\\');
      ++word_columns_;
    }
  }

  // What waits to be wrapped goes out, before bytes written around it.
  void flush_wrap() {
    if (width_ == 0) return;
    scratch_.spill();
    end_word();
    spaces_ = 0;
    long_word_ = false;
    line_indent_ = 0;
  }

  OutStream& out_;
  const int width_;
  const bool picture_data_;

  // The flow.
  std::vector<Container> containers_;
  std::vector<List> lists_;
  std::vector<BlockKind> blocks_;
  bool started_ = false;     // a line has been written
  bool line_open_ = false;   // a line is being written
  bool block_open_ = false;  // a paragraph or heading is being written
  bool at_line_start_ = false;
  bool after_table_ = false;
  int sep_ = 0;      // the line ends that a new block asks for: 2 a blank line, 1 the next line
  int breaks_ = 0;   // the reader's block breaks, merged
  int hard_ = 0;     // line breaks waiting within the block
  int heading_ = 0;  // the level of the heading open
  bool in_heading_ = false;
  bool center_ = false;  // of the paragraph being written

  // Inline.
  unsigned open_ = 0;
  std::string held_;
  Side last_side_ = Side::space;
  int link_depth_ = 0;
  bool link_open_ = false;
  bool autolink_ = false;
  bool code_link_ = false;  // the link open is in a code block
  std::string href_;
  std::string link_text_;
  int alt_ = 0;
  static constexpr std::size_t kMostIds = 1 << 16;
  static constexpr std::size_t kMostWaitingAnchors = 64;
  std::unordered_set<std::string> ids_;  // written
  std::vector<std::string> anchors_;     // waiting for the next content

  // Tables.
  int table_depth_ = 0;
  Table table_;
  std::vector<NestedTable> nested_;
  static constexpr std::size_t kRowBuffer = 16 * 1024;
  std::vector<unsigned char> row_buf_;
  OutStream row_out_;  // a row's cells, held in `row_` until it ends
  std::string row_;
  bool in_row_ = false;
  bool in_cell_ = false;
  bool cell_has_content_ = false;
  bool cell_break_ = false;
  bool cell_space_ = false;
  std::string cell_marker_;
  bool cell_edge_ = false;
  bool cell_paragraph_ = false;  // a paragraph of the cell has ended: the next text opens a <p>
  bool cell_p_open_ = false;     // a block's tag was the last thing written in the cell
  int cell_heading_ = 0;         // the level of the heading open in a cell

  // Preformatted text.
  int code_depth_ = 0;
  bool code_open_ = false;
  int code_lines_ = 0;
  bool code_ticks_ = false;
  bool code_split_ = false;  // the block was closed before the preformatted text's end
  std::string code_held_;

  // Wrapping.
  std::vector<unsigned char> wrap_buf_;
  OutStream scratch_;
  int column_ = 0;
  int line_indent_ = 0;
  int spaces_ = 0;
  std::string word_;
  int word_columns_ = 0;
  bool long_word_ = false;
  bool word_at_line_start_ = false;  // the word goes first on a line that wrap() began
};

}  // namespace

std::unique_ptr<DocumentSink> make_markdown_writer(OutStream& out, const Options& options) {
  return std::make_unique<MarkdownWriter>(out, options);
}

}  // namespace quib::faithful
