// SPDX-License-Identifier: MIT
// The faithful HTML writer: an HTML5 document in UTF-8 that a browser shows
// in standards mode and a checker passes. Text outside any structure goes in
// <p> elements; headings, lists, tables, links, pictures and the source's
// own blocks become their elements. The inline attributes are elements
// opened in one fixed order inside a paragraph and closed in the reverse
// order, so that they always nest; an attribute that goes on past a
// paragraph's end or a structure's edge is closed there and opened again
// after it. What the writer holds is the stack of elements open (as deep as
// the reader's own stack of structure), never the document; before the head
// is written, at most a few KiB of markup wait for the text that gives the
// document its title.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "faithful/writers/base64.h"
#include "faithful/writers/breaks.h"
#include "faithful/writers/escape.h"
#include "faithful/writers/links.h"
#include "faithful/writers/lists.h"
#include "faithful/writers/writers.h"

namespace quib::faithful {

namespace {

// The inline elements, outermost first: the span of a font size, strike,
// superscript and subscript, then bold, italic, underline and emphasis, the
// four that change most and that go by the table below.
enum Inline { kSize, kStrike, kSup, kSub, kBold, kItalic, kUnderline, kEmphasis, kInlines };
constexpr unsigned kOuter = kBold;  // the elements before the four of the table

constexpr std::array<Tag, kInlines> kClose = {
    /* kSize      */ "</span>",
    /* kStrike    */ "</s>",
    /* kSup       */ "</sup>",
    /* kSub       */ "</sub>",
    /* kBold      */ "</b>",
    /* kItalic    */ "</i>",
    /* kUnderline */ "</u>",
    /* kEmphasis  */ "</em>",
};

constexpr std::array<Tag, kInlines> kOpen = {
    /* kSize      */ "",  // written with its size
    /* kStrike    */ "<s>",
    /* kSup       */ "<sup>",
    /* kSub       */ "<sub>",
    /* kBold      */ "<b>",
    /* kItalic    */ "<i>",
    /* kUnderline */ "<u>",
    /* kEmphasis  */ "<em>",
};

// The markup that takes the four inner elements from one set to another,
// for every pair of sets (bits kBold to kEmphasis, shifted down to 0 to 3;
// the pair's index is from * 16 + to): the elements of `from` closed from
// the first that differs, innermost first, then those of `to` opened from
// there. A change of style between runs, the common one, is then one store
// of 32 bytes.
struct Change {
  char bytes[32] = {};
  std::uint8_t size = 0;
};

constexpr unsigned kElementSets = 1u << (kInlines - kOuter);
constexpr unsigned kElementPairs = kElementSets * kElementSets;

constexpr std::array<Change, kElementPairs> kChanges = [] {
  std::array<Change, kElementPairs> t{};
  for (unsigned from = 0; from < kElementSets; ++from) {
    for (unsigned to = 0; to < kElementSets; ++to) {
      Change& c = t[from * kElementSets + to];
      auto add = [&c](const Tag& tag) {
        for (std::size_t i = 0; i < tag.size; ++i) c.bytes[c.size++] = tag.bytes[i];
      };
      unsigned differ = from ^ to;
      if (differ == 0) continue;
      unsigned first = static_cast<unsigned>(__builtin_ctz(differ));
      for (unsigned e = kInlines - kOuter; e-- > first;) {
        if (from & (1u << e)) add(kClose[e + kOuter]);
      }
      for (unsigned e = first; e < kInlines - kOuter; ++e) {
        if (to & (1u << e)) add(kOpen[e + kOuter]);
      }
    }
  }
  return t;
}();

// Which inline elements a style asks for (bit e for element e), and the
// size of its span.
struct Inlines {
  unsigned on = 0;
  int size = 0;

  static Inlines of(const Style& s) {
    return {(s.font_size > 0 ? 1u << kSize : 0u) | (s.strike ? 1u << kStrike : 0u) |
                (s.vertical > 0 ? 1u << kSup : 0u) | (s.vertical < 0 ? 1u << kSub : 0u) | (s.bold ? 1u << kBold : 0u) |
                (s.italic ? 1u << kItalic : 0u) | (s.underline ? 1u << kUnderline : 0u) |
                (s.emphasis ? 1u << kEmphasis : 0u),
            s.font_size > 0 ? s.font_size : 0};
  }
};

// What of a style decides its inline elements, in one word that the writer
// compares with the one it wrote last: the style's bytes but for `center`
// (the paragraph's) and the padding, with the font size in their place.
// Equal words ask for the same elements. One compare of a word instead of a
// compare of each member, which is a branch each.
using StyleKey = std::uint64_t;

StyleKey key_of(const Style& s) {
  static_assert(offsetof(Style, bold) == 0 && offsetof(Style, italic) == 1 && offsetof(Style, underline) == 2 &&
                offsetof(Style, emphasis) == 3 && offsetof(Style, center) == 4 && offsetof(Style, strike) == 5 &&
                offsetof(Style, vertical) == 6 && offsetof(Style, font_size) == 8);
  unsigned char b[8];
  std::memcpy(b, &s, sizeof b);
  auto size = static_cast<std::uint16_t>(s.font_size);
  b[4] = static_cast<unsigned char>(size);
  b[7] = static_cast<unsigned char>(size >> 8);
  StyleKey k;
  std::memcpy(&k, b, sizeof k);
  return k;
}

// A language tag as it may stand in the lang attribute: letters, digits and
// hyphens, starting with a letter; anything else is not written.
bool plain_language_tag(std::string_view tag) {
  if (tag.empty() || tag.size() > 64) return false;
  for (char c : tag) {
    bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (!letter && !(c >= '0' && c <= '9') && c != '-') return false;
  }
  return (tag[0] >= 'a' && tag[0] <= 'z') || (tag[0] >= 'A' && tag[0] <= 'Z');
}

// The structure open, as a stack of frames: what each is, what it may hold
// and the tag that closes it.
enum class Kind : std::uint8_t { body, heading, list, item, table, row, cell, link, block };
// What a frame may hold: flow content (blocks and text: the body, an item, a
// cell, a division), phrasing content (text alone: a heading, a paragraph,
// preformatted text, a link), or the one kind of child of a list, a table
// or a row.
enum class Holds : std::uint8_t { flow, phrasing, items, rows, cells };

struct Frame {
  Kind kind = Kind::body;
  Holds holds = Holds::flow;
  bool implicit = false;    // opened by the writer for what came where it could not stand
  bool open = true;         // its element is open (one closed early stays until its end comes)
  bool line = false;        // text stands in it since its start or the last block in it
  bool header_row = false;  // a row whose cells are headers
  bool ordered = false;     // a list with numbers
  bool has_child = false;   // a frame has been opened in it
  Tag close;
  ListCounter counter;  // a list's next number
};

constexpr Tag kP = "<p>", kEndP = "</p>\n", kBr = "<br>", kEmptyP = "<p><br></p>\n";

Tag tag_of(std::string_view s) {
  Tag t;
  t.size = static_cast<std::uint8_t>(std::min(s.size(), sizeof t.bytes));
  if (t.size != 0) std::memcpy(t.bytes, s.data(), t.size);
  return t;
}

class HtmlWriter final : public DocumentSink {
 public:
  HtmlWriter(OutStream& out, const Options& options) : real_(out), fragment_(options.fragment) {
    frames_.reserve(16);
    frames_.push_back(Frame{});  // the body
    if (fragment_) {
      head_written_ = true;
      out_ = &real_;
    } else {
      // The markup before the head waits in a buffer of its own.
      hold_buf_ = std::make_unique<unsigned char[]>(kStreamBuffer);
      hold_.buf = hold_.pos = hold_buf_.get();
      hold_.limit = hold_.buf + kStreamBuffer;
      hold_.sink = &held_;
      hold_.drain = [](OutStream& o, const unsigned char* bytes, std::size_t n) {
        static_cast<std::string*>(o.sink)->append(reinterpret_cast<const char*>(bytes), n);
        return true;
      };
      out_ = &hold_;
    }
  }

  void title(std::string_view utf8) override {
    if (!head_written_) title_ = bounded_title(utf8);
  }
  void language(std::string_view bcp47) override {
    if (!head_written_ && plain_language_tag(bcp47)) language_ = bcp47;
  }

  void text(std::string_view utf8, const Style& style) override { put_text<false>(utf8, style); }
  void padded_text(std::string_view utf8, const Style& style) override { put_text<true>(utf8, style); }

  void line_break() override {
    // Between the items of a list or the rows and cells of a table a break
    // holds nothing.
    if (!in_body() && holds_children()) return;
    start_content(in_p_ && center_);
    put_tag(*out_, kBr);
  }

  // A paragraph's end: in the body, the end of its <p> (an empty one is
  // kept a line high, as a word processor shows it); in a heading or a
  // link, a line break if more follows; where a structure has just ended,
  // the end of that structure's last paragraph.
  void paragraph_end() override {
    if (head_written_ && in_body() && !after_block_) [[likely]] {
      int n = breaks_.take();
      if (in_p_) {
        if (n == 1) put_tag(*out_, kBr);
        close_p();
      } else {
        put_tag(*out_, kEmptyP);
      }
      return;
    }
    hold_check();
    if (after_block_) {
      after_block_ = false;
      return;
    }
    Frame& c = container();
    if (c.kind == Kind::body) {
      int n = breaks_.take();
      if (n == 1 && in_p_) out_->put("<br>");
      if (in_p_) {
        close_p();
      } else {
        out_->put("<p><br></p>\n");
      }
    } else if (in_p_) {
      close_p();
      breaks_.add(2);
    } else if (c.line && (c.holds == Holds::flow || c.holds == Holds::phrasing)) {
      breaks_.add(c.holds == Holds::flow ? 2 : 1);
    }
  }

  void block_break(int count) override { breaks_.add(count); }

  // A heading is at most one level below the heading before it, as HTML
  // wants its headings not to skip a level (h1 then h3 is h1 then h2).
  void heading_start(int level) override {
    level = std::clamp(level, 1, last_heading_ + 1);
    last_heading_ = std::min(level, 6);
    level = last_heading_;
    char open[] = "<h1>", close[] = "</h1>\n";
    open[2] = close[3] = static_cast<char>('0' + level);
    open_frame(Kind::heading, Holds::phrasing, Holds::flow, open, close);
  }
  void heading_end() override { end_frame(Kind::heading); }

  void list_start(const ListInfo& info) override {
    if (!info.ordered) {
      open_frame(Kind::list, Holds::items, Holds::flow, "<ul>\n", "</ul>\n");
      return;
    }
    std::string open = "<ol";
    if (info.start != 1) open += " start=\"" + std::to_string(info.start) + "\"";
    if (info.type == 'a' || info.type == 'A' || info.type == 'i' || info.type == 'I')
      open += std::string(" type=\"") + info.type + "\"";
    open += ">\n";
    if (open_frame(Kind::list, Holds::items, Holds::flow, open, "</ol>\n")) {
      frames_.back().ordered = true;
      frames_.back().counter.next = info.start;
    }
  }
  void list_end() override { end_frame(Kind::list); }

  void item_start(const ListItem& item) override {
    if (!prepare_block(Holds::items)) return;
    Frame& list = top();
    std::string open = "<li>";
    if (list.ordered) {
      int expected = list.counter.next;
      int value = list.counter.take(item);
      if (value != expected) open = "<li value=\"" + std::to_string(value) + "\">";
    }
    push(Kind::item, Holds::flow, open, "</li>\n", false);
  }
  void item_end() override { end_frame(Kind::item); }

  void table_start() override { open_frame(Kind::table, Holds::rows, Holds::flow, "<table>\n", "</table>\n"); }
  void table_end() override { end_frame(Kind::table); }
  void row_start(bool header) override {
    if (open_frame(Kind::row, Holds::cells, Holds::rows, "<tr>", "</tr>\n")) frames_.back().header_row = header;
  }
  void row_end() override { end_frame(Kind::row); }
  void cell_start(const Cell& cell) override {
    if (!prepare_block(Holds::cells)) return;
    bool header = cell.header || top().header_row;
    std::string open = header ? "<th" : "<td";
    // The largest spans HTML allows.
    if (cell.colspan > 1) open += " colspan=\"" + std::to_string(std::min(cell.colspan, 1000)) + "\"";
    if (cell.rowspan > 1) open += " rowspan=\"" + std::to_string(std::min(cell.rowspan, 65534)) + "\"";
    open += '>';
    push(Kind::cell, Holds::flow, open, header ? "</th>" : "</td>", false);
  }
  void cell_end() override { end_frame(Kind::cell); }

  void block_start(BlockKind kind) override {
    switch (kind) {
      case BlockKind::paragraph: open_frame(Kind::block, Holds::phrasing, Holds::flow, "<p>", "</p>\n"); break;
      case BlockKind::quote:
        open_frame(Kind::block, Holds::flow, Holds::flow, "<blockquote>", "</blockquote>\n");
        break;
      case BlockKind::preformatted: open_frame(Kind::block, Holds::phrasing, Holds::flow, "<pre>", "</pre>\n"); break;
      case BlockKind::division:
      case BlockKind::other: open_frame(Kind::block, Holds::flow, Holds::flow, "<div>", "</div>\n"); break;
    }
  }
  void block_end() override { end_frame(Kind::block); }

  // A link opens where its text starts; one inside another, or to a target
  // that is not safe to follow, leaves its text as it is.
  void link_start(const Link& link) override {
    if (deep()) return;
    bool in_link = false;
    for (const Frame& f : frames_) in_link |= f.kind == Kind::link && f.open;
    bool ampersand = false;
    bool as_is = !in_link && url_as_is(link.href, ampersand);
    if (!as_is && (in_link || dangerous_url(link.href))) {
      push(Kind::link, Holds::phrasing, {}, {}, false);
      frames_.back().open = false;
      return;
    }
    start_content(in_p_ && center_);
    settle();
    out_->put("<a href=\"");
    if (as_is && !ampersand) {
      out_->put(link.href);
    } else if (as_is || plain_url(link.href)) {
      put_html_escaped(*out_, link.href, true);
    } else {
      put_html_escaped(*out_, valid_url(link.href), true);
    }
    out_->put("\">");
    push(Kind::link, Holds::phrasing, {}, "</a>", false);
  }
  void link_end() override {
    if (ignored_ > 0) {
      --ignored_;
      return;
    }
    for (std::size_t i = frames_.size(); i-- > 1;) {
      if (frames_[i].kind != Kind::link) continue;
      if (frames_[i].open) {
        settle();
        faithful::put_tag(*out_, frames_[i].close);
      }
      frames_.erase(frames_.begin() + static_cast<std::ptrdiff_t>(i));
      return;
    }
  }

  // A place to link to: an empty element with its id, written where the
  // next content starts. An id already written is not written again.
  void anchor(std::string_view name) override {
    std::string id = anchor_name(name);
    if (id.empty() || ids_.size() >= kMostIds || !ids_.insert(id).second) return;
    anchors_.push_back(std::move(id));
    if (anchors_.size() >= kMostWaitingAnchors) start_content(in_p_ && center_);
  }

  // A picture: its bytes in a data: URL where they are a PNG or a JPEG; else
  // an image that shows its alternative text in its place. A picture
  // before any text gives the document its title where it has none.
  void picture(const Picture& picture) override {
    if (!head_written_) {
      if (title_.empty()) title_ = title_from(picture.alt);
      commit();
    }
    start_content(in_p_ && center_);
    out_->put("<img src=\"");
    if (!picture.data.empty() && (picture.type == "image/png" || picture.type == "image/jpeg")) {
      out_->put("data:");
      out_->put(picture.type);
      out_->put(";base64,");
      put_base64(*out_, picture.data);
    } else {
      // An empty data: URL, which no browser shows as a picture: the
      // alternative text stands in its place.
      out_->put("data:,");
    }
    out_->put("\" alt=\"");
    put_html_escaped(*out_, picture.alt, true);
    out_->put("\"");
    if (picture.width > 0) {
      out_->put(" width=\"");
      out_->put_int(picture.width);
      out_->put("\"");
    }
    if (picture.height > 0) {
      out_->put(" height=\"");
      out_->put_int(picture.height);
      out_->put("\"");
    }
    out_->put(">");
  }

  void finish() override {
    commit();
    if (!anchors_.empty()) start_content(in_p_ && center_);
    settle();
    close_p();
    while (frames_.size() > 1) close_back();
    if (!fragment_) out_->put("</body>\n</html>\n");
  }

 private:
  // (`Padded`: the kTextPadding bytes after `utf8` may be read.)
  template <bool Padded>
  void put_text(std::string_view utf8, const Style& style) {
    if (utf8.empty()) return;
    StyleKey key = key_of(style);
    // More of the open paragraph, with no break waiting: in the style of the
    // text before it, or with the elements changed to this one's.
    if (shown_open_ && breaks_.none_pending()) {
      if (key != shown_) show(key, style);
      return put_escaped<Padded>(utf8);
    }
    if (!head_written_) {
      if (title_.empty()) title_ = title_from(utf8);
      commit();
    }
    // White space between the items of a list or the rows and cells of a
    // table is not content (as an HTML parser has it).
    if (!in_body() && holds_children() && utf8.find_first_not_of(" \t") == std::string_view::npos) return;
    start_content(style.center);
    // The elements of the style before it, as a rule: a style is turned into
    // elements only where it changes.
    if (key != shown_) {
      shown_ = key;
      shown_inlines_ = Inlines::of(style);
    }
    set_inlines(shown_inlines_);
    shown_open_ = true;
    put_escaped<Padded>(utf8);
  }

  // The run escaped, up to a line or paragraph separator (U+2028, U+2029)
  // in it: that is a line break or a paragraph's end, and the rest of the
  // run follows it.
  template <bool Padded>
  [[gnu::always_inline]] void put_escaped(std::string_view utf8) {
    const unsigned char* separator = nullptr;
    put_html_text<Padded>(*out_, utf8, separator);
    if (separator != nullptr) [[unlikely]]
      after_separator<Padded>(utf8, separator);
  }

  // The separator before `rest` in `utf8` is written (a <br>, or the end of
  // the paragraph and the start of the next in the same style), then the
  // rest of the run.
  template <bool Padded>
  [[gnu::noinline]] void after_separator(std::string_view utf8, const unsigned char* rest) {
    auto* end = reinterpret_cast<const unsigned char*>(utf8.data() + utf8.size());
    while (rest != nullptr) {
      bool paragraph = rest[-1] == 0xA9;
      utf8 = std::string_view(reinterpret_cast<const char*>(rest), static_cast<std::size_t>(end - rest));
      if (paragraph) {
        bool center = center_;
        Inlines keep = shown_inlines_;
        paragraph_end();
        if (utf8.empty()) return;
        start_content(center);
        set_inlines(keep);
        shown_open_ = true;
      } else {
        put_tag(*out_, kBr);
      }
      if (utf8.empty()) return;
      rest = nullptr;
      put_html_text<Padded>(*out_, utf8, rest);
    }
  }

  // A new style for the text that follows in the open paragraph.
  void show(StyleKey key, const Style& style) {
    shown_ = key;
    shown_inlines_ = Inlines::of(style);
    set_inlines(shown_inlines_);
  }

  // The first words of `utf8`, at most about a line of them.
  static std::string title_from(std::string_view utf8) {
    std::size_t start = utf8.find_first_not_of(" \t");
    if (start == std::string_view::npos) return {};
    utf8.remove_prefix(start);
    if (utf8.size() > kTitleFromText) {
      std::size_t cut = utf8.rfind(' ', kTitleFromText);
      if (cut == std::string_view::npos || cut == 0) {
        cut = kTitleFromText;
        while (cut > 0 && (static_cast<unsigned char>(utf8[cut]) & 0xC0) == 0x80) --cut;
      }
      utf8 = utf8.substr(0, cut);
    }
    std::size_t end = utf8.find_last_not_of(" \t");
    return bounded_title(utf8.substr(0, end + 1));
  }

  // Before the head is written, the markup waits for the first text, whose
  // first words are the title of a document without one; it goes out when
  // the title is known, or when more waits than a document's start has.
  void hold_check() {
    if (head_written_) return;
    std::size_t held = held_.size() + static_cast<std::size_t>(hold_.pos - hold_.buf);
    if (!title_.empty() || held > kMostHeld) commit();
  }

  // The head, then the markup that waited for it.
  void commit() {
    if (head_written_) return;
    head_written_ = true;
    if (title_.empty()) title_ = kUntitled;
    real_.put("<!DOCTYPE html>\n<html");
    if (!language_.empty()) {
      real_.put(" lang=\"");
      put_html_escaped(real_, language_, true);
      real_.put("\"");
    }
    real_.put(">\n<head>\n<meta charset=\"utf-8\">\n<title>");
    put_html_escaped(real_, title_, false);
    real_.put("</title>\n</head>\n<body>\n");
    real_.put(held_);
    real_.put(
        std::string_view(reinterpret_cast<const char*>(hold_.buf), static_cast<std::size_t>(hold_.pos - hold_.buf)));
    out_ = &real_;
    title_.clear();
    title_.shrink_to_fit();
    held_.clear();
    held_.shrink_to_fit();
    hold_buf_.reset();
  }

  static constexpr std::size_t kMostHeld = 4096;
  static constexpr std::size_t kTitleFromText = 80;
  static constexpr std::size_t kDeepest = 1024;
  static constexpr std::size_t kMostIds = 1 << 16;
  static constexpr std::size_t kMostWaitingAnchors = 64;
  // The title of a document that has neither a title nor any text.
  static constexpr std::string_view kUntitled = "Untitled";

  // The innermost frame whose element is open, and the innermost that is not
  // a link (which is inline: its text is laid out by the frame around it).
  Frame& top() {
    for (std::size_t i = frames_.size(); i-- > 1;)
      if (frames_[i].open) return frames_[i];
    return frames_[0];
  }
  Frame& container() {
    for (std::size_t i = frames_.size(); i-- > 1;)
      if (frames_[i].open && frames_[i].kind != Kind::link) return frames_[i];
    return frames_[0];
  }

  static bool accepts(const Frame& f, Holds what) {
    if (f.holds == Holds::flow) return what == Holds::flow || what == Holds::phrasing;
    return f.holds == what;
  }

  // Makes the innermost open frame one that may hold `what`: frames the
  // writer opened for something else are closed, a phrasing frame is closed
  // before a block (as an HTML parser closes a <p> before a <div>), and
  // where the frame is a list, a table or a row the item, row or cell that
  // `what` needs is opened for it.
  void need(Holds what) {
    const std::size_t opened_here = frames_.size();
    for (int guard = 0; guard < 8; ++guard) {
      Frame& t = top();
      if (accepts(t, what)) return;
      // Frames the writer opened for something else close, but for those it
      // has just opened on the way, and a table it opened for a cell, which
      // stays for the row it needs.
      bool fresh = static_cast<std::size_t>(&t - frames_.data()) >= opened_here;
      if (t.implicit && !fresh && !(t.holds == Holds::rows && what == Holds::cells)) {
        close_back();
        continue;
      }
      if (t.holds == Holds::phrasing) {
        close_early(t);
        continue;
      }
      switch (t.holds) {
        case Holds::items: push(Kind::item, Holds::flow, "<li>", "</li>\n", true); break;
        case Holds::rows: push(Kind::row, Holds::cells, "<tr>", "</tr>\n", true); break;
        case Holds::cells: push(Kind::cell, Holds::flow, "<td>", "</td>", true); break;
        default:
          if (what == Holds::items) {
            push(Kind::list, Holds::items, "<ul>\n", "</ul>\n", true);
          } else {
            push(Kind::table, Holds::rows, "<table>\n", "</table>\n", true);
          }
          break;
      }
    }
  }

  bool deep() {
    if (frames_.size() < kDeepest) return false;
    ++ignored_;
    return true;
  }

  // Before a structure's start: what stands before it ends (the open
  // paragraph, its inline elements, the breaks it asked for) and its parent
  // is made one that may hold it. False where the structure is too deep to
  // be written (its end is then let go too).
  bool prepare_block(Holds parent) {
    if (deep()) return false;
    hold_check();
    settle();
    close_p();
    breaks_.drop();
    after_block_ = false;
    need(parent);
    top().line = false;
    return true;
  }

  bool open_frame(Kind kind, Holds holds, Holds parent, std::string_view open, std::string_view close) {
    if (!prepare_block(parent)) return false;
    push(kind, holds, open, close, false);
    return true;
  }

  void push(Kind kind, Holds holds, std::string_view open, std::string_view close, bool implicit) {
    out_->put(open);
    frames_.back().has_child = true;
    Frame f;
    f.kind = kind;
    f.holds = holds;
    f.implicit = implicit;
    f.close = tag_of(close);
    frames_.push_back(f);
  }

  // The end of the innermost structure of `kind` that an event opened, and
  // of whatever is open inside it.
  void end_frame(Kind kind) {
    if (ignored_ > 0) {
      --ignored_;
      return;
    }
    std::size_t at = frames_.size();
    while (--at > 0 && (frames_[at].kind != kind || frames_[at].implicit)) {
    }
    if (at == 0) return;
    hold_check();
    settle();
    close_p();
    breaks_.drop();
    while (frames_.size() > at) close_back();
    container().line = false;
    after_block_ = true;
  }

  void close_back() {
    settle();
    if (frames_.back().kind != Kind::link) close_p();
    Frame& f = frames_.back();
    // A row has a cell, as HTML wants of every row.
    if (f.open && f.kind == Kind::row && !f.has_child) out_->put("<td></td>");
    if (f.open) faithful::put_tag(*out_, f.close);
    frames_.pop_back();
  }

  void close_early(Frame& f) {
    settle();
    faithful::put_tag(*out_, f.close);
    f.open = false;
  }

  // The inline elements closed, so that markup may follow.
  void settle() {
    if (open_.on != 0) close_all();
    shown_open_ = false;
  }

  // Content follows: the breaks that blocks asked for before it, then the
  // paragraph it goes in. In the body, text stands in <p> elements: one
  // break within one is a <br>, unless the next line is centred otherwise;
  // more than one start a new paragraph. In an item, a cell or a division
  // its first paragraph stands as it is, and each after it in a <p>; in a
  // heading or a paragraph of the source, a break is a <br>.
  [[gnu::always_inline]] void start_content(bool center) {
    if (head_written_ && in_body() && anchors_.empty()) [[likely]] {
      // Text in the body, outside any structure: always in a <p>.
      int n = breaks_.take();
      after_block_ = false;
      if (in_p_) {
        if (n >= 2 || (n == 1 && center != center_)) {
          close_p();
        } else if (n == 1) {
          put_tag(*out_, kBr);
        }
      }
      if (!in_p_) open_p(center);
      return;
    }
    start_in_structure(center);
  }

  bool in_body() const { return frames_.back().kind == Kind::body; }
  // The innermost open frame holds items, rows or cells alone.
  bool holds_children() {
    Holds h = top().holds;
    return h == Holds::items || h == Holds::rows || h == Holds::cells;
  }

  [[gnu::noinline]] void start_in_structure(bool center) {
    if (!head_written_) hold_check();
    int n = breaks_.take();
    after_block_ = false;
    need(Holds::phrasing);
    Frame& c = container();
    bool body = c.kind == Kind::body;
    center = center && body;
    if (in_p_) {
      if (n >= 2 || (n == 1 && center != center_)) {
        close_p();
      } else if (n == 1) {
        out_->put("<br>");
      }
    } else if (n >= 1 && c.line && !(c.holds == Holds::flow && (body || n >= 2))) {
      put_tag(*out_, kBr);
    }
    if (!in_p_ && c.holds == Holds::flow && (body || (n >= 2 && c.line))) open_p(center);
    c.line = true;
    if (!anchors_.empty()) put_anchors();
  }

  void open_p(bool center) {
    // Inline elements left open by text before it in the frame end first.
    if (open_.on != 0) settle();
    if (center) {
      out_->put("<p style=\"text-align:center\">");
    } else {
      put_tag(*out_, kP);
    }
    in_p_ = true;
    center_ = center;
  }

  [[gnu::noinline]] void close_links() {
    for (std::size_t i = frames_.size(); i-- > 1 && frames_[i].kind == Kind::link;) {
      if (frames_[i].open) {
        faithful::put_tag(*out_, frames_[i].close);
        frames_[i].open = false;
      }
    }
  }

  [[gnu::noinline]] void put_anchors() {
    settle();
    bool in_link = top().kind == Kind::link;
    for (const std::string& id : anchors_) {
      out_->put(in_link ? "<span id=\"" : "<a id=\"");
      put_html_escaped(*out_, id, true);
      out_->put(in_link ? "\"></span>" : "\"></a>");
    }
    anchors_.clear();
  }

  // The implicit paragraph's end, and that of the links open in it.
  void close_p() {
    if (!in_p_) return;
    if (open_.on != 0) close_all();
    if (!in_body()) close_links();
    put_tag(*out_, kEndP);
    in_p_ = false;
    shown_open_ = false;
  }

  // Brings the open inline elements in line with `want`: the first element
  // (in the fixed order) that differs and all inside it are closed, then
  // what `want` has from there on is opened.
  [[gnu::always_inline]] void set_inlines(const Inlines& want) {
    unsigned differ = open_.on ^ want.on;
    if (want.on & open_.on & (1u << kSize) && open_.size != want.size) differ |= 1u << kSize;
    if (differ == 0) return;
    if ((differ & ((1u << kOuter) - 1)) == 0) {
      // The outer elements stay as they are: the rest from the table.
      const Change& c = kChanges[(open_.on >> kOuter) * kElementSets + (want.on >> kOuter)];
      out_->reserve(sizeof c.bytes);
      std::memcpy(out_->pos, c.bytes, sizeof c.bytes);
      out_->pos += c.size;
      open_.on = want.on;
      return;
    }
    set_outer_inlines(want, differ);
  }

  // The same where an outer element changes.
  [[gnu::noinline]] void set_outer_inlines(const Inlines& want, unsigned differ) {
    int first = __builtin_ctz(differ);
    close_from(first);
    for (unsigned rest = want.on >> first << first; rest != 0; rest &= rest - 1) {
      int e = __builtin_ctz(rest);
      if (e == kSize) {
        out_->put("<span style=\"font-size:");
        out_->put_int(want.size);
        out_->put("pt\">");
      } else {
        faithful::put_tag(*out_, kOpen[static_cast<std::size_t>(e)]);
      }
    }
    open_.on = want.on;
    open_.size = want.size;
  }

  // Out of line, so that the end of a paragraph with nothing open (the rule)
  // stays a few stores.
  [[gnu::noinline]] void close_all() { close_from(0); }

  void close_from(int first) {
    for (unsigned closing = open_.on >> first << first; closing != 0;) {
      int e = 31 - __builtin_clz(closing);
      faithful::put_tag(*out_, kClose[static_cast<std::size_t>(e)]);
      closing &= ~(1u << e);
    }
    open_.on &= (1u << first) - 1;
    if (first <= kSize) open_.size = 0;
  }

  OutStream& real_;
  OutStream* out_ = nullptr;  // the output, or the hold until the head is written
  const bool fragment_;
  bool head_written_ = false;
  OutStream hold_;
  std::unique_ptr<unsigned char[]> hold_buf_;
  std::string held_;  // what the hold gave up, were it ever full
  std::string title_;
  std::string language_;
  PendingBreaks breaks_;
  bool in_p_ = false;                    // a <p> of the writer's own is open, in the innermost frame
  bool center_ = false;                  // of the open paragraph
  bool after_block_ = false;             // a structure has ended, and nothing has come since
  int last_heading_ = 0;                 // the level of the last heading written
  std::vector<Frame> frames_;            // the body, then the structure open, innermost last
  std::size_t ignored_ = 0;              // structures too deep to be written, still open
  std::vector<std::string> anchors_;     // ids that wait for the next content
  std::unordered_set<std::string> ids_;  // the ids written
  Inlines open_;
  StyleKey shown_ = key_of(Style{});  // of the last text
  Inlines shown_inlines_;             // what it asks for
  bool shown_open_ = false;           // its paragraph and elements are open
};

}  // namespace

std::unique_ptr<DocumentSink> make_html_writer(OutStream& out, const Options& options) {
  return std::make_unique<HtmlWriter>(out, options);
}

}  // namespace quib::faithful
