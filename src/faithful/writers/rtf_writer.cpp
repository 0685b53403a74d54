// SPDX-License-Identifier: MIT
// The faithful RTF writer: a document in ASCII that any RTF reader reads the
// same. Every character beyond ASCII is a \uN with a "?" for readers that do
// not know it (\uc1), so no code page is ever needed; each paragraph starts
// with \pard and its own properties, and each character attribute is
// switched on where it starts and off where it ends, so nothing depends on
// how a reader scopes groups.
//
// The structure is RTF's own: headings are paragraphs of the styles
// "heading 1" to "heading 6" with their outline level; list items are
// paragraphs of a list of the list table with the marker as \listtext for
// readers without lists; tables are rows of cells (\trowd ... \row), nested
// ones with \itap and \nestrow; links are HYPERLINK fields; PNG and JPEG
// pictures are \pict groups in hex.
//
// A stream cannot say ahead what lists a document has, so the list table,
// which comes before the body, holds a fixed set: one list of bullets, and
// a pool of lists for each number style (kListStyles: 16 decimal ones, 3 of
// each of lower and upper letters, lower and upper roman), nine levels
// each; a nested list is the level of its depth. Word processors number the paragraphs of one list
// on from one to the next, so each numbered list takes the next list of its
// style, and its numbers start again; one that goes on from where the last
// of its style stopped (its start is that one's next number) takes the
// same, so that its numbers go on. Past the pool, its lists are taken again
// in turn (their numbers then go on from where they stopped, though the
// \listtext of each item, which readers without lists show, still has the
// source's own marker). A list that does not start at 1 shows 1 where its
// list is new: a list's first number is in the table.
//
// A row's cell widths come before its cells, so a top-level row is held
// until its end (at most kMostHeldRow bytes; past that, what is held goes
// out under the cells known so far and the row's full definition is given
// again before its \row, which readers take too). A nested row gives its
// definition at its end, so nothing of it is held.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "faithful/writers/breaks.h"
#include "faithful/writers/copy.h"
#include "faithful/writers/escape.h"
#include "faithful/writers/links.h"
#include "faithful/writers/lists.h"
#include "faithful/writers/writers.h"
#include "text/scan.h"

namespace quib::faithful {

namespace {

constexpr int kDefaultHalfPoints = 24;  // \fs24, the size of a reader that is told none
constexpr int kTextWidth = 8640;        // twips between the margins of a letter page with RTF's default margins
constexpr int kIndent = 360;            // twips a list level goes in

// The size of each heading level in half points, and the size of the text
// a heading holds unless its text says otherwise (those of HTML's headings
// over a 12-point text).
constexpr int kHeadingHalfPoints[7] = {0, 48, 36, 28, 24, 20, 16};

// The character attributes as the file has them switched: bold, italic
// (italic and emphasis alike) and underline as bits 0 to 2 of `on`;
// strike, superscript and subscript, which change less, as bits of `rare`;
// and the size.
struct CharState {
  unsigned on = 0;
  unsigned rare = 0;
  int half_points = kDefaultHalfPoints;
  bool operator==(const CharState&) const = default;

  static CharState of(const Style& s) {
    return {static_cast<unsigned>(s.bold) | static_cast<unsigned>(s.italic | s.emphasis) << 1 |
                static_cast<unsigned>(s.underline) << 2,
            static_cast<unsigned>(s.strike) | (s.vertical > 0 ? 2u : 0u) | (s.vertical < 0 ? 4u : 0u),
            s.font_size > 0 ? 2 * s.font_size : kDefaultHalfPoints};
  }
};

// The control words that switch the attributes of one set to those of
// another, for every pair of sets (the index is from * 8 + to): bold, then
// italic, then underline, each where it changes. A change of style between
// runs is then one store.
constexpr std::array<Tag, 64> kSwitches = [] {
  constexpr Tag kOff[] = {"\\b0", "\\i0", "\\ulnone"}, kOn[] = {"\\b", "\\i", "\\ul"};
  std::array<Tag, 64> t{};
  for (unsigned from = 0; from < 8; ++from) {
    for (unsigned to = 0; to < 8; ++to) {
      Tag& w = t[from * 8 + to];
      for (unsigned a = 0; a < 3; ++a) {
        if (((from ^ to) >> a & 1) == 0) continue;
        const Tag& part = (to >> a & 1) ? kOn[a] : kOff[a];
        for (std::size_t i = 0; i < part.size; ++i) w.bytes[w.size++] = part.bytes[i];
      }
    }
  }
  return t;
}();

// The lists of the list table: the number style and \levelnfc of each kind,
// bullets first, and how many lists of each kind the table holds.
struct ListStyle {
  char type;  // as ListInfo has it
  int nfc;    // RTF's number format
  int count;  // lists of the kind in the table
};
constexpr ListStyle kListStyles[] = {{'*', 23, 1}, {'1', 0, 16}, {'a', 4, 3}, {'A', 3, 3}, {'i', 2, 3}, {'I', 1, 3}};
constexpr int kListStyleCount = 6;

int list_style_of(const ListInfo& info) {
  if (!info.ordered) return 0;
  for (int k = 1; k < kListStyleCount; ++k)
    if (kListStyles[k].type == info.type) return k;
  return 1;
}

// The \listid (and \ls: each list has the one override of its own) of the
// first list of a kind.
int first_list(int style) {
  int id = 1;
  for (int k = 0; k < style; ++k) id += kListStyles[k].count;
  return id;
}

// A constant piece of RTF, made at compile time.
struct Constant {
  char bytes[32768] = {};
  std::size_t size = 0;
  constexpr void add(std::string_view s) {
    for (char c : s) bytes[size++] = c;
  }
  constexpr void add_int(int v) {
    char digits[12] = {};
    int n = 0;
    do {
      digits[n++] = static_cast<char>('0' + v % 10);
      v /= 10;
    } while (v > 0);
    while (n > 0) bytes[size++] = digits[--n];
  }
  constexpr std::string_view view() const { return {bytes, size}; }
};

// One level of a list: its number style, its marker (the level's number and
// a full stop, or a bullet) and its indent.
constexpr void add_list_level(Constant& t, int style, int level) {
  t.add("{\\listlevel\\levelnfc");
  t.add_int(kListStyles[style].nfc);
  t.add("\\levelstartat1{\\leveltext");
  if (style == 0) {
    // Disc, circle, square, as browsers nest them.
    constexpr std::string_view kBullets[] = {"\\u8226 ?", "\\u9702 ?", "\\u9642 ?"};
    t.add("\\'01");
    t.add(kBullets[level % 3]);
    t.add(";}{\\levelnumbers;}");
  } else {
    t.add("\\'02\\'0");
    t.add_int(level);
    t.add(".;}{\\levelnumbers\\'01;}");
  }
  t.add("\\fi-");
  t.add_int(kIndent);
  t.add("\\li");
  t.add_int(kIndent * 2 * (level + 1));
  t.add("}");
}

// The head of every document but its title: the font table; the style
// sheet, with the body text and the six heading levels under the names word
// processors take for headings; the list table and the override table (a
// list of bullets and the pool of numbered lists, nine levels each; a
// numbered list nested in another is a list of the pool of its own, at the
// level of its depth, so that its numbers start again under each item).
constexpr Constant kHead = [] {
  Constant t;
  t.add("{\\rtf1\\ansi\\ansicpg1252\\deff0\\uc1{\\fonttbl{\\f0\\froman Times New Roman;}}\n");
  t.add("{\\stylesheet{\\s0 Normal;}");
  for (int level = 1; level <= 6; ++level) {
    t.add("{\\s");
    t.add_int(level);
    t.add("\\sbasedon0\\snext0\\keepn\\outlinelevel");
    t.add_int(level - 1);
    t.add("\\b\\fs");
    t.add_int(kHeadingHalfPoints[level]);
    t.add(" heading ");
    t.add_int(level);
    t.add(";}");
  }
  t.add("}\n{\\*\\listtable");
  int id = 1;
  for (int k = 0; k < kListStyleCount; ++k) {
    for (int i = 0; i < kListStyles[k].count; ++i, ++id) {
      t.add("\n{\\list\\listtemplateid");
      t.add_int(id);
      t.add("\\listhybrid");
      for (int level = 0; level < 9; ++level) add_list_level(t, k, level);
      t.add("\\listid");
      t.add_int(id);
      t.add("}");
    }
  }
  t.add("}\n{\\*\\listoverridetable");
  for (int i = 1; i < id; ++i) {
    t.add("{\\listoverride\\listid");
    t.add_int(i);
    t.add("\\listoverridecount0\\ls");
    t.add_int(i);
    t.add("}");
  }
  t.add("}\n");
  return t;
}();

// A picture's size in pixels from its own header, where the source does not
// give it: a PNG's IHDR, a JPEG's first start-of-frame segment.
void picture_size(const Picture& p, int& width, int& height) {
  width = p.width;
  height = p.height;
  if (width > 0 && height > 0) return;
  const auto* d = reinterpret_cast<const unsigned char*>(p.data.data());
  std::size_t n = p.data.size();
  auto be16 = [d](std::size_t at) { return d[at] << 8 | d[at + 1]; };
  auto be32 = [d](std::size_t at) {
    return static_cast<long>(static_cast<unsigned long>(d[at]) << 24 | d[at + 1] << 16 | d[at + 2] << 8 | d[at + 3]);
  };
  if (p.type == "image/png" && n >= 24 && std::memcmp(d + 12, "IHDR", 4) == 0) {
    width = static_cast<int>(std::min(be32(16), 100000L));
    height = static_cast<int>(std::min(be32(20), 100000L));
    return;
  }
  if (p.type != "image/jpeg") return;
  for (std::size_t at = 2; at + 9 <= n && d[at] == 0xFF;) {
    unsigned marker = d[at + 1];
    if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) {
      height = be16(at + 5);
      width = be16(at + 7);
      return;
    }
    at += 2 + static_cast<std::size_t>(be16(at + 2));
  }
}

constexpr Tag kPard = "\\pard", kPardQc = "\\pard\\qc", kPar = "\\par\n", kLine = "\\line";

class RtfWriter final : public DocumentSink {
 public:
  explicit RtfWriter(OutStream& out) : real_(out), out_(&out) {}

  void title(std::string_view utf8) override {
    if (!head_written_) title_ = bounded_title(utf8);
  }
  void language(std::string_view) override {}

  void text(std::string_view utf8, const Style& style) override { put_run<false>(utf8, style); }
  void padded_text(std::string_view utf8, const Style& style) override { put_run<true>(utf8, style); }

  void line_break() override {
    // Between the rows and cells of a table a break holds nothing.
    if (between_cells()) return;
    start_content(center_);
    link_content();
    tag_word(kLine);
  }

  void paragraph_end() override {
    if (head_written_ && !after_block_ && !edge_ && !par_waits_ && plain_props_ && tables_.empty()) [[likely]] {
      for (int n = breaks_.take(); n > 0; --n) put_par();
      put_par();
      return;
    }
    write_head();
    // The end of the paragraph a structure has just ended.
    if (after_block_ && par_ended_) {
      after_block_ = false;
      return;
    }
    // In a cell, the cell's end may end the paragraph.
    if (in_cell() && in_par_ && breaks_.none_pending()) {
      end_par();
      return;
    }
    flush_waiting_par();
    put_breaks(take_breaks());
    if (!in_par_ && (!plain_props_ || !plain_here())) begin_par(center_);
    put_par();
  }

  void block_break(int count) override { breaks_.add(count); }

  void heading_start(int level) override {
    structure_edge();
    heading_ = std::clamp(level, 1, 6);
  }
  void heading_end() override {
    end_par();
    heading_ = 0;
    after_structure();
  }

  void list_start(const ListInfo& info) override {
    structure_edge();
    OpenList list{info, ListCounter{info.start}, list_style_of(info), 1, 0};
    int s = list.style;
    // A nested list is the level of its depth.
    list.level = static_cast<int>(std::min<std::size_t>(lists_.size(), 8));
    if (s == 0) {
      // Bullets: the one list of them.
    } else if (info.start > 1 && last_list_[s] != 0 && last_next_[s] == info.start) {
      list.ls = last_list_[s];  // goes on from where the last stopped
    } else {
      list.ls = first_list(s) + next_list_[s];
      next_list_[s] = (next_list_[s] + 1) % kListStyles[s].count;
    }
    if (lists_.size() < kDeepest) {
      lists_.push_back(list);
    } else {
      ++deep_lists_;
    }
  }
  void list_end() override {
    end_par();
    if (deep_lists_ > 0) {
      --deep_lists_;
    } else if (!lists_.empty()) {
      const OpenList& l = lists_.back();
      if (l.style > 0) {
        last_list_[l.style] = l.ls;
        last_next_[l.style] = l.counter.next;
      }
      lists_.pop_back();
    }
    after_structure();
  }

  void item_start(const ListItem& item) override {
    structure_edge();
    if (lists_.empty()) {
      // An item outside any list: one of bullets.
      marker_ = item_marker(ListInfo{false, 1, '*'}, item, 0);
      item_ls_ = 1;
      item_level_ = 0;
    } else {
      OpenList& l = lists_.back();
      marker_ = item_marker(l.info, item, l.counter.take(item));
      item_ls_ = l.ls;
      item_level_ = l.level;
    }
    marker_waits_ = true;
    ++items_;
  }
  void item_end() override {
    end_par();
    marker_waits_ = false;
    if (items_ > 0) --items_;
    after_structure();
  }

  void table_start() override {
    // Two tables one after the other (in a cell too) are set apart by an
    // empty paragraph, or readers take their rows for one table's.
    bool after_table = table_ended_ && after_block_ && (tables_.empty() || in_cell());
    structure_edge();
    if (after_table) {
      begin_par(false);
      put_par();
    }
    if (tables_.size() >= kDeepest) {
      ++deep_tables_;
      return;
    }
    Table t;
    t.width = tables_.empty() ? kTextWidth : std::max(tables_.back().cell_width, 720);
    tables_.push_back(std::move(t));
  }
  void table_end() override {
    if (deep_tables_ > 0) {
      --deep_tables_;
      return;
    }
    if (tables_.empty()) return;
    if (tables_.back().in_row) row_end();
    tables_.pop_back();
    after_structure(false);
    table_ended_ = true;
  }

  void row_start(bool header) override {
    if (deep_tables_ > 0) return;
    write_head();
    if (tables_.empty()) table_start();
    Table& t = tables_.back();
    if (t.in_row) row_end();
    structure_edge();
    t.in_row = true;
    t.header = header;
    t.slots.clear();
    t.column = 0;
    if (tables_.size() == 1) hold_row();
  }
  void row_end() override {
    if (deep_tables_ > 0 || tables_.empty() || !tables_.back().in_row) return;
    Table& t = tables_.back();
    if (t.in_cell) cell_end();
    put_covered(t, true);
    breaks_.drop();
    t.in_row = false;
    if (t.slots.empty()) {
      // A row without cells is no row.
      drop_row();
      return;
    }
    if (tables_.size() == 1) {
      std::string definition = row_definition(t);
      if (holding_) {
        release_row(definition);
      } else {
        out_->put(definition);
      }
      out_->put("\\row\n");
    } else {
      out_->put("{\\*\\nesttableprops");
      out_->put(row_definition(t));
      out_->put("\\nestrow}\n");
    }
    delimit_ = false;
    after_block_ = false;
  }

  void cell_start(const Cell& cell) override {
    if (deep_tables_ > 0) return;
    write_head();
    if (tables_.empty() || !tables_.back().in_row) row_start(false);
    Table& t = tables_.back();
    if (t.in_cell) cell_end();
    structure_edge();
    check_hold();
    put_covered(t, false);
    int colspan = std::clamp(cell.colspan, 1, 63);
    int rowspan = std::clamp(cell.rowspan, 1, 65535);
    int width = cell.width > 0 ? std::max(cell.width / colspan, 1) : 0;
    if (t.down.size() < static_cast<std::size_t>(t.column + colspan))
      t.down.resize(static_cast<std::size_t>(t.column + colspan));
    for (int k = 0; k < colspan; ++k) {
      unsigned h = colspan == 1 ? 0 : k == 0 ? kMergeFirst : kMerged;
      t.slots.push_back({h | (rowspan > 1 ? kDownFirst : 0u), width});
      t.down[static_cast<std::size_t>(t.column + k)] = {rowspan - 1, width, h};
    }
    t.in_cell = true;
    t.cell_colspan = colspan;
    t.cell_width = width > 0 ? width * colspan : t.width / std::max<int>(static_cast<int>(t.slots.size()), 1);
  }
  void cell_end() override {
    if (deep_tables_ > 0 || tables_.empty() || !tables_.back().in_cell) return;
    Table& t = tables_.back();
    end_link();
    breaks_.drop();
    marker_waits_ = false;
    if (!in_par_) begin_par(false);
    put_cell_end();
    // The cells a span to the right takes, empty.
    for (int k = 1; k < t.cell_colspan; ++k) put_empty_cell();
    t.in_cell = false;
    t.column += t.cell_colspan;
    after_block_ = false;
  }

  // A link is a HYPERLINK field around its text; one inside another, or to
  // a target that is not safe to follow, leaves its text as it is. The field
  // opens with the link's first content and ends with its paragraph or cell;
  // a link that goes on past them (around a heading, over paragraphs) opens
  // again with its content there, as readers take a field for one
  // paragraph's. A link without content is an empty field where it ends.
  void link_start(const Link& link) override {
    if (in_link_ || dangerous_url(link.href)) {
      ++unlinked_;
      return;
    }
    in_link_ = true;
    link_written_ = false;
    // (A valid target is kept as it stands, in the string held for it.)
    if (plain_url(link.href))
      href_.assign(link.href);
    else
      href_ = valid_url(link.href);
  }
  void link_end() override {
    if (unlinked_ > 0) {
      --unlinked_;
      return;
    }
    if (!in_link_) return;
    if (!link_written_ && !between_cells()) open_link();
    end_link();
    in_link_ = false;
    href_.clear();
  }

  // A place to link to: a bookmark of the name where it stands.
  void anchor(std::string_view name) override {
    std::string id = anchor_name(name);
    if (id.empty()) return;
    // A bookmark at a structure's start leaves the start where it is.
    bool edge = edge_;
    start_content(center_);
    edge_ = edge;
    link_content();
    out_->put("{\\*\\bkmkstart");
    delimit_ = true;
    put_text(id);
    out_->put("}{\\*\\bkmkend");
    delimit_ = true;
    put_text(id);
    out_->put("}");
    delimit_ = false;
  }

  // A PNG or a JPEG as a \pict group in hex, with its alternative text as
  // the picture's description; any other picture is its alternative text, as
  // the text writer has it (so that a link around it keeps a text).
  void picture(const Picture& p) override {
    bool png = p.type == "image/png", jpeg = p.type == "image/jpeg";
    if (p.data.empty() || (!png && !jpeg)) {
      if (!p.alt.empty()) put_run<false>(p.alt, Style{});
      return;
    }
    start_content(center_);
    link_content();
    out_->put("{\\pict");
    if (!p.alt.empty()) {
      out_->put("{\\*\\picprop{\\sp{\\sn wzDescription}{\\sv");
      delimit_ = true;
      put_text(p.alt);
      out_->put("}}}");
    }
    out_->put(png ? "\\pngblip" : "\\jpegblip");
    int width, height;
    picture_size(p, width, height);
    if (width > 0 && height > 0) {
      // Pixels at 96 to the inch: 15 twips each.
      out_->put("\\picw");
      out_->put_int(width);
      out_->put("\\pich");
      out_->put_int(height);
      out_->put("\\picwgoal");
      out_->put_int(std::min(width, 100000) * 15);
      out_->put("\\pichgoal");
      out_->put_int(std::min(height, 100000) * 15);
    }
    out_->put("\n");
    put_hex(p.data);
    out_->put("}");
    delimit_ = false;
  }

  void finish() override {
    write_head();
    end_link();
    while (!tables_.empty()) {
      if (tables_.back().in_row) row_end();
      tables_.pop_back();
    }
    flush_waiting_par();
    set_chars(CharState{});
    out_->put("}\n");
  }

 private:
  static constexpr std::size_t kDeepest = 64;
  static constexpr std::size_t kMostHeldRow = 1 << 20;

  // A cell's merges, on its slot of the row.
  static constexpr unsigned kMergeFirst = 1, kMerged = 2, kDownFirst = 4, kDownMerged = 8;
  struct Slot {
    unsigned merges;
    int width;  // twips; 0 when the source does not say
  };
  // A cell of an earlier row that spans down into the next ones: on each
  // column it covers, the rows it has still to cover, its width there and
  // its merge to the right.
  struct Down {
    int rows = 0;
    int width = 0;
    unsigned across = 0;
  };
  struct Table {
    int width = kTextWidth;   // twips the table may take
    std::vector<Down> down;   // by column
    std::vector<Slot> slots;  // the open row's cells
    int column = 0;           // the open row's next column
    int columns = 0;          // the most cells of a row before
    bool in_row = false;
    bool in_cell = false;
    bool header = false;
    int cell_colspan = 1;
    int cell_width = 0;  // twips the open cell takes, for a table inside it
  };
  struct OpenList {
    ListInfo info;
    ListCounter counter;
    int style;  // of kListStyles
    int ls;     // its list and override
    int level;  // its level in that list
  };

  bool in_cell() const { return !tables_.empty() && tables_.back().in_cell; }
  // In a table, outside its cells, where a paragraph would end the table.
  bool between_cells() const { return !tables_.empty() && !tables_.back().in_cell && deep_tables_ == 0; }
  // Text between the cells of a table: white space is not content (as an
  // HTML parser has it); other text goes in a cell of its own.
  bool in_a_cell_of_its_own(std::string_view utf8) {
    if (utf8.find_first_not_of(" \t") == std::string_view::npos) return false;
    cell_start(Cell{});
    return true;
  }

  void write_head() {
    if (head_written_) return;
    head_written_ = true;
    out_->put(kHead.view());
    if (!title_.empty()) {
      out_->put("{\\info{\\title");
      delimit_ = true;
      put_text(title_);
      out_->put("}}\n");
    }
    title_.clear();
    title_.shrink_to_fit();
  }

  // Where a structure starts: the paragraph before it ends, and the breaks
  // it asked for go, as the structure sets itself apart.
  void structure_edge() {
    write_head();
    end_par();
    flush_waiting_par();
    breaks_.drop();
    after_block_ = false;
    edge_ = true;
  }
  // After a heading or a list item, whose paragraph the structure's end has
  // ended, a paragraph end that follows is that paragraph's; after a table
  // it is a paragraph of its own.
  void after_structure(bool ended_a_paragraph = true) {
    breaks_.drop();
    after_block_ = true;
    edge_ = false;
    par_ended_ = ended_a_paragraph;
    table_ended_ = false;
  }

  // The end of the open paragraph. In a cell its \par waits, as the cell's
  // end ends its last paragraph.
  void end_par() {
    if (!in_par_) return;
    end_link();
    if (in_cell()) {
      par_waits_ = true;
      in_par_ = false;
    } else {
      put_par();
    }
  }
  void flush_waiting_par() {
    if (!par_waits_) [[likely]]
      return;
    par_waits_ = false;
    in_par_ = true;
    put_par();
  }

  // Content follows: the paragraph ends that blocks asked for, then the
  // start of its paragraph. After a structure, the first of them is its end.
  [[gnu::always_inline]] void start_content(bool center) {
    write_head();
    flush_waiting_par();
    put_breaks(take_breaks());
    if (in_par_) return;
    begin_par(center);
  }

  // The paragraph ends that blocks asked for before what follows: after a
  // structure the first is its end; at a structure's start, where its first
  // content begins a paragraph of its own, none.
  [[gnu::always_inline]] int take_breaks() {
    int n = breaks_.take();
    if (after_block_ && n > 0) --n;
    if (edge_) n = 0;
    after_block_ = false;
    edge_ = false;
    return n;
  }

  // The paragraph here is outside any structure.
  bool plain_here() const { return (heading_ | items_) == 0 && !marker_waits_ && tables_.empty(); }

  // \pard and the properties of the paragraph where it stands: its heading
  // style, its list, its table, its alignment; then the marker of an item's
  // first paragraph.
  [[gnu::always_inline]] void begin_par(bool center) {
    if (plain_here()) [[likely]] {
      // A paragraph outside any structure.
      tag_word(center ? kPardQc : kPard);
      in_par_ = true;
      center_ = center;
      plain_props_ = true;
      return;
    }
    begin_structured_par(center);
  }

  [[gnu::noinline]] void begin_structured_par(bool center) {
    tag_word(kPard);
    bool plain = true;
    if (heading_ > 0) {
      char w[] = "\\s1\\outlinelevel0\\keepn";
      w[2] = static_cast<char>('0' + heading_);
      w[16] = static_cast<char>('0' + heading_ - 1);
      word(w);
      plain = false;
    }
    if (marker_waits_ || items_ > 0) {
      // Set in by the depth of the lists around it.
      int depth = static_cast<int>(std::min<std::size_t>(lists_.empty() ? 0 : lists_.size() - 1, 8));
      if (marker_waits_) {
        word("\\ls");
        out_->put_int(item_ls_);
        word("\\ilvl");
        out_->put_int(item_level_);
        word("\\fi-");
        out_->put_int(kIndent);
      }
      word("\\li");
      out_->put_int(kIndent * 2 * (depth + 1));
      plain = false;
    }
    if (!tables_.empty() && tables_.back().in_cell) {
      word("\\intbl");
      if (tables_.size() > 1) {
        word("\\itap");
        out_->put_int(static_cast<int>(tables_.size()));
      }
      plain = false;
    }
    if (center) word("\\qc");
    in_par_ = true;
    center_ = center;
    plain_props_ = plain;
    if (marker_waits_) {
      marker_waits_ = false;
      out_->put("{\\listtext");
      delimit_ = true;
      put_text(marker_.view());
      out_->put("\\tab}");
      delimit_ = false;
    }
  }

  void put_breaks(int n) {
    for (; n > 0; --n) {
      if (!in_par_ && (!plain_props_ || !plain_here())) begin_par(center_);
      put_par();
    }
  }

  void put_par() {
    if (link_open_) end_link();
    end_raised();
    put_tag(*out_, kPar);
    delimit_ = false;
    in_par_ = false;
  }

  // An empty cell of the row open.
  void put_empty_cell() {
    word("\\pard\\intbl");
    if (tables_.size() > 1) {
      word("\\itap");
      out_->put_int(static_cast<int>(tables_.size()));
    }
    plain_props_ = false;
    put_cell_end();
  }

  void put_cell_end() {
    end_raised();
    if (tables_.size() > 1) {
      word("\\nestcell");
    } else {
      word("\\cell");
    }
    in_par_ = false;
    par_waits_ = false;
  }

  // Content of a link follows: its field opens, if it is not open.
  [[gnu::always_inline]] void link_content() {
    if (in_link_ && !link_open_) [[unlikely]]
      open_link();
  }
  [[gnu::noinline]] void open_link() {
    start_content(center_);
    set_chars(CharState{});
    out_->put("{\\field{\\*\\fldinst{HYPERLINK ");
    std::string_view url = href_;
    if (!url.empty() && url[0] == '#') {
      out_->put("\\\\l \"");
      url.remove_prefix(1);
    } else {
      out_->put("\"");
    }
    delimit_ = false;
    put_text(url);
    out_->put("\"}}{\\fldrslt{");
    delimit_ = false;
    link_open_ = true;
    link_written_ = true;
  }
  void end_link() {
    if (!link_open_) return;
    set_chars(CharState{});
    out_->put("}}}");
    delimit_ = false;
    link_open_ = false;
  }

  // The empty cells of the columns that cells of rows above span down over,
  // from the row's next column on: those next to it, or at the row's end
  // (`to_end`) all that are left, with an empty cell for each column between
  // them that no span covers.
  void put_covered(Table& t, bool to_end) {
    std::size_t last = t.down.size();
    if (to_end) {
      while (last > static_cast<std::size_t>(t.column) && t.down[last - 1].rows == 0) --last;
    }
    while (static_cast<std::size_t>(t.column) < last) {
      Down& d = t.down[static_cast<std::size_t>(t.column)];
      if (d.rows > 0) {
        t.slots.push_back({kDownMerged | d.across, d.width});
        --d.rows;
      } else if (to_end) {
        t.slots.push_back({0, d.width});
      } else {
        break;
      }
      put_empty_cell();
      ++t.column;
    }
  }

  // The row's definition: its cells' merges and right edges, the widths
  // the source gives, the rest shared evenly by what is left of the width.
  std::string row_definition(Table& t) {
    std::string d = "\\trowd\\trgaph108\\trleft0";
    t.columns = std::max(t.columns, static_cast<int>(t.slots.size()));
    if (t.header) d += "\\trhdr";
    int known = 0, unknown = 0;
    for (const Slot& s : t.slots) {
      if (s.width > 0) {
        known += s.width;
      } else {
        ++unknown;
      }
    }
    // A row shorter than those before it keeps their grid: the columns it
    // does not reach are left out at its end.
    int missing = std::max(t.columns - static_cast<int>(t.slots.size()), 0);
    int share = unknown + missing;
    int rest = share == 0 ? 0 : std::max((t.width - known) / share, std::max(t.width / (4 * share), 1));
    int x = 0;
    for (const Slot& s : t.slots) {
      if (s.merges & kMergeFirst) d += "\\clmgf";
      if (s.merges & kMerged) d += "\\clmrg";
      if (s.merges & kDownFirst) d += "\\clvmgf";
      if (s.merges & kDownMerged) d += "\\clvmrg";
      x += s.width > 0 ? s.width : rest;
      d += "\\cellx" + std::to_string(x);
    }
    return d;
  }

  // A top-level row goes to a buffer of its own until its definition is
  // known.
  void hold_row() {
    if (!hold_buf_) {
      hold_buf_ = std::make_unique<unsigned char[]>(kStreamBuffer);
      hold_.sink = &held_;
      hold_.drain = [](OutStream& o, const unsigned char* bytes, std::size_t n) {
        static_cast<std::string*>(o.sink)->append(reinterpret_cast<const char*>(bytes), n);
        return true;
      };
    }
    hold_.buf = hold_.pos = hold_buf_.get();
    hold_.limit = hold_.buf + kStreamBuffer;
    held_.clear();
    out_ = &hold_;
    holding_ = true;
  }
  std::size_t held() const { return held_.size() + static_cast<std::size_t>(hold_.pos - hold_.buf); }
  // A row that outgrows the bound goes out under the cells known so far.
  void check_hold() {
    if (holding_ && held() > kMostHeldRow) release_row(row_definition(tables_.front()));
  }
  void release_row(const std::string& definition) {
    real_.put(definition);
    real_.put(held_);
    real_.put(
        std::string_view(reinterpret_cast<const char*>(hold_.buf), static_cast<std::size_t>(hold_.pos - hold_.buf)));
    held_.clear();
    hold_.pos = hold_.buf;
    out_ = &real_;
    holding_ = false;
  }
  void drop_row() {
    if (!holding_) return;
    held_.clear();
    hold_.pos = hold_.buf;
    out_ = &real_;
    holding_ = false;
  }

  // The switches of the attributes are written without a test of whether
  // they change (the switch from a set to itself is empty): after the tags
  // of a page, whether the next run changes them cannot be foreseen.
  void set_chars(const CharState& want) {
    const Tag& w = kSwitches[chars_.on * 8 + want.on];
    faithful::put_tag(*out_, w);
    delimit_ |= w.size != 0;
    if (want.rare != chars_.rare) set_rare(want.rare);
    if (want.half_points != chars_.half_points) {
      word("\\fs");
      out_->put_int(want.half_points);
    }
    chars_ = want;
  }
  // Superscript and subscript end with their paragraph or cell: a reader
  // that holds raised text back to see whether it is a note's mark loses
  // what it holds at the \pard that follows.
  void end_raised() {
    if ((chars_.rare & 6) == 0) [[likely]]
      return;
    set_rare(chars_.rare & 1);
    chars_.rare &= 1;
  }
  [[gnu::noinline]] void set_rare(unsigned rare) {
    if ((rare ^ chars_.rare) & 1) word(rare & 1 ? "\\strike" : "\\strike0");
    if ((rare ^ chars_.rare) & 6) word(rare & 2 ? "\\super" : rare & 4 ? "\\sub" : "\\nosupersub");
  }

  // A control word; the next text is set off from it by a space.
  void word(std::string_view w) {
    out_->put(w);
    delimit_ = true;
  }
  void tag_word(const Tag& w) {
    put_tag(*out_, w);
    delimit_ = true;
  }

  // The bytes of a picture in hex, 64 to a line.
  void put_hex(std::string_view data) {
    static constexpr char kHex[] = "0123456789abcdef";
    const auto* s = reinterpret_cast<const unsigned char*>(data.data());
    std::size_t left = data.size();
    while (left > 0) {
      std::size_t n = std::min<std::size_t>(left, 64);
      out_->reserve(2 * n + 1);
      unsigned char* o = out_->pos;
      for (std::size_t i = 0; i < n; ++i) {
        *o++ = static_cast<unsigned char>(kHex[s[i] >> 4]);
        *o++ = static_cast<unsigned char>(kHex[s[i] & 15]);
      }
      *o++ = '\n';
      out_->pos = o;
      s += n;
      left -= n;
    }
  }

  // Text in ASCII: the three characters RTF gives a meaning escaped, tab as
  // \tab, everything beyond ASCII as \uN? (UTF-16 units, as signed 16-bit
  // numbers; a character beyond the BMP as its two surrogates). The
  // printable ASCII between them is copied whole.
  // (`Padded`: the kTextPadding bytes after `utf8` may be read.)
  template <bool Padded = false>
  void put_text(std::string_view utf8) {
    // The space that sets the text off from a control word, stored either
    // way and kept only after one.
    out_->reserve(1);
    *out_->pos = ' ';
    out_->pos += delimit_;
    delimit_ = false;
    // The widest is six bytes for one: "\u255?" for a lead byte that the
    // run cuts off (valid text has none; "\tab " and "\u-3?" take five).
    // A block at a time: text beyond ASCII has a byte to write out in most.
    faithful::put_marked<6, false, NotPlain, Padded>(*out_, utf8, put_special);
  }

  template <bool Padded>
  void put_run(std::string_view utf8, const Style& style) {
    if (utf8.empty()) return;
    // More of the open paragraph: only the attributes may have to switch.
    if (!in_par_ || !breaks_.none_pending()) {
      if (between_cells() && !in_a_cell_of_its_own(utf8)) return;
      start_content(style.center);
    }
    link_content();
    CharState want = CharState::of(style);
    if (heading_ > 0) {
      // A heading's text is bold and of its level's size, unless it says
      // otherwise.
      want.on |= 1;
      if (style.font_size == 0) want.half_points = kHeadingHalfPoints[heading_];
    }
    set_chars(want);
    put_text<Padded>(utf8);
  }

  // Writes what the bytes at `s` stand for at `o`, from a byte that is not
  // printable ASCII standing for itself.
  static unsigned char* put_special(unsigned char* o, const unsigned char*& s, const unsigned char* end) {
    auto put = [&o](std::string_view w) {
      std::memcpy(o, w.data(), w.size());
      o += w.size();
    };
    unsigned char b = *s;
    if (b < 0x80) {
      ++s;
      switch (b) {
        case '\\': put("\\\\"); break;
        case '{': put("\\{"); break;
        case '}': put("\\}"); break;
        case '\t': put("\\tab "); break;
        default:
          // Control characters as U+FFFD, as the other writers write them.
          if (b >= 0x20 && b != 0x7F) {
            *o++ = b;
          } else {
            o = put_unit(o, 0xFFFD);
          }
          break;
      }
      return o;
    }
    int n = faithful::utf8_length(b);
    if (n == 2 && end - s >= 2) {
      // Two bytes, as most letters beyond ASCII in Latin, Greek and Cyrillic
      // scripts: their \uN? from the table, in one store.
      const TwoByteUnit& u = kTwoByteUnits[(b & 0x1Fu) << 6 | (s[1] & 0x3Fu)];
      std::memcpy(o, u.bytes, sizeof u.bytes);
      s += 2;
      return o + u.size;
    }
    if (s + n > end) n = static_cast<int>(end - s);
    char32_t c = faithful::utf8_decode(s, n);
    s += n;
    // The line and paragraph separators: a line break and a paragraph's end.
    if (c == 0x2028) {
      put("\\line ");
      return o;
    }
    if (c == 0x2029) {
      put("\\par ");
      return o;
    }
    if (c >= 0x10000) {
      o = put_unit(o, 0xD800 + ((c - 0x10000) >> 10));
      return put_unit(o, 0xDC00 + ((c - 0x10000) & 0x3FF));
    }
    return put_unit(o, c);
  }

  // \uN? of the code points that two bytes of UTF-8 give, U+0000 to U+07FF
  // (the C1 controls among them): at most seven bytes, kept in eight.
  struct TwoByteUnit {
    char bytes[8];
    std::uint8_t size;
  };
  static constexpr std::array<TwoByteUnit, 0x800> kTwoByteUnits = [] {
    std::array<TwoByteUnit, 0x800> t{};
    for (int c = 0; c < 0x800; ++c) {
      int v = c;
      TwoByteUnit& u = t[static_cast<std::size_t>(c)];
      std::size_t k = 0;
      u.bytes[k++] = '\\';
      u.bytes[k++] = 'u';
      char digits[4] = {};
      std::size_t d = 0;
      do {
        digits[d++] = static_cast<char>('0' + v % 10);
        v /= 10;
      } while (v > 0);
      while (d > 0) u.bytes[k++] = digits[--d];
      u.bytes[k++] = '?';
      u.size = static_cast<std::uint8_t>(k);
    }
    return t;
  }();

  // The bytes of a block that are not printable ASCII standing for
  // themselves: every one of them is written out.
  struct NotPlain {
    static vec::Lanes lanes(vec::Bytes x) {
      return vec::not_printable(x) | vec::equal(x, '\\') | vec::equal(x, '{') | vec::equal(x, '}');
    }
    static unsigned narrow(vec::Bytes, unsigned bits) { return bits; }
  };

  // \uN? for a UTF-16 unit at `o`, N as a signed 16-bit number (at most
  // nine bytes).
  static unsigned char* put_unit(unsigned char* o, char32_t unit) {
    int v = unit < 0x8000 ? static_cast<int>(unit) : static_cast<int>(unit) - 0x10000;
    *o++ = '\\';
    *o++ = 'u';
    if (v < 0) {
      *o++ = '-';
      v = -v;
    }
    char digits[8];
    std::size_t d = 0;
    do {
      digits[d++] = static_cast<char>('0' + v % 10);
      v /= 10;
    } while (v > 0);
    while (d > 0) *o++ = static_cast<unsigned char>(digits[--d]);
    *o++ = '?';
    return o;
  }

  OutStream& real_;
  OutStream* out_;  // the output, or the hold of a top-level row
  bool head_written_ = false;
  std::string title_;
  PendingBreaks breaks_;
  bool in_par_ = false;
  bool par_waits_ = false;    // a paragraph in a cell has ended, its \par not yet written
  bool plain_props_ = true;   // the last paragraph's properties are \pard's alone
  bool center_ = false;       // of the open paragraph
  bool delimit_ = false;      // a control word was written last
  bool after_block_ = false;  // a structure has ended, and nothing has come since
  bool edge_ = false;         // a structure has started, and nothing has come since
  bool table_ended_ = false;  // that structure is a table
  bool par_ended_ = false;    // it ended its paragraph
  CharState chars_;
  int heading_ = 0;  // the level of the heading open
  // Lists: those open, innermost last; the item whose marker waits for its
  // first paragraph; for each number style, the list its last list took
  // and the number after that list's last, and the next of its lists to take.
  std::vector<OpenList> lists_;
  std::size_t deep_lists_ = 0;
  int items_ = 0;
  Marker marker_;
  bool marker_waits_ = false;
  int item_ls_ = 1;
  int item_level_ = 0;
  int last_list_[kListStyleCount] = {};
  int last_next_[kListStyleCount] = {};
  int next_list_[kListStyleCount] = {};
  // Tables: those open, innermost last, and the hold of a top-level row.
  std::vector<Table> tables_;
  std::size_t deep_tables_ = 0;
  bool holding_ = false;
  OutStream hold_;
  std::unique_ptr<unsigned char[]> hold_buf_;
  std::string held_;
  // Links: one is open, its target; its field is open, and has been;
  // links let go (nested, or not safe) still open.
  bool in_link_ = false;
  std::string href_;
  bool link_open_ = false;
  bool link_written_ = false;
  std::size_t unlinked_ = 0;
};

}  // namespace

std::unique_ptr<DocumentSink> make_rtf_writer(OutStream& out, const Options&) {
  return std::make_unique<RtfWriter>(out);
}

}  // namespace quib::faithful
