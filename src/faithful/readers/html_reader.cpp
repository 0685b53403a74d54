// SPDX-License-Identifier: MIT
// The faithful HTML reader: the tokenizer's tags and text, built into a
// bounded stack of open elements and laid out as the innerText algorithm lays
// out the rendered text for the default style sheet.
#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "core/vec.h"
#include "faithful/readers/html_tokenizer.h"
#include "faithful/readers/html_tree.h"
#include "faithful/readers/readers.h"
#include "text/chars.h"
#include "text/decoded_input.h"
#include "text/scan.h"
#include "text/sniff.h"
#include "text/utf8.h"

namespace quib::faithful {

namespace {

// How an element takes part in the layout, by the default style sheet.
enum class Display : std::uint8_t {
  inline_,    // text flows through it
  block,      // starts and ends a line: required line break count 1
  paragraph,  // <p>: required line break count 2
  row,        // table-row: its cells separated by tabs
  cell,       // table-cell
  none,       // display: none, and elements whose content is not rendered
};

// What an element does besides its display.
enum : std::uint32_t {
  kVoid = 1 << 0,  // has no content and no end tag
  kBold = 1 << 1,
  kItalic = 1 << 2,
  kUnderline = 1 << 3,
  kEmphasis = 1 << 4,
  kCenter = 1 << 5,
  kPre = 1 << 6,            // white space kept
  kClosesP = 1 << 7,        // its start tag closes an open <p>
  kRawText = 1 << 8,        // the tokenizer reads its content as RAWTEXT
  kRcdata = 1 << 9,         // ... as RCDATA
  kScript = 1 << 10,        // ... as script data
  kPlaintext = 1 << 11,     // ... as PLAINTEXT, to the end
  kInHead = 1 << 12,        // may stand in <head> without closing it
  kScope = 1 << 13,         // an end tag for an element below it does not close past it
  kForeign = 1 << 14,       // <svg>, <math>: foreign content
  kSkipNewline = 1u << 15,  // a newline right after the start tag is not content
};
// (A 32-bit set: the flags above, and this.)
constexpr std::uint32_t kAtomic = 1u << 16;  // an atomic inline: replaced content such as an image
// The tree builder has rules of its own for the element's start or end tag,
// which Builder::start and Builder::end look for only when this is set.
constexpr std::uint32_t kNamedRules = 1u << 17;
constexpr std::uint32_t kStrike = 1u << 18;  // struck through
constexpr std::uint32_t kSuperscript = 1u << 19;
constexpr std::uint32_t kSubscript = 1u << 20;

// The structure an element gives to the sink, where it is shown.
enum class Shape : std::uint8_t { none, block, heading, list, item, table, row, cell, link };

// The short ways Builder::tag may take for a start tag of the element in
// HTML content, with no attribute that the layout reads (see with_paths).
enum : std::uint8_t {
  kPathInline = 1 << 0,    // opens an inline element: a push and its style
  kPathBlock = 1 << 1,     // opens a block: the <p> it closes, the heading it ends, a break, a push and its style
  kPathBr = 1 << 2,        // <br>
  kPathClosesA = 1 << 3,   // (with kPathInline) <a>, which closes an open <a> first
  kPathEndOnTop = 1 << 4,  // an end tag of it closes it where it is on top (all but </body>, </html>)
};

struct Element {
  std::string_view name;
  Display display;
  std::uint32_t flags;
  std::uint8_t paths = 0;              // the kPath... bits, filled in by with_paths
  Shape shape = Shape::none;           // filled in by with_paths
  BlockKind block = BlockKind::other;  // of a Shape::block
  // The bold, italic, underline and emphasis of the flags as bytes of 0 or
  // 1 in the order of the first four of Style's (see add_styles).
  std::uint32_t style_bytes = 0;
  std::uint16_t kind = 0;  // what the tree builder's steps call it: html::kSpecial ...
};

// The paths and style bytes of `e`, from its display, flags and name.
constexpr Element with_paths(Element e) {
  // Inline: nothing but a push and maybe a style (the <a> it closes aside).
  constexpr std::uint32_t kNotInline = kVoid | kCenter | kPre | kClosesP | kRawText | kRcdata | kScript | kPlaintext |
                                       kScope | kForeign | kSkipNewline | kAtomic | kNamedRules | kStrike |
                                       kSuperscript | kSubscript;
  // A block: its display, the <p> it closes, the heading it ends and its
  // style, and no rules or content of its own.
  constexpr std::uint32_t kBlockFlags = kClosesP | kBold | kItalic | kCenter;
  bool heading = e.name.size() == 2 && e.name[0] == 'h' && e.name[1] >= '1' && e.name[1] <= '6';
  std::uint32_t rest = e.flags & ~kBlockFlags;
  e.paths = 0;
  if (e.display == Display::inline_ && (!(e.flags & kNotInline) || e.name == "a"))
    e.paths = kPathInline | (e.name == "a" ? kPathClosesA : 0);
  else if ((e.display == Display::block || e.display == Display::paragraph) &&
           (!rest || (rest == kNamedRules && (e.name == "p" || heading))) && e.name != "details" && e.name != "summary")
    e.paths = kPathBlock;
  else if (e.name == "br")
    e.paths = kPathBr;
  if (e.name != "body" && e.name != "html") e.paths |= kPathEndOnTop;
  // The structure: by name, and every other block a block of its own (the
  // document's own, form controls and their options, and foreign content
  // aside).
  e.shape = Shape::none;
  if (heading)
    e.shape = Shape::heading;
  else if (e.name == "ul" || e.name == "ol" || e.name == "menu" || e.name == "dir")
    e.shape = Shape::list;
  else if (e.name == "li")
    e.shape = Shape::item;
  else if (e.name == "table")
    e.shape = Shape::table;
  else if (e.display == Display::row)
    e.shape = Shape::row;
  else if (e.display == Display::cell)
    e.shape = Shape::cell;
  else if (e.name == "a")
    e.shape = Shape::link;
  else if ((e.display == Display::block || e.display == Display::paragraph) && e.name != "body" && e.name != "html" &&
           e.name != "option" && e.name != "optgroup" && !(e.flags & (kAtomic | kForeign)))
    e.shape = Shape::block;
  e.block = e.name == "p"            ? BlockKind::paragraph
            : e.name == "div"        ? BlockKind::division
            : e.name == "blockquote" ? BlockKind::quote
            : (e.flags & kPre)       ? BlockKind::preformatted
                                     : BlockKind::other;
  std::array<bool, 4> b{(e.flags & kBold) != 0, (e.flags & kItalic) != 0, (e.flags & kUnderline) != 0,
                        (e.flags & kEmphasis) != 0};
  e.style_bytes = __builtin_bit_cast(std::uint32_t, b);
  e.kind = html::html_kind(e.name);
  return e;
}
template <std::size_t N>
constexpr std::array<Element, N> with_paths(std::array<Element, N> elements) {
  for (Element& e : elements) e = with_paths(e);
  return elements;
}

// The elements the layout knows, sorted by name, after the entry of every
// other name (inline, as are <a>, <font> and the table sections, named here
// for the tree builder's checks of them).
constexpr std::array kElements = with_paths(std::to_array<Element>({
    {"", Display::inline_, 0},
    {"a", Display::inline_, kNamedRules},
    {"address", Display::block, kItalic | kClosesP},
    {"applet", Display::inline_, kScope},
    {"area", Display::none, kVoid},
    {"article", Display::block, kClosesP},
    {"aside", Display::block, kClosesP},
    {"audio", Display::none, kAtomic},
    {"b", Display::inline_, kBold},
    {"base", Display::none, kVoid | kInHead},
    {"basefont", Display::none, kVoid | kInHead},
    {"bgsound", Display::none, kVoid | kInHead},
    {"big", Display::inline_, 0},
    {"blockquote", Display::block, kClosesP},
    {"body", Display::block, kNamedRules},
    {"br", Display::inline_, kVoid | kNamedRules},
    {"button", Display::inline_, kScope},
    {"caption", Display::block, kScope},
    {"center", Display::block, kCenter | kClosesP},
    {"cite", Display::inline_, kItalic},
    {"code", Display::inline_, 0},
    {"col", Display::none, kVoid},
    {"colgroup", Display::none, 0},
    {"datalist", Display::none, 0},
    {"dd", Display::block, kClosesP | kNamedRules},
    {"del", Display::inline_, kStrike},
    {"details", Display::block, kClosesP},
    {"dfn", Display::inline_, kItalic},
    {"dialog", Display::none, kClosesP},
    {"dir", Display::block, kClosesP},
    {"div", Display::block, kClosesP},
    {"dl", Display::block, kClosesP},
    {"dt", Display::block, kClosesP | kNamedRules},
    {"em", Display::inline_, kEmphasis},
    {"embed", Display::none, kVoid | kAtomic},
    {"fieldset", Display::block, kClosesP},
    {"figcaption", Display::block, kClosesP},
    {"figure", Display::block, kClosesP},
    {"footer", Display::block, kClosesP},
    {"font", Display::inline_, 0},
    {"form", Display::block, kClosesP},
    {"frame", Display::none, kVoid},
    {"frameset", Display::none, 0},
    {"h1", Display::block, kBold | kClosesP | kNamedRules},
    {"h2", Display::block, kBold | kClosesP | kNamedRules},
    {"h3", Display::block, kBold | kClosesP | kNamedRules},
    {"h4", Display::block, kBold | kClosesP | kNamedRules},
    {"h5", Display::block, kBold | kClosesP | kNamedRules},
    {"h6", Display::block, kBold | kClosesP | kNamedRules},
    {"head", Display::none, 0},
    {"header", Display::block, kClosesP},
    {"hgroup", Display::block, kClosesP},
    {"hr", Display::block, kVoid | kClosesP},
    {"html", Display::block, kScope | kNamedRules},
    {"i", Display::inline_, kItalic},
    {"iframe", Display::none, kRawText | kAtomic},
    {"img", Display::inline_, kVoid | kAtomic},
    {"input", Display::inline_, kVoid | kAtomic},
    {"ins", Display::inline_, kUnderline},
    {"keygen", Display::inline_, kVoid},
    {"legend", Display::block, 0},
    {"li", Display::block, kClosesP | kNamedRules},
    {"link", Display::none, kVoid | kInHead},
    {"listing", Display::block, kPre | kClosesP | kSkipNewline},
    {"main", Display::block, kClosesP},
    {"marquee", Display::block, kScope},
    {"math", Display::inline_, kForeign},
    {"menu", Display::block, kClosesP},
    {"meta", Display::none, kVoid | kInHead},
    {"nav", Display::block, kClosesP},
    {"nobr", Display::inline_, 0},
    {"noembed", Display::none, kRawText},
    {"noframes", Display::none, kRawText | kInHead},
    {"noscript", Display::inline_, kInHead},
    {"object", Display::inline_, kScope},
    {"ol", Display::block, kClosesP},
    {"optgroup", Display::block, kNamedRules},
    {"option", Display::block, kNamedRules},
    {"p", Display::paragraph, kClosesP | kNamedRules},
    {"param", Display::none, kVoid},
    {"plaintext", Display::block, kPre | kClosesP | kPlaintext},
    {"pre", Display::block, kPre | kClosesP | kSkipNewline},
    {"rb", Display::inline_, kNamedRules},
    {"rp", Display::none, kNamedRules},
    {"rt", Display::inline_, kNamedRules},
    {"rtc", Display::inline_, kNamedRules},
    {"ruby", Display::inline_, 0},
    {"s", Display::inline_, kStrike},
    {"script", Display::none, kScript | kInHead},
    {"search", Display::block, kClosesP},
    {"section", Display::block, kClosesP},
    {"select", Display::inline_, kAtomic | kNamedRules},
    {"small", Display::inline_, 0},
    {"source", Display::none, kVoid},
    {"strike", Display::inline_, kStrike},
    {"strong", Display::inline_, kBold},
    {"style", Display::none, kRawText | kInHead},
    {"sub", Display::inline_, kSubscript},
    {"summary", Display::block, kClosesP},
    {"sup", Display::inline_, kSuperscript},
    {"svg", Display::block, kForeign},
    {"table", Display::block, kClosesP | kScope},
    {"tbody", Display::inline_, kNamedRules},
    {"td", Display::cell, kScope | kNamedRules},
    {"template", Display::none, kInHead | kScope},
    {"textarea", Display::none, kRcdata | kSkipNewline | kAtomic},
    {"tfoot", Display::inline_, kNamedRules},
    {"th", Display::cell, kBold | kScope | kNamedRules},
    {"thead", Display::inline_, kNamedRules},
    {"title", Display::none, kRcdata | kInHead},
    {"tr", Display::row, kNamedRules},
    {"track", Display::none, kVoid},
    {"tt", Display::inline_, 0},
    {"u", Display::inline_, kUnderline},
    {"ul", Display::block, kClosesP},
    {"var", Display::inline_, kItalic},
    {"video", Display::none, kAtomic},
    {"wbr", Display::inline_, kVoid},
    {"xmp", Display::block, kPre | kClosesP | kRawText},
}));

constexpr const Element& kUnknown = kElements[0];

// Called where a name is not in the table: not constexpr, so that such a
// name does not compile (the builds without exceptions cannot throw).
inline void no_such_element() {}

// The entry of the element `name`, for the checks of the tree builder: each
// element is one entry, so an element is known by its address.
constexpr const Element* known(std::string_view name) {
  for (const Element& e : kElements)
    if (!e.name.empty() && e.name == name) return &e;
  no_such_element();
  return nullptr;
}
constexpr const Element* kA = known("a");
constexpr const Element* kAddress = known("address");
constexpr const Element* kApplet = known("applet");
constexpr const Element* kAudio = known("audio");
constexpr const Element* kButton = known("button");
constexpr const Element* kCaption = known("caption");
constexpr const Element* kCol = known("col");
constexpr const Element* kColgroup = known("colgroup");
constexpr const Element* kDiv = known("div");
constexpr const Element* kForm = known("form");
constexpr const Element* kFrameset = known("frameset");
constexpr const Element* kHr = known("hr");
constexpr const Element* kKeygen = known("keygen");
constexpr const Element* kMarquee = known("marquee");
constexpr const Element* kNobr = known("nobr");
constexpr const Element* kNoscript = known("noscript");
constexpr const Element* kObject = known("object");
constexpr const Element* kRb = known("rb");
constexpr const Element* kRp = known("rp");
constexpr const Element* kRt = known("rt");
constexpr const Element* kRtc = known("rtc");
constexpr const Element* kRuby = known("ruby");
constexpr const Element* kScriptElement = known("script");
constexpr const Element* kSelect = known("select");
constexpr const Element* kStyleElement = known("style");
constexpr const Element* kSvgElement = known("svg");
constexpr const Element* kTemplate = known("template");
constexpr const Element* kTextarea = known("textarea");
constexpr const Element* kVideo = known("video");
constexpr const Element* kBody = known("body");
constexpr const Element* kBr = known("br");
constexpr const Element* kDd = known("dd");
constexpr const Element* kDetails = known("details");
constexpr const Element* kDialog = known("dialog");
constexpr const Element* kDt = known("dt");
constexpr const Element* kFont = known("font");
constexpr const Element* kH1 = known("h1");
constexpr const Element* kH6 = known("h6");
constexpr const Element* kHead = known("head");
constexpr const Element* kHtml = known("html");
constexpr const Element* kImg = known("img");
constexpr const Element* kInput = known("input");
constexpr const Element* kLi = known("li");
constexpr const Element* kOl = known("ol");
constexpr const Element* kOptgroup = known("optgroup");
constexpr const Element* kOption = known("option");
constexpr const Element* kP = known("p");
constexpr const Element* kSummary = known("summary");
constexpr const Element* kTable = known("table");
constexpr const Element* kTbody = known("tbody");
constexpr const Element* kTd = known("td");
constexpr const Element* kTfoot = known("tfoot");
constexpr const Element* kTh = known("th");
constexpr const Element* kThead = known("thead");
constexpr const Element* kTitle = known("title");
constexpr const Element* kTr = known("tr");
static_assert(kH6 - kH1 == 5, "h1 to h6 stand together");

bool is_heading(const Element* e) { return e >= kH1 && e <= kH6; }

// Sets the styles of `bytes` (an element's style_bytes) on `s`, with no test
// of each: bold, italic, underline and emphasis are the first four bytes of
// a style, each 0 or 1, and an or of those bytes sets them.
void add_styles(Style& s, std::uint32_t bytes) {
  static_assert(sizeof(bool) == 1 && std::is_trivially_copyable_v<Style> && offsetof(Style, bold) == 0 &&
                offsetof(Style, italic) == 1 && offsetof(Style, underline) == 2 && offsetof(Style, emphasis) == 3);
  std::uint32_t now;
  std::memcpy(&now, static_cast<const void*>(&s), sizeof now);
  now |= bytes;
  std::memcpy(static_cast<void*>(&s), &now, sizeof now);
}

// Names are short: compared in line.
bool same_name(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (a[i] != b[i]) return false;
  return true;
}

// A tag name's first eight bytes as a little-endian number, the bytes past
// the name zero, and the mask that kept them: a name of up to eight bytes
// is that number and nothing else (no name holds a NUL).
struct NameKey {
  std::uint64_t first8;
  std::uint64_t mask;
};
constexpr std::uint64_t first8_of(std::string_view name) {
  std::uint64_t v = 0;
  for (std::size_t i = 0; i < name.size() && i < 8; ++i)
    v |= std::uint64_t{static_cast<unsigned char>(name[i])} << (8 * i);
  return v;
}
// The eight bytes at `p` as a little-endian number.
inline std::uint64_t load8(const char* p) {
  std::uint64_t v = 0;
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(&v, p, sizeof v);
  } else {
    for (int i = 0; i < 8; ++i) v |= std::uint64_t{static_cast<unsigned char>(p[i])} << (8 * i);
  }
  return v;
}
// The masks of a key's bytes by a name's length, 0 to kNameLimit.
constexpr auto kKeyMasks = [] {
  std::array<std::uint64_t, kNameLimit + 1> t{};
  for (std::size_t n = 0; n <= kNameLimit; ++n) t[n] = n >= 8 ? ~std::uint64_t{0} : (std::uint64_t{1} << (8 * n)) - 1;
  return t;
}();
inline NameKey key_of(const Name& name) {
  // (A name's buffer holds kNameLimit bytes, whatever its length.)
  static_assert(kNameLimit >= 8);
  std::uint64_t mask = kKeyMasks[name.length];
  return {load8(name.bytes) & mask, mask};
}

// The place of an element in the index below: its key mixed with its
// length, the top 10 bits of one multiplication. The multiplier is one under
// which no two elements of the table share a place (the index does not
// compile otherwise: an element added may need another odd multiplier, found
// by trying them), so that a name is found, or known to be none, at its
// place alone.
constexpr int kElementBits = 10;
constexpr std::size_t element_slot_of(std::uint64_t first8, std::size_t length) {
  return static_cast<std::size_t>(((first8 ^ length) * 0x7F0FAD3B5482909Full) >> (64 - kElementBits));
}
// At the place of each element its key, its length and its index in
// kElements (0, kUnknown's, for a free place, whose length 0 no name has).
struct ElementSlot {
  std::uint64_t first8 = 0;
  std::uint8_t length = 0;
  std::uint8_t at = 0;
};
// Called where two elements would share a place in the index: not
// constexpr, so that the index does not compile then.
inline void two_elements_share_a_place() {}
constexpr std::array<ElementSlot, std::size_t{1} << kElementBits> make_element_index() {
  std::array<ElementSlot, std::size_t{1} << kElementBits> t{};
  static_assert(kElements.size() <= 256);
  for (std::size_t i = 1; i < kElements.size(); ++i) {
    std::string_view name = kElements[i].name;
    ElementSlot& slot = t[element_slot_of(first8_of(name), name.size())];
    if (slot.at) two_elements_share_a_place();
    slot = {first8_of(name), static_cast<std::uint8_t>(name.size()), static_cast<std::uint8_t>(i)};
  }
  return t;
}
constexpr std::array<ElementSlot, std::size_t{1} << kElementBits> kElementIndex = make_element_index();

// The element of the name (whose key is `key`), or kUnknown.
const Element& element(const Name& name, NameKey key) {
  const ElementSlot& slot = kElementIndex[element_slot_of(key.first8, name.length)];
  // (Known or not, chosen without a branch, nor a load past the slot's: the
  // names of a document are mixed.)
  unsigned found = unsigned{slot.first8 == key.first8} & unsigned{slot.length == name.length};
  const Element& e = kElements[slot.at & (0u - found)];
  // (A name past eight bytes is told by the rest of them too.)
  if (name.length > 8 && e.name.size() == name.length && !same_name(e.name.substr(8), name.view().substr(8)))
    return kUnknown;
  return e;
}

// Elements of SVG and MathML whose content is not rendered text.
bool foreign_hidden(std::string_view name) {
  return name == "title" || name == "desc" || name == "metadata" || name == "style" || name == "script" ||
         name == "defs" || name == "annotation-xml";
}

using text::is_space;

using text::equals_nocase;

// How white space is laid out (the `white-space` property, as innerText
// sees it: wrapping aside, nowrap is normal, and pre-wrap and break-spaces
// are pre).
enum class WhiteSpace : std::uint8_t {
  collapse,    // normal, nowrap: runs of white space are one space, line feeds among them
  keep,        // pre, pre-wrap, break-spaces: every space and line feed stays
  keep_lines,  // pre-line: spaces collapse, line feeds break lines
};

// What the layout takes from a style attribute, read in one pass over its
// declarations, in place: for each property the last declaration that the
// layout tells apart counts, as in the cascade.
struct InlineStyle {
  bool has_display = false;
  Display display = Display::inline_;  // (block for every block-level display)
  bool has_white_space = false;
  WhiteSpace white_space = WhiteSpace::collapse;
  bool has_visibility = false;
  bool visible = true;  // visibility: visible; hidden and collapse are not
  bool center = false;  // text-align: center
};

std::string_view trim_space(std::string_view s) {
  while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
  return s;
}

// Whether `value` is one of `words` (lower case), letters in any case.
bool one_of(std::string_view value, std::initializer_list<std::string_view> words) {
  for (std::string_view w : words)
    if (equals_nocase(value, w)) return true;
  return false;
}

// The declarations `property: value` of a style attribute, separated by ';',
// with white space about each part and an "!important" after the value.
InlineStyle read_style(std::string_view style) {
  InlineStyle css;
  while (!style.empty()) {
    std::size_t semicolon = style.find(';');
    std::string_view declaration = style.substr(0, semicolon);
    style.remove_prefix(semicolon == std::string_view::npos ? style.size() : semicolon + 1);
    std::size_t colon = declaration.find(':');
    if (colon == std::string_view::npos) continue;
    std::string_view property = trim_space(declaration.substr(0, colon));
    // (The properties read are 7, 10 and 11 letters long: most others are
    // passed over by their length.)
    if (property.size() != 7 && property.size() != 10 && property.size() != 11) continue;
    std::string_view value = declaration.substr(colon + 1);
    value = trim_space(value.substr(0, value.find('!')));
    if (equals_nocase(property, "display")) {
      if (one_of(value, {"none"})) {
        css.has_display = true;
        css.display = Display::none;
      } else if (one_of(value, {"block", "list-item", "flex", "grid", "table", "flow-root", "table-caption"})) {
        css.has_display = true;
        css.display = Display::block;
      } else if (one_of(value, {"inline", "inline-block", "inline-flex", "inline-grid", "inline-table", "contents"})) {
        css.has_display = true;
        css.display = Display::inline_;
      } else if (one_of(value, {"table-row"})) {
        css.has_display = true;
        css.display = Display::row;
      } else if (one_of(value, {"table-cell"})) {
        css.has_display = true;
        css.display = Display::cell;
      }
    } else if (equals_nocase(property, "white-space")) {
      if (one_of(value, {"normal", "nowrap"})) {
        css.has_white_space = true;
        css.white_space = WhiteSpace::collapse;
      } else if (one_of(value, {"pre", "pre-wrap", "break-spaces"})) {
        css.has_white_space = true;
        css.white_space = WhiteSpace::keep;
      } else if (one_of(value, {"pre-line"})) {
        css.has_white_space = true;
        css.white_space = WhiteSpace::keep_lines;
      }
    } else if (equals_nocase(property, "visibility")) {
      if (one_of(value, {"visible", "hidden", "collapse"})) {
        css.has_visibility = true;
        css.visible = one_of(value, {"visible"});
      }
    } else if (equals_nocase(property, "text-align")) {
      css.center = one_of(value, {"center"});
    }
  }
  return css;
}

// The display of an element whose own is `given`, under its style
// attribute's (a <p> stays a paragraph as a block).
Display display_of(const InlineStyle& css, Display given) {
  if (!css.has_display) return given;
  return css.display == Display::block && given == Display::paragraph ? given : css.display;
}

// HTML font sizes 1 to 7 in points.
constexpr std::array<std::int16_t, 7> kFontPoints = {8, 10, 12, 14, 18, 24, 36};

// The stack of open elements keeps this many (as browsers bound it: 512);
// deeper elements are counted but not kept, and the text in them has the
// attributes of the deepest kept.
constexpr std::size_t kMaxDepth = 512;
// The list of active formatting elements keeps this many entries, markers
// included; past that its first entry after the last marker is dropped (the
// Noah's Ark clause bounds it for entries that are alike, this for others).
constexpr std::size_t kMaxFormatting = 64;
// Tables whose output is held (see html_tree.h) nest this deep, and hold
// this many bytes in all.
constexpr std::size_t kMaxHolds = 16;
constexpr std::size_t kHoldLimit = std::size_t{1} << 20;
constexpr std::size_t kTitleLimit = 1024;
// Text goes to the sink in pieces of about this size.
constexpr std::size_t kPieceLimit = 4096;

// 13.2.4.1 The insertion mode, as it stands inside an element: that of the
// element itself where it sets one (what "reset the insertion mode
// appropriately" finds for it), else that of the element it opened in.
enum class Mode : std::uint8_t {
  body,          // in body (and the modes before it and after it, which add nothing shown)
  table,         // in table
  caption,       // in caption
  column_group,  // in column group
  table_body,    // in table body
  row,           // in row
  cell,          // in cell
  template_,     // in template: its content is not shown, and its tags are taken as they come
};

// Bits of Context::slow: where tags or text take the long way, the insertion
// mode or foreign content having rules of their own for them.
enum : std::uint8_t {
  kSlowTags = 1 << 0,
  kSlowText = 1 << 1,
};

// What the layout needs of everything open.
struct Context {
  Style style;
  // Whether text is not shown: the elements of display none (or not
  // rendered) open, and one more while `invisible`.
  std::uint16_t hidden = 0;
  std::uint8_t pre = 0;    // how white space is laid out: a WhiteSpace (0: collapsed)
  bool invisible = false;  // visibility: hidden or collapse, which a descendant may undo
  std::uint16_t foreign = 0;
  Mode mode = Mode::body;
  std::uint8_t slow = 0;  // kSlow... bits
  // In an <svg> outside its <text> and <foreignObject>, or in a <select>
  // outside its options, where text is not shown: counted in `hidden` too.
  bool veiled = false;
};

// What pop does beyond giving back the context, as bits of Open::at_end
// (none for most elements: one test then).
enum : std::uint8_t {
  kEndTitle = 1 << 0,       // <title>: its text may end the title
  kEndShown = 1 << 1,       // shown with a display other than inline: end_shown
  kEndForeign = 1 << 2,     // it is foreign and the element below not, or the other way: the tokenizer is told
  kEndShape = 1 << 3,       // it opened a structure on the sink: close_shape
  kEndFormatting = 1 << 4,  // it has an entry in the list of active formatting elements
  kEndMarker = 1 << 5,      // it put a marker on that list, which its end clears to
  kEndStream = 1 << 6,      // its output goes elsewhere than that of the element below (a table, fostered content)
};

struct Open {
  char name[kNameLimit];
  std::uint8_t name_length = 0;
  const Element* element;              // as laid out: kUnknown for every element in foreign content
  const Element* named;                // the element of the name, or kUnknown
  Context before;                      // the context the element opened in, given back at its end
  std::uint8_t at_end = 0;             // the kEnd... bits
  bool restyles = true;                // its content may have a style other than the text before it
  bool head_below = false;             // the element it opened in is <head>
  Display display = Display::inline_;  // its display, the style attribute's where it gives one
  Shape shape = Shape::none;           // the structure it opened on the sink (with kEndShape)
  bool header = false;                 // of a row: it stands in <thead>
  // Of a list: its type ('1', 'a', 'A', 'i', 'I', or '*' unordered), its
  // bullet (0 disc, 1 circle, 2 square) and the number of its next item.
  char list_type = '*';
  std::uint8_t bullet = 0;
  std::int32_t number = 1;
  std::uint16_t kind = 0;   // html::kSpecial ..., for the tree builder's steps
  std::uint8_t ns = 0;      // kNsHtml, kNsSvg or kNsMath
  std::uint8_t stream = 0;  // where its content is written: 0 the sink, else a held output
  bool fostered = false;    // inserted before a table it was found in
  std::uint32_t id = 0;     // which element it is, for the list of active formatting elements
  // What the element itself sets for its content (to lay out its content
  // again where the tree builder moves it).
  std::uint32_t own_style = 0;  // style bytes, as Element::style_bytes
  std::int16_t own_font_size = 0;
  bool own_center = false;

  std::string_view tag_name() const { return {name, name_length}; }
  // Whether the element is named `n` (whose element is `e`).
  bool is(const Element* e, std::string_view n) const {
    return named == e && (e != &kUnknown || same_name(tag_name(), n));
  }
  // Whether the element's name is `n` (whose key is `key`): what is() tells,
  // from the names alone (the element of a name is that of its bytes).
  bool has_name(const Name& n, NameKey key) const {
    return name_length == n.length && (load8(name) & key.mask) == key.first8 &&
           (name_length <= 8 || same_name(tag_name().substr(8), n.view().substr(8)));
  }
};

enum : std::uint8_t { kNsHtml, kNsSvg, kNsMath };

// An entry of 13.2.4.3 The list of active formatting elements: a marker, or
// an element as it was opened (for the elements reopened in its stead).
struct Formatting {
  bool marker = false;
  bool open = false;  // the element is on the stack of open elements
  std::uint32_t id = 0;
  const Element* named = nullptr;  // (every formatting element is one the table knows)
  std::uint64_t attributes = 0;    // its attributes' names and values, hashed, for the Noah's Ark clause
  Open element;                    // the element as it was when it closed (not while it is open)
  // Of an <a> shown as a link: 1 + the place of its target among the
  // builder's link targets (each element opened in its stead is a link to
  // it too), else 0.
  std::uint8_t link = 0;
};

// The list itself: entries in place, so that an entry costs the few stores
// of its fields (the copy of a closed element is made when it closes).
class FormattingList {
 public:
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  Formatting* begin() { return entries_.data(); }
  Formatting& operator[](std::size_t i) { return entries_[i]; }
  const Formatting& operator[](std::size_t i) const { return entries_[i]; }
  Formatting& back() { return entries_[size_ - 1]; }
  // (The callers keep the size under kMaxFormatting.)
  Formatting& emplace_back() {
    Formatting& f = entries_[size_++];
    f.marker = false;
    f.open = false;
    f.link = 0;
    return f;
  }
  void pop_back() { --size_; }
  void erase(Formatting* at) {
    std::move(at + 1, entries_.data() + size_, at);
    --size_;
  }
  void insert(Formatting* at, const Formatting& f) {
    std::move_backward(at, entries_.data() + size_, entries_.data() + size_ + 1);
    *at = f;
    ++size_;
  }

 private:
  std::array<Formatting, kMaxFormatting + 1> entries_;
  std::size_t size_ = 0;
};

// The attributes the layout reads, found in one pass over a tag's.
struct KnownAttributes {
  const std::string_view* style = nullptr;
  const std::string_view* hidden = nullptr;
  const std::string_view* align = nullptr;
  const std::string_view* open = nullptr;
  const std::string_view* type = nullptr;
  const std::string_view* lang = nullptr;
  const std::string_view* size = nullptr;

  explicit KnownAttributes(const Tag& tag) {
    // Backwards, so that the first of a name counts (though the tokenizer
    // drops repeats).
    for (int i = tag.attr_count; i-- > 0;) {
      std::string_view n = tag.attrs[i].name.view();
      const std::string_view* v = &tag.attrs[i].value;
      switch (n.size()) {
        case 4:
          if (n == "open")
            open = v;
          else if (n == "type")
            type = v;
          else if (n == "lang")
            lang = v;
          else if (n == "size")
            size = v;
          break;
        case 5:
          if (n == "style")
            style = v;
          else if (n == "align")
            align = v;
          break;
        case 6:
          if (n == "hidden") hidden = v;
          break;
        default: break;
      }
    }
  }
};

// Laid-out text not yet handed over: a buffer that the layout may write 16
// bytes at a time into, past the text it adds. The kTextPadding bytes after
// the text are always the buffer's, so that it goes to the sink padded.
class Piece {
  static_assert(kTextPadding >= 16);

 public:
  Piece() : buf_(kPieceLimit + 2 * kTextPadding) {}
  std::string_view view() const { return {buf_.data(), size_}; }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  void clear() { size_ = 0; }
  // Room for `n` bytes at the end, and kTextPadding bytes beyond them.
  char* room(std::size_t n) {
    constexpr std::size_t kPad = kTextPadding;
    if (buf_.size() - size_ < n + kPad) buf_.resize(std::max(2 * buf_.size(), size_ + n + kPad));
    return buf_.data() + size_;
  }
  // The `n` bytes written into the room are the piece's.
  void grow(std::size_t n) { size_ += n; }
  void push_back(char c) {
    *room(1) = c;
    ++size_;
  }
  void append(std::string_view s) {
    if (s.empty()) return;
    std::memcpy(room(s.size()), s.data(), s.size());
    size_ += s.size();
  }

 private:
  std::vector<char> buf_;
  std::size_t size_ = 0;
};

class Builder final : public TokenSink {
 public:
  Builder(DocumentSink& sink, const Options& options)
      : document_(sink), out_(&sink), options_(options), font_sized_(options.font_sizes ? kFont : nullptr) {}

  void set_tokenizer(Tokenizer* t) { tokenizer_ = t; }

  void text(std::string_view s, std::size_t readable) override;
  const char* data(const char* p, const char* end) override;
  void tag(const Tag& tag) override;
  void finish();

 private:
  // `named`: the element of the tag's name, whatever the content.
  [[gnu::noinline]] void start(const Tag& tag, const Element* named);
  // 13.2.6.4.7 The "in body" insertion mode's start tags; `foreign`: the
  // tag is read by the rules for foreign content.
  void body_start(const Tag& tag, const Element* named, bool foreign);
  void start_inline(const Tag& tag, const Element* e);
  void start_block(const Tag& tag, const Element* e);
  [[gnu::noinline]] void end(std::string_view name, const Element* named);
  void body_end(std::string_view name, const Element* named);

  // --- Tree construction (13.2.6), apart from the layout ---
  const Open& top() const { return stack_[depth_ - 1]; }
  // Whether the element `i` of the stack is the HTML element `named` (or of
  // the name `name`, for elements the table does not know).
  bool is_html(const Open& o, const Element* named, std::string_view name) const {
    return o.ns == kNsHtml && o.is(named, name);
  }
  bool is_html(const Open& o, const Element* named) const { return is_html(o, named, named->name); }
  // 13.2.4.2: the place in the stack of the innermost element that `match`
  // takes, if it is in the scope that the kinds `edges` bound (for select
  // scope, every kind but kSelectScopeInside); -1 if none.
  template <class Match>
  int in_scope(Match match, std::uint16_t edges, bool select_scope = false) const;
  int in_scope(const Element* named, std::string_view name, std::uint16_t edges) const {
    return in_scope([&](const Open& o) { return is_html(o, named, name); }, edges);
  }
  int in_scope(const Element* named, std::uint16_t edges) const { return in_scope(named, named->name, edges); }
  // 13.2.6.3 Closing elements that have implied end tags (but the element
  // `except`); `thoroughly`, the table parts too.
  void generate_implied_end_tags(const Element* except = nullptr, bool thoroughly = false);
  // Pops up to and including the element at `i` of the stack.
  void pop_to(int i);
  // "Close a p element", where one is in button scope.
  void close_p();
  // Pops while the current node is not one of the HTML elements `names`
  // (nor the stack empty): "clear the stack back to a ... context".
  void clear_back_to(std::initializer_list<const Element*> names);
  // The place of the last <table> in the stack, or -1.
  int last_table() const;
  // Whether the current node is a table, a table section or a row, where
  // text and elements are fostered.
  bool table_on_top() const;
  // The insertion modes that have rules of their own for a tag; each
  // returns whether it took the tag.
  bool table_start(const Tag& tag, const Element* named);
  bool table_end(std::string_view name, const Element* named);
  // A start tag that the table modes take as "anything else": read as in
  // body, with what it inserts put before the table.
  void foster_start(const Tag& tag, const Element* named);
  // 13.2.6.4.10 The "in table text" insertion mode.
  void table_text(std::string_view s);
  void end_table_text();
  // Lays out `s` as text the table modes foster.
  void foster_text(std::string_view s);
  // 13.2.4.3 The list of active formatting elements.
  void push_formatting(const Tag& tag, Open& o);
  void insert_marker();
  void clear_formatting_to_marker();
  Formatting* formatting_entry(std::uint32_t id);
  void forget_formatting(std::uint32_t id);
  int formatting_place(std::uint32_t id) const;
  [[gnu::noinline]] void reconstruct();
  // 13.2.6.4.7 The adoption agency algorithm for the end tag `name`:
  // whether it took the tag (else it is read as "any other end tag").
  bool adoption_agency(std::string_view name, const Element* named);
  // The place of the element `id` in the stack, or -1.
  int stack_place(std::uint32_t id) const;
  // Takes the element at `i` out of the stack, or puts `o` in at `i` (as
  // the adoption agency does), and lays out again what is open above.
  void remove_from_stack(std::size_t i);
  void insert_in_stack(std::size_t i, const Open& o);
  // Lays out again the context of each element from `from` on, the one at
  // `from` opening in `base`.
  void relayout(std::size_t from, Context base);
  // Tells the tokenizer whether the current node is foreign, and whether
  // text in it is read as foreign (it is no integration point).
  void tell_foreign() {
    bool foreign = depth_ && top().ns != kNsHtml;
    tokenizer_->set_foreign(foreign, foreign && !(top().kind & (html::kHtmlIntegration | html::kMathTextIntegration)));
  }
  // Where output goes: the sink, or the held output of an open table.
  void switch_stream(std::uint8_t level);
  bool open_hold();
  void close_hold(std::uint8_t level);
  void release_holds();
  std::size_t held_bytes() const;
  // The element opened, or null where the stack is full (it is counted),
  // with its display `d` and the kEnd... bits `at_end`.
  [[gnu::always_inline]] Open* push(const Tag& tag, const Element& e, const Element* named, Display d,
                                    std::uint8_t at_end);
  void pop();
  // pop() where an element is open, in line (as for the end tag of the
  // element on top).
  [[gnu::always_inline]] void pop_top();
  [[gnu::noinline]] void end_rest(const Open& o);
  // The ends of <title>, and of an element shown with a display other than
  // inline.
  [[gnu::noinline]] void end_title();
  [[gnu::noinline]] void end_shown(Display d);
  void br();
  void begin_block(Display d);
  void end_block(Display d);
  void flush();
  void put(std::string_view run);
  // Flushes the piece if the style has changed since it began, or if it is
  // full.
  void to_current_style();
  [[gnu::noinline]] void restart_piece();
  // (`spare`: the 15 bytes after the text may be read.)
  void layout_collapsed(std::string_view s, bool spare);
  // The same, for more of the text of a piece already in the current style.
  void lay_out_collapsed(std::string_view s, bool spare);
  const char* layout_data(const char* p, const char* end);
  [[gnu::noinline]] void text_apart(std::string_view s, std::size_t readable);
  void layout_pre(std::string_view s);
  void layout_pre_line(std::string_view s, std::size_t readable);
  void layout_invisible(std::string_view s);
  void close_head_for_content();
  // The structure that `o`, just opened on top and shown with the display
  // `d`, gives to the sink, where it may stand there: the events' nesting
  // is that of the open elements, and between the cells of a table only
  // rows and cells open.
  [[gnu::noinline]] void open_shape(const Tag& tag, Open& o, Display d);
  void close_shape(const Open& o);
  // A link to `href` from here, the text before it handed over: the space
  // pending before it goes out first.
  void start_link(std::string_view href);
  // Keeps `href` for the entry of the element `id` (the last of the list,
  // if it is that element's), for the elements opened in its stead.
  void keep_link_target(std::uint32_t id, std::string_view href);
  // The link of `o`, an <a href> on top opened again in place of one that
  // closed, where a link may stand.
  void open_link(Open& o, std::string_view href);
  // The place on the stack of the innermost element below `below` that
  // opened a structure, or -1.
  int shaped_below(std::size_t below) const;
  // Whether the innermost structure open is a table or a row (outside its
  // cells).
  bool between_cells() const;
  // The <img> `tag`, shown.
  [[gnu::noinline]] void picture(const Tag& tag);
  // Where the structure goes: with the text it stands among.
  DocumentSink& out() { return *out_; }

  // The document's sink takes the title and the language; everything in the
  // flow (text, breaks, structure) goes to out_, which is the held output
  // of an open table while there is one (see html_tree.h).
  DocumentSink& document_;
  DocumentSink* out_;
  const Options& options_;
  Tokenizer* tokenizer_ = nullptr;
  const Element* font_sized_;  // <font> where its size is read (which no short path does), else null

  Open stack_[kMaxDepth];
  std::size_t depth_ = 0;
  std::size_t overflow_ = 0;  // elements open beyond the stack
  bool head_on_top_ = false;  // the innermost element open is <head>
  Context ctx_;

  Piece piece_;  // laid-out text not yet handed over, in `piece_style_`
  Style piece_style_;
  bool restyled_ = false;  // ctx_.style may differ from piece_style_ (else they are the same)
  bool pending_space_ = false;
  bool line_start_ = true;
  bool skip_newline_ = false;

  bool in_title_ = false;
  bool title_done_ = false;
  std::string title_;
  bool title_full_ = false;  // the title has reached kTitleLimit
  bool language_done_ = false;

  std::string picture_;  // the bytes of the picture being handed over

  // The tree builder's state besides the stack.
  FormattingList active_;                                     // 13.2.4.3, up to kMaxFormatting entries
  std::array<std::string, kMaxFormatting + 1> link_targets_;  // the targets of its links, by Formatting::link
  std::uint32_t next_id_ = 1;
  std::uint8_t slow_ = 0;        // kSlowReconstruct ... : every tag and text takes the long way
  bool frameset_ok_ = true;      // 13.2.4.5 the frameset-ok flag
  bool frameset_ = false;        // a <frameset> stands for the body: nothing more is shown
  bool head_done_ = false;       // <head> has been opened, or content has begun: another <head> is ignored
  bool shown_text_ = false;      // text has been laid out
  std::string table_space_;      // "in table text": the white space so far
  bool fostering_text_ = false;  // ... text not all white space: fostered as it comes

  // The held outputs of open tables, by level from 1 (0 is the sink): the
  // level each writes into when its table ends, and the layout state each
  // had when another was written to.
  std::vector<std::unique_ptr<html::HeldOutput>> holds_;
  std::uint8_t levels_ = 0;
  std::uint8_t cur_ = 0;
  std::array<std::uint8_t, kMaxHolds + 1> hold_parent_{};
  struct LayoutState {
    bool pending_space = false;
    bool line_start = true;
  };
  std::array<LayoutState, kMaxHolds + 1> saved_{};
};

enum : std::uint8_t {
  kSlowReconstruct = 1 << 0,  // an entry of the active formatting elements is closed: text reopens it
  kSlowFrameset = 1 << 1,
  kSlowTableText = 1 << 2,
};

void Builder::flush() {
  if (!piece_.empty()) {
    out_->padded_text(piece_.view(), piece_style_);
    piece_.clear();
    shown_text_ = true;
    if (cur_ && held_bytes() > kHoldLimit) release_holds();
  }
}

// Whether two styles differ, tested field by field without a branch: after
// the tags of a page, which field differs cannot be foreseen.
bool styles_differ(const Style& a, const Style& b) {
  return ((a.bold ^ b.bold) | (a.italic ^ b.italic) | (a.underline ^ b.underline) | (a.emphasis ^ b.emphasis) |
          (a.center ^ b.center) | (a.strike ^ b.strike) | (a.vertical ^ b.vertical) | (a.font_size ^ b.font_size)) != 0;
}

inline void Builder::to_current_style() {
  if ((restyled_ && styles_differ(piece_style_, ctx_.style)) || piece_.size() > kPieceLimit) restart_piece();
  restyled_ = false;
}

void Builder::restart_piece() {
  flush();
  piece_style_ = ctx_.style;
}

void Builder::put(std::string_view run) {
  if (run.empty()) return;
  to_current_style();
  if (pending_space_) {
    piece_.push_back(' ');
    pending_space_ = false;
  }
  piece_.append(run);
  line_start_ = false;
}

bool is_blank(char c) { return static_cast<unsigned char>(c) <= 0x20 || c == 0x7F; }

// Bit 15 for the bytes that is_blank takes, and, in the second table, for
// '<' and '&' too, which end character data.
constexpr auto kBlankAfter = [] {
  std::array<std::array<std::uint16_t, 256>, 2> t{};
  for (int c = 0; c < 256; ++c) {
    t[0][c] = c <= 0x20 || c == 0x7F ? 0x8000 : 0;
    t[1][c] = t[0][c] | (c == '<' || c == '&' ? 0x8000 : 0);
  }
  return t;
}();

// Where the runs that copy_run copies stop, in the 16 bytes at `b` (the
// byte after them being `after`): bit i set where byte i ends a run, being a
// control character (C0 but line feed, DEL, or 0xC2 before 0x80 to 0x9F, a
// C1 control), a space or line feed that another white space or a control
// follows, or a line feed before 0xC2. (A lone line feed stands between two
// words as a space does.) One load: what the next byte is comes from the
// masks shifted by one, and from `after` for the last. The bytes outside
// `kept` are taken as NUL (as the text's end is). With `Markup`, the bytes
// hold character data that ends at the first '<' or '&': those stop a run
// as the text's end does.
template <bool Markup = false>
[[gnu::always_inline]] inline unsigned run_stops16(const unsigned char* b, unsigned char after,
                                                   unsigned kept = 0xFFFFu) {
  vec::Bytes x = vec::load(b);
  vec::Lanes blank_or_end = vec::at_most(x, 0x20) | vec::equal(x, 0x7F);
  if constexpr (Markup) blank_or_end = blank_or_end | vec::equal(x, '<') | vec::equal(x, '&');
  unsigned blank = vec::bits(blank_or_end) | (~kept & 0xFFFFu);
  unsigned line_feed = vec::bits(vec::equal(x, '\n')) & kept;
  unsigned space = (vec::bits(vec::equal(x, ' ')) & kept) | line_feed;
  unsigned c2 = vec::bits(vec::equal(x, 0xC2)) & kept;
  unsigned next_blank = (blank >> 1) | kBlankAfter[Markup][after];
  unsigned stop = (blank & ~space) | (space & next_blank);
  if (c2 | (after == 0xC2)) {
    // (0xC2 is always followed by 0x80 to 0xBF in valid UTF-8.)
    unsigned low = vec::bits(vec::at_most(x, 0x9F)) | ~kept;
    unsigned next_c2 = (c2 >> 1) | (unsigned{after == 0xC2} << 15);
    unsigned next_low = (low >> 1) | (unsigned{after <= 0x9F} << 15);
    stop |= (line_feed & next_c2) | (c2 & next_low);
  }
  return stop;
}

// Stores the 16 bytes at `b` at `out` with their line feeds as spaces: those
// past the run's stop are beyond what the run keeps.
[[gnu::always_inline]] inline void put_spaced(char* out, const unsigned char* b) {
  vec::store(reinterpret_cast<unsigned char*>(out), vec::replaced(vec::load(b), '\n', ' '));
}

// Copies to `out` (room for the text and 16 bytes more) the text at `p`
// (not white space) that needs no layout but its lone line feeds between
// words written as spaces; returns its length. It ends at the first control
// character, or the first space or line feed that another white space or a
// control follows or that ends the text: there the layout goes on byte by
// byte. (A line feed before 0xC2 ends it too, lest it be copied before a C1
// control that opens a new piece.) 16 bytes at a time; the last ones in the
// 16 from them where those may be read (`spare`: the 15 bytes after the text
// may be), else in the 16 that end the text where it is that long (their
// first ones copied again), else in a copy followed by NUL bytes; the bytes
// past the text stop a run as NUL bytes do.
std::size_t copy_run(const char* p, const char* end, bool spare, char* out) {
  const auto* b = reinterpret_cast<const unsigned char*>(p);
  std::size_t n = static_cast<std::size_t>(end - p);
  std::size_t i = 0;
  for (; i + 16 < n; i += 16) {
    unsigned stop = run_stops16(b + i, b[i + 16]);
    put_spaced(out + i, b + i);
    if (stop) return i + static_cast<std::size_t>(__builtin_ctz(stop));
  }
  if (spare) {
    // The last 1 to 16 bytes, in the 16 from i (the usual way, written
    // apart from the others for its fewer steps).
    unsigned stop = run_stops16(b + i, 0, (1u << (n - i)) - 1);
    put_spaced(out + i, b + i);
    return stop ? std::min(n, i + static_cast<std::size_t>(__builtin_ctz(stop))) : n;
  }
  // The last 1 to 16 bytes, at `at`, which holds the bytes from `from` on;
  // the ones before i, copied already, stop nothing.
  unsigned char tail[16];
  const unsigned char* at = b + n - 16;
  std::size_t from = n - 16;
  unsigned kept = 0xFFFFu;
  if (n < 16) {
    std::memset(tail, 0, sizeof tail);
    text::copy_short(tail, b, n);
    at = tail;
    from = 0;
  }
  unsigned stop = run_stops16(at, 0, kept) & ~((1u << (i - from)) - 1);
  put_spaced(out + from, at);
  return stop ? std::min(n, from + static_cast<std::size_t>(__builtin_ctz(stop))) : n;
}

// The stops of data_stops64 where its bytes have 0xC2 or DEL (`blank` and
// `space` as it has them, DEL not yet among the blanks).
[[gnu::noinline]] std::uint64_t rare_stops64(const unsigned char* b, std::uint64_t blank, std::uint64_t space) {
  std::uint64_t line_feed = 0, c2 = 0, low = 0;
  for (unsigned k = 0; k < 64; k += 16) {
    vec::Bytes x = vec::load(b + k);
    line_feed |= std::uint64_t{vec::bits(vec::equal(x, '\n'))} << k;
    c2 |= std::uint64_t{vec::bits(vec::equal(x, 0xC2))} << k;
    low |= std::uint64_t{vec::bits(vec::at_most(x, 0x9F))} << k;
    blank |= std::uint64_t{vec::bits(vec::equal(x, 0x7F))} << k;
  }
  std::uint64_t next_blank = (blank >> 1) | (std::uint64_t{kBlankAfter[1][b[64]]} << 48);
  std::uint64_t next_c2 = (c2 >> 1) | (std::uint64_t{b[64] == 0xC2} << 63);
  std::uint64_t next_low = (low >> 1) | (std::uint64_t{b[64] <= 0x9F} << 63);
  return (blank & ~space) | (space & next_blank) | (line_feed & next_c2) | (c2 & next_low);
}

// What run_stops16<true> finds in the 64 bytes at `b` (the byte after them
// may be read), as one number, with the four blocks stored at `out` as
// put_spaced stores them: the blocks' masks are put together first and
// looked at once. The stops about 0xC2 and DEL are found only where there is
// one of them.
[[gnu::always_inline]] inline std::uint64_t data_stops64(const unsigned char* b, char* out) {
  std::uint64_t blank = 0, space = 0;
  unsigned rare = 0;  // 0xC2 and DEL, which text between tags nearly never has
  for (unsigned k = 0; k < 64; k += 16) {
    vec::Bytes x = vec::load(b + k);
    vec::Lanes end = vec::at_most(x, 0x20) | vec::equal(x, '<') | vec::equal(x, '&');
    blank |= std::uint64_t{vec::bits(end)} << k;
    space |= std::uint64_t{vec::bits(vec::equal(x, ' ') | vec::equal(x, '\n'))} << k;
    rare |= vec::bits(vec::equal(x, 0xC2) | vec::equal(x, 0x7F));
    vec::store(reinterpret_cast<unsigned char*>(out + k), vec::replaced(x, '\n', ' '));
  }
  if (rare | (b[64] == 0xC2) | (b[64] == 0x7F)) return rare_stops64(b, blank, space);
  std::uint64_t next_blank = (blank >> 1) | (std::uint64_t{kBlankAfter[1][b[64]]} << 48);
  return (blank & ~space) | (space & next_blank);
}

// As copy_run, over character data whose end is not known yet: the run
// stops before '<' and '&' too (and a space before them, as before the
// text's end). It takes at most `blocks` blocks of 16 bytes, the 16 bytes
// after each of which may be read, and ends after them if nothing stops it
// first: the layout goes on from there as from any run's end.
std::size_t copy_data_run(const char* p, std::size_t blocks, char* out) {
  const auto* b = reinterpret_cast<const unsigned char*>(p);
  std::size_t i = 0;
  // 64 bytes at a time, as most text between two tags is shorter: a loop of
  // single blocks would end after a number of them that changes from one
  // text to the next.
  for (; i + 4 <= blocks; i += 4) {
    if (std::uint64_t stop = data_stops64(b + 16 * i, out + 16 * i))
      return 16 * i + static_cast<std::size_t>(__builtin_ctzll(stop));
  }
  for (; i < blocks; ++i) {
    unsigned stop = run_stops16<true>(b + 16 * i, b[16 * i + 16]);
    put_spaced(out + 16 * i, b + 16 * i);
    if (stop) return 16 * i + static_cast<std::size_t>(__builtin_ctz(stop));
  }
  return 16 * blocks;
}

// White space collapses to one space, and goes at the start and end of a line;
// C0 controls are left out, C1 controls stay (as the tree keeps them, and
// innerText shows them): each writer writes what its format can hold.
void Builder::layout_collapsed(std::string_view s, bool spare) {
  to_current_style();
  lay_out_collapsed(s, spare);
}

void Builder::lay_out_collapsed(std::string_view s, bool spare) {
  const char* p = s.data();
  const char* end = p + s.size();
  while (p < end) {
    if (is_blank(*p)) {
      if (is_space(*p) && !line_start_) pending_space_ = true;
      ++p;
      continue;
    }
    if (text::is_c1(p, end)) {
      put({p, 2});
      p += 2;
      continue;
    }
    // The space before the run is written whether or not it is pending, and
    // kept only if it is.
    char* out = piece_.room(static_cast<std::size_t>(end - p) + 1);
    std::size_t space = pending_space_ ? 1 : 0;
    out[0] = ' ';
    std::size_t n = copy_run(p, end, spare, out + space);
    piece_.grow(space + n);
    pending_space_ = false;
    line_start_ = false;
    p += n;
  }
}

// White space kept: line feeds break lines, CR LF and CR count as one.
void Builder::layout_pre(std::string_view s) {
  const char* p = s.data();
  const char* end = p + s.size();
  while (p < end) {
    const char* run = p;
    while (p < end && (static_cast<unsigned char>(*p) >= 0x20 || *p == '\t') && *p != 0x7F && !text::is_c1(p, end)) ++p;
    put({run, static_cast<std::size_t>(p - run)});
    if (p == end) break;
    if (text::is_c1(p, end)) {
      put({p, 2});
      p += 2;
      continue;
    }
    char c = *p++;
    if (c == '\r' && p < end && *p == '\n') ++p;
    if (c == '\r' || c == '\n') {
      flush();
      pending_space_ = false;
      out_->line_break();
      line_start_ = true;
    }
  }
}

void Builder::text(std::string_view s, std::size_t readable) {
  // Nearly all text is shown and collapsed, in <body>: one test for that
  // (the flags or'ed, not tested one by one).
  if (!(in_title_ | skip_newline_ | head_on_top_ | slow_) && !(ctx_.hidden | ctx_.pre | (ctx_.slow & kSlowText))) {
    layout_collapsed(s, readable - s.size() >= 15);
    return;
  }
  text_apart(s, readable);
}

bool ends_data(char c) { return c == '<' || c == '&' || c == '\0'; }

const char* Builder::data(const char* p, const char* end) {
  if (!(in_title_ | skip_newline_ | head_on_top_ | slow_) && !(ctx_.hidden | ctx_.pre | (ctx_.slow & kSlowText)))
    return layout_data(p, end);
  return TokenSink::data(p, end);
}

// Character data laid out as layout_collapsed does, its end found on the way
// (one pass over the bytes, not two): while 16 bytes and the one after them
// are left in the window; the rest the usual way, its end found first.
const char* Builder::layout_data(const char* p, const char* const end) {
  if (p == end || ends_data(*p)) return p;
  to_current_style();
  const char* const last = end - p > 16 ? end - 16 : p;  // the last place a block may start before
  while (p < last) {
    // The piece's end and the two flags are kept in locals while the loop
    // lays out (the stores of the text would have them read again from the
    // builder at every turn), with room for all that is left at once: a run
    // writes no more bytes than it takes, the space before it, and 16
    // bytes past them. A C1 control leaves the loop, to be put on its own.
    char* const from = piece_.room(static_cast<std::size_t>(end - p) + 1);
    char* o = from;
    bool pending = pending_space_;
    bool line_start = line_start_;
    bool c1 = false;
    while (p < last) {
      if (ends_data(*p)) break;
      if (is_blank(*p)) {
        if (is_space(*p) && !line_start) pending = true;
        ++p;
        continue;
      }
      if (text::is_c1(p, end)) {
        c1 = true;
        break;
      }
      std::size_t blocks = static_cast<std::size_t>(last - p + 15) / 16;
      std::size_t space = pending ? 1 : 0;
      *o = ' ';
      std::size_t k = copy_data_run(p, blocks, o + space);
      o += space + k;
      pending = false;
      line_start = false;
      p += k;
    }
    piece_.grow(static_cast<std::size_t>(o - from));
    pending_space_ = pending;
    line_start_ = line_start;
    if (!c1) {
      if (p < last) return p;
      break;
    }
    put({p, 2});
    p += 2;
  }
  std::size_t rest = data_run(p, static_cast<std::size_t>(end - p));
  if (rest) lay_out_collapsed({p, rest}, static_cast<std::size_t>(end - p) - rest >= 15);
  return p + rest;
}

// Text in <title>, after a start tag whose first line feed is dropped, in
// <head>, hidden or with its white space kept, or where the insertion mode
// or the list of active formatting elements has rules for it.
void Builder::text_apart(std::string_view s, std::size_t readable) {
  bool spare = readable - s.size() >= 15;
  if (in_title_) {
    text::append_within(title_, s, kTitleLimit, title_full_);
    return;
  }
  if (frameset_) return;
  if (skip_newline_) {
    // (The input's line ends are line feeds by now.)
    skip_newline_ = false;
    if (s.starts_with("\n")) s.remove_prefix(1);
  }
  if (head_on_top_) {
    // White space in <head> stays there; the first other character ends
    // it and begins the body ("in head", "anything else"), whatever piece
    // of the text it comes in.
    const char* first = std::find_if_not(s.data(), s.data() + s.size(), is_space);
    if (first == s.data() + s.size()) return;
    readable -= static_cast<std::size_t>(first - s.data());
    s.remove_prefix(static_cast<std::size_t>(first - s.data()));
    spare = readable - s.size() >= 15;
    close_head_for_content();
  }
  if (s.empty()) return;
  if (ctx_.slow & kSlowText) {
    if (ctx_.mode == Mode::column_group) {
      // 13.2.6.4.12 "in column group": white space is the group's; other
      // text ends it.
      std::size_t i = 0;
      while (i < s.size() && is_space(s[i])) ++i;
      if (i == s.size()) return;
      if (!depth_ || !is_html(top(), kColgroup)) return;
      pop();
      text_apart(s.substr(i), readable - i);
      return;
    }
    if (table_on_top()) {
      table_text(s);
      return;
    }
  }
  if (!std::all_of(s.begin(), s.end(), is_space)) frameset_ok_ = false;
  if (slow_ & kSlowReconstruct) reconstruct();
  if (ctx_.hidden) {
    if (ctx_.hidden == 1 && ctx_.invisible) layout_invisible(s);
    return;
  }
  if (ctx_.pre == static_cast<std::uint8_t>(WhiteSpace::keep_lines))
    layout_pre_line(s, readable);
  else if (ctx_.pre)
    layout_pre(s);
  else
    layout_collapsed(s, spare);
}

// Invisible text takes its place in the line though none of it shows: white
// space about it stays, as about an image.
void Builder::layout_invisible(std::string_view s) {
  for (char c : s) {
    if (is_blank(c)) {
      if (is_space(c) && !line_start_) pending_space_ = true;
      continue;
    }
    if (pending_space_) {
      to_current_style();
      piece_.push_back(' ');
      pending_space_ = false;
    }
    line_start_ = false;
  }
}

// white-space: pre-line: spaces collapse as they do in flowing text, line
// feeds break lines (and the spaces about them go).
void Builder::layout_pre_line(std::string_view s, std::size_t readable) {
  while (!s.empty()) {
    std::size_t line_feed = s.find('\n');
    std::string_view line = s.substr(0, line_feed);
    if (!line.empty()) layout_collapsed(line, readable - line.size() >= 15);
    if (line_feed == std::string_view::npos) return;
    flush();
    pending_space_ = false;
    out_->line_break();
    line_start_ = true;
    s.remove_prefix(line_feed + 1);
    readable -= line_feed + 1;
  }
}

void Builder::close_head_for_content() {
  for (std::size_t i = depth_; i > 0; --i)
    if (stack_[i - 1].element == kHead) {
      while (depth_ >= i) pop();
      return;
    }
}

void Builder::begin_block(Display d) {
  flush();
  pending_space_ = false;
  line_start_ = true;
  skip_newline_ = false;
  if (d == Display::paragraph)
    out_->block_break(2);
  else if (d == Display::block)
    out_->block_break(1);
}

void Builder::end_block(Display d) { begin_block(d); }

void Builder::br() {
  if (ctx_.hidden) return;
  flush();
  pending_space_ = false;
  out_->line_break();
  line_start_ = true;
}

inline Open* Builder::push(const Tag& tag, const Element& e, const Element* named, Display d, std::uint8_t at_end) {
  // The last place is kept for an element whose content the tokenizer reads
  // as raw text: it has no children, and its text must stay hidden.
  bool raw = e.flags & (kRawText | kRcdata | kScript | kPlaintext);
  if (depth_ >= kMaxDepth - (raw ? 0 : 1)) {
    ++overflow_;
    return nullptr;
  }
  Open& o = stack_[depth_++];
  o.head_below = head_on_top_;
  // (A <noscript> in <head> is read as part of it.)
  head_on_top_ = &e == kHead || (&e == kNoscript && head_on_top_);
  head_done_ = true;
  std::memcpy(o.name, tag.name.bytes, sizeof o.name);  // all of it: a fixed copy is the quicker
  o.name_length = tag.name.length;
  o.element = &e;
  o.named = named;
  o.before = ctx_;
  o.restyles = true;
  restyled_ = true;  // the style of the element's content is set next
  o.display = d;
  o.shape = Shape::none;
  o.header = false;
  o.at_end = at_end;
  o.kind = e.kind;
  o.ns = kNsHtml;
  o.stream = cur_;
  o.fostered = false;
  o.id = next_id_++;
  o.own_style = e.style_bytes;
  o.own_font_size = 0;
  o.own_center = (e.flags & kCenter) != 0;
  return &o;
}

void Builder::end_title() {
  in_title_ = false;
  if (!title_done_) {
    title_done_ = true;
    // document.title: white space stripped and collapsed.
    std::string t;
    bool space = false;
    for (char c : title_) {
      if (is_space(c)) {
        space = !t.empty();
      } else {
        if (space) t.push_back(' ');
        space = false;
        t.push_back(c);
      }
    }
    if (!t.empty()) document_.title(t);
  }
}

void Builder::end_shown(Display d) {
  if (d == Display::row) {
    // A row ends a line, as a block does (a writer that lays out rows
    // writes the line ends between them itself).
    end_block(Display::block);
  } else if (d == Display::cell) {
    flush();
    pending_space_ = false;
    line_start_ = true;
  } else if (d != Display::inline_ && d != Display::none) {
    end_block(d);
  }
}

// (What only some elements need at their end is out of line, told by one
// test: the rest is a few loads and stores.)
inline void Builder::pop_top() {
  Open& o = stack_[--depth_];
  head_on_top_ = o.head_below;
  ctx_ = o.before;
  restyled_ |= o.restyles;
  if (o.at_end) end_rest(o);
}

void Builder::pop() {
  if (depth_ == 0) return;
  pop_top();
}

void Builder::end_rest(const Open& o) {
  if ((o.at_end & kEndTitle) && in_title_) end_title();
  if (o.at_end & kEndShape) close_shape(o);
  if (o.at_end & kEndShown) end_shown(o.display);
  if ((o.at_end & kEndForeign) && tokenizer_) tell_foreign();
  if (o.at_end & kEndFormatting) {
    // Closed without its end tag: it stays in the list, to be reopened.
    if (Formatting* f = formatting_entry(o.id)) {
      f->open = false;
      f->element = o;
      slow_ |= kSlowReconstruct;
    }
  }
  if (o.at_end & kEndMarker) clear_formatting_to_marker();
  if (o.at_end & kEndStream) {
    if (o.element == kTable && o.stream && o.stream == levels_) close_hold(o.stream);
    switch_stream(depth_ ? top().stream : 0);
  }
}

// --- Tree construction (13.2.6) ---------------------------------------------

template <class Match>
int Builder::in_scope(Match match, std::uint16_t edges, bool select_scope) const {
  for (std::size_t i = depth_; i > 0; --i) {
    const Open& o = stack_[i - 1];
    if (match(o)) return static_cast<int>(i - 1);
    if (select_scope ? !(o.ns == kNsHtml && (o.kind & html::kSelectScopeInside)) : (o.kind & edges) != 0) return -1;
  }
  return -1;
}

constexpr std::uint16_t kDefaultScope = html::kScopeEdge;
constexpr std::uint16_t kListItemScope = html::kScopeEdge | html::kListScopeEdge;
constexpr std::uint16_t kButtonScope = html::kScopeEdge | html::kButtonScopeEdge;
constexpr std::uint16_t kTableScope = html::kTableScopeEdge;

void Builder::generate_implied_end_tags(const Element* except, bool thoroughly) {
  std::uint16_t kinds = thoroughly ? html::kImpliedEndThorough : html::kImpliedEnd;
  while (depth_ && top().ns == kNsHtml && (top().kind & kinds) && !(except && top().named == except)) pop();
}

void Builder::pop_to(int i) {
  while (depth_ > static_cast<std::size_t>(i)) pop();
}

void Builder::close_p() {
  if (in_scope(kP, kButtonScope) < 0) return;
  generate_implied_end_tags(kP);
  pop_to(in_scope(kP, kButtonScope));
}

void Builder::clear_back_to(std::initializer_list<const Element*> names) {
  while (depth_) {
    const Open& o = top();
    if (o.ns == kNsHtml && std::find(names.begin(), names.end(), o.named) != names.end()) return;
    pop();
  }
}

int Builder::last_table() const {
  for (std::size_t i = depth_; i > 0; --i) {
    const Open& o = stack_[i - 1];
    if (o.ns == kNsHtml && o.named == kTable) return static_cast<int>(i - 1);
    if (o.ns == kNsHtml && o.named == kTemplate) return -1;
  }
  return -1;
}

bool Builder::table_on_top() const {
  if (!depth_) return false;
  const Open& o = top();
  return o.ns == kNsHtml &&
         (o.named == kTable || o.named == kTbody || o.named == kThead || o.named == kTfoot || o.named == kTr);
}

// A start tag the tree builder inserts of itself ("insert an HTML element
// for a start tag token with the tag name ...").
Tag implied_tag(std::string_view name) {
  Tag t;
  t.name.assign_lower(name.data(), name.size());
  return t;
}

bool is_table_part(const Element* e) {
  return e == kCaption || e == kCol || e == kColgroup || e == kTbody || e == kTd || e == kTfoot || e == kTh ||
         e == kThead || e == kTr;
}
bool is_section(const Element* e) { return e == kTbody || e == kThead || e == kTfoot; }

// 13.2.6.4.9 "in table", 13.2.6.4.11 "in caption", 13.2.6.4.12 "in column
// group", 13.2.6.4.13 "in table body", 13.2.6.4.14 "in row", 13.2.6.4.15
// "in cell": their start tags.
bool Builder::table_start(const Tag& tag, const Element* named) {
  switch (ctx_.mode) {
    case Mode::caption:
      if (!is_table_part(named)) return false;
      if (in_scope(kCaption, kTableScope) < 0) return true;
      generate_implied_end_tags();
      pop_to(in_scope(kCaption, kTableScope));
      start(tag, named);
      return true;
    case Mode::cell: {
      if (!is_table_part(named)) return false;
      int cell =
          in_scope([](const Open& o) { return o.ns == kNsHtml && (o.named == kTd || o.named == kTh); }, kTableScope);
      if (cell < 0) return true;
      generate_implied_end_tags();
      pop_to(cell);
      start(tag, named);
      return true;
    }
    case Mode::column_group:
      if (named == kCol || named == kTemplate || named == kHtml) return false;
      if (!depth_ || !is_html(top(), kColgroup)) return true;
      pop();
      start(tag, named);
      return true;
    case Mode::row:
      if (named == kTd || named == kTh) {
        clear_back_to({kTr, kTemplate, kHtml});
        return false;  // inserted as in body, with its marker
      }
      if (named == kCaption || named == kCol || named == kColgroup || is_section(named) || named == kTr) {
        int row = in_scope(kTr, kTableScope);
        if (row < 0) return true;
        clear_back_to({kTr, kTemplate, kHtml});
        pop();
        start(tag, named);
        return true;
      }
      break;
    case Mode::table_body:
      if (named == kTr) {
        clear_back_to({kTbody, kTfoot, kThead, kTemplate, kHtml});
        return false;
      }
      if (named == kTd || named == kTh) {
        clear_back_to({kTbody, kTfoot, kThead, kTemplate, kHtml});
        start(implied_tag("tr"), kTr);
        start(tag, named);
        return true;
      }
      if (named == kCaption || named == kCol || named == kColgroup || is_section(named)) {
        if (in_scope([](const Open& o) { return o.ns == kNsHtml && is_section(o.named); }, kTableScope) < 0)
          return true;
        clear_back_to({kTbody, kTfoot, kThead, kTemplate, kHtml});
        pop();
        start(tag, named);
        return true;
      }
      break;
    default: break;
  }
  // "in table"
  if (named == kCaption || named == kColgroup || is_section(named)) {
    clear_back_to({kTable, kTemplate, kHtml});
    return false;
  }
  if (named == kCol) {
    clear_back_to({kTable, kTemplate, kHtml});
    start(implied_tag("colgroup"), kColgroup);
    start(tag, named);
    return true;
  }
  if (named == kTd || named == kTh || named == kTr) {
    clear_back_to({kTable, kTemplate, kHtml});
    start(implied_tag("tbody"), kTbody);
    start(tag, named);
    return true;
  }
  if (named == kTable) {
    int t = in_scope(kTable, kTableScope);
    if (t < 0) return true;
    pop_to(t);
    start(tag, named);
    return true;
  }
  if (named == kStyleElement || named == kScriptElement || named == kTemplate) return false;
  if (named == kInput) {
    KnownAttributes attrs(tag);
    if (attrs.type && equals_nocase(*attrs.type, "hidden")) return true;  // inserted and closed: nothing shown
  }
  if (named == kForm) return true;
  foster_start(tag, named);
  return true;
}

bool Builder::table_end(std::string_view name, const Element* named) {
  auto ignored = [&](std::initializer_list<const Element*> names) {
    return std::find(names.begin(), names.end(), named) != names.end();
  };
  switch (ctx_.mode) {
    case Mode::caption:
      if (named == kCaption || named == kTable) {
        int c = in_scope(kCaption, kTableScope);
        if (c < 0) return true;
        generate_implied_end_tags();
        pop_to(c);
        if (named == kTable) end(name, named);
        return true;
      }
      if (ignored({kBody, kCol, kColgroup, kHtml, kTbody, kTd, kTfoot, kTh, kThead, kTr})) return true;
      return false;
    case Mode::cell:
      if (named == kTd || named == kTh) {
        int c = in_scope(named, kTableScope);
        if (c < 0) return true;
        generate_implied_end_tags();
        pop_to(c);
        return true;
      }
      if (ignored({kBody, kCaption, kCol, kColgroup, kHtml})) return true;
      if (named == kTable || is_section(named) || named == kTr) {
        if (in_scope(named, kTableScope) < 0) return true;
        int cell =
            in_scope([](const Open& o) { return o.ns == kNsHtml && (o.named == kTd || o.named == kTh); }, kTableScope);
        if (cell >= 0) {
          generate_implied_end_tags();
          pop_to(cell);
        }
        end(name, named);
        return true;
      }
      return false;
    case Mode::column_group:
      if (named == kColgroup) {
        if (depth_ && is_html(top(), kColgroup)) pop();
        return true;
      }
      if (named == kCol) return true;
      if (named == kTemplate) return false;
      if (!depth_ || !is_html(top(), kColgroup)) return true;
      pop();
      end(name, named);
      return true;
    case Mode::row:
      if (named == kTr || named == kTable || is_section(named)) {
        if (is_section(named) && in_scope(named, kTableScope) < 0) return true;
        if (in_scope(kTr, kTableScope) < 0) return true;
        clear_back_to({kTr, kTemplate, kHtml});
        pop();
        if (named != kTr) end(name, named);
        return true;
      }
      if (ignored({kBody, kCaption, kCol, kColgroup, kHtml, kTd, kTh})) return true;
      break;
    case Mode::table_body:
      if (is_section(named)) {
        if (in_scope(named, kTableScope) < 0) return true;
        clear_back_to({kTbody, kTfoot, kThead, kTemplate, kHtml});
        pop();
        return true;
      }
      if (named == kTable) {
        if (in_scope([](const Open& o) { return o.ns == kNsHtml && is_section(o.named); }, kTableScope) < 0)
          return true;
        clear_back_to({kTbody, kTfoot, kThead, kTemplate, kHtml});
        pop();
        end(name, named);
        return true;
      }
      if (ignored({kBody, kCaption, kCol, kColgroup, kHtml, kTd, kTh, kTr})) return true;
      break;
    default: break;
  }
  // "in table"
  if (named == kTable) {
    int t = in_scope(kTable, kTableScope);
    if (t >= 0) pop_to(t);
    return true;
  }
  if (ignored({kBody, kCaption, kCol, kColgroup, kHtml, kTbody, kTd, kTfoot, kTh, kThead, kTr})) return true;
  if (named == kTemplate) return false;
  // Anything else is read as in body (with foster parenting, which an end
  // tag only needs for </p> and </br>, which insert an element).
  return false;
}

// 13.2.6.1 Creating and inserting nodes: where the current node is a table
// (or a part of one that holds rows) the element goes before the last table
// instead. Its content is laid out where the table's parent stands, and
// written where the output stood when the table began.
void Builder::foster_start(const Tag& tag, const Element* named) {
  int t = last_table();
  if (t < 0 || !table_on_top()) {
    body_start(tag, named, false);
    return;
  }
  const Open& table = stack_[t];
  Context restore = ctx_;
  std::uint8_t stream_back = cur_;
  Context base = table.before;
  base.mode = ctx_.mode;
  base.slow = ctx_.slow;
  std::uint8_t foster_stream = (table.at_end & kEndStream) && table.stream ? hold_parent_[table.stream] : table.stream;
  std::uint32_t first_id = next_id_;
  ctx_ = base;
  switch_stream(foster_stream);
  // (Where the table's output is no longer held, on a line of its own.)
  if (!(table.at_end & kEndStream) && !ctx_.hidden) begin_block(Display::block);
  body_start(tag, named, false);
  // (What it closed first may have been below the table: the first element
  // it opened is found by its number.)
  std::size_t at = depth_;
  while (at > 0 && stack_[at - 1].id >= first_id) --at;
  if (at < depth_) {
    Open& o = stack_[at];
    o.before = restore;
    o.fostered = true;
    o.at_end |= kEndStream;
  } else {
    ctx_ = restore;
    switch_stream(stream_back);
  }
}

void Builder::table_text(std::string_view s) {
  if (!(slow_ & kSlowTableText)) {
    slow_ |= kSlowTableText;
    table_space_.clear();
    fostering_text_ = false;
  }
  if (!fostering_text_) {
    if (std::all_of(s.begin(), s.end(), is_space)) {
      // White space in a table is the table's, not shown, unless text
      // follows it before the next tag.
      if (table_space_.size() < 256) table_space_.append(s.substr(0, 256));
      return;
    }
    fostering_text_ = true;
    frameset_ok_ = false;
    // Where the table's output is no longer held, what is fostered out of
    // it is written where it stands, on a line of its own.
    int t = last_table();
    if (t >= 0 && !(stack_[t].at_end & kEndStream) && !ctx_.hidden) begin_block(Display::block);
    if (!table_space_.empty()) foster_text(table_space_);
    table_space_.clear();
  }
  foster_text(s);
}

void Builder::end_table_text() {
  slow_ &= static_cast<std::uint8_t>(~kSlowTableText);
  fostering_text_ = false;
  table_space_.clear();
}

void Builder::foster_text(std::string_view s) {
  // The formatting elements reopened for the text are fostered too, and the
  // text goes into them.
  if (slow_ & kSlowReconstruct) reconstruct();
  if (!table_on_top()) {
    if (ctx_.hidden) return;
    if (ctx_.pre)
      layout_pre(s);
    else
      layout_collapsed(s, false);
    return;
  }
  int t = last_table();
  if (t < 0) return;
  const Open& table = stack_[t];
  Context restore = ctx_;
  std::uint8_t stream_back = cur_;
  std::uint8_t foster_stream = (table.at_end & kEndStream) && table.stream ? hold_parent_[table.stream] : table.stream;
  ctx_ = table.before;
  restyled_ = true;
  switch_stream(foster_stream);
  if (!ctx_.hidden) {
    if (ctx_.pre)
      layout_pre(s);
    else
      layout_collapsed(s, false);
  }
  ctx_ = restore;
  restyled_ = true;
  switch_stream(stream_back);
}

// --- 13.2.4.3 The list of active formatting elements ------------------------

// Eight bytes at a time, the last ones padded with zero.
std::uint64_t hash_bytes(std::string_view s, std::uint64_t h) {
  std::size_t i = 0;
  for (; i + 8 <= s.size(); i += 8) h = (h ^ load8(s.data() + i)) * 0x9E3779B97F4A7C15ull;
  std::uint64_t tail = 0;
  if (s.size() > i) std::memcpy(&tail, s.data() + i, s.size() - i);
  return ((h ^ tail ^ s.size()) * 0x9E3779B97F4A7C15ull) ^ (h >> 29);
}

std::uint64_t attributes_hash(const Tag& tag) {
  // Order-free: the attributes' own hashes summed.
  std::uint64_t sum = 0;
  for (int i = 0; i < tag.attr_count; ++i)
    sum += hash_bytes(tag.attrs[i].value, hash_bytes(tag.attrs[i].name.view(), 0x243F6A8885A308D3ull)) | 1;
  return sum;
}

void Builder::push_formatting(const Tag& tag, Open& o) {
  std::uint64_t attributes = tag.attr_count ? attributes_hash(tag) : 0;
  // The Noah's Ark clause: at most three alike after the last marker.
  int alike = 0;
  std::size_t earliest = 0;
  for (std::size_t i = active_.size(); i > 0; --i) {
    const Formatting& g = active_[i - 1];
    if (g.marker) break;
    if (g.attributes == attributes && g.named == o.named) {
      ++alike;
      earliest = i - 1;
    }
  }
  if (alike >= 3) active_.erase(active_.begin() + static_cast<std::ptrdiff_t>(earliest));
  if (active_.size() >= kMaxFormatting) {
    std::size_t first = 0;
    for (std::size_t i = active_.size(); i > 0; --i)
      if (active_[i - 1].marker) {
        first = i;
        break;
      }
    if (first < active_.size())
      active_.erase(active_.begin() + static_cast<std::ptrdiff_t>(first));
    else
      return;
  }
  o.at_end |= kEndFormatting;
  Formatting& f = active_.emplace_back();
  f.open = true;
  f.id = o.id;
  f.named = o.named;
  f.attributes = attributes;
}

void Builder::keep_link_target(std::uint32_t id, std::string_view href) {
  if (active_.empty() || active_.back().id != id) return;
  // A place no entry of the list holds (there is one more than entries).
  std::uint64_t used[2] = {};
  for (std::size_t i = 0; i < active_.size(); ++i)
    if (unsigned k = active_[i].link) used[(k - 1) / 64] |= std::uint64_t{1} << ((k - 1) % 64);
  unsigned place = ~used[0] ? static_cast<unsigned>(__builtin_ctzll(~used[0]))
                            : 64 + static_cast<unsigned>(__builtin_ctzll(~used[1]));
  link_targets_[place].assign(href);
  active_.back().link = static_cast<std::uint8_t>(place + 1);
}

void Builder::insert_marker() {
  if (active_.size() >= kMaxFormatting) active_.erase(active_.begin());
  active_.emplace_back().marker = true;
  slow_ &= static_cast<std::uint8_t>(~kSlowReconstruct);
}

void Builder::clear_formatting_to_marker() {
  while (!active_.empty()) {
    bool marker = active_.back().marker;
    active_.pop_back();
    if (marker) break;
  }
  slow_ &= static_cast<std::uint8_t>(~kSlowReconstruct);
  if (!active_.empty() && !active_.back().marker && !active_.back().open) slow_ |= kSlowReconstruct;
}

int Builder::formatting_place(std::uint32_t id) const {
  for (std::size_t i = active_.size(); i > 0; --i)
    if (!active_[i - 1].marker && active_[i - 1].id == id) return static_cast<int>(i - 1);
  return -1;
}

Formatting* Builder::formatting_entry(std::uint32_t id) {
  int i = formatting_place(id);
  return i < 0 ? nullptr : &active_[static_cast<std::size_t>(i)];
}

void Builder::forget_formatting(std::uint32_t id) {
  // (Most often the last entry: the element on top has ended.)
  if (!active_.empty() && !active_.back().marker && active_.back().id == id) {
    active_.pop_back();
    return;
  }
  int i = formatting_place(id);
  if (i >= 0) active_.erase(active_.begin() + i);
}

int Builder::stack_place(std::uint32_t id) const {
  for (std::size_t i = depth_; i > 0; --i)
    if (stack_[i - 1].id == id) return static_cast<int>(i - 1);
  return -1;
}

// "Reconstruct the active formatting elements": the entries after the last
// marker or open element are opened again, in order.
void Builder::reconstruct() {
  slow_ &= static_cast<std::uint8_t>(~kSlowReconstruct);
  if (active_.empty() || active_.back().marker || active_.back().open) return;
  std::size_t i = active_.size() - 1;
  while (i > 0 && !active_[i - 1].marker && !active_[i - 1].open) --i;
  for (; i < active_.size(); ++i) {
    Formatting& f = active_[i];
    if (depth_ >= kMaxDepth - 1) return;
    // (Fostered where the current node is a table.)
    Context restore = ctx_;
    bool foster = table_on_top() && last_table() >= 0;
    if (foster) {
      const Open& table = stack_[last_table()];
      Context base = table.before;
      base.mode = ctx_.mode;
      base.slow = ctx_.slow;
      ctx_ = base;
      switch_stream((table.at_end & kEndStream) && table.stream ? hold_parent_[table.stream] : table.stream);
    }
    Open& o = stack_[depth_++];
    o = f.element;
    o.head_below = head_on_top_;
    head_on_top_ = false;
    o.before = foster ? restore : ctx_;
    o.fostered = foster;
    o.stream = cur_;
    o.id = next_id_++;
    o.at_end = static_cast<std::uint8_t>(kEndFormatting | (foster ? kEndStream : 0));
    o.restyles = true;
    restyled_ = true;
    add_styles(ctx_.style, o.own_style);
    if (o.own_font_size) ctx_.style.font_size = o.own_font_size;
    f.id = o.id;
    f.open = true;
    // An <a href> opened again is a link to the same target, as browsers
    // give its clone the same attributes.
    o.shape = Shape::none;
    if (f.link && !ctx_.hidden) open_link(o, link_targets_[f.link - 1]);
  }
}

// The context inside `o`, which opened in `old_before` and had `old_inside`
// inside it, where it now opens in `base`: the counts it adds kept, its
// style set again on the base's.
Context rebased(const Open& o, const Context& old_before, const Context& old_inside, const Context& base) {
  Context c = old_inside;
  c.style = base.style;
  add_styles(c.style, o.own_style);
  if (o.own_center) c.style.center = true;
  c.style.font_size = o.own_font_size ? o.own_font_size : base.style.font_size;
  c.hidden = static_cast<std::uint16_t>(base.hidden + (old_inside.hidden - old_before.hidden));
  c.pre = old_inside.pre != old_before.pre ? old_inside.pre : base.pre;
  c.foreign = static_cast<std::uint16_t>(base.foreign + (old_inside.foreign - old_before.foreign));
  return c;
}

// Lays out again the contexts of the elements from `from` up, the element at
// `from` now opening in `base`.
void Builder::relayout(std::size_t from, Context base) {
  for (std::size_t k = from; k < depth_; ++k) {
    Open& o = stack_[k];
    Context old_before = o.before;
    Context old_inside = k + 1 < depth_ ? stack_[k + 1].before : ctx_;
    o.before = base;
    base = o.fostered ? old_inside : rebased(o, old_before, old_inside, base);
  }
  ctx_ = base;
  restyled_ = true;
}

void Builder::remove_from_stack(std::size_t i) {
  if (i >= depth_) return;
  Context base = stack_[i].before;
  for (std::size_t k = i; k + 1 < depth_; ++k) stack_[k] = stack_[k + 1];
  --depth_;
  relayout(i, base);
}

void Builder::insert_in_stack(std::size_t i, const Open& o) {
  if (depth_ >= kMaxDepth - 1) return;
  Context base = i < depth_ ? stack_[i].before : ctx_;
  for (std::size_t k = depth_; k > i; --k) stack_[k] = stack_[k - 1];
  ++depth_;
  stack_[i] = o;
  stack_[i].before = base;
  // (Its own inside, before the relayout, is the base: it adds nothing
  // but its style.)
  if (i + 1 < depth_) stack_[i + 1].before = base;
  relayout(i, base);
}

// 13.2.6.4.7 The adoption agency algorithm. The text already laid out keeps
// its place and its style (the tree builder moves elements, but keeps the
// order of the text); what changes is what stays open for the text to come.
bool Builder::adoption_agency(std::string_view name, const Element* named) {
  if (depth_ && is_html(top(), named, name) && formatting_place(top().id) < 0) {
    pop();
    return true;
  }
  for (int outer = 0; outer < 8; ++outer) {
    int fe = -1;
    for (std::size_t i = active_.size(); i > 0; --i) {
      const Formatting& f = active_[i - 1];
      if (f.marker) break;
      if (f.named == named) {
        fe = static_cast<int>(i - 1);
        break;
      }
    }
    if (fe < 0) return outer > 0;
    std::uint32_t fe_id = active_[static_cast<std::size_t>(fe)].id;
    int fs = active_[static_cast<std::size_t>(fe)].open ? stack_place(fe_id) : -1;
    if (fs < 0) {
      active_.erase(active_.begin() + fe);
      return true;
    }
    if (in_scope([&](const Open& o) { return o.id == fe_id; }, kDefaultScope) < 0) return true;
    std::size_t fb = 0;
    for (std::size_t k = static_cast<std::size_t>(fs) + 1; k < depth_; ++k)
      if (stack_[k].kind & html::kSpecial) {
        fb = k;
        break;
      }
    if (!fb) {
      active_.erase(active_.begin() + fe);
      pop_to(fs);
      return true;
    }
    std::size_t bookmark = static_cast<std::size_t>(fe);
    std::size_t node = fb;
    std::size_t last = fb;
    for (int inner = 1;; ++inner) {
      --node;
      if (node == static_cast<std::size_t>(fs)) break;
      int entry = formatting_place(stack_[node].id);
      if (inner > 3 && entry >= 0) {
        active_.erase(active_.begin() + entry);
        if (static_cast<std::size_t>(entry) < bookmark) --bookmark;
        entry = -1;
      }
      if (entry < 0) {
        remove_from_stack(node);
        --fb;
        --last;
        continue;
      }
      // The node is replaced by a new element of its kind.
      stack_[node].id = next_id_++;
      active_[static_cast<std::size_t>(entry)].id = stack_[node].id;
      if (last == fb) bookmark = static_cast<std::size_t>(entry) + 1;
      last = node;
    }
    // The formatting element is replaced by a new one of its kind inside
    // the furthest block, around the block's content. A link goes on in
    // it: the text laid out since it opened is the link's, and the link
    // ends where the new element does.
    Open clone = stack_[fs];
    clone.id = next_id_++;
    clone.fostered = false;
    clone.stream = stack_[fb].stream;
    bool goes_on = (clone.at_end & kEndShape) && stack_[fs].stream == clone.stream;
    clone.at_end = static_cast<std::uint8_t>(kEndFormatting | (goes_on ? kEndShape : 0));
    if (!goes_on) clone.shape = Shape::none;
    Formatting entry = active_[static_cast<std::size_t>(fe)];
    entry.id = clone.id;
    entry.open = true;
    active_.insert(active_.begin() + static_cast<std::ptrdiff_t>(bookmark), entry);
    active_.erase(active_.begin() + (static_cast<std::size_t>(fe) < bookmark ? fe : fe + 1));
    remove_from_stack(static_cast<std::size_t>(fs));
    --fb;
    insert_in_stack(fb + 1, clone);
  }
  return true;
}

// --- Where output goes ------------------------------------------------------

void Builder::switch_stream(std::uint8_t level) {
  if (level == cur_) return;
  flush();
  saved_[cur_] = {pending_space_, line_start_};
  cur_ = level;
  out_ = level ? static_cast<DocumentSink*>(holds_[level - 1].get()) : &document_;
  pending_space_ = saved_[level].pending_space;
  line_start_ = saved_[level].line_start;
  restyled_ = true;
}

bool Builder::open_hold() {
  if (levels_ >= kMaxHolds) return false;
  flush();
  std::uint8_t level = ++levels_;
  if (holds_.size() < level) holds_.push_back(std::make_unique<html::HeldOutput>(document_));
  hold_parent_[level] = cur_;
  saved_[level] = {pending_space_, line_start_};
  switch_stream(level);
  return true;
}

void Builder::close_hold(std::uint8_t level) {
  flush();
  std::uint8_t parent = hold_parent_[level];
  html::HeldOutput& held = *holds_[level - 1];
  if (parent)
    held.move_to(*holds_[parent - 1]);
  else
    held.replay(document_);
  // What follows the table goes on from the table's end.
  saved_[parent] = {pending_space_, line_start_};
  levels_ = static_cast<std::uint8_t>(level - 1);
  cur_ = parent;
  out_ = parent ? static_cast<DocumentSink*>(holds_[parent - 1].get()) : &document_;
}

std::size_t Builder::held_bytes() const {
  std::size_t n = 0;
  for (std::uint8_t level = 1; level <= levels_; ++level) n += holds_[level - 1]->size();
  return n;
}

// Past kHoldLimit, what is held is written out, outermost table first (what
// each holds comes before what the tables inside it hold), and the tables
// open hold nothing more.
void Builder::release_holds() {
  for (std::uint8_t level = 1; level <= levels_; ++level) holds_[level - 1]->replay(document_);
  for (std::size_t k = 0; k < depth_; ++k) {
    stack_[k].stream = 0;
    if (stack_[k].element == kTable) stack_[k].at_end &= static_cast<std::uint8_t>(~kEndStream);
  }
  levels_ = 0;
  cur_ = 0;
  out_ = &document_;
}

// --- The start and end tags -------------------------------------------------

// 13.2.6 Tree construction dispatcher: whether a start tag is read by the
// rules for HTML content where the current node is foreign.
bool html_rules_for(const Open& current, const Tag& tag) {
  if (current.ns == kNsHtml) return true;
  std::string_view n = tag.name.view();
  if ((current.kind & html::kMathTextIntegration) && n != "mglyph" && n != "malignmark") return true;
  if (current.ns == kNsMath && current.tag_name() == "annotation-xml" && n == "svg") return true;
  return (current.kind & html::kHtmlIntegration) != 0;
}

bool font_breaks_out(const Tag& tag) {
  for (int i = 0; i < tag.attr_count; ++i) {
    std::string_view n = tag.attrs[i].name.view();
    if (n == "color" || n == "face" || n == "size") return true;
  }
  return false;
}

// The HTML standard's rules for parsing integers (2.3.4.1): white space,
// a sign, then digits up to the first other character; false where there
// is no digit. Values past the range of int are clamped to it.
bool parse_integer(std::string_view v, int& out) {
  std::size_t i = 0;
  while (i < v.size() && is_space(v[i])) ++i;
  bool negative = false;
  if (i < v.size() && (v[i] == '-' || v[i] == '+')) negative = v[i++] == '-';
  if (i == v.size() || v[i] < '0' || v[i] > '9') return false;
  std::int64_t n = 0;
  for (; i < v.size() && v[i] >= '0' && v[i] <= '9'; ++i) n = std::min<std::int64_t>(n * 10 + (v[i] - '0'), 1ll << 31);
  n = negative ? -n : n;
  out = static_cast<int>(std::clamp<std::int64_t>(n, INT32_MIN, INT32_MAX));
  return true;
}

// An attribute's integer, or `fallback` where it has none.
int integer_attribute(const Tag& tag, std::string_view name, int fallback) {
  const std::string_view* v = tag.attr(name);
  int n = fallback;
  if (v && parse_integer(*v, n)) return n;
  return fallback;
}

// The text of a list item's marker: the number `n` in the counter style of
// the list type `type` ('1' decimal, 'a'/'A' alphabetic, 'i'/'I' roman, as
// CSS Counter Styles defines them, each written in decimal outside its
// range), and the "." after it; or, unordered, the bullet.
std::string_view marker_of(int n, char type, std::uint8_t bullet, char (&buf)[24]) {
  if (type == '*') {
    constexpr std::string_view kBullets[] = {"\u2022", "\u25E6", "\u25A0"};
    return kBullets[bullet];
  }
  std::size_t at = sizeof buf - 1;
  buf[at] = '.';
  auto put = [&](char c) { buf[--at] = c; };
  bool upper = type == 'A' || type == 'I';
  if ((type == 'a' || type == 'A') && n >= 1) {
    // Alphabetic: a to z, then aa, ab ...
    for (unsigned v = static_cast<unsigned>(n); v > 0; v = (v - 1) / 26)
      put(static_cast<char>((upper ? 'A' : 'a') + (v - 1) % 26));
  } else if ((type == 'i' || type == 'I') && n >= 1 && n <= 3999) {
    // Additive: the largest symbol value that fits, again and again.
    struct Symbol {
      int value;
      std::string_view lower;
    };
    constexpr Symbol kRoman[] = {{1000, "m"}, {900, "cm"}, {500, "d"}, {400, "cd"}, {100, "c"}, {90, "xc"}, {50, "l"},
                                 {40, "xl"},  {10, "x"},   {9, "ix"},  {5, "v"},    {4, "iv"},  {1, "i"}};
    std::string roman;
    for (int v = n; const Symbol& s : kRoman)
      for (; v >= s.value; v -= s.value) roman += s.lower;
    for (std::size_t i = roman.size(); i-- > 0;) put(upper ? static_cast<char>(roman[i] - 32) : roman[i]);
  } else {
    std::int64_t v = n;
    bool negative = v < 0;
    if (negative) v = -v;
    do {
      put(static_cast<char>('0' + v % 10));
      v /= 10;
    } while (v > 0);
    if (negative) put('-');
  }
  return {buf + at, sizeof buf - at};
}

// A width or height in pixels, as the rules for parsing dimension values
// read it; 0 for none, and for a percentage.
int pixels(const Tag& tag, std::string_view name) {
  const std::string_view* v = tag.attr(name);
  if (!v) return 0;
  std::size_t i = 0;
  while (i < v->size() && is_space((*v)[i])) ++i;
  int n = 0;
  std::size_t digits = i;
  for (; i < v->size() && (*v)[i] >= '0' && (*v)[i] <= '9'; ++i) n = std::min(n * 10 + ((*v)[i] - '0'), 1 << 20);
  if (i == digits || (i < v->size() && (*v)[i] == '%')) return 0;
  return n;
}

// A picture handed over whole is at most this large; a larger one stands
// as its alt text.
constexpr std::size_t kPictureLimit = std::size_t{16} << 20;

// The values of the base64 alphabet's characters (RFC 4648), -1 for the
// others.
constexpr auto kBase64 = [] {
  std::array<std::int8_t, 256> t{};
  t.fill(-1);
  constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (std::size_t i = 0; i < kAlphabet.size(); ++i)
    t[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::int8_t>(i);
  return t;
}();

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = static_cast<char>(c | 0x20);
  return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

// The bytes of a PNG or JPEG picture in a data: URL with a base64 body,
// into `out`, and their type; empty where the URL holds no such picture or
// one larger than kPictureLimit. The steps of the Fetch standard's data:
// URL processor (percent-decoding the body, then the Infra standard's
// forgiving-base64 decode); the type is that of the bytes, as a browser
// tells an image's.
std::string_view data_picture(std::string_view url, std::string& out) {
  out.clear();
  while (!url.empty() && static_cast<unsigned char>(url.front()) <= 0x20) url.remove_prefix(1);
  if (url.size() < 5 || !equals_nocase(url.substr(0, 5), "data:") || url.size() >= kSourceLimit) return {};
  url.remove_prefix(5);
  std::size_t comma = url.find(',');
  if (comma == std::string_view::npos) return {};
  // The type ends with ";base64" (case aside), spaces before it allowed.
  std::string_view type = url.substr(0, comma);
  while (!type.empty() && is_space(type.back())) type.remove_suffix(1);
  if (type.size() < 6 || !equals_nocase(type.substr(type.size() - 6), "base64")) return {};
  type.remove_suffix(6);
  while (!type.empty() && type.back() == ' ') type.remove_suffix(1);
  if (type.empty() || type.back() != ';') return {};
  std::string_view body = url.substr(comma + 1);
  if (body.size() / 4 * 3 > kPictureLimit + 3) return {};
  out.reserve(body.size() / 4 * 3 + 3);
  // Forgiving-base64 decode: white space left out, at most two '=' at the
  // end of a length that is a multiple of 4, any other character a failure.
  std::uint32_t bits = 0;
  std::size_t count = 0;  // characters taken
  std::size_t pads = 0;
  for (std::size_t i = 0; i < body.size(); ++i) {
    char c = body[i];
    if (c == '%' && i + 2 < body.size() && hex_value(body[i + 1]) >= 0 && hex_value(body[i + 2]) >= 0) {
      c = static_cast<char>(hex_value(body[i + 1]) * 16 + hex_value(body[i + 2]));
      i += 2;
    }
    if (is_space(c)) continue;
    if (c == '=') {
      ++pads;
      continue;
    }
    int v = kBase64[static_cast<unsigned char>(c)];
    if (v < 0 || pads) return {};
    bits = (bits << 6) | static_cast<std::uint32_t>(v);
    if (++count % 4 == 0) {
      out.push_back(static_cast<char>(bits >> 16));
      out.push_back(static_cast<char>(bits >> 8));
      out.push_back(static_cast<char>(bits));
      bits = 0;
    }
  }
  std::size_t rest = count % 4;
  if (pads > 2 || rest == 1 || (pads && (count + pads) % 4 != 0)) return {};
  if (rest == 2) out.push_back(static_cast<char>(bits >> 4));
  if (rest == 3) {
    out.push_back(static_cast<char>(bits >> 10));
    out.push_back(static_cast<char>(bits >> 2));
  }
  if (out.size() > kPictureLimit) return {};
  if (out.size() >= 8 && std::string_view(out).substr(0, 8) == "\x89PNG\r\n\x1A\n") return "image/png";
  if (out.size() >= 3 && std::string_view(out).substr(0, 3) == "\xFF\xD8\xFF") return "image/jpeg";
  return {};
}

int Builder::shaped_below(std::size_t below) const {
  for (std::size_t i = below; i-- > 0;)
    if (stack_[i].shape != Shape::none) return static_cast<int>(i);
  return -1;
}

bool Builder::between_cells() const {
  int at = shaped_below(depth_);
  if (at < 0) return false;
  Shape s = stack_[at].shape;
  return s == Shape::table || s == Shape::row;
}

void Builder::open_shape(const Tag& tag, Open& o, Display d) {
  const Element& e = *o.element;
  // What the element is, by its name and its display.
  Shape shape = e.shape;
  // (A block that is none of the document's, as a form control's option,
  // stays none whatever its display.)
  if (shape == Shape::none && e.display != Display::inline_) return;
  if (shape != Shape::link) {
    if (d == Display::row)
      shape = Shape::row;
    else if (d == Display::cell)
      shape = Shape::cell;
    else if (d != Display::block && d != Display::paragraph)
      return;
    else if (shape != Shape::heading && shape != Shape::list && shape != Shape::item && shape != Shape::table)
      shape = Shape::block;
  }
  // Where it may stand: rows in a table, cells in a row, the rest outside
  // the rows of a table (in its cells, or with no table about).
  std::size_t here = static_cast<std::size_t>(&o - stack_);
  int around_at = shaped_below(here);
  Open* around = around_at >= 0 ? &stack_[around_at] : nullptr;
  Shape outer = around ? around->shape : Shape::none;
  if (shape == Shape::row    ? outer != Shape::table
      : shape == Shape::cell ? outer != Shape::row
                             : outer == Shape::table || outer == Shape::row)
    return;
  flush();
  switch (shape) {
    case Shape::heading: out().heading_start(e.name[1] - '0'); break;
    case Shape::list: {
      ListInfo info;
      if (&e == kOl) {
        info.ordered = true;
        info.start = integer_attribute(tag, "start", 1);
        const std::string_view* type = tag.attr("type");
        info.type = type && type->size() == 1 && std::string_view("1aAiI").find((*type)[0]) != std::string_view::npos
                        ? (*type)[0]
                        : '1';
        o.number = info.start;
      } else {
        info.type = '*';
        // Disc, then circle in a list, then square deeper, unless the
        // list says which.
        int depth = 0;
        for (int at = around_at; at >= 0; at = shaped_below(static_cast<std::size_t>(at)))
          if (stack_[at].shape == Shape::list) ++depth;
        o.bullet = static_cast<std::uint8_t>(std::min(depth, 2));
        if (const std::string_view* type = tag.attr("type")) {
          if (equals_nocase(*type, "disc")) o.bullet = 0;
          if (equals_nocase(*type, "circle")) o.bullet = 1;
          if (equals_nocase(*type, "square")) o.bullet = 2;
        }
      }
      o.list_type = info.type;
      out().list_start(info);
      break;
    }
    case Shape::item: {
      // The list it is an item of: the innermost open, within the cell it
      // stands in.
      Open* list = nullptr;
      for (int at = around_at; at >= 0; at = shaped_below(static_cast<std::size_t>(at))) {
        Shape s = stack_[at].shape;
        if (s == Shape::list) list = &stack_[at];
        if (s == Shape::list || s == Shape::cell) break;
      }
      ListItem item;
      char buf[24];
      if (list && list->list_type != '*') {
        item.value = integer_attribute(tag, "value", list->number);
        list->number = item.value == INT32_MAX ? item.value : item.value + 1;
        item.marker = marker_of(item.value, list->list_type, 0, buf);
      } else {
        item.marker = marker_of(0, '*', list ? list->bullet : 0, buf);
      }
      out().item_start(item);
      break;
    }
    case Shape::table: out().table_start(); break;
    case Shape::row:
      // A header row: one in <thead>.
      for (std::size_t i = here; i-- > static_cast<std::size_t>(around_at + 1);)
        if (stack_[i].named == kThead) o.header = true;
      out().row_start(o.header);
      break;
    case Shape::cell: {
      Cell cell;
      // As the DOM's colSpan and rowSpan read them: colspan 1 to 1000,
      // rowspan 0 (to the end of the row group) to 65534.
      cell.colspan = std::clamp(integer_attribute(tag, "colspan", 1), 1, 1000);
      cell.rowspan = integer_attribute(tag, "rowspan", 1);
      cell.rowspan = cell.rowspan < 0 ? 1 : std::min(cell.rowspan, 65534);
      cell.header = &e == kTh || around->header;
      out().cell_start(cell);
      break;
    }
    case Shape::link: {
      // A target by its name, else its id; a link by its href (one pass).
      const std::string_view *name = nullptr, *id = nullptr, *href = nullptr;
      for (int i = 0; i < tag.attr_count; ++i) {
        std::string_view n = tag.attrs[i].name.view();
        if (n == "href")
          href = &tag.attrs[i].value;
        else if (n == "name")
          name = &tag.attrs[i].value;
        else if (n == "id")
          id = &tag.attrs[i].value;
      }
      if (!name || name->empty()) name = id;
      if (name && !name->empty()) out().anchor(*name);
      if (!href) return;
      start_link(*href);
      keep_link_target(o.id, *href);
      break;
    }
    case Shape::block: out().block_start(e.shape == Shape::block ? e.block : BlockKind::other); break;
    case Shape::none: return;
  }
  o.shape = shape;
  o.at_end |= kEndShape;
}

void Builder::start_link(std::string_view href) {
  if (pending_space_) {
    // The space before a link is the text's before it, not the link's
    // (and white space after it, in the link, collapses into it).
    piece_style_ = ctx_.style;
    piece_.push_back(' ');
    pending_space_ = false;
    line_start_ = true;
    flush();
  }
  out().link_start(Link{href});
}

void Builder::open_link(Open& o, std::string_view href) {
  int around_at = shaped_below(static_cast<std::size_t>(&o - stack_));
  Shape outer = around_at >= 0 ? stack_[around_at].shape : Shape::none;
  if (outer == Shape::table || outer == Shape::row) return;
  flush();
  start_link(href);
  o.shape = Shape::link;
  o.at_end |= kEndShape;
}

void Builder::close_shape(const Open& o) {
  flush();
  switch (o.shape) {
    case Shape::heading: out().heading_end(); break;
    case Shape::list: out().list_end(); break;
    case Shape::item: out().item_end(); break;
    case Shape::table: out().table_end(); break;
    case Shape::row: out().row_end(); break;
    case Shape::cell: out().cell_end(); break;
    case Shape::link: out().link_end(); break;
    case Shape::block: out().block_end(); break;
    case Shape::none: break;
  }
}

void Builder::picture(const Tag& tag) {
  Picture p;
  if (const std::string_view* alt = tag.attr("alt")) p.alt = *alt;
  if (const std::string_view* src = tag.attr("src")) p.type = data_picture(*src, picture_);
  if (!p.type.empty()) {
    p.data = picture_;
    p.width = pixels(tag, "width");
    p.height = pixels(tag, "height");
  }
  flush();
  out().picture(p);
  // (A large picture's room is not kept for the next.)
  if (picture_.capacity() > (std::size_t{1} << 20)) std::string().swap(picture_);
}

void Builder::start(const Tag& tag, const Element* named) {
  if (frameset_) return;
  if (depth_ && !html_rules_for(top(), tag)) {
    // 13.2.6.5 The rules for parsing tokens in foreign content.
    if (!html::breaks_out_of_foreign(tag.name.view(), named == kFont && font_breaks_out(tag))) {
      body_start(tag, named, true);
      return;
    }
    while (depth_ && top().ns != kNsHtml && !(top().kind & (html::kMathTextIntegration | html::kHtmlIntegration)))
      pop();
  }
  switch (ctx_.mode) {
    case Mode::table:
    case Mode::table_body:
    case Mode::row:
    case Mode::column_group:
    case Mode::caption:
    case Mode::cell:
      if (table_start(tag, named)) return;
      break;
    default: break;
  }
  body_start(tag, named, false);
}

void Builder::body_start(const Tag& tag, const Element* named, bool foreign) {
  const Element& e = foreign ? kUnknown : *named;
  std::string_view name = tag.name.view();

  if (!foreign && named == kHead) {
    // 13.2.6.4.3: <head> opens only before anything else; after, it is
    // ignored.
    if (head_done_ || shown_text_ || !piece_.empty()) return;
  }
  if (!foreign && named == kFrameset) {
    // 13.2.6.4.7: a <frameset> in place of the body, where nothing of the
    // body has been shown.
    if (frameset_ok_ && !shown_text_ && piece_.empty()) {
      frameset_ = true;
      slow_ |= kSlowFrameset;
    }
    return;
  }
  // Elements that leave <head> (it holds only its own kinds).
  if (head_on_top_ && !(e.flags & kInHead) && named != kHead) {
    close_head_for_content();
  }
  KnownAttributes attrs(tag);
  // Start tags that end open elements, as the tree builder closes them.
  if (!foreign && (e.flags & kNamedRules)) {
    if (named == kLi || named == kDd || named == kDt) {
      // The innermost list item of the kind closes, unless a special
      // element other than <address>, <div> and <p> comes first.
      for (std::size_t i = depth_; i > 0; --i) {
        const Open& o = stack_[i - 1];
        bool match = o.ns == kNsHtml && (named == kLi ? o.named == kLi : (o.named == kDd || o.named == kDt));
        if (match) {
          generate_implied_end_tags(o.named);
          pop_to(static_cast<int>(i - 1));
          break;
        }
        if ((o.kind & html::kSpecial) &&
            !(o.ns == kNsHtml && (o.named == kAddress || o.named == kDiv || o.named == kP)))
          break;
      }
    }
  }
  if (!foreign && (e.flags & kClosesP)) close_p();
  if (!foreign && (named == kSelect || named == kInput || named == kKeygen || named == kTextarea || named == kHr)) {
    // A <select> holds no other, nor a form control; a rule in one closes
    // its option.
    int select = in_scope(kSelect, kDefaultScope);
    if (select >= 0) {
      if (named == kHr) {
        generate_implied_end_tags();
      } else {
        pop_to(select);
        if (named == kSelect) return;
      }
    }
  }
  if (!foreign && (e.flags & kNamedRules)) {
    if (is_heading(named) && depth_ && top().ns == kNsHtml && is_heading(top().named)) pop();
    if (named == kOption || named == kOptgroup) {
      // In a <select>, what is open in the option before closes.
      if (in_scope(kSelect, kDefaultScope) >= 0)
        generate_implied_end_tags(named == kOption ? kOptgroup : nullptr);
      else if (depth_ && is_html(top(), kOption))
        pop();
    }
    if (named == kRb || named == kRtc || named == kRp || named == kRt) {
      if (in_scope(kRuby, kDefaultScope) >= 0) generate_implied_end_tags(named == kRp || named == kRt ? kRtc : nullptr);
    }
    if (is_table_part(named) && ctx_.mode == Mode::body) return;  // parts of a table outside one are ignored
    if (ctx_.mode == Mode::template_ && is_table_part(named)) {
      // (In a template, whose content is not shown, they are taken as they
      // come.)
      bool section = named == kTr || is_section(named);
      if (section || named == kTd || named == kTh) {
        int cell = in_scope([](const Open& o) { return o.ns == kNsHtml && (o.named == kTd || o.named == kTh); },
                            kDefaultScope);
        if (cell >= 0) pop_to(cell);
      }
      if (section) {
        int row = in_scope(kTr, kDefaultScope);
        if (row >= 0) pop_to(row);
      }
    }
    if (named == kA) {
      // An <a> still open closes first.
      for (std::size_t i = active_.size(); i > 0; --i) {
        const Formatting& f = active_[i - 1];
        if (f.marker) break;
        if (f.named == kA) {
          std::uint32_t id = f.id;
          adoption_agency("a", kA);
          forget_formatting(id);
          int at = stack_place(id);
          if (at >= 0) remove_from_stack(static_cast<std::size_t>(at));
          break;
        }
      }
    }
    if (named == kBody || named == kHtml) {
      // A second <body> or <html> adds attributes only.
      if (named == kHtml && !language_done_) {
        if (attrs.lang && !attrs.lang->empty()) document_.language(*attrs.lang);
        language_done_ = true;
      }
      return;
    }
  }
  if (!foreign && named == kNobr) {
    if (slow_ & kSlowReconstruct) reconstruct();
    if (in_scope(kNobr, kDefaultScope) >= 0) adoption_agency("nobr", kNobr);
  }
  // 13.2.4.5: what ends the frameset-ok flag.
  if (!foreign && (named == kBr || named == kLi || named == kDd || named == kDt || named == kTable ||
                   named == kSelect || named == kHr || ((e.flags & kAtomic) && named != kAudio && named != kVideo) ||
                   (e.flags & kPre) || named == kApplet || named == kMarquee || named == kObject || named == kButton))
    frameset_ok_ = false;
  // 13.2.6.4.7: reopening the formatting elements closed before their end
  // tags, before what goes into the content (not before blocks).
  if ((slow_ & kSlowReconstruct) && !foreign && !(e.flags & kClosesP) && named != kHead && !(e.flags & kInHead) &&
      !is_table_part(named))
    reconstruct();

  if (named == kBr && !foreign) {
    br();
    return;
  }

  // Whether the element itself is not rendered (display: none), and whether
  // its content is not (a closed <details> shows only its summary).
  const InlineStyle css = attrs.style ? read_style(*attrs.style) : InlineStyle{};
  Display d = display_of(css, e.display);
  bool self_hidden = d == Display::none || attrs.hidden != nullptr || (foreign && foreign_hidden(name));
  if (named == kInput && attrs.type && equals_nocase(*attrs.type, "hidden")) self_hidden = true;
  if (named == kDialog && attrs.open) self_hidden = false;
  bool content_hidden = self_hidden || (named == kDetails && !attrs.open);
  // Text in an <svg> is shown in its text elements, and HTML in its
  // <foreignObject>; in a <select>, in its options.
  bool veils = (foreign ? depth_ && top().ns == kNsSvg && name == "svg" : named == kSvgElement) ||
               (!foreign && named == kSelect);
  bool unveils =
      ctx_.veiled && ((foreign && depth_ && top().ns == kNsSvg && (name == "text" || name == "foreignobject")) ||
                      (!foreign && (named == kOption || named == kOptgroup)));
  // (An option shows as its <select> does, whatever stands between them.)
  std::uint16_t unveiled = static_cast<std::uint16_t>(ctx_.hidden - 1);
  if (unveils && !foreign)
    for (std::size_t i = depth_; i > 0; --i)
      if (is_html(stack_[i - 1], kSelect)) {
        // (Inside the select, less its veil.)
        unveiled = static_cast<std::uint16_t>((i < depth_ ? stack_[i].before.hidden : ctx_.hidden) - 1);
        break;
      }
  // Rendered (no element of display none around it), and visible: an
  // invisible element is laid out, but none of its own text or breaks shows
  // (those of a visible descendant do).
  const bool rendered = (unveils ? unveiled : ctx_.hidden) == unsigned{ctx_.invisible};
  const bool invisible = css.has_visibility ? !css.visible : ctx_.invisible;
  bool shown = rendered && !invisible && !self_hidden;

  // An image, a form control or a frame stands in the line as content: the
  // white space on either side of it stays.
  if ((e.flags & kAtomic) && rendered && !(self_hidden && e.display != Display::none)) {
    if (!(piece_style_ == ctx_.style)) {
      flush();
      piece_style_ = ctx_.style;
    }
    if (pending_space_) piece_.push_back(' ');
    pending_space_ = false;
    line_start_ = false;
    if (named == kImg && shown && !foreign && !between_cells()) picture(tag);
  }

  // A cell or a row starts its text afresh: the separators between cells
  // and rows are the writer's (after cell_start, row_start).
  if ((d == Display::cell || d == Display::row) && shown) {
    flush();
    pending_space_ = false;
    line_start_ = true;
  }

  // In foreign content (and for <svg/> and <math/> themselves) a self-closing
  // tag has no content.
  bool self_closing_foreign = (foreign || (e.flags & kForeign)) && tag.self_closing;
  if ((e.flags & kVoid) || self_closing_foreign) {
    if (d == Display::block && shown && !(e.flags & kForeign)) {
      begin_block(d);
      end_block(d);
    }
    return;
  }

  // A table's output is held from here to its end (see html_tree.h).
  bool holds = named == kTable && !foreign && open_hold();
  if (shown && d != Display::inline_ && d != Display::cell) begin_block(d);
  if (shown && d == Display::cell) flush();

  std::uint8_t ns = foreign && depth_ ? top().ns : std::uint8_t{kNsHtml};
  if (!foreign && (e.flags & kForeign)) ns = named == kSvgElement ? std::uint8_t{kNsSvg} : std::uint8_t{kNsMath};
  std::uint8_t ns_below = depth_ ? top().ns : std::uint8_t{kNsHtml};
  bool marker = !foreign && (named == kTd || named == kTh || named == kCaption || named == kTemplate ||
                             named == kApplet || named == kMarquee || named == kObject);
  auto at_end = static_cast<std::uint8_t>(
      (named == kTitle ? kEndTitle : 0) | (shown && d != Display::inline_ ? kEndShown : 0) |
      (ns != ns_below ? kEndForeign : 0) | (marker ? kEndMarker : 0) | (holds ? kEndStream : 0));
  Open* o = push(tag, e, named, d, at_end);
  if (!o) return;
  o->ns = ns;
  if (ns != kNsHtml) {
    bool html_annotation = false;
    if (name == "annotation-xml")
      for (int i = 0; i < tag.attr_count; ++i)
        if (tag.attrs[i].name.view() == "encoding")
          html_annotation = equals_nocase(tag.attrs[i].value, "text/html") ||
                            equals_nocase(tag.attrs[i].value, "application/xhtml+xml");
    o->kind = html::foreign_kind(name, ns == kNsSvg, html_annotation);
    // (Its end changes how the tokenizer reads text, as its start did.)
    if (o->kind & (html::kHtmlIntegration | html::kMathTextIntegration)) o->at_end |= kEndForeign;
  }
  if (marker) insert_marker();
  if (shown && !foreign && !(e.flags & kForeign) && (e.shape != Shape::none || d != Display::inline_))
    open_shape(tag, *o, d);

  // What the element changes for its content.
  Context& c = ctx_;
  if (named == kSummary && depth_ >= 2 && stack_[depth_ - 2].named == kDetails) {
    // The summary of a closed <details> is shown.
    c.hidden = stack_[depth_ - 2].before.hidden;
  }
  if (veils && !c.veiled) {
    c.veiled = true;
    ++c.hidden;
  } else if (unveils && c.veiled) {
    c.veiled = false;
    c.hidden = unveiled;
  }
  if (content_hidden) ++c.hidden;
  if (invisible != c.invisible) {
    c.invisible = invisible;
    c.hidden = static_cast<std::uint16_t>(invisible ? c.hidden + 1 : c.hidden - 1);
  }
  if (e.flags & kPre) c.pre = static_cast<std::uint8_t>(WhiteSpace::keep);
  if (css.has_white_space) c.pre = static_cast<std::uint8_t>(css.white_space);
  if (e.flags & kForeign) ++c.foreign;
  if (ns != kNsHtml && (o->kind & (html::kHtmlIntegration | html::kMathTextIntegration))) c.foreign = 0;
  o->own_style = e.style_bytes;
  if (e.flags & kBold) c.style.bold = true;
  if (e.flags & kItalic) c.style.italic = true;
  if (e.flags & kUnderline) c.style.underline = true;
  if (e.flags & kEmphasis) c.style.emphasis = true;
  if (e.flags & kCenter) c.style.center = true;
  if (e.flags & kStrike) c.style.strike = true;
  if (e.flags & kSuperscript) c.style.vertical = 1;
  if (e.flags & kSubscript) c.style.vertical = -1;
  if (d != Display::inline_) {
    if (attrs.align && equals_nocase(*attrs.align, "center")) c.style.center = true;
  }
  if (css.center) c.style.center = true;
  o->own_center = c.style.center && !o->before.style.center;
  if (named == kFont && options_.font_sizes) {
    if (attrs.size && !attrs.size->empty()) {
      std::string_view v = *attrs.size;
      int sign = 0;
      if (v[0] == '+' || v[0] == '-') {
        sign = v[0] == '+' ? 1 : -1;
        v.remove_prefix(1);
      }
      int n = 0;
      bool digits = false;
      while (!v.empty() && v[0] >= '0' && v[0] <= '9' && n < 100) {
        n = n * 10 + (v[0] - '0');
        v.remove_prefix(1);
        digits = true;
      }
      if (digits) {
        int s = sign ? 3 + sign * n : n;
        s = std::clamp(s, 1, 7);
        c.style.font_size = kFontPoints[static_cast<std::size_t>(s - 1)];
        o->own_font_size = c.style.font_size;
      }
    }
  }
  // The insertion mode inside it.
  if (!foreign) {
    if (named == kTable)
      c.mode = Mode::table;
    else if (named == kCaption)
      c.mode = Mode::caption;
    else if (named == kColgroup)
      c.mode = Mode::column_group;
    else if (is_section(named))
      c.mode = Mode::table_body;
    else if (named == kTr)
      c.mode = Mode::row;
    else if (named == kTd || named == kTh)
      c.mode = Mode::cell;
    else if (named == kTemplate)
      c.mode = Mode::template_;
  }
  c.slow = 0;
  if (c.mode == Mode::table || c.mode == Mode::table_body || c.mode == Mode::row || c.mode == Mode::column_group)
    c.slow = kSlowTags | kSlowText;
  if (ns != kNsHtml) c.slow |= kSlowTags;
  if (!foreign && (e.kind & html::kFormatting)) push_formatting(tag, *o);

  if (named == kTitle && !foreign && !title_done_) {
    in_title_ = true;
    title_.clear();
    title_full_ = false;
  }
  if (e.flags & kSkipNewline) skip_newline_ = true;

  // The tokenizer's state for the content, as the tree builder switches it.
  if (tokenizer_) {
    tell_foreign();
    if (!foreign) {
      if (e.flags & kRcdata) tokenizer_->switch_to(State::rcdata);
      if (e.flags & kRawText) tokenizer_->switch_to(State::rawtext);
      if (e.flags & kScript) tokenizer_->switch_to(State::script_data);
      if (e.flags & kPlaintext) tokenizer_->switch_to(State::plaintext);
    }
  }
}

void Builder::end(std::string_view name, const Element* named) {
  if (frameset_) return;
  bool raw_on_top = depth_ && (top().element->flags & (kRawText | kRcdata | kScript)) && top().is(named, name);
  if (overflow_ && !raw_on_top) {
    // An end tag while elements beyond the stack are open closes one of them.
    --overflow_;
    return;
  }
  if (depth_ && top().ns != kNsHtml) {
    // 13.2.6.5: in foreign content, </br> and </p> leave it; another end
    // tag closes the innermost foreign element of its name, or is read as
    // HTML where an HTML element comes first.
    if (named == kBr || named == kP) {
      while (depth_ && top().ns != kNsHtml && !(top().kind & (html::kMathTextIntegration | html::kHtmlIntegration)))
        pop();
    } else {
      for (std::size_t i = depth_; i > 0; --i) {
        const Open& o = stack_[i - 1];
        if (o.ns == kNsHtml) break;
        if (same_name(o.tag_name(), name)) {
          pop_to(static_cast<int>(i - 1));
          return;
        }
      }
    }
  }
  switch (ctx_.mode) {
    case Mode::table:
    case Mode::table_body:
    case Mode::row:
    case Mode::column_group:
    case Mode::caption:
    case Mode::cell:
      if (table_end(name, named)) return;
      break;
    default: break;
  }
  body_end(name, named);
}

// 13.2.6.4.7 "in body": the end tags.
void Builder::body_end(std::string_view name, const Element* named) {
  if (named->kind & html::kFormatting) {
    if (adoption_agency(name, named)) return;
  } else if (named == kBr) {
    // </br> is taken as <br>.
    br();
    return;
  } else if (named == kBody || named == kHtml) {
    return;
  } else if (named == kP) {
    if (in_scope(kP, kButtonScope) < 0) {
      // </p> with no <p> open stands for an empty paragraph.
      if (!ctx_.hidden) begin_block(Display::paragraph);
      return;
    }
    close_p();
    return;
  } else if (named == kLi || named == kDd || named == kDt) {
    int at = in_scope(named, named == kLi ? kListItemScope : kDefaultScope);
    if (at < 0) return;
    generate_implied_end_tags(named);
    pop_to(at);
    return;
  } else if (is_heading(named)) {
    int at = in_scope([](const Open& o) { return o.ns == kNsHtml && is_heading(o.named); }, kDefaultScope);
    if (at < 0) return;
    generate_implied_end_tags();
    pop_to(at);
    return;
  } else if (named == kTemplate) {
    int at = in_scope(kTemplate, 0);
    if (at < 0) return;
    generate_implied_end_tags(nullptr, true);
    pop_to(at);
    return;
  } else if (((named->kind & html::kSpecial) && named != &kUnknown) || named == kDialog) {
    // The end tags of the other special elements that stand in the body
    // (<div>, <ul>, <pre>, <applet> ...): the element closes where it is in
    // scope.
    int at = in_scope(named, name, kDefaultScope);
    if (at < 0) return;
    generate_implied_end_tags();
    pop_to(at);
    return;
  }
  // Any other end tag.
  for (std::size_t i = depth_; i > 0; --i) {
    const Open& o = stack_[i - 1];
    if (is_html(o, named, name)) {
      generate_implied_end_tags(named == &kUnknown ? nullptr : named);
      pop_to(static_cast<int>(i - 1));
      return;
    }
    if (o.kind & html::kSpecial) return;
  }
}

// The start tag of an element of kPathInline: what Builder::start does for
// one, and only that.
void Builder::start_inline(const Tag& tag, const Element* e) {
  if (head_on_top_ && !(e->flags & kInHead)) close_head_for_content();
  if (e->paths & kPathClosesA) {
    for (std::size_t i = active_.size(); i > 0; --i) {
      const Formatting& f = active_[i - 1];
      if (f.marker) break;
      if (f.named == kA) {
        std::uint32_t id = f.id;
        adoption_agency("a", kA);
        forget_formatting(id);
        int at = stack_place(id);
        if (at >= 0) remove_from_stack(static_cast<std::size_t>(at));
        break;
      }
    }
    // (What that closed inside the <a> opens again around the new one.)
    if (slow_ & kSlowReconstruct) reconstruct();
  }
  bool restyled_before = restyled_;
  // (An inline element has no kEnd... bits: it is not <title>, and opens
  // no foreign content.)
  Open* o = push(tag, *e, e, e->display, 0);
  if (!o) return;
  // (<span>, <a>, <font> ... leave the style as it is: their content need
  // not be compared with the text before it.)
  bool styles = e->style_bytes != 0;
  o->restyles = styles;
  restyled_ = restyled_before | styles;
  add_styles(ctx_.style, e->style_bytes);
  if (e->kind & html::kFormatting) push_formatting(tag, *o);
  if (e->shape == Shape::link && !ctx_.hidden) open_shape(tag, *o, e->display);
  // (The tokenizer stays in the data state, out of foreign content.)
}

// The start tag of an element of kPathBlock: what Builder::start does for
// one, and only that.
void Builder::start_block(const Tag& tag, const Element* e) {
  if (head_on_top_ && !(e->flags & kInHead)) close_head_for_content();
  if (e->flags & kClosesP) close_p();
  if (is_heading(e) && depth_ && is_heading(top().named)) pop();
  bool shown = !ctx_.hidden;
  if (shown) begin_block(e->display);
  Open* o = push(tag, *e, e, e->display, shown ? kEndShown : 0);
  if (!o) return;
  add_styles(ctx_.style, e->style_bytes);
  ctx_.style.center |= (e->flags & kCenter) != 0;
  if (shown) open_shape(tag, *o, e->display);
}

// Whether the tag has an attribute that the layout reads of an element on
// a short path (each name told by its key alone, being short).
bool reads_layout_attributes(const Tag& tag) {
  constexpr std::uint64_t kStyle = first8_of("style"), kAlign = first8_of("align"), kHidden = first8_of("hidden");
  for (int i = 0; i < tag.attr_count; ++i) {
    std::uint64_t k = key_of(tag.attrs[i].name).first8;
    if ((k == kStyle) | (k == kAlign) | (k == kHidden)) return true;
  }
  return false;
}

void Builder::tag(const Tag& tag) {
  skip_newline_ = false;
  if (tag.name.empty()) return;
  NameKey key = key_of(tag.name);
  const bool plain = (ctx_.foreign | ctx_.slow | overflow_ | slow_) == 0;
  // An end tag for the element on top closes it, as Builder::end would,
  // where the element's paths say so: its element is that of the name on
  // top, which need not be looked up.
  if (tag.end && plain && depth_ && stack_[depth_ - 1].has_name(tag.name, key) &&
      (stack_[depth_ - 1].named->paths & kPathEndOnTop)) {
    // (A formatting element's end tag takes its entry off the list too.)
    Open& o = stack_[depth_ - 1];
    if (o.at_end & kEndFormatting) {
      forget_formatting(o.id);
      o.at_end &= static_cast<std::uint8_t>(~kEndFormatting);
    }
    pop_top();
    return;
  }
  if (slow_ & kSlowTableText) end_table_text();
  // Else the name is looked up once, for every check the tree builder makes.
  const Element* named = &element(tag.name, key);
  // The start tags most documents are made of, each the shortest way that
  // has its whole effect, as the element's paths tell.
  std::uint8_t paths = named->paths;
  if (plain && !tag.end && (paths & (kPathInline | kPathBlock | kPathBr)) && named != font_sized_ &&
      !(tag.attr_count && reads_layout_attributes(tag))) {
    if (paths & kPathInline) {
      start_inline(tag, named);
    } else if (paths & kPathBlock) {
      start_block(tag, named);
    } else {
      if (head_on_top_) close_head_for_content();
      frameset_ok_ = false;
      br();
    }
    return;
  }
  if (tag.end)
    end(tag.name.view(), named);
  else
    start(tag, named);
}

void Builder::finish() {
  if (slow_ & kSlowTableText) end_table_text();
  while (depth_) pop();
  flush();
  if (levels_) release_holds();
}
}  // namespace

void read_html(InStream& in, DocumentSink& sink, const Options& options, Charset& charset) {
  text::DecodedInput input = text::open_decoded(in, text::sniff_html, options.charset, charset, true);
  Builder builder(sink, options);
  Tokenizer tokenizer(input, builder);
  builder.set_tokenizer(&tokenizer);
  tokenizer.run();
  builder.finish();
  sink.finish();
}

}  // namespace quib::faithful
