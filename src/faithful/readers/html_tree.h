// SPDX-License-Identifier: MIT
// What the HTML reader's tree builder keeps beside its stack of open
// elements, apart from the layout: the kinds of elements that the tree
// construction steps name (13.2.4.2 The stack of open elements: "special",
// the scopes, 13.2.6.3 the implied end tags; 13.2.4.3 the formatting
// elements), and the held output of open tables, where foster-parented
// content (13.2.6.1) is put before the table it was found in.
//
// The reader keeps no document tree. A table's output is held from its
// start tag to its end tag so that what the tree builder fosters out of it
// can still be written before it; what is held is bounded (kHoldLimit bytes
// in all): past that, what is held is written out and the tables still open
// hold nothing more, so that content fostered out of them from then on is
// written where it stands in the source.
#pragma once

#include <cstddef>
#include <cstdint>
#include <array>
#include <string_view>
#include <vector>

#include "faithful/document.h"

namespace quib::faithful::html {

// The kinds of an element, as bits.
enum : std::uint16_t {
  kSpecial = 1 << 0,            // 13.2.4.2's "special" category
  kFormatting = 1 << 1,         // a b big code em font i nobr s small strike strong tt u
  kScopeEdge = 1 << 2,          // bounds "has an element in scope"
  kListScopeEdge = 1 << 3,      // ... in list item scope, besides those (ol, ul)
  kButtonScopeEdge = 1 << 4,    // ... in button scope, besides those (button)
  kTableScopeEdge = 1 << 5,     // bounds "in table scope" (html, table, template)
  kImpliedEnd = 1 << 6,         // closed by "generate implied end tags"
  kImpliedEndThorough = 1 << 7, // ... "thoroughly" (with the table parts)
  kSelectScopeInside = 1 << 8,  // does not bound "in select scope" (optgroup, option)
  kHtmlIntegration = 1 << 9,    // a foreign element whose content is read as HTML
  kMathTextIntegration = 1 << 10,
};

namespace kinds {
struct Kinds {
  std::string_view name;
  std::uint16_t kinds;
};

constexpr std::uint16_t S = kSpecial;
constexpr std::uint16_t F = kFormatting;
constexpr std::uint16_t E = kScopeEdge;
constexpr std::uint16_t I = kImpliedEnd | kImpliedEndThorough;
constexpr std::uint16_t T = kImpliedEndThorough;

// 13.2.4.2 The stack of open elements: the special category, the elements
// that bound the scopes; 13.2.6.3 the elements that implied end tags close;
// 13.2.4.3 the formatting elements (sorted by name).
constexpr auto kHtmlKinds = std::to_array<Kinds>({
    {"a", F},
    {"address", S},
    {"applet", S | E},
    {"area", S},
    {"article", S},
    {"aside", S},
    {"b", F},
    {"base", S},
    {"basefont", S},
    {"bgsound", S},
    {"big", F},
    {"blockquote", S},
    {"body", S},
    {"br", S},
    {"button", S | kButtonScopeEdge},
    {"caption", S | E | T},
    {"center", S},
    {"code", F},
    {"col", S},
    {"colgroup", S | T},
    {"dd", S | I},
    {"details", S},
    {"dir", S},
    {"div", S},
    {"dl", S},
    {"dt", S | I},
    {"em", F},
    {"embed", S},
    {"fieldset", S},
    {"figcaption", S},
    {"figure", S},
    {"font", F},
    {"footer", S},
    {"form", S},
    {"frame", S},
    {"frameset", S},
    {"h1", S},
    {"h2", S},
    {"h3", S},
    {"h4", S},
    {"h5", S},
    {"h6", S},
    {"head", S},
    {"header", S},
    {"hgroup", S},
    {"hr", S},
    {"html", S | E | kTableScopeEdge},
    {"i", F},
    {"iframe", S},
    {"img", S},
    {"input", S},
    {"keygen", S},
    {"li", S | I},
    {"link", S},
    {"listing", S},
    {"main", S},
    {"marquee", S | E},
    {"menu", S},
    {"meta", S},
    {"nav", S},
    {"nobr", F},
    {"noembed", S},
    {"noframes", S},
    {"noscript", S},
    {"object", S | E},
    {"ol", S | kListScopeEdge},
    {"optgroup", I | kSelectScopeInside},
    {"option", I | kSelectScopeInside},
    {"p", S | I},
    {"param", S},
    {"plaintext", S},
    {"pre", S},
    {"rb", I},
    {"rp", I},
    {"rt", I},
    {"rtc", I},
    {"s", F},
    {"script", S},
    {"search", S},
    {"section", S},
    {"select", S},
    {"small", F},
    {"source", S},
    {"strike", F},
    {"strong", F},
    {"style", S},
    {"summary", S},
    {"table", S | E | kTableScopeEdge},
    {"tbody", S | T},
    {"td", S | E | T},
    {"template", S | E | kTableScopeEdge},
    {"textarea", S},
    {"tfoot", S | T},
    {"th", S | E | T},
    {"thead", S | T},
    {"title", S},
    {"tr", S | T},
    {"track", S},
    {"tt", F},
    {"u", F},
    {"ul", S | kListScopeEdge},
    {"wbr", S},
    {"xmp", S},
});

constexpr bool sorted_by_name() {
  for (std::size_t i = 1; i < kHtmlKinds.size(); ++i)
    if (!(kHtmlKinds[i - 1].name < kHtmlKinds[i].name)) return false;
  return true;
}
static_assert(sorted_by_name());
}  // namespace kinds

// The kinds of the HTML element `name` (lower case).
constexpr std::uint16_t html_kind(std::string_view name) {
  for (const kinds::Kinds& k : kinds::kHtmlKinds)
    if (k.name == name) return k.kinds;
  return 0;
}
// The kinds of the SVG (`svg`) or MathML element `name`; `attrs_html`: an
// annotation-xml whose encoding is text/html or application/xhtml+xml.
std::uint16_t foreign_kind(std::string_view name, bool svg, bool attrs_html);

// 13.2.6.5 The rules for parsing tokens in foreign content: whether a start
// tag of this name (with these attributes, for <font>) leaves foreign
// content for HTML.
bool breaks_out_of_foreign(std::string_view name, bool font_with_color_face_or_size);

// The output of the open tables: a stack of recordings, each replayed into
// the one below it (or the document's sink) when its table ends.
class HeldOutput final : public DocumentSink {
 public:
  // `title_to` takes the title and the language at once: the document's
  // sink, as these are no part of the flow.
  explicit HeldOutput(DocumentSink& title_to) : title_to_(title_to) {}

  void title(std::string_view utf8) override { title_to_.title(utf8); }
  void language(std::string_view bcp47) override { title_to_.language(bcp47); }
  void text(std::string_view utf8, const Style& style) override;
  void padded_text(std::string_view utf8, const Style& style) override { text(utf8, style); }
  void line_break() override { op(kLineBreak); }
  void paragraph_end() override { op(kParagraphEnd); }
  void block_break(int count) override;
  void finish() override {}

  void heading_start(int level) override;
  void heading_end() override { op(kHeadingEnd); }
  void list_start(const ListInfo& info) override;
  void list_end() override { op(kListEnd); }
  void item_start(const ListItem& item) override;
  void item_end() override { op(kItemEnd); }
  void table_start() override { op(kTableStart); }
  void table_end() override { op(kTableEnd); }
  void row_start(bool header) override;
  void row_end() override { op(kRowEnd); }
  void cell_start(const Cell& cell) override;
  void cell_end() override { op(kCellEnd); }
  void link_start(const Link& link) override;
  void link_end() override { op(kLinkEnd); }
  void anchor(std::string_view name) override;
  void picture(const Picture& picture) override;
  void block_start(BlockKind kind) override;
  void block_end() override { op(kBlockEnd); }


  std::size_t size() const { return bytes_.size(); }
  bool empty() const { return bytes_.empty(); }
  // Hands what is held to `to`, in order, and holds nothing more.
  void replay(DocumentSink& to);
  // Moves what is held to the end of `to`.
  void move_to(HeldOutput& to);

 private:
  enum Op : std::uint8_t {
    kText, kLineBreak, kParagraphEnd, kBlockBreak, kHeadingStart, kHeadingEnd, kListStart, kListEnd, kItemStart,
    kItemEnd, kTableStart, kTableEnd, kRowStart, kRowEnd, kCellStart, kCellEnd, kLinkStart, kLinkEnd, kAnchor,
    kPicture, kBlockStart, kBlockEnd,
  };
  void op(Op o) { bytes_.push_back(static_cast<char>(o)); }
  template <class T>
  void put(const T& value);
  void put_string(std::string_view s);

  DocumentSink& title_to_;
  std::vector<char> bytes_;
};

}  // namespace quib::faithful::html
