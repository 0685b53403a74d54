// SPDX-License-Identifier: MIT
// The faithful HTML writer: an HTML5 document in UTF-8 that a browser shows
// in standards mode and a checker passes. Paragraphs are <p> elements; the
// inline attributes are elements opened in one fixed order inside them and
// closed in the reverse order, so that they always nest; an attribute that
// goes on past a paragraph's end is closed there and opened again in the next.
// What the writer holds is the set of elements open, never the document.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "faithful/writers/breaks.h"
#include "faithful/writers/escape.h"
#include "faithful/writers/writers.h"

namespace quib::faithful {

namespace {

using faithful::put_html_escaped;

// The inline elements, outermost first.
enum Inline { kSize, kBold, kItalic, kUnderline, kEmphasis, kInlines };

constexpr std::array<faithful::Tag, kInlines> kClose = {
    /* kSize      */ "</span>",
    /* kBold      */ "</b>",
    /* kItalic    */ "</i>",
    /* kUnderline */ "</u>",
    /* kEmphasis  */ "</em>",
};

constexpr std::array<faithful::Tag, kInlines> kOpen = {
    /* kSize      */ "",  // written with its size
    /* kBold      */ "<b>",
    /* kItalic    */ "<i>",
    /* kUnderline */ "<u>",
    /* kEmphasis  */ "<em>",
};

// The markup that takes the open elements other than the span from one set
// to another, for every pair of sets (bits kBold to kEmphasis, shifted down
// to 0 to 3; the pair's index is from * 16 + to): the elements of `from`
// closed from the first that differs, innermost first, then those of `to`
// opened from there. A change of style between runs, the common one, is then
// one store of 32 bytes.
struct Change {
  char bytes[32] = {};
  std::uint8_t size = 0;
};

constexpr unsigned kElementSets = 1u << (kInlines - 1);
constexpr unsigned kElementPairs = kElementSets * kElementSets;

constexpr std::array<Change, kElementPairs> kChanges = [] {
  std::array<Change, kElementPairs> t{};
  for (unsigned from = 0; from < kElementSets; ++from) {
    for (unsigned to = 0; to < kElementSets; ++to) {
      Change& c = t[from * kElementSets + to];
      auto add = [&c](const faithful::Tag& tag) {
        for (std::size_t i = 0; i < tag.size; ++i) c.bytes[c.size++] = tag.bytes[i];
      };
      unsigned differ = from ^ to;
      if (differ == 0) continue;
      unsigned first = static_cast<unsigned>(__builtin_ctz(differ));
      for (unsigned e = kInlines - 1; e-- > first;) {
        if (from & (1u << e)) add(kClose[e + 1]);
      }
      for (unsigned e = first; e < kInlines - 1; ++e) {
        if (to & (1u << e)) add(kOpen[e + 1]);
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
    return {(s.font_size > 0 ? 1u << kSize : 0u) | (s.bold ? 1u << kBold : 0u) | (s.italic ? 1u << kItalic : 0u) |
                (s.underline ? 1u << kUnderline : 0u) | (s.emphasis ? 1u << kEmphasis : 0u),
            s.font_size > 0 ? s.font_size : 0};
  }
};

// What of a style decides its inline elements, in one word that the writer
// compares with the one it wrote last: the bytes of bold, italic, underline
// and emphasis as the style holds them, and the font size. Equal words ask for
// the same elements; `center` is the paragraph's and is left out. One compare
// of a word instead of a compare of each member, which is a branch each.
using StyleKey = std::uint64_t;

StyleKey key_of(const Style& s) {
  static_assert(offsetof(Style, italic) == offsetof(Style, bold) + 1 &&
                offsetof(Style, underline) == offsetof(Style, bold) + 2 &&
                offsetof(Style, emphasis) == offsetof(Style, bold) + 3);
  std::uint32_t flags;
  std::memcpy(&flags, reinterpret_cast<const unsigned char*>(&s) + offsetof(Style, bold), sizeof flags);
  return flags | static_cast<StyleKey>(static_cast<std::uint16_t>(s.font_size)) << 32;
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

class HtmlWriter final : public DocumentSink {
 public:
  HtmlWriter(OutStream& out, const Options& options) : out_(out), fragment_(options.fragment) {}

  void title(std::string_view utf8) override {
    if (!head_written_) title_ = faithful::bounded_title(utf8);
  }
  void language(std::string_view bcp47) override {
    if (!head_written_ && plain_language_tag(bcp47)) language_ = bcp47;
  }

  void text(std::string_view utf8, const Style& style) override { put_text<false>(utf8, style); }
  void padded_text(std::string_view utf8, const Style& style) override { put_text<true>(utf8, style); }

  // A new style for the text that follows in the open paragraph.
  void show(StyleKey key, const Style& style) {
    shown_ = key;
    shown_inlines_ = Inlines::of(style);
    set_inlines(shown_inlines_);
  }

  void line_break() override {
    if (wait_for_text('L')) return;
    start_content(in_p_ && center_);
    out_.put("<br>");
  }

  void paragraph_end() override {
    if (wait_for_text('P')) return;
    int n = breaks_.take();
    if (n == 1 && in_p_) out_.put("<br>");
    if (in_p_) {
      close_p();
    } else {
      // An empty paragraph: the break keeps it a line high, as a word
      // processor shows it.
      out_.put("<p><br></p>\n");
    }
  }

  void block_break(int count) override {
    if (!wait_for_text(static_cast<char>('0' + std::min(count, 9)))) breaks_.add(count);
  }

  void finish() override {
    write_head();
    close_p();
    if (!fragment_) out_.put("</body>\n</html>\n");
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
      return faithful::put_html_escaped_as<false, Padded>(out_, utf8);
    }
    if (!head_written_) {
      if (title_.empty()) title_ = title_from(utf8);
      write_head();
    }
    start_content(style.center);
    // The elements of the style before it, as a rule: a style is turned into
    // elements only where it changes.
    if (key != shown_) {
      shown_ = key;
      shown_inlines_ = Inlines::of(style);
    }
    set_inlines(shown_inlines_);
    shown_open_ = true;
    faithful::put_html_escaped_as<false, Padded>(out_, utf8);
  }

  // A document without a title takes its first words as one, since a title
  // must not be empty: the breaks before the first text wait for it (as
  // letters in `waiting_`, a bounded number of them).
  bool wait_for_text(char event) { return !head_written_ && wait_for_head(event); }
  // Out of line, as the calls at every break never get this far after the
  // head.
  [[gnu::noinline]] bool wait_for_head(char event) {
    if (!title_.empty() || fragment_) {
      write_head();
      return false;
    }
    if (waiting_.size() < kMostWaiting) {
      waiting_.push_back(event);
      return true;
    }
    write_head();
    return false;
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
    return std::string(utf8.substr(0, end + 1));
  }

  // The document's head, before the first thing of its body; then the
  // breaks that waited for it.
  void write_head() {
    if (head_written_) return;
    head_written_ = true;
    if (!fragment_) put_head();
    std::string waited = std::move(waiting_);
    for (char event : waited) {
      if (event == 'L') {
        line_break();
      } else if (event == 'P') {
        paragraph_end();
      } else {
        breaks_.add(event - '0');
      }
    }
  }

  void put_head() {
    if (title_.empty()) title_ = kUntitled;
    out_.put("<!DOCTYPE html>\n<html");
    if (!language_.empty()) {
      out_.put(" lang=\"");
      put_html_escaped(out_, language_, true);
      out_.put("\"");
    }
    out_.put(">\n<head>\n<meta charset=\"utf-8\">\n<title>");
    put_html_escaped(out_, title_, false);
    out_.put("</title>\n</head>\n<body>\n");
    title_.clear();
    title_.shrink_to_fit();
  }

  static constexpr std::size_t kMostWaiting = 256;
  static constexpr std::size_t kTitleFromText = 80;
  // The title of a document that has neither a title nor any text.
  static constexpr std::string_view kUntitled = "Untitled";

  // Content follows: the breaks that blocks asked for before it, then the
  // paragraph it goes in. One break within a paragraph is a <br>, unless the
  // next line is centred otherwise; more than one start a new paragraph.
  void start_content(bool center) {
    if (!head_written_) write_head();
    int n = breaks_.take();
    if (in_p_ && (n >= 2 || (n == 1 && center != center_))) close_p();
    if (n == 1 && in_p_) out_.put("<br>");
    if (!in_p_) {
      if (center) {
        out_.put("<p style=\"text-align:center\">");
      } else {
        out_.put("<p>");
      }
      in_p_ = true;
      center_ = center;
    }
  }

  void close_p() {
    if (!in_p_) return;
    if (open_.on != 0) close_all();
    out_.put("</p>\n");
    in_p_ = false;
    shown_open_ = false;
  }

  // Brings the open inline elements in line with `want`: the first element
  // (in the fixed order) that differs and all inside it are closed, then
  // what `want` has from there on is opened.
  void set_inlines(const Inlines& want) {
    unsigned differ = open_.on ^ want.on;
    if (want.on & open_.on & (1u << kSize) && open_.size != want.size) differ |= 1u << kSize;
    if (differ == 0) return;
    if ((differ & (1u << kSize)) == 0) {
      // The span stays as it is: the rest from the table.
      const Change& c = kChanges[(open_.on >> 1) * kElementSets + (want.on >> 1)];
      out_.reserve(sizeof c.bytes);
      std::memcpy(out_.pos, c.bytes, sizeof c.bytes);
      out_.pos += c.size;
      open_.on = want.on;
      return;
    }
    int first = __builtin_ctz(differ);
    close_from(first);
    for (unsigned rest = want.on >> first << first; rest != 0; rest &= rest - 1) {
      int e = __builtin_ctz(rest);
      if (e == kSize) {
        out_.put("<span style=\"font-size:");
        out_.put_int(want.size);
        out_.put("pt\">");
      } else {
        faithful::put_tag(out_, kOpen[static_cast<std::size_t>(e)]);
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
      faithful::put_tag(out_, kClose[static_cast<std::size_t>(e)]);
      closing &= ~(1u << e);
    }
    open_.on &= (1u << first) - 1;
    if (first <= kSize) open_.size = 0;
  }

  OutStream& out_;
  const bool fragment_;
  bool head_written_ = false;
  std::string title_;
  std::string language_;
  std::string waiting_;  // the breaks before the first text, while there is no title
  PendingBreaks breaks_;
  bool in_p_ = false;
  bool center_ = false;  // of the open paragraph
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
