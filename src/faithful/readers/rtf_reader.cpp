// SPDX-License-Identifier: MIT
// The faithful RTF reader: the document's body text, decoded to Unicode, with
// bold, italic, underline, centring and font size, as a word processor shows
// it.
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
// Memory is bounded: the group stack has a fixed depth (deeper groups share
// the state of the deepest saved one), control words and their parameters
// have a bounded length, and text goes to the sink in runs of bounded size.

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

#include "core/lookout.h"
#include "core/vec.h"
#include "faithful/readers/readers.h"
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
  body,      // the document's text
  title,     // \info's \title
  fonts,     // the font table: font names are dropped, numbers and charsets read
  footnote,  // a note: dropped, its mark shown where it stands
  none,      // read for its words, its text dropped (\info, \object)
};

struct State {
  Style style;
  int font = 0;
  std::uint8_t uc = 1;    // fallback characters after \uN
  std::uint8_t skip = 0;  // fallback characters still to skip
  Dest dest = Dest::body;
  Dest outer = Dest::body;  // where \result sends its text
};

// Stands for the document's page when it is UTF-8 (\ansicpg65001), which
// is decoded by sequences rather than through a table.
const text::CodePage kUtf8{65001, nullptr, nullptr, {}};
// Stands for the page of a symbol font (\fcharset2): its bytes, ASCII ones
// too, are the font's own glyphs, which Unicode keeps at U+F000 + byte (as
// word processors give them when they have no other name for them).
const text::CodePage kSymbol{2, nullptr, nullptr, {}};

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

class RtfReader {
 public:
  RtfReader(InStream& in, DocumentSink& sink, const Options& options)
      : in_(in), sink_(sink), font_sizes_(options.font_sizes) {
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
    flush();
    send_title();
    sink_.finish();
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
    if (font_cp() == &kSymbol) {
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
      if (!(run_style_ == st_.style)) {
        flush();
        run_style_ = st_.style;
      }
      run_.append(s, n, readable16);
      if (run_.size() >= kRunLimit) flush();
    } else if (st_.dest == Dest::title) {
      text::append_within(title_, std::string_view(s, n), kTitleLimit, title_full_);
    }
  }
  void put(std::string_view s) { put(s.data(), s.size()); }

  // A decoded character: control characters other than tab have no place
  // in the text.
  void put_char(char32_t c) {
    if ((c < 0x20 && c != '\t') || (c >= 0x7F && c <= 0x9F)) return;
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
    if (cp == &kSymbol) {
      put_char(b == '\t' ? U'\t' : b < 0x20 ? U'\0' : 0xF000 + b);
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
      } else {
        put_char(c);  // a lone low surrogate or a value past U+FFFF becomes U+FFFD
      }
    }
    st_.skip = st_.uc;
  }

  void flush() {
    if (run_.empty()) return;
    send_title();
    sink_.padded_text(run_.view(), run_style_);
    run_.clear();
  }

  // The language and the title go to the sink before the first text, or at
  // the end.
  void send_title() {
    if (!unsent_) return;
    unsent_ = false;
    if (!language_.empty() && !language_sent_) {
      language_sent_ = true;
      sink_.language(language_);
    }
    if (!has_title_ || title_sent_) return;
    title_sent_ = true;
    std::size_t b = title_.find_first_not_of(' ');
    std::size_t e = title_.find_last_not_of(' ');
    sink_.title(b == std::string::npos ? std::string_view() : std::string_view(title_).substr(b, e - b + 1));
  }

  void paragraph_end() {
    if (st_.dest != Dest::body) return;
    flush();
    send_title();
    sink_.paragraph_end();
  }
  void line_break() {
    if (st_.dest != Dest::body) return;
    flush();
    send_title();
    sink_.line_break();
  }

  // --- Fonts and code pages ---------------------------------------------

  // The code page of the current font: its own, or the document's.
  const text::CodePage* font_cp() {
    if (st_.font != cached_font_) {
      cached_font_ = st_.font;
      auto it = fonts_.find(st_.font);
      cached_cp_ = it != fonts_.end() && it->second ? it->second : doc_cp_;
    }
    return cached_cp_;
  }

  void define_font(int number) {
    font_def_ = number;
    if (fonts_.size() < kMaxFonts) fonts_.emplace(number, nullptr);
    cached_font_ = kNoFont;
  }
  void font_page(const text::CodePage* cp) {
    auto it = fonts_.find(font_def_);
    if (it != fonts_.end()) it->second = cp;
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
    st_ = stack_[static_cast<std::size_t>(--depth_)];
    done_ = depth_ == 0;
    if (was == Dest::footnote && st_.dest != Dest::footnote) {
      ++(endnote_ ? endnotes_ : footnotes_);
      std::string mark = endnote_ ? roman(endnotes_) : std::to_string(footnotes_);
      endnote_ = false;
      put(mark);
    }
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
        st_.style.bold = st_.style.italic = st_.style.underline = false;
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
      case Word::pard: st_.style.center = false; return true;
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
        if (st_.dest == Dest::body) st_.dest = Dest::footnote;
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
        if (st_.dest == Dest::fonts) font_page(param == 2 ? &kSymbol : text::code_page_for_charset(param));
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
      case Word::bin: skip_binary(param); break;
      case Word::par:
      case Word::cell: paragraph_end(); break;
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
  bool font_sizes_;
  bool given_ = false;
  Charset charset_;

  State st_;
  std::array<State, kMaxDepth> stack_{};
  int depth_ = 0;
  std::int64_t overflow_ = 0;
  bool done_ = false;  // the document's group has closed: what follows is not read

  const text::CodePage* doc_cp_ = nullptr;
  std::unordered_map<int, const text::CodePage*> fonts_;
  int font_def_ = 0;
  int deff_ = 0;
  // font_cp()'s page is that of the font cached_font_; kNoFont, which no
  // font number is, when it must be found again.
  static constexpr std::int64_t kNoFont = INT64_MIN;
  std::int64_t cached_font_ = kNoFont;
  const text::CodePage* cached_cp_ = nullptr;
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

  int footnotes_ = 0;
  int endnotes_ = 0;
  bool endnote_ = false;
};

}  // namespace

void read_rtf(InStream& in, DocumentSink& sink, const Options& options, Charset& charset) {
  RtfReader reader(in, sink, options);
  charset = reader.read();
}

}  // namespace quib::faithful
