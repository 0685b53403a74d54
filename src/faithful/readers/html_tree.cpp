// SPDX-License-Identifier: MIT
#include "faithful/readers/html_tree.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <type_traits>

namespace quib::faithful::html {

namespace {


// 13.2.6.5: the start tags that leave foreign content (sorted).
constexpr auto kBreakout = std::to_array<std::string_view>({
    "b",  "big", "blockquote", "body", "br",      "center", "code", "dd",    "div",   "dl",     "dt",     "em",
    "embed", "h1", "h2", "h3", "h4", "h5", "h6", "head", "hr", "i", "img", "li", "listing", "menu",
    "meta", "nobr", "ol", "p", "pre", "ruby", "s", "small", "span", "strike", "strong", "sub", "sup",
    "table", "tt", "u", "ul", "var",
});

// Lookups in kBreakout use binary search, which can miss names in an unsorted table, so the order
// is checked at compile time. The comparison is strict, so a name entered twice also fails the
// build.
constexpr bool breakout_sorted() {
  for (std::size_t i = 1; i < kBreakout.size(); ++i)
    if (!(kBreakout[i - 1] < kBreakout[i])) return false;
  return true;
}
static_assert(breakout_sorted());

}  // namespace

// Gives 0 for an element with no special role. `attrs_html` matters only for annotation-xml, which
// is special and bounds scopes either way; the flag only adds the integration bit.
std::uint16_t foreign_kind(std::string_view name, bool svg, bool attrs_html) {
  if (svg) {
    // (The tokenizer gives names in lower case: foreignObject as
    // foreignobject.)
    if (name == "foreignobject" || name == "desc" || name == "title") return kSpecial | kScopeEdge | kHtmlIntegration;
    return 0;
  }
  if (name == "mi" || name == "mo" || name == "mn" || name == "ms" || name == "mtext")
    return kSpecial | kScopeEdge | kMathTextIntegration;
  if (name == "annotation-xml") return kSpecial | kScopeEdge | (attrs_html ? kHtmlIntegration : 0);
  return 0;
}

// <font> is not in kBreakout because its name alone does not decide: the caller looks at the
// attributes and passes the answer. Other names are compared byte by byte, so they must come in
// lower case.
bool breaks_out_of_foreign(std::string_view name, bool font_with_color_face_or_size) {
  if (name == "font") return font_with_color_face_or_size;
  return std::binary_search(kBreakout.begin(), kBreakout.end(), name);
}

// --- HeldOutput ------------------------------------------------------------

template <class T>
void HeldOutput::put(const T& value) {
  // The check lets views and pointers through, though only the address would be copied, not the
  // text behind it. Text must therefore go through put_string.
  static_assert(std::is_trivially_copyable_v<T>);
  std::size_t at = bytes_.size();
  bytes_.resize(at + sizeof value);
  std::memcpy(bytes_.data() + at, &value, sizeof value);
}

// The length goes first, so the text may hold any byte, zero included, and an empty string is just
// a length of 0. `s` must not point into bytes_, which may move as it grows.
void HeldOutput::put_string(std::string_view s) {
  put(s.size());
  bytes_.insert(bytes_.end(), s.begin(), s.end());
}

void HeldOutput::text(std::string_view utf8, const Style& style) {
  op(kText);
  put(style);
  put_string(utf8);
}

void HeldOutput::block_break(int count) {
  op(kBlockBreak);
  put(count);
}

void HeldOutput::heading_start(int level) {
  op(kHeadingStart);
  put(level);
}

void HeldOutput::list_start(const ListInfo& info) {
  op(kListStart);
  put(info);
}

// The value is written before the marker, and replay must read them back in that order.
void HeldOutput::item_start(const ListItem& item) {
  op(kItemStart);
  put(item.value);
  put_string(item.marker);
}

void HeldOutput::row_start(bool header) {
  op(kRowStart);
  put(header);
}

void HeldOutput::cell_start(const Cell& cell) {
  op(kCellStart);
  put(cell);
}

void HeldOutput::link_start(const Link& link) {
  op(kLinkStart);
  put_string(link.href);
}

void HeldOutput::anchor(std::string_view name) {
  op(kAnchor);
  put_string(name);
}

// Stored field by field so that the bytes behind the three strings are copied too and need not
// outlive this call.
void HeldOutput::picture(const Picture& picture) {
  op(kPicture);
  put(picture.width);
  put(picture.height);
  put_string(picture.type);
  put_string(picture.data);
  put_string(picture.alt);
}

void HeldOutput::block_start(BlockKind kind) {
  op(kBlockStart);
  put(kind);
}

// Records hold no offsets or addresses, so they stay valid wherever they are appended. `to` must
// be another object, since inserting a vector's own range into itself is not allowed.
void HeldOutput::move_to(HeldOutput& to) {
  to.bytes_.insert(to.bytes_.end(), bytes_.begin(), bytes_.end());
  bytes_.clear();
}

// `to` must not be this object: recording while reading would grow bytes_ under the read pointer.
void HeldOutput::replay(DocumentSink& to) {
  // The runs are handed over padded: the bytes after each are held ones, and
  // the padding after the last.
  std::size_t n = bytes_.size();
  // Resizing may move the buffer, so it comes before data() is taken. `end` is set from the old
  // size, as the zero bytes added here would otherwise read as kText, whose value is 0.
  bytes_.resize(n + kTextPadding);
  const char* p = bytes_.data();
  const char* const end = p + n;
  auto get = [&p]<class T>(T& value) {
    std::memcpy(&value, p, sizeof value);
    p += sizeof value;
  };
  // The view points into bytes_ and copies nothing, so it holds only until the clear at the end of
  // replay.
  auto get_string = [&p, &get]() {
    std::size_t size;
    get(size);
    std::string_view s(p, size);
    p += size;
    return s;
  };
  // Nothing marks where a record ends: each case must read exactly what its writer put. The text
  // "ab" is one op byte, a Style, a size_t of 2 and two bytes; reading one too few would take 'b'
  // for the next op.
  while (p < end) {
    auto o = static_cast<Op>(*p++);
    switch (o) {
      case kText: {
        Style style;
        get(style);
        to.padded_text(get_string(), style);
        break;
      }
      case kLineBreak: to.line_break(); break;
      case kParagraphEnd: to.paragraph_end(); break;
      case kBlockBreak: {
        int count;
        get(count);
        to.block_break(count);
        break;
      }
      case kHeadingStart: {
        int level;
        get(level);
        to.heading_start(level);
        break;
      }
      case kHeadingEnd: to.heading_end(); break;
      case kListStart: {
        ListInfo info;
        get(info);
        to.list_start(info);
        break;
      }
      case kListEnd: to.list_end(); break;
      case kItemStart: {
        ListItem item;
        get(item.value);
        item.marker = get_string();
        to.item_start(item);
        break;
      }
      case kItemEnd: to.item_end(); break;
      case kTableStart: to.table_start(); break;
      case kTableEnd: to.table_end(); break;
      case kRowStart: {
        bool header;
        get(header);
        to.row_start(header);
        break;
      }
      case kRowEnd: to.row_end(); break;
      case kCellStart: {
        Cell cell;
        get(cell);
        to.cell_start(cell);
        break;
      }
      case kCellEnd: to.cell_end(); break;
      case kLinkStart: {
        Link link;
        link.href = get_string();
        to.link_start(link);
        break;
      }
      case kLinkEnd: to.link_end(); break;
      case kAnchor: to.anchor(get_string()); break;
      case kPicture: {
        Picture picture;
        get(picture.width);
        get(picture.height);
        // Each string is read in its own statement because the order matters; as arguments of a
        // single call they could be read in any order.
        picture.type = get_string();
        picture.data = get_string();
        picture.alt = get_string();
        to.picture(picture);
        break;
      }
      case kBlockStart: {
        BlockKind kind;
        get(kind);
        to.block_start(kind);
        break;
      }
      case kBlockEnd: to.block_end(); break;
    }
  }
  // Drops the padding together with the records, so that size() is 0 and later events do not land
  // after stray zero bytes.
  bytes_.clear();
}

}  // namespace quib::faithful::html
