// SPDX-License-Identifier: MIT
// The faithful RTF reader: the document's body text, decoded to Unicode, with
// bold, italic, underline, strike-through, raised and lowered text, centring
// and font size, and its shape (headings, lists, tables, links, bookmarks and
// pictures), as a word processor shows it.
//
// A group saves the state its `{` saw and its `}` restores it: the character
// and paragraph formatting, the font (and with it the code page of `\'hh`),
// `\ucN`, the fallback characters still to skip and the destination. Groups
// that hold no body text are skipped whole by a loop that only counts braces
// (and steps over `\bin` data), so pictures and objects cost one table look-up
// a byte.
//
// The document is its outermost group: what follows its `}` is not read.
//
// A paragraph's structure is known from the words before its first text
// (\pard\s1\ls2\ilvl0\intbl\itap1 ...), and what closes it only from the
// paragraph after it: the list an item is in goes on or ends, a table goes on
// with another row or ends. So the structure of a paragraph opens at its first
// text (or at its end, if it has none), and the break after a paragraph or a
// row waits for the next one, which closes what it does not go on with before
// the break and opens what it begins after it.
//
// Memory is bounded: the group stack has a fixed depth (deeper groups share
// the state of the deepest saved one), control words and their parameters
// have a bounded length, text goes to the sink in runs of bounded size, and
// each table of the document (fonts, styles, lists) and each name, marker,
// field instruction and picture has a cap of its own (below). A row whose
// definition (its \cellx, which give the cells' widths and merges) comes
// only after its cells, as Word writes a nested table's rows, is held till
// its end, one row at most and up to RowHold::kRowHoldLimit bytes; a larger
// one goes on as it comes, without its widths.
//
// Footnotes and endnotes are shown as a word processor shows them: a mark
// where the note stands, linked to the note, and the notes after the body,
// each linked back to its mark. The notes' text is held for the end, up to
// kNotesLimit bytes in all; a note that does not fit is given where it
// stands, after its mark, its paragraphs parted by line breaks.

#include <algorithm>
#include <array>
#include <bit>
#include <climits>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/lookout.h"
#include "core/vec.h"
#include "faithful/readers/readers.h"
#include "faithful/readers/rtf_dingbats.h"
#include "faithful/readers/rtf_languages.h"
#include "faithful/readers/rtf_words.h"
#include "text/codepage.h"
#include "text/encoding.h"
#include "text/utf8.h"

namespace quib::faithful {

namespace {

// How deep groups are saved; deeper ones share the deepest saved state.
constexpr int kMaxDepth = 1024;
// The longest control word and parameter that are read as such; longer ones
// are read to their end and dropped (RTF limits words to 32 letters and
// parameters to a 16-bit or 32-bit number).
constexpr std::size_t kMaxWord = 32;
constexpr int kMaxDigits = 10;
// A run of text is handed to the sink when it is this long, style or not.
constexpr std::size_t kRunLimit = 16 * 1024;
// The title kept from \info, in bytes of UTF-8.
constexpr std::size_t kTitleLimit = 4096;
// The fonts remembered from the font table.
constexpr std::size_t kMaxFonts = 4096;
// The fallback characters a \ucN may ask to skip.
constexpr int kMaxUc = 255;
// The styles, lists and list overrides remembered (numbers past kMaxStyles
// are no style), the levels of a list, and the bytes kept of a font or style
// name, of a list marker, of a bookmark's name and of a field instruction.
constexpr int kMaxStyles = 4096;
constexpr std::size_t kMaxLists = 4096;
constexpr int kListLevels = 9;
constexpr std::size_t kNameLimit = 64;
constexpr std::size_t kMarkerLimit = 64;
constexpr std::size_t kAnchorLimit = 256;
constexpr std::size_t kInstructionLimit = 4096;
// Lists open at once (their nesting), tables open at once (\itap), the
// cells of a row's definition, the bookmarks waiting for a paragraph.
constexpr int kMaxOpenLists = 16;
constexpr int kMaxTableDepth = 16;
constexpr int kMaxRowCells = 64;
constexpr std::size_t kMaxWaitingAnchors = 16;
// A picture's bytes: a larger one is given by its alternative text alone.
constexpr std::size_t kPictureLimit = std::size_t{16} << 20;
// A picture's description, from its properties (\sn wzDescription).
constexpr std::size_t kAltLimit = 4096;
// The notes held for the end of the document: their text and what parts
// its runs.
constexpr std::size_t kNotesLimit = std::size_t{1} << 20;

// The bits of RtfReader::pending_.
constexpr std::uint8_t kLeadWaits = 1;  // a lead byte, for its trail byte
constexpr std::uint8_t kUtf8Waits = 2;  // a UTF-8 sequence, for its continuation bytes
constexpr std::uint8_t kHighWaits = 4;  // a high surrogate, for its low half
constexpr std::uint8_t kIgnorable = 8;  // \*: the next control word, if unknown, skips its group
// What ends as U+FFFD if anything else comes.
constexpr std::uint8_t kWaits = kLeadWaits | kUtf8Waits | kHighWaits;

// Byte classes of the body loop.
enum Class : std::uint8_t {
  kPlain,      // printable ASCII other than the three below: text as it is
  kBackslash,  // a control word or symbol
  kOpen,       // {
  kClose,      // }
  kLineEnd,    // CR, LF: not text
  kTab,        // a literal tab: text
  kControl,    // other control bytes and DEL: dropped
  kHigh,       // 0x80 and above: a byte of the code page
};

constexpr std::array<Class, 256> make_classes() {
  std::array<Class, 256> t{};
  for (int b = 0; b < 256; ++b) {
    t[b] = b >= 0x80 ? kHigh : b < 0x20 || b == 0x7F ? kControl : kPlain;
  }
  t['\\'] = kBackslash;
  t['{'] = kOpen;
  t['}'] = kClose;
  t['\r'] = kLineEnd;
  t['\n'] = kLineEnd;
  t['\t'] = kTab;
  return t;
}
constexpr std::array<Class, 256> kClasses = make_classes();

// The bytes that stop the loop that skips a group: its braces and backslash.
constexpr std::array<bool, 256> make_skip_stops() {
  std::array<bool, 256> t{};
  t['\\'] = t['{'] = t['}'] = true;
  return t;
}
constexpr std::array<bool, 256> kSkipStops = make_skip_stops();
using SkipStops = Lookout<-1, '\\', '{', '}'>;

// Of the 16 bytes at `p`: bit i set where byte i may not be kPlain. The
// test is a range and one byte, the blanks to 'z' without the backslash, so
// that '|' and '~' (the only plain bytes past 'z') are among the candidates
// and are told from the braces by the class table.
inline unsigned maybe_not_plain16(const unsigned char* p) {
  vec::Bytes x = vec::load(p);
  vec::Lanes plain = vec::but_not(vec::but_not(vec::at_most(x, 'z'), vec::at_most(x, 0x1F)), vec::equal(x, '\\'));
  return ~vec::bits(plain) & 0xFFFFu;
}

// Of the 16 bytes at `p`: bit i set where byte i is an ASCII letter.
inline unsigned letters16(const unsigned char* p) {
  vec::Bytes folded = vec::with_bits(vec::load(p), 0x20);
  return vec::bits(vec::but_not(vec::at_most(folded, 'z'), vec::at_most(folded, 'a' - 1)));
}

// The masks of the first n bytes of a little-endian number, n from 0 to 16
// (all eight from 8 on).
constexpr std::array<std::uint64_t, 17> make_first_bytes() {
  std::array<std::uint64_t, 17> t{};
  for (int n = 0; n <= 16; ++n) t[n] = n >= 8 ? ~std::uint64_t{0} : (std::uint64_t{1} << (8 * n)) - 1;
  return t;
}
constexpr std::array<std::uint64_t, 17> kFirstBytes = make_first_bytes();

// The eight bytes at `p` as a little-endian number.
inline std::uint64_t load8(const unsigned char* p) {
  std::uint64_t v = 0;
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(&v, p, sizeof v);
  } else {
    for (int i = 0; i < 8; ++i) v |= std::uint64_t{p[i]} << (8 * i);
  }
  return v;
}

// The value of each hexadecimal digit, -1 for any other byte.
constexpr std::array<std::int8_t, 256> make_hex_values() {
  std::array<std::int8_t, 256> t{};
  for (int b = 0; b < 256; ++b) {
    t[b] = static_cast<std::int8_t>(b >= '0' && b <= '9'   ? b - '0'
                                    : b >= 'a' && b <= 'f' ? b - 'a' + 10
                                    : b >= 'A' && b <= 'F' ? b - 'A' + 10
                                                           : -1);
  }
  return t;
}
constexpr std::array<std::int8_t, 256> kHexValues = make_hex_values();

constexpr bool is_letter(int c) { return static_cast<unsigned>((c | 0x20) - 'a') < 26u; }
constexpr bool is_digit(int c) { return static_cast<unsigned>(c - '0') < 10u; }
constexpr int hex_value(int c) {
  return c >= '0' && c <= '9'   ? c - '0'
         : c >= 'a' && c <= 'f' ? c - 'a' + 10
         : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                : -1;
}

// Where the text of a group goes.
enum class Dest : std::uint8_t {
  body,         // the document's text
  title,        // \info's \title
  fonts,        // the font table: numbers, charsets and names
  footnote,     // a note: held for the end, its mark shown where it stands
  none,         // read for its words, its text dropped (\info, \object)
  styles,       // the style sheet: numbers, names and the styles they are based on
  lists,        // \listtable: formats and first numbers by level
  overrides,    // \listoverridetable: which list each \lsN is
  marker,       // \listtext, \pntext: an item's marker
  pn,           // \pn: a Word 95 item's numbering
  field,        // \fldinst: a field's instruction
  bookmark,     // \bkmkstart: a bookmark's name
  picture,      // \pict: the picture's bytes in hexadecimal
  shape,        // a picture's properties: read for wzDescription
  shape_name,   // \sn
  shape_value,  // \sv
};

// The Word 95 numbering of a paragraph (\pn...).
struct Numbering {
  std::int8_t kind = 0;   // 0 none, 1 bullet, 2 number
  std::int8_t level = 0;  // from \pnlvlN, less one
  char type = '1';
  int start = 1;
};

// What the paragraph's words say of its place in the document's structure.
struct Para {
  int style = 0;
  bool intbl = false;
  std::int8_t itap = 1;  // the depth of the table the paragraph is in, with \intbl
  int ls = 0;            // the list override, 0 none
  std::int8_t ilvl = 0;
  Numbering pn;
  // The table depth of the paragraph: 0 outside a table.
  int depth() const { return intbl ? std::clamp<int>(itap, 1, kMaxTableDepth) : 0; }
};

struct State {
  Style style;
  Para para;
  int font = 0;
  std::uint8_t uc = 1;    // fallback characters after \uN
  std::uint8_t skip = 0;  // fallback characters still to skip
  Dest dest = Dest::body;
  Dest outer = Dest::body;    // where \result sends its text
  bool nested_props = false;  // in \nesttableprops: a \trowd defines a nested row
};

// Stands for the document's page when it is UTF-8 (\ansicpg65001), which
// is decoded by sequences rather than through a table.
const text::CodePage kUtf8{65001, nullptr, nullptr, {}};
// Stands for the page of a symbol font (Symbol, Wingdings ...): its bytes,
// ASCII ones too, are the font's own pictures, each of which stands for the
// Unicode character of the font's table (dingbat_char).
const text::CodePage kDingbat{2, nullptr, nullptr, {}};

// The encoding names of the code pages RTF declares by number, as the WHATWG
// Encoding Standard spells them where it has them (the DOS and most Mac
// pages it has not: IBM437, x-mac-10029).
std::string code_page_name(int number) {
  switch (number) {
    case 932: return "Shift_JIS";
    case 936: return "GBK";
    case 949: return "EUC-KR";
    case 950: return "Big5";
    case 10000: return "macintosh";
    case 20866: return "KOI8-R";
    case 21866: return "KOI8-U";
    case 10007: return "x-mac-cyrillic";
    default:
      if (number < 1000 && number != 874) return "IBM" + std::to_string(number);
      if (number > 10000 && number < 11000) return "x-mac-" + std::to_string(number);
      return "windows-" + std::to_string(number);
  }
}

// The code page of a charset label of the Encoding Standard, with the name
// the standard gives its encoding; null when the label names no code page
// that RTF bytes can be read in.
const text::CodePage* code_page_of_label(std::string_view label, std::string& name) {
  const text::Encoding* found = text::encoding_for_label(label);
  if (!found) return nullptr;
  const text::Encoding& enc = *found;
  name = enc.name;
  if (enc.page && enc.page->number) return enc.page;
  switch (enc.kind) {
    case text::EncodingKind::shift_jis: return text::code_page(932);
    case text::EncodingKind::gb18030: return text::code_page(936);
    case text::EncodingKind::big5: return text::code_page(950);
    case text::EncodingKind::euc_kr: return text::code_page(949);
    case text::EncodingKind::utf8: return &kUtf8;
    default: return enc.page;
  }
}

// Lower-case Roman numerals, as endnote marks are numbered.
std::string roman(int n) {
  static constexpr std::pair<int, std::string_view> steps[] = {
      {1000, "m"}, {900, "cm"}, {500, "d"}, {400, "cd"}, {100, "c"}, {90, "xc"}, {50, "l"},
      {40, "xl"},  {10, "x"},   {9, "ix"},  {5, "v"},    {4, "iv"},  {1, "i"}};
  std::string s;
  for (const auto& [value, digits] : steps) {
    for (; n >= value && s.size() < 64; n -= value) s += digits;
  }
  return s;
}

// The level of a heading whose style is named `name`: "heading N" (Word's
// built-in name) or "Heading N", N from 1 to 6, with blanks around it; 0 for
// any other name. Word's aliases ("heading 1,h1"), other cases, other
// languages and levels past 6 are body text, as LibreOffice shows them.
int heading_level_of_style(std::string_view name) {
  while (!name.empty() && name.front() == ' ') name.remove_prefix(1);
  while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
  if (name.size() != 9 || (name.substr(0, 8) != "heading " && name.substr(0, 8) != "Heading ")) return 0;
  return name[8] >= '1' && name[8] <= '6' ? name[8] - '0' : 0;
}

// The number a list marker shows ("3.", "(c)", "iv)"), read as `type`
// ('1', 'a', 'A', 'i', 'I') numbers are; 0 where it shows none.
int marker_value(std::string_view marker, char type) {
  std::size_t b = 0;
  while (b < marker.size() && (marker[b] == '(' || marker[b] == '[' || marker[b] == ' ')) ++b;
  std::size_t e = b;
  while (e < marker.size() && (is_letter(marker[e]) || is_digit(marker[e]))) ++e;
  std::string_view n = marker.substr(b, e - b);
  if (n.empty() || n.size() > 9) return 0;
  if (is_digit(n[0])) {
    int v = 0;
    for (char c : n) {
      if (!is_digit(c)) return 0;
      v = v * 10 + (c - '0');
    }
    return v;
  }
  if (type == 'i' || type == 'I') {
    int v = 0;
    int last = 0;
    for (auto it = n.rbegin(); it != n.rend(); ++it) {
      int d = 0;
      switch (*it | 0x20) {
        case 'i': d = 1; break;
        case 'v': d = 5; break;
        case 'x': d = 10; break;
        case 'l': d = 50; break;
        case 'c': d = 100; break;
        case 'd': d = 500; break;
        case 'm': d = 1000; break;
        default: return 0;
      }
      v += d < last ? -d : d;
      last = std::max(last, d);
    }
    return v;
  }
  if (n.size() == 1) return (n[0] | 0x20) - 'a' + 1;
  return 0;
}

// What a list marker says of its list where nothing else does: a number or
// a letter is an ordered list's, anything else a bullet.
ListInfo list_of_marker(std::string_view marker) {
  ListInfo info;
  std::size_t b = marker.find_first_not_of("([ ");
  if (b == std::string_view::npos || !(is_digit(marker[b]) || is_letter(marker[b]))) {
    info.type = '*';
    return info;
  }
  info.ordered = true;
  char c = marker[b];
  bool one_letter = b + 1 >= marker.size() || !is_letter(marker[b + 1]);
  info.type = is_digit(c)                                         ? '1'
              : !one_letter && (c == 'i' || c == 'v' || c == 'x') ? 'i'
              : !one_letter && (c == 'I' || c == 'V' || c == 'X') ? 'I'
              : c >= 'a'                                          ? 'a'
                                                                  : 'A';
  return info;
}

// `value` as a marker of `type` shows it: "3.", "c.", "iii.", or a bullet.
std::string marker_of(int value, char type) {
  std::string s;
  switch (type) {
    case '*': return "\u2022";
    case 'a':
    case 'A':
      for (int v = value; v > 0 && s.size() < 8; v = (v - 1) / 26)
        s.insert(s.begin(), static_cast<char>(type + (v - 1) % 26));
      break;
    case 'i': s = roman(value); break;
    case 'I':
      s = roman(value);
      for (char& c : s) c = static_cast<char>(c - 32);
      break;
    default: s = std::to_string(value); break;
  }
  return s + ".";
}

// The type of a list level's number format (\levelnfcN); '*' for a bullet
// or none.
char list_type_of_format(int nfc) {
  switch (nfc) {
    case 1: return 'I';
    case 2: return 'i';
    case 3: return 'A';
    case 4: return 'a';
    case 23:
    case 255: return '*';
    default: return '1';
  }
}

// The text of the run being gathered, with 16 bytes of room kept past it so
// that a short piece is copied in one 16-byte step, and the run goes to the
// sink padded. It grows past kRunLimit only by the piece that reaches that
// limit.
class RunBuffer {
  static constexpr std::size_t kPad = kTextPadding;
  static_assert(kPad >= 16);

 public:
  RunBuffer() : buf_(new char[kRunLimit + 2 * kPad]()), capacity_(kRunLimit + 2 * kPad) {}
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  std::string_view view() const { return {buf_.get(), size_}; }
  void clear() { size_ = 0; }
  // `readable16`: 16 bytes may be read at `s`.
  void append(const char* s, std::size_t n, bool readable16) {
    if (capacity_ - size_ < n + kPad) grow(n);
    if (n <= 16 && readable16) {
      std::memcpy(buf_.get() + size_, s, 16);
    } else {
      std::memcpy(buf_.get() + size_, s, n);
    }
    size_ += n;
  }

 private:
  void grow(std::size_t n) {
    std::size_t capacity = std::max(capacity_ * 2, size_ + n + kPad);
    std::unique_ptr<char[]> bigger(new char[capacity]());
    std::memcpy(bigger.get(), buf_.get(), size_);
    buf_ = std::move(bigger);
    capacity_ = capacity;
  }

  std::unique_ptr<char[]> buf_;
  std::size_t capacity_;
  std::size_t size_ = 0;
};

// Writes `c` as UTF-8 at `out` (room for four bytes); surrogates and values
// past U+10FFFF as U+FFFD. Returns the bytes written.
inline std::size_t encode_utf8(char* out, char32_t c) {
  if (c >= 0xD800 && (c <= 0xDFFF || c > 0x10FFFF)) c = 0xFFFD;
  if (c < 0x80) {
    out[0] = static_cast<char>(c);
    return 1;
  }
  if (c < 0x800) {
    out[0] = static_cast<char>(0xC0 | (c >> 6));
    out[1] = static_cast<char>(0x80 | (c & 0x3F));
    return 2;
  }
  if (c < 0x10000) {
    out[0] = static_cast<char>(0xE0 | (c >> 12));
    out[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out[2] = static_cast<char>(0x80 | (c & 0x3F));
    return 3;
  }
  out[0] = static_cast<char>(0xF0 | (c >> 18));
  out[1] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
  out[2] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
  out[3] = static_cast<char>(0x80 | (c & 0x3F));
  return 4;
}

// A row's definition (\trowd ... \cellxN): the right edge of each cell, in
// twips, and how it is merged.
constexpr std::uint8_t kMergeFirst = 1;  // \clmgf
constexpr std::uint8_t kMergedLeft = 2;  // \clmrg: part of the cell before it
constexpr std::uint8_t kMergeTop = 4;    // \clvmgf
constexpr std::uint8_t kMergedUp = 8;    // \clvmrg
struct RowDef {
  bool defined = false;  // a \trowd since the last row's end
  bool header = false;
  int left = 0;
  int cells = 0;
  std::array<int, kMaxRowCells> edge{};
  std::array<std::uint8_t, kMaxRowCells> flags{};
};

// The cell at `index` of a row defined by `def`: its width, and the cells
// merged into it.
Cell cell_of_def(const RowDef& def, int index) {
  Cell cell;
  if (index >= def.cells) return cell;
  cell.header = def.header;
  int left = index > 0 ? def.edge[static_cast<std::size_t>(index - 1)] : def.left;
  int k = index + 1;
  while (k < def.cells && (def.flags[static_cast<std::size_t>(k)] & kMergedLeft)) ++k;
  cell.colspan = k - index;
  cell.width = std::max(0, def.edge[static_cast<std::size_t>(k - 1)] - left);
  return cell;
}

// Holds the events of one table row whose definition comes only after its
// cells (Word writes a nested row's \cellx in \nesttableprops, at its
// end), and gives them on once the definition is known, with the widths and
// merges it says. It holds at most kRowHoldLimit bytes: a row that needs
// more goes on at once, as it comes, with what the cells had.
class RowHold final : public DocumentSink {
 public:
  static constexpr std::size_t kRowHoldLimit = std::size_t{1} << 20;

  explicit RowHold(DocumentSink& to) : to_(to) {}

  void begin() {
    buf_.clear();
    passing_ = false;
  }
  // Gives what was held, the row's cells as `def` says (null: as they were).
  void end(const RowDef* def) {
    if (!passing_) replay(def);
    buf_.clear();
    buf_.shrink_to_fit();
  }

  void title(std::string_view t) override { to_.title(t); }
  void language(std::string_view l) override { to_.language(l); }
  void text(std::string_view s, const Style& style) override {
    pass(s.size() + sizeof style) ? to_.text(s, style) : record(kText, style, s);
  }
  void line_break() override { pass(0) ? to_.line_break() : record(kLine); }
  void paragraph_end() override { pass(0) ? to_.paragraph_end() : record(kParagraph); }
  void block_break(int n) override { pass(0) ? to_.block_break(n) : record(kBreak, n); }
  void heading_start(int level) override { pass(0) ? to_.heading_start(level) : record(kHeading, level); }
  void heading_end() override { pass(0) ? to_.heading_end() : record(kHeadingEnd); }
  void list_start(const ListInfo& l) override { pass(0) ? to_.list_start(l) : record(kList, l); }
  void list_end() override { pass(0) ? to_.list_end() : record(kListEnd); }
  void item_start(const ListItem& i) override {
    pass(i.marker.size()) ? to_.item_start(i) : record(kItem, i.value, i.marker);
  }
  void item_end() override { pass(0) ? to_.item_end() : record(kItemEnd); }
  void table_start() override { pass(0) ? to_.table_start() : record(kTable); }
  void table_end() override { pass(0) ? to_.table_end() : record(kTableEnd); }
  void row_start(bool header) override { pass(0) ? to_.row_start(header) : record(kRow, header); }
  void row_end() override { pass(0) ? to_.row_end() : record(kRowEnd); }
  void cell_start(const Cell& c) override { pass(0) ? to_.cell_start(c) : record(kCell, c); }
  void cell_end() override { pass(0) ? to_.cell_end() : record(kCellEnd); }
  void link_start(const Link& l) override { pass(l.href.size()) ? to_.link_start(l) : record(kLink, l.href); }
  void link_end() override { pass(0) ? to_.link_end() : record(kLinkEnd); }
  void anchor(std::string_view name) override { pass(name.size()) ? to_.anchor(name) : record(kAnchor, name); }
  void picture(const Picture& p) override {
    pass(p.type.size() + p.data.size() + p.alt.size()) ? to_.picture(p)
                                                       : record(kPicture, p.type, p.data, p.alt, p.width, p.height);
  }
  void block_start(BlockKind k) override { pass(0) ? to_.block_start(k) : record(kBlock, k); }
  void block_end() override { pass(0) ? to_.block_end() : record(kBlockEnd); }
  void finish() override { to_.finish(); }

 private:
  enum Op : std::uint8_t {
    kText,
    kLine,
    kParagraph,
    kBreak,
    kHeading,
    kHeadingEnd,
    kList,
    kListEnd,
    kItem,
    kItemEnd,
    kTable,
    kTableEnd,
    kRow,
    kRowEnd,
    kCell,
    kCellEnd,
    kLink,
    kLinkEnd,
    kAnchor,
    kPicture,
    kBlock,
    kBlockEnd,
  };

  // True where the event goes on at once: the row is past the limit (what
  // was held goes first).
  bool pass(std::size_t bytes) {
    if (!passing_ && buf_.size() + bytes + 64 > kRowHoldLimit) {
      replay(nullptr);
      buf_.clear();
      buf_.shrink_to_fit();
      passing_ = true;
    }
    return passing_;
  }
  // An event held: its op and its values.
  template <class... Values>
  void record(Op o, const Values&... values) {
    buf_.push_back(static_cast<char>(o));
    (put(values), ...);
  }
  template <class T>
  void put(const T& v) {
    buf_.append(reinterpret_cast<const char*>(&v), sizeof v);
  }
  void put(std::string_view s) {
    put(s.size());
    buf_.append(s);
  }
  template <class T>
  T get(std::size_t& at) const {
    T v;
    std::memcpy(&v, buf_.data() + at, sizeof v);
    at += sizeof v;
    return v;
  }
  std::string_view get_view(std::size_t& at) const {
    auto n = get<std::size_t>(at);
    std::string_view s(buf_.data() + at, n);
    at += n;
    return s;
  }

  // The held events, to `to_`. The row's own cells (not those of tables
  // inside it) take their widths and spans from `def`; a cell merged into
  // the one before it is no cell of its own, its content that one's.
  void replay(const RowDef* def) {
    int inner = 0;  // tables open inside the row
    int cell = 0;   // the row's cell of the definition
    bool merged = false;
    for (std::size_t at = 0; at < buf_.size();) {
      auto o = static_cast<Op>(buf_[at++]);
      switch (o) {
        case kText: {
          auto style = get<Style>(at);
          to_.text(get_view(at), style);
          break;
        }
        case kLine: to_.line_break(); break;
        case kParagraph: to_.paragraph_end(); break;
        case kBreak: to_.block_break(get<int>(at)); break;
        case kHeading: to_.heading_start(get<int>(at)); break;
        case kHeadingEnd: to_.heading_end(); break;
        case kList: to_.list_start(get<ListInfo>(at)); break;
        case kListEnd: to_.list_end(); break;
        case kItem: {
          int value = get<int>(at);
          to_.item_start(ListItem{get_view(at), value});
          break;
        }
        case kItemEnd: to_.item_end(); break;
        case kTable:
          ++inner;
          to_.table_start();
          break;
        case kTableEnd:
          --inner;
          to_.table_end();
          break;
        case kRow: {
          bool header = get<bool>(at);
          to_.row_start(inner == 0 && def ? def->header : header);
          break;
        }
        case kRowEnd: to_.row_end(); break;
        case kCell: {
          Cell c = get<Cell>(at);
          if (inner == 0 && def) {
            if (merged) break;
            c = cell_of_def(*def, cell);
          }
          to_.cell_start(c);
          break;
        }
        case kCellEnd:
          if (inner == 0 && def) {
            ++cell;
            merged = cell < def->cells && (def->flags[static_cast<std::size_t>(cell)] & kMergedLeft);
            if (merged) break;
          }
          to_.cell_end();
          break;
        case kLink: to_.link_start(Link{get_view(at)}); break;
        case kLinkEnd: to_.link_end(); break;
        case kAnchor: to_.anchor(get_view(at)); break;
        case kPicture: {
          Picture p;
          p.type = get_view(at);
          p.data = get_view(at);
          p.alt = get_view(at);
          p.width = get<int>(at);
          p.height = get<int>(at);
          to_.picture(p);
          break;
        }
        case kBlock: to_.block_start(get<BlockKind>(at)); break;
        case kBlockEnd: to_.block_end(); break;
      }
    }
  }

  DocumentSink& to_;
  std::string buf_;
  bool passing_ = false;
};

class RtfReader {
 public:
  RtfReader(InStream& in, DocumentSink& sink, const Options& options)
      : in_(in), sink_(sink), out_(&sink), hold_(sink), font_sizes_(options.font_sizes) {
    doc_cp_ = text::code_page(1252);
    if (!options.charset.empty()) {
      std::string name;
      if (const text::CodePage* cp = code_page_of_label(options.charset, name)) doc_cp_ = cp;
      charset_.name = name.empty() ? std::string(options.charset) : name;
      charset_.source = CharsetSource::given;
      given_ = true;
    }
    if (!given_) charset_ = {"windows-1252", CharsetSource::fallback};
  }

  Charset read() {
    for (;;) {
      if (in_.cur == in_.end && !in_.refill()) break;
      // A run of plain bytes is taken whole, unless a fallback is being
      // skipped or a sequence waits for its end: then each byte is a literal.
      if (kClasses[*in_.cur] == kPlain && !st_.skip && !(pending_ & (kLeadWaits | kUtf8Waits))) {
        plain_run();
        // Where the run went to the end of the buffer, the first byte after
        // it is read below as a piece of its own, whatever it is: the pieces
        // decide where a run past kRunLimit is handed on, and they stay as
        // they were.
        if (in_.cur == in_.end && !in_.refill()) break;
      }
      int c = *in_.cur++;
      switch (kClasses[c]) {
        case kPlain:
        case kTab:
        case kHigh: literal(static_cast<unsigned char>(c)); break;
        case kBackslash: backslash(); break;
        case kOpen: open_group(); break;
        case kClose: close_group(); break;
        case kLineEnd:
        case kControl: break;
      }
      if (done_) break;
    }
    end_pending();
    if (in_note_) note_end();  // the input ends inside a note
    flush();
    send_title();
    close_all();
    sink_.finish();
    charset_.code_pages = std::move(used_pages_);
    return charset_;
  }

 private:
  // --- Text -----------------------------------------------------------

  // Takes the run of plain bytes at the input (its first byte is one; the
  // run goes up to the end of the buffer at most) as it stands (in a symbol
  // font, each byte is its own character). The bytes are looked at 16 at a
  // time; a run that ends within the first 16 is copied in one 16-byte step.
  void plain_run() {
    const unsigned char* start = in_.cur;
    const unsigned char* p = start;
    const unsigned char* e = in_.end;
    for (;;) {
      if (e - p < 16) {
        while (p < e && kClasses[*p] == kPlain) ++p;
        break;
      }
      if (unsigned m = maybe_not_plain16(p)) {
        p += lowest_bit(m);
        if (kClasses[*p] != kPlain) break;
        ++p;  // '|' or '~': the run goes on
        continue;
      }
      p += 16;
    }
    if (pending_ & kHighWaits) end_pending();
    if (font_cp() == &kDingbat) {
      while (in_.cur != p) literal(*in_.cur++);
      return;
    }
    in_.cur = p;
    put(reinterpret_cast<const char*>(start), static_cast<std::size_t>(p - start), e - start >= 16);
  }

  // Text already in UTF-8, for the current destination; dropped where that
  // keeps no text. A run of body text ends where the style changes.
  // `readable16`: 16 bytes may be read at `s`, whatever `n`.
  void put(const char* s, std::size_t n, bool readable16 = false) {
    if (st_.dest == Dest::body) {
      if (!para_open_) [[unlikely]]
        begin_content();
      if (!(run_style_ == st_.style)) {
        flush();
        run_style_ = st_.style;
      }
      run_.append(s, n, readable16);
      if (run_.size() >= kRunLimit) flush();
    } else {
      put_aside(std::string_view(s, n));
    }
  }
  void put(std::string_view s) { put(s.data(), s.size()); }

  // Text for a destination other than the body.
  void put_aside(std::string_view s) {
    switch (st_.dest) {
      case Dest::title: text::append_within(title_, s, kTitleLimit, title_full_); break;
      case Dest::fonts: font_name(s); break;
      case Dest::styles: style_name(s); break;
      case Dest::marker: keep(marker_, s, kMarkerLimit); break;
      case Dest::field: keep(instruction_, s, kInstructionLimit); break;
      case Dest::bookmark: keep(bookmark_, s, kAnchorLimit); break;
      case Dest::picture: picture_hex(s); break;
      case Dest::shape_name: keep(shape_name_, s, kNameLimit); break;
      case Dest::shape_value: keep(shape_value_, s, kAltLimit); break;
      case Dest::footnote: note_text(s); break;
      default: break;
    }
  }
  // Appends what of `s` fits in `limit` bytes (whole characters: s is a
  // run of them and each comes whole from put_char).
  static void keep(std::string& to, std::string_view s, std::size_t limit) {
    if (to.size() + s.size() <= limit) to.append(s);
  }

  // A decoded character: control characters other than tab have no place
  // in the text; the line and paragraph separators are breaks.
  void put_char(char32_t c) {
    if ((c < 0x20 && c != '\t') || (c >= 0x7F && c <= 0x9F)) return;
    if (c == 0x2028 || c == 0x2029) [[unlikely]] {
      if (c == 0x2028) {
        line_break();
      } else {
        paragraph_end();
      }
      return;
    }
    // Sixteen bytes, so that the run takes them in one 16-byte step.
    char utf8[16] = {};
    put(utf8, encode_utf8(utf8, c), true);
  }

  // A byte of text, literal or from \'hh: skipped as a fallback character,
  // or decoded in the current font's code page, two bytes together where the
  // page has lead bytes.
  [[gnu::always_inline]] void literal(unsigned char b) {
    if (st_.skip) {
      --st_.skip;
      return;
    }
    if (pending_ & kHighWaits) end_pending();
    const text::CodePage* cp = font_cp();
    if (cp == &kUtf8) return utf8_byte(b);
    if (cp == &kDingbat) {
      if (char32_t c = b == '\t' ? U'\t' : dingbat_char(cached_dingbat_, b)) put_char(c);
      return;
    }
    if (pending_ & kLeadWaits) {
      pending_ &= ~kLeadWaits;
      put_char(text::decode_pair(cp, lead_, b));
      return;
    }
    if (b < 0x80) {
      if (b == '\t' || b >= 0x20) put_char(b);
      return;
    }
    if (cp != last_used_cp_) note_used(cp);
    if (text::is_lead_byte(cp, b)) {
      lead_ = b;
      pending_ |= kLeadWaits;
      return;
    }
    put_char(text::decode_byte(cp, b));
  }

  // A byte of a document in UTF-8 (\ansicpg65001), by the Encoding
  // Standard's UTF-8 decoder: a sequence cut short or not begun well is one
  // U+FFFD.
  void utf8_byte(unsigned char b) {
    if (u8_need_) {
      if (b >= u8_lower_ && b <= u8_upper_) {
        u8_lower_ = 0x80;
        u8_upper_ = 0xBF;
        u8_code_ = u8_code_ << 6 | (b & 0x3Fu);
        if (--u8_need_ == 0) {
          pending_ &= ~kUtf8Waits;
          put_char(u8_code_);
        }
        return;
      }
      u8_need_ = 0;
      pending_ &= ~kUtf8Waits;
      put_char(0xFFFD);
    }
    u8_lower_ = 0x80;
    u8_upper_ = 0xBF;
    if (b < 0x80) {
      if (b == '\t' || b >= 0x20) put_char(b);
    } else if (b >= 0xC2 && b <= 0xDF) {
      u8_need_ = 1;
      pending_ |= kUtf8Waits;
      u8_code_ = b & 0x1Fu;
    } else if (b >= 0xE0 && b <= 0xEF) {
      if (b == 0xE0) u8_lower_ = 0xA0;
      if (b == 0xED) u8_upper_ = 0x9F;
      u8_need_ = 2;
      pending_ |= kUtf8Waits;
      u8_code_ = b & 0x0Fu;
    } else if (b >= 0xF0 && b <= 0xF4) {
      if (b == 0xF0) u8_lower_ = 0x90;
      if (b == 0xF4) u8_upper_ = 0x8F;
      u8_need_ = 3;
      pending_ |= kUtf8Waits;
      u8_code_ = b & 0x07u;
    } else {
      put_char(0xFFFD);
    }
  }

  // A lead byte without its trail, a UTF-8 sequence cut short, or a high
  // surrogate without its low one, ends as U+FFFD when anything else comes.
  void end_pending() {
    if (pending_ & kWaits) end_waiting();
  }
  void end_waiting() {
    if (pending_ & kLeadWaits) {
      pending_ &= ~kLeadWaits;
      put_char(0xFFFD);
    }
    if (pending_ & kUtf8Waits) {
      u8_need_ = 0;
      pending_ &= ~kUtf8Waits;
      put_char(0xFFFD);
    }
    if (pending_ & kHighWaits) {
      pending_ &= ~kHighWaits;
      put_char(0xFFFD);
    }
  }

  void unicode(int value) {
    if (pending_ & (kLeadWaits | kUtf8Waits)) {
      pending_ &= ~(kLeadWaits | kUtf8Waits);
      u8_need_ = 0;
      put_char(0xFFFD);
    }
    char32_t c = static_cast<char32_t>(value < 0 ? value + 65536 : value);
    if (c >= 0xDC00 && c <= 0xDFFF && (pending_ & kHighWaits)) {
      c = 0x10000 + ((high_ - 0xD800) << 10) + (c - 0xDC00);
      pending_ &= ~kHighWaits;
      put_char(c);
    } else {
      if (pending_ & kHighWaits) end_pending();
      if (c >= 0xD800 && c <= 0xDBFF) {
        high_ = c;
        pending_ |= kHighWaits;
      } else if (c >= 0xF020 && c <= 0xF0FF) {
        // A symbol font's byte where Unicode has no character for it (Word's
        // bullet is \u-3913, U+F0B7): the character of the font's table, or
        // of Symbol's where the font has none.
        font_cp();
        DingbatFont font = cached_dingbat_ == DingbatFont::none ? DingbatFont::symbol : cached_dingbat_;
        if (char32_t d = dingbat_char(font, static_cast<unsigned char>(c - 0xF000))) put_char(d);
      } else {
        put_char(c);  // a lone low surrogate or a value past U+FFFF becomes U+FFFD
      }
    }
    st_.skip = st_.uc;
  }

  void flush() {
    if (run_.empty()) return;
    send_title();
    out_->padded_text(run_.view(), run_style_);
    run_.clear();
  }

  // The language and the title go to the sink before the first text, or at
  // the end.
  void send_title() {
    if (!unsent_) return;
    unsent_ = false;
    if (!language_.empty() && !language_sent_) {
      language_sent_ = true;
      out_->language(language_);
    }
    if (!has_title_ || title_sent_) return;
    title_sent_ = true;
    std::size_t b = title_.find_first_not_of(' ');
    std::size_t e = title_.find_last_not_of(' ');
    out_->title(b == std::string::npos ? std::string_view() : std::string_view(title_).substr(b, e - b + 1));
  }

  void paragraph_end() {
    if (st_.dest != Dest::body) {
      if (st_.dest == Dest::footnote) note_paragraph();
      return;
    }
    if (!para_open_) open_paragraph(!marker_.empty() || marker_waits_);
    flush();
    send_title();
    close_paragraph();
    waiting_ = Waiting::paragraph;
  }
  void line_break() {
    if (st_.dest != Dest::body) {
      if (st_.dest == Dest::footnote) note_line();
      return;
    }
    if (!para_open_) begin_content();
    flush();
    send_title();
    out_->line_break();
  }

  // --- The document's structure ------------------------------------------

  // The first content of a paragraph (text, a break, a picture, a link):
  // its structure opens before it.
  void begin_content() { open_paragraph(true); }

  // Settles what the paragraph about to begin (or, without `content`, the
  // empty paragraph ending now) is in: closes what the paragraph before it
  // was in and this one is not, gives the break that waits after that one,
  // and opens the tables, rows and cells it is in, with its list item and
  // heading where it has content.
  void open_paragraph(bool content) {
    flush();
    send_title();
    para_open_ = true;
    const Para& p = st_.para;
    int depth = p.depth();
    if (depth == 0 && cell_word_) depth = std::max(1, tables_);
    // The list item, if the paragraph is one.
    int level = -1;
    int key = 0;
    ListInfo info;
    bool heading_number = false;
    int heading = content ? heading_level(p) : 0;
    if (content && (marker_waits_ || !marker_.empty() || p.ls > 0 || p.pn.kind)) {
      level = list_of_paragraph(p, key, info);
      // A heading with a number is a heading, its number text.
      if (level >= 0 && heading > 0) {
        heading_number = true;
        level = -1;
      }
    }
    // What the paragraph before it was in and this one is not.
    close_lists(depth, level, key, info);
    close_tables(depth);
    give_waiting_break();
    open_tables(depth);
    if (level >= 0) open_item(depth, level, key, info);
    if (heading > 0) {
      out_->heading_start(heading);
      heading_open_ = true;
      if (heading_number) {
        std::string number = marker_text() + " ";
        put(number);
      }
    }
    marker_.clear();
    marker_waits_ = false;
    for (const std::string& name : anchors_) out_->anchor(name);
    anchors_.clear();
    if (link_ && !link_open_) {
      out_->link_start(Link{href_});
      link_open_ = true;
    }
  }

  // The end of the paragraph's own structure, before its break: its link
  // and its heading. The lists it is in stay open for the paragraph after.
  void close_paragraph() {
    if (link_open_) {
      out_->link_end();
      link_open_ = false;
    }
    if (heading_open_) {
      out_->heading_end();
      heading_open_ = false;
    }
    para_open_ = false;
  }

  void give_waiting_break() {
    switch (waiting_) {
      case Waiting::none: break;
      case Waiting::paragraph: out_->paragraph_end(); break;
      case Waiting::row: out_->block_break(1); break;
    }
    waiting_ = Waiting::none;
  }

  // The heading level of paragraph `p`, its style's; 0 for body text. An
  // outline level (\outlinelevelN) alone makes no heading.
  int heading_level(const Para& p) const {
    return p.style > 0 && p.style < kMaxStyles ? style_levels_[static_cast<std::size_t>(p.style)] : 0;
  }

  // The marker as the item shows it: the text of \listtext or \pntext
  // without the blanks and tabs around it.
  std::string marker_text() const {
    std::string_view m = marker_;
    while (!m.empty() && (m.front() == ' ' || m.front() == '\t')) m.remove_prefix(1);
    while (!m.empty() && (m.back() == ' ' || m.back() == '\t')) m.remove_suffix(1);
    return std::string(m);
  }

  // The level, list and kind of list of the item that paragraph `p` is:
  // from the list table for \lsN, from \pn for Word 95's numbering, else
  // from the marker itself; -1 where the paragraph is no item.
  int list_of_paragraph(const Para& p, int& key, ListInfo& info) {
    bool has_marker = marker_waits_ || !marker_.empty();
    // A list override that the document does not define turns numbering
    // off, as word processors show it.
    if (p.ls > 0 && !overrides_.count(p.ls)) return -1;
    if (p.ls > 0) {
      auto o = overrides_.find(p.ls);
      const ListDef* def = nullptr;
      if (o != overrides_.end()) {
        auto l = lists_.find(o->second);
        if (l != lists_.end()) def = &l->second;
      }
      if (def) {
        int level = std::clamp<int>(p.ilvl, 0, kListLevels - 1);
        const ListLevel& lv = def->levels[static_cast<std::size_t>(level)];
        info.type = list_type_of_format(lv.format);
        info.ordered = info.type != '*';
        info.start = lv.start;
        key = p.ls;
        return level;
      }
    }
    if (p.pn.kind) {
      info.ordered = p.pn.kind == 2;
      info.type = info.ordered ? p.pn.type : '*';
      info.start = p.pn.start;
      key = -1 - p.pn.kind;
      return p.pn.level;
    }
    if (!has_marker) return -1;
    info = list_of_marker(marker_text());
    key = -10 - static_cast<int>(info.type);
    return std::clamp<int>(p.ilvl, 0, kListLevels - 1);
  }

  // Closes the lists the paragraph about to begin is not in (at table depth
  // `depth`, an item at `level` of list `key`, or none for level -1), and
  // the item it follows at its own level.
  void close_lists(int depth, int level, int key, const ListInfo& info) {
    while (open_lists_ > 0) {
      OpenList& top = lists_open_[static_cast<std::size_t>(open_lists_ - 1)];
      if (top.depth < depth) break;  // a table inside an item: the item goes on
      bool keep = top.depth == depth && level >= 0 &&
                  (top.level < level || (top.level == level && top.key == key && top.info.type == info.type));
      if (keep) {
        if (top.level == level && top.item_open) {
          out_->item_end();
          top.item_open = false;
        }
        break;
      }
      if (top.item_open) out_->item_end();
      out_->list_end();
      --open_lists_;
    }
  }
  // Every list open inside a table of depth `depth` or deeper.
  void close_lists_within(int depth) {
    while (open_lists_ > 0 && lists_open_[static_cast<std::size_t>(open_lists_ - 1)].depth >= depth) {
      if (lists_open_[static_cast<std::size_t>(open_lists_ - 1)].item_open) out_->item_end();
      out_->list_end();
      --open_lists_;
    }
  }

  // Opens the item (and its list, where it is not open) of the paragraph
  // about to begin. An item more than one level deeper than the lists open
  // is one level deeper.
  void open_item(int depth, int level, int key, ListInfo info) {
    std::string marker = marker_text();
    OpenList* top = open_lists_ > 0 ? &lists_open_[static_cast<std::size_t>(open_lists_ - 1)] : nullptr;
    bool same = top && top->depth == depth && top->level == level && top->key == key;
    if (!same) {
      if (open_lists_ == kMaxOpenLists) return;
      int value = marker_value(marker, info.type);
      if (info.ordered && value > 0) info.start = value;
      out_->list_start(info);
      OpenList& l = lists_open_[static_cast<std::size_t>(open_lists_++)];
      l = OpenList{depth,     top && top->depth == depth ? std::min(level, top->level + 1) : 0, key, info, false,
                   info.start};
      if (top && top->depth == depth && level > top->level + 1) l.level = level;  // the source's level, for later items
      top = &l;
    }
    int value = 0;
    if (top->info.ordered) {
      value = marker_value(marker, top->info.type);
      if (value <= 0) value = top->next;
      top->next = value + 1;
    }
    if (marker.empty()) marker = marker_of(value, top->info.type);
    out_->item_start(ListItem{marker, value});
    top->item_open = true;
  }

  // Closes the tables deeper than `depth`, with their open rows and cells.
  void close_tables(int depth) {
    while (tables_ > depth) {
      close_lists_within(tables_);
      TableLevel& t = table_[static_cast<std::size_t>(tables_ - 1)];
      if (t.cell_open) out_->cell_end();
      if (t.row_open) out_->row_end();
      if (tables_ == hold_depth_) end_hold(&rows_[static_cast<std::size_t>(tables_ - 1)]);
      out_->table_end();
      t = TableLevel{};
      --tables_;
      // A table ends its line, as a row does.
      if (waiting_ == Waiting::none) waiting_ = Waiting::row;
    }
  }

  // Opens the tables, the row and the cell a paragraph at table depth
  // `depth` is in, where they are not open.
  void open_tables(int depth) {
    for (int d = 1; d <= depth; ++d) {
      TableLevel& t = table_[static_cast<std::size_t>(d - 1)];
      if (d > tables_) {
        out_->table_start();
        tables_ = d;
      }
      if (!t.row_open) {
        const RowDef& def = rows_[static_cast<std::size_t>(d - 1)];
        row_def_used_[static_cast<std::size_t>(d - 1)] = def.defined;
        // A row whose definition is still to come is held till its end.
        if (!def.defined && hold_depth_ == 0) {
          hold_depth_ = d;
          hold_.begin();
          out_ = &hold_;
        }
        out_->row_start(def.defined && def.header);
        t.row_open = true;
        t.cell = 0;
      }
      if (!t.cell_open) {
        out_->cell_start(cell_of(d, t.cell));
        t.cell_open = true;
      }
    }
  }

  // The cell at `index` of the row at depth `depth`, from its definition
  // where it came before the row: its width, and the cells merged into it.
  Cell cell_of(int depth, int index) const {
    if (!row_def_used_[static_cast<std::size_t>(depth - 1)]) return Cell{};
    return cell_of_def(rows_[static_cast<std::size_t>(depth - 1)], index);
  }

  // \cell, \nestcell: the end of a cell at the paragraph's depth (an empty
  // cell is opened first). A cell that the next one is merged into goes on.
  void end_cell(bool nested) {
    if (st_.dest != Dest::body) {
      if (st_.dest == Dest::footnote) note_paragraph();  // a note's table: a paragraph a cell
      return;
    }
    cell_word_ = !nested;
    if (!para_open_) open_paragraph(!marker_.empty() || marker_waits_);
    cell_word_ = false;
    flush();
    close_paragraph();
    if (tables_ == 0) return;
    TableLevel& t = table_[static_cast<std::size_t>(tables_ - 1)];
    const RowDef& def = rows_[static_cast<std::size_t>(tables_ - 1)];
    ++t.cell;
    if (row_def_used_[static_cast<std::size_t>(tables_ - 1)] && t.cell < def.cells &&
        (def.flags[static_cast<std::size_t>(t.cell)] & kMergedLeft))
      return;
    close_lists_within(tables_);
    if (t.cell_open) out_->cell_end();
    t.cell_open = false;
  }

  // \row, \nestrow: the end of the row at the paragraph's depth.
  void end_row(bool nested) {
    if (st_.dest != Dest::body) return;
    flush();
    int depth = st_.para.depth();
    if (depth == 0 || !nested) depth = std::max(1, nested ? tables_ : std::min(tables_, std::max(depth, 1)));
    if (depth > tables_ || !table_[static_cast<std::size_t>(depth - 1)].row_open) {
      rows_[static_cast<std::size_t>(std::clamp(depth, 1, kMaxTableDepth) - 1)].defined = false;
      return;  // a row with no cells
    }
    if (para_open_) close_paragraph();
    close_tables(depth);
    close_lists_within(depth);
    TableLevel& t = table_[static_cast<std::size_t>(depth - 1)];
    if (t.cell_open) out_->cell_end();
    out_->row_end();
    if (depth == hold_depth_) end_hold(&rows_[static_cast<std::size_t>(depth - 1)]);
    t.cell_open = t.row_open = false;
    t.cell = 0;
    rows_[static_cast<std::size_t>(depth - 1)].defined = false;
    marker_.clear();
    marker_waits_ = false;
    waiting_ = Waiting::row;
  }

  // The end of the held row: its events go on, with its definition if it
  // has come.
  void end_hold(const RowDef* def) {
    flush();
    hold_.end(def->defined ? def : nullptr);
    out_ = &sink_;
    hold_depth_ = 0;
  }

  // The end of the document: everything open closes before the last break.
  void close_all() {
    flush();
    if (para_open_) close_paragraph();
    close_lists_within(0);
    close_tables(0);
    give_notes();
    give_waiting_break();
  }

  // --- Row definitions --------------------------------------------------

  RowDef& row_def() { return rows_[static_cast<std::size_t>(row_def_depth_ - 1)]; }

  // \trowd: a new definition, of a nested row inside \nesttableprops,
  // else of a row of the outermost table (where it comes after a nested
  // row, the paragraph's \itap is still that row's).
  void begin_row_def() {
    row_def_depth_ = st_.nested_props ? std::max(2, st_.para.depth()) : 1;
    RowDef& def = row_def();
    def = RowDef{};
    def.defined = true;
    cell_flags_ = 0;
  }
  void cell_edge(int x) {
    RowDef& def = row_def();
    if (def.cells < kMaxRowCells) {
      def.edge[static_cast<std::size_t>(def.cells)] = x;
      def.flags[static_cast<std::size_t>(def.cells)] = cell_flags_;
      ++def.cells;
    }
    cell_flags_ = 0;
  }

  // --- Tables of the document: styles and lists --------------------------

  // The text of a style's entry: its name, up to its ';'.
  void style_name(std::string_view s) {
    if (style_named_) return;
    std::size_t semi = s.find(';');
    keep(style_name_, s.substr(0, semi), kNameLimit);
    if (semi != std::string_view::npos) style_end();
  }
  void style_begin(int number) {
    style_end();
    style_def_ = number;
    style_parent_ = -1;
    style_name_.clear();
    style_named_ = false;
  }
  // A paragraph style's level: by its name, else that of the style it is
  // based on where that one came before it in the sheet.
  void style_end() {
    if (style_named_) return;
    style_named_ = true;
    if (style_def_ < 0 || style_def_ >= kMaxStyles) return;
    int level = heading_level_of_style(style_name_);
    if (level == 0 && style_parent_ >= 0 && style_parent_ < kMaxStyles)
      level = style_levels_[static_cast<std::size_t>(style_parent_)];
    style_levels_[static_cast<std::size_t>(style_def_)] = static_cast<std::int8_t>(level);
  }

  void list_end_def() {
    if (list_def_depth_ < 0) return;
    list_def_depth_ = -1;
    if (list_id_ != 0 && (lists_.size() < kMaxLists || lists_.count(list_id_))) lists_[list_id_] = list_def_;
  }

  // --- Fields, bookmarks, pictures ----------------------------------------

  // The instruction of a field, when its \fldinst ends: a HYPERLINK's
  // target ("url", \l "place") is the link its result is.
  void field_instruction() {
    href_.clear();
    std::string_view v = instruction_;
    auto blanks = [&v] {
      while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
    };
    // One argument: quoted ("a \"b\"", with \\ for a backslash) or up to a blank.
    auto argument = [&v, &blanks] {
      blanks();
      std::string a;
      if (!v.empty() && v.front() == '"') {
        v.remove_prefix(1);
        while (!v.empty() && v.front() != '"') {
          if (v.front() == '\\' && v.size() > 1 && (v[1] == '\\' || v[1] == '"')) v.remove_prefix(1);
          a.push_back(v.front());
          v.remove_prefix(1);
        }
        if (!v.empty()) v.remove_prefix(1);
      } else {
        while (!v.empty() && v.front() != ' ' && v.front() != '\t') {
          a.push_back(v.front());
          v.remove_prefix(1);
        }
      }
      return a;
    };
    blanks();
    std::string_view name = v.substr(0, std::min(v.find(' '), v.size()));
    if (name.size() != 9) return;
    for (std::size_t i = 0; i < 9; ++i) {
      if ((name[i] | 0x20) != "hyperlink"[i]) return;
    }
    v.remove_prefix(9);
    std::string url;
    std::string place;
    while (blanks(), !v.empty()) {
      if (v.front() == '\\' && v.size() > 1) {
        char sw = v[1];
        v.remove_prefix(2);
        if (sw == 'l') {
          place = argument();
        } else if (sw == 'o' || sw == 't') {
          argument();  // a tip, a target frame
        }
        continue;
      }
      std::string a = argument();
      if (url.empty()) url = a;
    }
    if (url.empty() && place.empty()) return;
    href_ = url;
    if (!place.empty()) href_ += "#" + place;
  }

  // \fldrslt: the result of a HYPERLINK field is its link.
  void field_result() {
    if (href_.empty() || link_ || st_.dest != Dest::body) return;
    link_ = true;
    link_depth_ = depth_;
    if (para_open_) {
      flush();
      out_->link_start(Link{href_});
      link_open_ = true;
    }
  }
  void field_result_end() {
    flush();
    if (link_open_) out_->link_end();
    link_open_ = link_ = false;
    href_.clear();
  }

  void bookmark_end() {
    if (bookmark_.empty()) return;
    if (para_open_) {
      flush();
      out_->anchor(bookmark_);
    } else if (anchors_.size() < kMaxWaitingAnchors) {
      anchors_.push_back(bookmark_);
    }
    bookmark_.clear();
  }

  // \pict: a picture begins; its words and bytes follow in its group.
  void picture_begin() {
    picture_ = Pict{};
    picture_bytes_.clear();
    half_byte_ = -1;
    picture_alt_ = st_.dest == Dest::shape_value ? shape_alt_ : std::string();
    st_.dest = Dest::picture;
  }
  // The bytes of a PNG or JPEG, in hexadecimal; those of other pictures
  // are not kept.
  void picture_hex(std::string_view s) {
    if (picture_.too_big || picture_.format == 0) return;
    if (picture_bytes_.capacity() - picture_bytes_.size() < s.size() / 2)
      picture_bytes_.reserve(
          std::min(kPictureLimit, std::max(2 * picture_bytes_.capacity(), picture_bytes_.size() + s.size() / 2)));
    for (char c : s) {
      int h = kHexValues[static_cast<unsigned char>(c)];
      if (h < 0) continue;
      if (half_byte_ < 0) {
        half_byte_ = h;
        continue;
      }
      if (picture_bytes_.size() == kPictureLimit) {
        picture_.too_big = true;
        picture_bytes_.clear();
        return;
      }
      picture_bytes_.push_back(static_cast<char>(half_byte_ << 4 | h));
      half_byte_ = -1;
    }
  }
  // \binN inside a picture: its N bytes are the picture's.
  void picture_binary(int n) {
    std::size_t left = n > 0 ? static_cast<std::size_t>(n) : 0;
    while (left > 0) {
      if (in_.cur == in_.end && !in_.refill()) return;
      std::size_t step = std::min(left, in_.available());
      if (!picture_.too_big && picture_bytes_.size() + step <= kPictureLimit) {
        picture_bytes_.append(reinterpret_cast<const char*>(in_.cur), step);
      } else {
        picture_.too_big = true;
        picture_bytes_.clear();
      }
      in_.cur += step;
      left -= step;
    }
  }
  // The end of a \pict group: a PNG or JPEG with its bytes, any other with
  // its description alone. A shape's picture goes to the body too.
  void picture_end() {
    if (st_.dest != Dest::body && st_.dest != Dest::shape_value) return;
    Dest dest = st_.dest;
    st_.dest = Dest::body;
    Picture pic;
    pic.alt = picture_alt_;
    if (!picture_.too_big && !picture_bytes_.empty()) {
      if (picture_.format == 1) pic.type = "image/png";
      if (picture_.format == 2) pic.type = "image/jpeg";
      if (!pic.type.empty()) pic.data = picture_bytes_;
    }
    // Sizes in pixels, at 96 to the inch: the size shown (in twips), else
    // the picture's own.
    pic.width = picture_.goal_w > 0 ? (picture_.goal_w + 7) / 15 : std::max(0, picture_.w);
    pic.height = picture_.goal_h > 0 ? (picture_.goal_h + 7) / 15 : std::max(0, picture_.h);
    if (!para_open_) begin_content();
    flush();
    out_->picture(pic);
    picture_bytes_.clear();
    picture_bytes_.shrink_to_fit();
    st_.dest = dest;
  }
  // The end of a shape property (\sp): a picture's description is its alt,
  // unless it is only the path of the file it was inserted from (as some
  // word processors fill it in).
  void shape_property_end() {
    std::string_view v = shape_value_;
    bool path = (v.size() > 2 && v[1] == ':' && (v[2] == '\\' || v[2] == '/')) || v.substr(0, 2) == "\\\\" ||
                v.substr(0, 5) == "file:";
    if (shape_name_ == "wzDescription" && !shape_value_.empty() && !path) {
      picture_alt_ = shape_value_;
      shape_alt_ = shape_value_;
    }
    shape_name_.clear();
    shape_value_.clear();
  }

  // --- Notes -------------------------------------------------------------

  // The records of notes_: a note's head (whether it is an endnote, its
  // number), then its runs of text (the style, the length, the bytes) and
  // its breaks.
  enum NoteOp : char { kNoteHead, kNoteText, kNoteLine, kNotePar };

  // \footnote: a note begins, its mark where it stands. The paragraph the
  // mark is in opens now, before the note's own words change the state.
  void note_begin() {
    if (!para_open_) begin_content();
    flush();
    st_.dest = Dest::footnote;
    mark_style_ = st_.style;
    mark_style_.vertical = 1;
    note_start_ = notes_.size();
    in_note_ = true;
    note_in_place_ = note_has_text_ = note_par_ = false;
    note_run_.clear();
    std::array<char, 1 + sizeof(bool) + sizeof(int)> head{kNoteHead};
    if (notes_.size() + head.size() > kNotesLimit) {
      note_in_place_ = true;
      note_mark(false);
    } else {
      notes_.append(head.data(), head.size());
    }
  }

  // The note's group has ended: its mark, linked to it, unless it is given
  // in place (its mark is then given already).
  void note_end() {
    note_flush();
    int number = ++(endnote_ ? endnotes_ : footnotes_);
    if (!note_in_place_) {
      notes_[note_start_ + 1] = static_cast<char>(endnote_);
      std::memcpy(&notes_[note_start_ + 1 + sizeof(bool)], &number, sizeof number);
      note_mark(true);
    }
    endnote_ = note_in_place_ = in_note_ = false;
  }

  // The mark of the note being read, in the text: with an anchor and a
  // link to the note, where the note is held for the end.
  void note_mark(bool linked) {
    bool endnote = endnote_;
    // The number is counted at the note's end: before it, it is the next.
    int number = (endnote ? endnotes_ : footnotes_) + (linked ? 0 : 1);
    std::string mark = endnote ? roman(number) : std::to_string(number);
    if (linked) {
      std::string name = note_name(endnote, number);
      out_->anchor(name + "-ref");
      out_->link_start(Link{"#" + name});
    }
    out_->text(mark, mark_style_);
    if (linked) out_->link_end();
  }
  static std::string note_name(bool endnote, int number) {
    std::string name = endnote ? "endnote-" : "footnote-";
    name += std::to_string(number);
    return name;
  }

  // Text of the note, gathered in runs of one style.
  void note_text(std::string_view s) {
    if (!(note_style_ == st_.style) || note_run_.size() >= kRunLimit) note_flush();
    if (note_par_) {
      note_par_ = false;
      note_op(kNotePar);
    }
    note_style_ = st_.style;
    note_run_.append(s);
    note_has_text_ = true;
  }
  // \par in a note; one that ends the note, or comes before its text, is none.
  void note_paragraph() {
    note_flush();
    note_par_ = note_has_text_;
  }
  void note_line() {
    note_flush();
    if (note_par_) {
      note_par_ = false;
      note_op(kNotePar);
    }
    note_op(kNoteLine);
  }

  // The run gathered, to the notes held, or to the text where the note is
  // given in place.
  void note_flush() {
    if (note_run_.empty()) return;
    if (!note_in_place_ && notes_.size() + 1 + sizeof(Style) + sizeof(std::size_t) + note_run_.size() > kNotesLimit)
      note_overflow();
    if (note_in_place_) {
      out_->text(note_run_, note_style_);
    } else {
      notes_.push_back(kNoteText);
      std::size_t n = note_run_.size();
      notes_.append(reinterpret_cast<const char*>(&note_style_), sizeof note_style_);
      notes_.append(reinterpret_cast<const char*>(&n), sizeof n);
      notes_.append(note_run_);
    }
    note_run_.clear();
  }
  void note_op(NoteOp op) {
    if (!note_in_place_ && notes_.size() + 1 > kNotesLimit) note_overflow();
    if (note_in_place_) {
      out_->line_break();
    } else {
      notes_.push_back(op);
    }
  }

  // The note being read does not fit with those held: its mark and what of
  // it was held go to the text where it stands, and the rest follows there.
  void note_overflow() {
    note_in_place_ = true;
    note_mark(false);
    give_note_records(note_start_ + 1 + sizeof(bool) + sizeof(int), notes_.size(), true);
    notes_.resize(note_start_);
  }

  // The records of a note from `at` to `end`; in place, a paragraph's end
  // is a line break.
  void give_note_records(std::size_t at, std::size_t end, bool in_place) {
    while (at < end) {
      auto op = static_cast<NoteOp>(notes_[at++]);
      switch (op) {
        case kNoteHead: return;
        case kNoteText: {
          Style style;
          std::size_t n = 0;
          std::memcpy(&style, &notes_[at], sizeof style);
          std::memcpy(&n, &notes_[at + sizeof style], sizeof n);
          at += sizeof style + sizeof n;
          out_->text(std::string_view(notes_).substr(at, n), style);
          at += n;
          break;
        }
        case kNoteLine: out_->line_break(); break;
        case kNotePar: in_place ? out_->line_break() : out_->paragraph_end(); break;
      }
    }
  }

  // The end of the document: the notes held, each a paragraph (or more)
  // that begins with its mark, linked back to the mark in the text;
  // footnotes first, then endnotes.
  void give_notes() {
    if (notes_.empty()) return;
    if (waiting_ == Waiting::none) waiting_ = Waiting::paragraph;
    give_waiting_break();
    bool first = true;
    for (bool endnotes : {false, true}) {
      for (std::size_t at = 0; at < notes_.size();) {
        // Each record is a head here: the runs and breaks are stepped over by
        // give_note_records, which stops at the next head.
        std::size_t head = at;
        bool endnote = notes_[head + 1] != 0;
        int number = 0;
        std::memcpy(&number, &notes_[head + 1 + sizeof(bool)], sizeof number);
        std::size_t next = next_note(head);
        if (endnote == endnotes) {
          if (!first) out_->paragraph_end();
          first = false;
          std::string name = note_name(endnote, number);
          out_->anchor(name);
          out_->link_start(Link{"#" + name + "-ref"});
          out_->text(endnote ? roman(number) : std::to_string(number), Style{});
          out_->link_end();
          give_note_records(head + 1 + sizeof(bool) + sizeof(int), next, false);
        }
        at = next;
      }
    }
    waiting_ = Waiting::paragraph;
    notes_.clear();
    notes_.shrink_to_fit();
  }
  // Where the note whose head is at `head` ends.
  std::size_t next_note(std::size_t at) const {
    at += 1 + sizeof(bool) + sizeof(int);
    while (at < notes_.size() && notes_[at] != kNoteHead) {
      if (notes_[at] == kNoteText) {
        std::size_t n = 0;
        std::memcpy(&n, &notes_[at + 1 + sizeof(Style)], sizeof n);
        at += 1 + sizeof(Style) + sizeof n + n;
      } else {
        ++at;
      }
    }
    return at;
  }

  // --- Fonts and code pages ---------------------------------------------

  // The code page of the current font: its own, the document's, or
  // kDingbat for a symbol font (whose table is then cached_dingbat_).
  const text::CodePage* font_cp() {
    if (st_.font != cached_font_) {
      cached_font_ = st_.font;
      auto it = fonts_.find(st_.font);
      cached_dingbat_ = it != fonts_.end() ? it->second.dingbat : DingbatFont::none;
      cached_cp_ = cached_dingbat_ != DingbatFont::none    ? &kDingbat
                   : it != fonts_.end() && it->second.page ? it->second.page
                                                           : doc_cp_;
    }
    return cached_cp_;
  }

  // Keeps the number of a page that decoded a byte, once.
  [[gnu::noinline]] void note_used(const text::CodePage* cp) {
    last_used_cp_ = cp;
    if (std::find(used_pages_.begin(), used_pages_.end(), cp->number) == used_pages_.end())
      used_pages_.push_back(cp->number);
  }

  void define_font(int number) {
    font_name_end();
    font_def_ = number;
    if (fonts_.size() < kMaxFonts) fonts_.emplace(number, Font{});
    cached_font_ = kNoFont;
    font_name_.clear();
    font_named_ = false;
  }
  void font_page(const text::CodePage* cp) {
    auto it = fonts_.find(font_def_);
    if (it != fonts_.end()) it->second.page = cp;
    cached_font_ = kNoFont;
  }
  // The font's name, up to its ';': a symbol font is known by it.
  void font_name(std::string_view s) {
    if (font_named_) return;
    std::size_t semi = s.find(';');
    keep(font_name_, s.substr(0, semi), kNameLimit);
    if (semi != std::string_view::npos) font_name_end();
  }
  void font_name_end() {
    if (font_named_) return;
    font_named_ = true;
    std::string_view name = font_name_;
    while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
    while (!name.empty() && name.front() == ' ') name.remove_prefix(1);
    auto it = fonts_.find(font_def_);
    if (it != fonts_.end()) it->second.dingbat = dingbat_font_named(name);
    cached_font_ = kNoFont;
  }

  void document_page(int number) {
    if (given_) return;
    if (number == 65001) {
      doc_cp_ = &kUtf8;
      cached_font_ = kNoFont;
      charset_ = {"UTF-8", CharsetSource::declared};
    } else if (const text::CodePage* cp = text::code_page(number)) {
      doc_cp_ = cp;
      cached_font_ = kNoFont;
      charset_ = {code_page_name(number), CharsetSource::declared};
    }  // else no such page (\ansicpg0, say): the default stands
  }

  // --- Groups -----------------------------------------------------------

  void open_group() {
    end_pending();
    if (depth_ < kMaxDepth) {
      stack_[static_cast<std::size_t>(depth_)] = st_;
      ++depth_;
    } else {
      ++overflow_;
    }
  }

  void close_group() {
    end_pending();
    if (overflow_ > 0) {
      --overflow_;
      return;
    }
    if (depth_ == 0) return;  // a stray }
    Dest was = st_.dest;
    Numbering numbering = st_.para.pn;
    st_ = stack_[static_cast<std::size_t>(--depth_)];
    done_ = depth_ == 0;
    // Each entry of the font table and the style sheet ends with its group.
    if (was == Dest::fonts) font_name_end();
    if (was == Dest::styles) style_end();
    if (was != st_.dest) {
      switch (was) {
        case Dest::footnote: note_end(); break;
        case Dest::marker: marker_waits_ = true; break;
        case Dest::pn: st_.para.pn = numbering; break;  // \pn sets the paragraph's numbering
        case Dest::field:
          if (!link_) field_instruction();
          break;
        case Dest::bookmark: bookmark_end(); break;
        case Dest::picture: picture_end(); break;
        case Dest::shape_value: shape_property_end(); break;
        default: break;
      }
    }
    if (depth_ < list_def_depth_) list_end_def();
    if (link_ && depth_ < link_depth_) field_result_end();
  }

  // Skips the rest of the group just opened, up to and with its `}`, and
  // drops the state it saved.
  void skip_group() {
    end_pending();
    std::int64_t level = 1;
    for (;;) {
      if (in_.cur == in_.end && !in_.refill()) return;
      const unsigned char* p = in_.cur;
      const unsigned char* e = in_.end;
      for (;;) {
        if (e - p < 16) {
          while (p < e && !kSkipStops[*p]) ++p;
          break;
        }
        if (unsigned m = SkipStops::mask16(p)) {
          p += lowest_bit(m);
          break;
        }
        p += 16;
      }
      in_.cur = p;
      if (p == e) continue;
      int c = *in_.cur++;
      if (c == '{') {
        ++level;
      } else if (c == '}') {
        if (--level == 0) break;
      } else {
        int d = in_.peek();
        if (d < 0) return;
        if (!is_letter(d)) {
          ++in_.cur;  // \{ \} \\ \' and the like: the escaped byte is no brace
          continue;
        }
        bool has_param = false;
        int param = 0;
        if (read_word(has_param, param) == Word::bin && has_param) skip_binary(param);
      }
    }
    // The `}` that ended it closes the group its `{` opened.
    if (overflow_ > 0) {
      --overflow_;
    } else if (depth_ > 0) {
      st_ = stack_[static_cast<std::size_t>(--depth_)];
      done_ = depth_ == 0;
    }
  }

  void skip_binary(int n) {
    std::size_t left = n > 0 ? static_cast<std::size_t>(n) : 0;
    while (left > 0) {
      if (in_.cur == in_.end && !in_.refill()) return;
      std::size_t step = std::min(left, in_.available());
      in_.cur += step;
      left -= step;
    }
  }

  // --- Control words and symbols -----------------------------------------

  // Reads a control word (its first letter is next in the input), its
  // parameter and the blank that ends it, and finds what the word does. A
  // word longer than kMaxWord letters is read to its end and does nothing.
  [[gnu::always_inline]] Word read_word(bool& has_param, int& param) {
    Word w = Word::none;
    const unsigned char* p = in_.cur;
    const unsigned char* e = in_.end;
    const unsigned char* q = p;
    std::uint64_t first8 = 0;
    if (e - p >= 16) {
      // The letters 16 at a time, and the first eight in one load.
      unsigned letters = letters16(p);
      q = p + lowest_bit(~letters);
      if (letters == 0xFFFF) {
        while (q < e && is_letter(*q)) ++q;
      }
      auto n = static_cast<std::size_t>(q - p);
      first8 = load8(p);
      if (n < 8) first8 &= (std::uint64_t{1} << (8 * n)) - 1;
    } else {
      while (q < e && is_letter(*q)) ++q;
      first8 = first8_of(std::string_view(reinterpret_cast<const char*>(p), static_cast<std::size_t>(q - p)));
    }
    if (q < e && static_cast<std::size_t>(q - p) <= kMaxWord) {
      // The whole word stands in the buffer: found where it is.
      w = find_word(std::string_view(reinterpret_cast<const char*>(p), static_cast<std::size_t>(q - p)), first8);
      in_.cur = q;
    } else {
      w = read_long_word();
    }
    param = read_parameter(has_param);
    return w;
  }

  // read_word's letters where they run to the end of the buffer or past
  // kMaxWord.
  Word read_long_word() {
    char name[kMaxWord];
    std::size_t len = 0;
    bool too_long = false;
    for (;;) {
      const unsigned char* p = in_.cur;
      const unsigned char* e = in_.end;
      for (; p < e && is_letter(*p); ++p) {
        if (len < kMaxWord) {
          name[len++] = static_cast<char>(*p);
        } else {
          too_long = true;
        }
      }
      in_.cur = p;
      if (p < e || !in_.refill()) break;
    }
    return too_long || len == 0 ? Word::none : find_word(std::string_view(name, len));
  }

  // A control word's parameter, if it has one, and the blank after it.
  int read_parameter(bool& has_param) {
    bool negative = false;
    int c = in_.peek();
    if (c == '-' && in_.has(2) && is_digit(in_.cur[1])) {
      negative = true;
      ++in_.cur;
    }
    std::int64_t value = 0;
    int digits = 0;
    for (;;) {
      const unsigned char* p = in_.cur;
      const unsigned char* e = in_.end;
      for (; p < e && is_digit(*p); ++p) {
        if (digits++ < kMaxDigits) value = value * 10 + (*p - '0');
      }
      in_.cur = p;
      if (p < e || !in_.refill()) break;
    }
    has_param = digits > 0;
    if (in_.peek() == ' ') ++in_.cur;
    if (negative) value = -value;
    if (value > INT32_MAX) value = INT32_MAX;
    if (value < INT32_MIN) value = INT32_MIN;
    return static_cast<int>(value);
  }

  // A control word and its parameter read where they stand, when the buffer
  // holds enough bytes past the backslash for any word of fewer than 16
  // letters (found from one 16-byte load) with a parameter of up to
  // kMaxDigits digits; false, with nothing read, for any other.
  bool read_word_in_place(Word& w, bool& has_param, int& param) {
    const unsigned char* p = in_.cur;
    if (in_.end - p < 32) return false;
    unsigned letters = letters16(p);
    unsigned n = lowest_bit(~letters);  // no more than 16
    if (n == 16) return false;
    std::uint64_t first8 = load8(p) & kFirstBytes[n];
    const unsigned char* q = p + n;
    // A '-' is the parameter's sign only when a digit follows it.
    bool negative = *q == '-' && is_digit(q[1]);
    q += negative;
    std::int64_t value = 0;
    unsigned digits = 0;
    for (; is_digit(q[digits]); ++digits) {
      if (digits == kMaxDigits) return false;
      value = value * 10 + (q[digits] - '0');
    }
    q += digits;
    if (*q == ' ') ++q;
    w = find_word(std::string_view(reinterpret_cast<const char*>(p), n), first8);
    has_param = digits > 0;
    if (negative) value = -value;
    // Fewer than kMaxDigits digits always fit.
    param = static_cast<int>(digits < kMaxDigits ? value : std::clamp<std::int64_t>(value, INT32_MIN, INT32_MAX));
    in_.cur = q;
    return true;
  }

  [[gnu::always_inline]] void backslash() {
    int c = in_.peek();
    if (c < 0) return;
    if (is_letter(c)) {
      // Formatting words mostly come in a row (\pard\plain \ql \li0\ri0...):
      // the next one is read here rather than on a turn of the body loop.
      for (;;) {
        bool has_param = false;
        int param = 0;
        Word w;
        if (!read_word_in_place(w, has_param, param)) w = read_word(has_param, param);
        if (pending_) {
          // \u ends what waits in its own way; any other word ends it as U+FFFD.
          bool ignorable = pending_ & kIgnorable;
          pending_ &= ~kIgnorable;
          if (w != Word::u) {
            end_pending();
            if (w == Word::none && ignorable) {
              skip_group();
              return;
            }
          }
        }
        if (!format_word(w, has_param, param)) {
          word(w, param);
          return;
        }
        const unsigned char* p = in_.cur;
        if (in_.end - p < 2 || p[0] != '\\' || !is_letter(p[1])) return;
        in_.cur = p + 1;
      }
    }
    ++in_.cur;
    switch (c) {
      case '\'': {
        int h = in_.peek() >= 0 ? hex_value(*in_.cur) : -1;
        if (h < 0) return;
        ++in_.cur;
        int l = in_.peek() >= 0 ? hex_value(*in_.cur) : -1;
        if (l >= 0) {
          ++in_.cur;
          h = h * 16 + l;
        }
        literal(static_cast<unsigned char>(h));
        return;
      }
      case '*': pending_ |= kIgnorable; return;
      case '\r':
      case '\n':
        end_pending();
        paragraph_end();
        return;
      default: break;
    }
    end_pending();
    switch (c) {
      case '\\':
      case '{':
      case '}': put_char(static_cast<char32_t>(c)); break;
      case '~': put_char(0x00A0); break;
      case '_': put_char(0x2011); break;
      case '-': put_char(0x00AD); break;
      case '\t': put_char('\t'); break;
      default: break;  // \| \: and the rest: nothing
    }
  }

  // The formatting words, most of a document's words, which only set the
  // state: done in the body loop. False for any other word, which word()
  // does.
  [[gnu::always_inline]] bool format_word(Word w, bool has_param, int param) {
    switch (w) {
      case Word::none: return true;  // a word not acted on: \li, \sb, \widctlpar...
      case Word::plain:
        st_.style.bold = st_.style.italic = st_.style.underline = st_.style.strike = false;
        st_.style.vertical = 0;
        st_.style.font_size = 0;
        st_.font = deff_;
        return true;
      case Word::b: st_.style.bold = !has_param || param != 0; return true;
      case Word::i: st_.style.italic = !has_param || param != 0; return true;
      case Word::ul: st_.style.underline = !has_param || param != 0; return true;
      case Word::ulnone: st_.style.underline = false; return true;
      case Word::fs:
        if (font_sizes_) {
          int points = has_param ? param / 2 : 12;
          st_.style.font_size = static_cast<std::int16_t>(points < 0 ? 0 : points > 32767 ? 32767 : points);
        }
        return true;
      case Word::pard:
        st_.style.center = false;
        st_.para = Para{};
        return true;
      case Word::strike: st_.style.strike = !has_param || param != 0; return true;
      case Word::super: st_.style.vertical = 1; return true;
      case Word::sub: st_.style.vertical = -1; return true;
      case Word::nosupersub: st_.style.vertical = 0; return true;
      case Word::up: st_.style.vertical = !has_param || param != 0 ? 1 : 0; return true;
      case Word::dn: st_.style.vertical = !has_param || param != 0 ? -1 : 0; return true;
      case Word::intbl: st_.para.intbl = !has_param || param != 0; return true;
      case Word::itap: st_.para.itap = static_cast<std::int8_t>(std::clamp(param, 0, kMaxTableDepth)); return true;
      case Word::ilvl: st_.para.ilvl = static_cast<std::int8_t>(std::clamp(param, 0, kListLevels - 1)); return true;
      case Word::s:
        if (st_.dest == Dest::styles) return false;
        st_.para.style = param;
        return true;
      case Word::ls:
        if (st_.dest == Dest::overrides) return false;
        st_.para.ls = param;
        return true;
      case Word::qc: st_.style.center = true; return true;
      case Word::qleft: st_.style.center = false; return true;
      case Word::f:
        if (st_.dest == Dest::fonts) return false;
        st_.font = param;
        return true;
      default: return false;
    }
  }

  void word(Word w, int param) {
    switch (w) {
      case Word::none: break;
      case Word::skip: skip_group(); break;
      case Word::fonttbl: st_.dest = Dest::fonts; break;
      case Word::info: st_.dest = Dest::none; break;
      case Word::title:
        if (st_.dest == Dest::none || st_.dest == Dest::body) {
          st_.dest = Dest::title;
          title_.clear();
          title_full_ = false;
          has_title_ = true;
          unsent_ = true;
        }
        break;
      case Word::footnote:
        if (st_.dest == Dest::body) note_begin();
        break;
      case Word::ftnalt:
        if (st_.dest == Dest::footnote) endnote_ = true;
        break;
      case Word::object:
        st_.outer = st_.dest;
        st_.dest = Dest::none;
        break;
      case Word::result: st_.dest = st_.outer; break;
      case Word::ud: break;
      case Word::ansi: break;
      case Word::mac: document_page(10000); break;
      case Word::pc: document_page(437); break;
      case Word::pca: document_page(850); break;
      case Word::ansicpg: document_page(param); break;
      case Word::deflang:
        if (language_.empty()) {
          language_ = language_tag(param);
          unsent_ = true;
        }
        break;
      case Word::deff:
        deff_ = param;
        st_.font = param;
        break;
      case Word::fcharset:
        // A symbol font other than those of the tables (\fcharset2) is read
        // in the document's page.
        if (st_.dest == Dest::fonts) font_page(param == 2 ? nullptr : text::code_page_for_charset(param));
        break;
      case Word::cpg:
        if (st_.dest == Dest::fonts) {
          if (const text::CodePage* cp = param == 65001 ? &kUtf8 : text::code_page(param)) font_page(cp);
        }
        break;
      case Word::f: define_font(param); break;  // in the font table: the rest in format_word
      case Word::plain:
      case Word::b:
      case Word::i:
      case Word::ul:
      case Word::ulnone:
      case Word::fs:
      case Word::pard:
      case Word::qc:
      case Word::qleft: break;  // format_word's
      case Word::uc: st_.uc = static_cast<std::uint8_t>(param < 0 ? 0 : param > kMaxUc ? kMaxUc : param); break;
      case Word::u: unicode(param); break;
      case Word::strike:
      case Word::super:
      case Word::sub:
      case Word::nosupersub:
      case Word::up:
      case Word::dn:
      case Word::intbl:
      case Word::itap:
      case Word::ilvl: break;  // format_word's
      case Word::bin:
        if (st_.dest == Dest::picture) {
          picture_binary(param);
        } else {
          skip_binary(param);
        }
        break;
      case Word::par: paragraph_end(); break;
      case Word::cell: end_cell(false); break;
      case Word::nestcell: end_cell(true); break;
      case Word::row: end_row(false); break;
      case Word::nestrow: end_row(true); break;
      // The style sheet and the list tables.
      case Word::stylesheet: st_.dest = Dest::styles; break;
      case Word::s: style_begin(param); break;  // in the style sheet
      case Word::sbasedon:
        if (st_.dest == Dest::styles) style_parent_ = param;
        break;
      case Word::listtable: st_.dest = Dest::lists; break;
      case Word::list:
        if (st_.dest == Dest::lists) {
          list_def_ = ListDef{};
          list_id_ = 0;
          list_level_ = -1;
          list_def_depth_ = depth_;
        }
        break;
      case Word::listlevel:
        if (st_.dest == Dest::lists && list_level_ < kListLevels - 1) ++list_level_;
        break;
      case Word::levelnfc:
        if (st_.dest == Dest::lists && list_level_ >= 0)
          list_def_.levels[static_cast<std::size_t>(list_level_)].format = param;
        break;
      case Word::levelstartat:
        if (st_.dest == Dest::lists && list_level_ >= 0)
          list_def_.levels[static_cast<std::size_t>(list_level_)].start = param;
        break;
      case Word::listid:
        if (st_.dest == Dest::lists) list_id_ = param;
        if (st_.dest == Dest::overrides) override_list_ = param;
        break;
      case Word::listoverridetable: st_.dest = Dest::overrides; break;
      case Word::ls:  // in the override table
        if (overrides_.size() < kMaxLists || overrides_.count(param)) overrides_[param] = override_list_;
        break;
      // Lists.
      case Word::listtext:
        if (st_.dest == Dest::body) {
          st_.dest = Dest::marker;
          marker_.clear();
        } else {
          st_.dest = Dest::none;
        }
        break;
      case Word::pn:
        if (st_.dest == Dest::body) {
          st_.dest = Dest::pn;
          st_.para.pn = Numbering{};  // a number or a bullet once \pnlvl... says so (not \pnlvlcont)
        } else {
          skip_group();
        }
        break;
      case Word::pnlvl:
        if (st_.dest == Dest::pn) {
          st_.para.pn.kind = 2;
          st_.para.pn.level = static_cast<std::int8_t>(std::clamp(param, 1, kListLevels) - 1);
        }
        break;
      case Word::pnlvlblt:
        if (st_.dest == Dest::pn) st_.para.pn = Numbering{1, 0, '*', 1};
        break;
      case Word::pnlvlbody:
        if (st_.dest == Dest::pn) {
          st_.para.pn.kind = 2;
          st_.para.pn.level = 0;
        }
        break;
      case Word::pndec:
      case Word::pnucltr:
      case Word::pnlcltr:
      case Word::pnucrm:
      case Word::pnlcrm:
        if (st_.dest == Dest::pn) {
          st_.para.pn.type = w == Word::pndec     ? '1'
                             : w == Word::pnucltr ? 'A'
                             : w == Word::pnlcltr ? 'a'
                             : w == Word::pnucrm  ? 'I'
                                                  : 'i';
        }
        break;
      case Word::pnstart:
        if (st_.dest == Dest::pn) st_.para.pn.start = param;
        break;
      // Tables.
      case Word::nesttableprops: st_.nested_props = true; break;
      case Word::trowd: begin_row_def(); break;
      case Word::trleft: row_def().left = param; break;
      case Word::trhdr: row_def().header = true; break;
      case Word::cellx: cell_edge(param); break;
      case Word::clmgf: cell_flags_ |= kMergeFirst; break;
      case Word::clmrg: cell_flags_ |= kMergedLeft; break;
      case Word::clvmgf: cell_flags_ |= kMergeTop; break;
      case Word::clvmrg: cell_flags_ |= kMergedUp; break;
      // Fields and bookmarks.
      case Word::field:
        if (!link_) href_.clear();
        break;
      case Word::fldinst:
        if (st_.dest == Dest::body) {
          st_.dest = Dest::field;
          instruction_.clear();
        } else {
          skip_group();
        }
        break;
      case Word::fldrslt: field_result(); break;
      case Word::bkmkstart:
        if (st_.dest == Dest::body) {
          st_.dest = Dest::bookmark;
          bookmark_.clear();
        } else {
          skip_group();
        }
        break;
      // Pictures.
      case Word::pict:
        if (st_.dest == Dest::body || (st_.dest == Dest::shape_value && shape_picture_ && shape_name_ == "pib")) {
          picture_begin();
        } else {
          skip_group();
        }
        break;
      case Word::shppict: break;  // its \pict is read
      case Word::shp:
        // A drawn shape: its text is not shown, its picture is (\sp pib);
        // the copy in \shprslt, for readers without shapes, is skipped.
        if (st_.dest == Dest::body) {
          st_.dest = Dest::none;
          shape_picture_ = true;
          shape_alt_.clear();
        } else {
          skip_group();
        }
        break;
      case Word::shpinst:
        if (st_.dest == Dest::none && shape_picture_) {
          st_.dest = Dest::shape;
        } else {
          skip_group();
        }
        break;
      case Word::picprop:
        if (st_.dest == Dest::picture) {
          st_.dest = Dest::shape;
        } else {
          skip_group();
        }
        break;
      case Word::sp:
        if (st_.dest != Dest::shape) skip_group();
        break;
      case Word::sn:
      case Word::sv:
        if (st_.dest == Dest::shape) {
          st_.dest = w == Word::sn ? Dest::shape_name : Dest::shape_value;
          (w == Word::sn ? shape_name_ : shape_value_).clear();
        } else {
          skip_group();
        }
        break;
      case Word::pngblip:
        if (st_.dest == Dest::picture) picture_.format = 1;
        break;
      case Word::jpegblip:
        if (st_.dest == Dest::picture) picture_.format = 2;
        break;
      case Word::picw:
        if (st_.dest == Dest::picture) picture_.w = param;
        break;
      case Word::pich:
        if (st_.dest == Dest::picture) picture_.h = param;
        break;
      case Word::picwgoal:
        if (st_.dest == Dest::picture) picture_.goal_w = param;
        break;
      case Word::pichgoal:
        if (st_.dest == Dest::picture) picture_.goal_h = param;
        break;
      case Word::line: line_break(); break;
      case Word::tab: put_char('\t'); break;
      case Word::emdash: put_char(0x2014); break;
      case Word::endash: put_char(0x2013); break;
      case Word::bullet: put_char(0x2022); break;
      case Word::lquote: put_char(0x2018); break;
      case Word::rquote: put_char(0x2019); break;
      case Word::ldblquote: put_char(0x201C); break;
      case Word::rdblquote: put_char(0x201D); break;
      case Word::emspace: put_char(0x2003); break;
      case Word::enspace: put_char(0x2002); break;
      case Word::qmspace: put_char(0x2005); break;
      case Word::zwj: put_char(0x200D); break;
      case Word::zwnj: put_char(0x200C); break;
      case Word::zwbo: put_char(0x200B); break;
      case Word::ltrmark: put_char(0x200E); break;
      case Word::rtlmark: put_char(0x200F); break;
    }
  }

  InStream& in_;
  DocumentSink& sink_;
  DocumentSink* out_;  // the sink, or hold_ while a row is held
  RowHold hold_;
  int hold_depth_ = 0;  // the depth of the row held, 0 none
  bool font_sizes_;
  bool given_ = false;
  Charset charset_;

  State st_;
  std::array<State, kMaxDepth> stack_{};
  int depth_ = 0;
  std::int64_t overflow_ = 0;
  bool done_ = false;  // the document's group has closed: what follows is not read

  const text::CodePage* doc_cp_ = nullptr;
  struct Font {
    const text::CodePage* page = nullptr;  // null: the document's
    DingbatFont dingbat = DingbatFont::none;
  };
  std::unordered_map<int, Font> fonts_;
  std::string font_name_;
  bool font_named_ = true;  // the font being defined has its name (or none is being defined)
  DingbatFont cached_dingbat_ = DingbatFont::none;
  int font_def_ = 0;
  int deff_ = 0;
  // font_cp()'s page is that of the font cached_font_; kNoFont, which no
  // font number is, when it must be found again.
  static constexpr std::int64_t kNoFont = INT64_MIN;
  std::int64_t cached_font_ = kNoFont;
  const text::CodePage* cached_cp_ = nullptr;
  // The pages bytes were decoded in, and the last one to decode.
  std::vector<int> used_pages_;
  const text::CodePage* last_used_cp_ = nullptr;
  // What waits for the bytes or words that follow, as kLeadWaits and the
  // rest: one test tells a control word or a run that nothing does.
  std::uint8_t pending_ = 0;
  unsigned char lead_ = 0;  // kLeadWaits: the lead byte waiting for its trail
  int u8_need_ = 0;         // kUtf8Waits: the continuation bytes still to come
  char32_t u8_code_ = 0;
  unsigned char u8_lower_ = 0x80;
  unsigned char u8_upper_ = 0xBF;
  char32_t high_ = 0;  // kHighWaits: the high surrogate waiting for its low half

  RunBuffer run_;
  Style run_style_;
  std::string title_;
  bool title_full_ = false;  // the title has reached kTitleLimit
  bool has_title_ = false;
  bool title_sent_ = false;
  std::string_view language_;  // from \deflang
  bool language_sent_ = false;
  bool unsent_ = false;  // a language or title came that send_title has not seen

  // Notes: the marks given, the note being read, and the notes held for
  // the end (records of NoteOp).
  int footnotes_ = 0;
  int endnotes_ = 0;
  bool endnote_ = false;  // the note being read is an endnote (\ftnalt)
  std::string notes_;
  bool in_note_ = false;
  std::size_t note_start_ = 0;  // where the note being read begins in notes_
  bool note_in_place_ = false;  // it did not fit: it is given where it stands
  bool note_has_text_ = false;
  bool note_par_ = false;  // a paragraph of it has ended: the next text begins another
  std::string note_run_;
  Style note_style_;
  Style mark_style_;  // the text's style where the note's mark stands

  // The structure: the paragraph's, and what waits for the next one.
  enum class Waiting : std::uint8_t { none, paragraph, row };
  bool para_open_ = false;  // the paragraph has begun: its structure is open
  Waiting waiting_ = Waiting::none;
  bool heading_open_ = false;
  bool cell_word_ = false;  // a \cell outside \intbl: in a table all the same
  // The style sheet: the heading level of each paragraph style.
  std::array<std::int8_t, kMaxStyles> style_levels_{};
  int style_def_ = -1;
  int style_parent_ = -1;  // \sbasedonN of the style being defined
  std::string style_name_;
  bool style_named_ = true;
  // The list tables.
  struct ListLevel {
    int format = 0;  // \levelnfcN
    int start = 1;
  };
  struct ListDef {
    std::array<ListLevel, kListLevels> levels{};
  };
  std::unordered_map<int, ListDef> lists_;  // by \listid
  std::unordered_map<int, int> overrides_;  // \lsN -> \listid
  ListDef list_def_;
  int list_id_ = 0;
  int list_level_ = -1;
  int list_def_depth_ = -1;  // the depth of the \list group being read, or -1
  int override_list_ = 0;
  // The lists open, outermost first.
  struct OpenList {
    int depth = 0;  // the table depth it is in
    int level = 0;  // the source's level (\ilvl)
    int key = 0;    // \lsN, or what tells lists without one apart
    ListInfo info;
    bool item_open = false;
    int next = 1;  // the number of the next item
  };
  std::array<OpenList, kMaxOpenLists> lists_open_{};
  int open_lists_ = 0;
  std::string marker_;
  bool marker_waits_ = false;  // a \listtext has ended: the next paragraph is an item
  // Tables: the ones open, and the definition of each depth's row.
  struct TableLevel {
    bool row_open = false;
    bool cell_open = false;
    int cell = 0;  // the cell of the row's definition that is open or next
  };
  std::array<TableLevel, kMaxTableDepth> table_{};
  std::array<RowDef, kMaxTableDepth> rows_{};
  // Whether each depth's open row had its definition when it began.
  std::array<bool, kMaxTableDepth> row_def_used_{};
  int tables_ = 0;
  int row_def_depth_ = 1;
  std::uint8_t cell_flags_ = 0;
  // Fields and bookmarks.
  std::string instruction_;
  std::string href_;        // the link of the field being read
  bool link_ = false;       // in a HYPERLINK's result
  bool link_open_ = false;  // link_start given and not yet ended
  int link_depth_ = 0;      // the depth of the \fldrslt group
  std::string bookmark_;
  std::vector<std::string> anchors_;  // bookmarks before their paragraph's first text
  // The picture being read.
  struct Pict {
    int format = 0;  // 1 PNG, 2 JPEG, 0 another
    int w = 0, h = 0, goal_w = 0, goal_h = 0;
    bool too_big = false;
  };
  Pict picture_;
  std::string picture_bytes_;
  int half_byte_ = -1;
  std::string picture_alt_;
  std::string shape_name_;
  std::string shape_value_;
  bool shape_picture_ = false;  // in a \shp: its \sp pib is a picture of the body
  std::string shape_alt_;       // the shape's description
};

}  // namespace

void read_rtf(InStream& in, DocumentSink& sink, const Options& options, Charset& charset) {
  RtfReader reader(in, sink, options);
  charset = reader.read();
}

}  // namespace quib::faithful
