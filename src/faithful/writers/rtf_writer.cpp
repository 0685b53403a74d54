// SPDX-License-Identifier: MIT
// The faithful RTF writer: a document in ASCII that any RTF reader reads the
// same. Every character beyond ASCII is a \uN with a "?" for readers that do
// not know it (\uc1), so no code page is ever needed; each paragraph starts
// with \pard, and each character attribute is switched on where it starts and
// off where it ends, so nothing depends on how a reader scopes groups.
#include <array>
#include <cstdint>
#include <cstring>
#include <string>

#include "faithful/writers/breaks.h"
#include "faithful/writers/copy.h"
#include "faithful/writers/escape.h"
#include "faithful/writers/writers.h"
#include "text/scan.h"

namespace quib::faithful {

namespace {

constexpr int kDefaultHalfPoints = 24;  // \fs24, the size of a reader that is told none

// The character attributes as the file has them switched: bold, italic and
// underline (underline and emphasis alike) as bits 0 to 2 of `on`, and the
// size.
struct CharState {
  unsigned on = 0;
  int half_points = kDefaultHalfPoints;
  bool operator==(const CharState&) const = default;

  static CharState of(const Style& s) {
    return {static_cast<unsigned>(s.bold) | static_cast<unsigned>(s.italic) << 1 |
                static_cast<unsigned>(s.underline | s.emphasis) << 2,
            s.font_size > 0 ? 2 * s.font_size : kDefaultHalfPoints};
  }
};

// The control words that switch the attributes of one set to those of
// another, for every pair of sets (the index is from * 8 + to): bold, then
// italic, then underline, each where it changes. A change of style between
// runs is then one store.
constexpr std::array<faithful::Tag, 64> kSwitches = [] {
  constexpr faithful::Tag kOff[] = {"\\b0", "\\i0", "\\ulnone"}, kOn[] = {"\\b", "\\i", "\\ul"};
  std::array<faithful::Tag, 64> t{};
  for (unsigned from = 0; from < 8; ++from) {
    for (unsigned to = 0; to < 8; ++to) {
      faithful::Tag& w = t[from * 8 + to];
      for (unsigned a = 0; a < 3; ++a) {
        if (((from ^ to) >> a & 1) == 0) continue;
        const faithful::Tag& part = (to >> a & 1) ? kOn[a] : kOff[a];
        for (std::size_t i = 0; i < part.size; ++i) w.bytes[w.size++] = part.bytes[i];
      }
    }
  }
  return t;
}();

class RtfWriter final : public DocumentSink {
 public:
  explicit RtfWriter(OutStream& out) : out_(out) {}

  void title(std::string_view utf8) override {
    if (!head_written_) title_ = faithful::bounded_title(utf8);
  }
  void language(std::string_view) override {}

  void text(std::string_view utf8, const Style& style) override { put_run<false>(utf8, style); }
  void padded_text(std::string_view utf8, const Style& style) override { put_run<true>(utf8, style); }

  void line_break() override {
    start_content(center_);
    word("\\line");
  }

  void paragraph_end() override {
    write_head();
    put_breaks(breaks_.take());
    put_par();
  }

  void block_break(int count) override { breaks_.add(count); }

  void finish() override {
    write_head();
    set_chars(CharState{});
    out_.put("}\n");
  }

 private:
  void write_head() {
    if (head_written_) return;
    head_written_ = true;
    out_.put("{\\rtf1\\ansi\\ansicpg1252\\deff0\\uc1{\\fonttbl{\\f0\\froman Times New Roman;}}\n");
    if (!title_.empty()) {
      out_.put("{\\info{\\title");
      delimit_ = true;
      put_text(title_);
      out_.put("}}\n");
    }
    title_.clear();
    title_.shrink_to_fit();
  }

  // Content follows: the paragraph ends that blocks asked for, then the start
  // of its paragraph.
  void start_content(bool center) {
    write_head();
    put_breaks(breaks_.take());
    if (in_par_) return;
    word("\\pard");
    if (center) word("\\qc");
    in_par_ = true;
    center_ = center;
  }

  void put_breaks(int n) {
    for (; n > 0; --n) put_par();
  }

  void put_par() {
    out_.put("\\par\n");
    delimit_ = false;
    in_par_ = false;
  }

  // The switches of the attributes are written without a test of whether
  // they change (the switch from a set to itself is empty): after the tags
  // of a page, whether the next run changes them cannot be foreseen.
  void set_chars(const CharState& want) {
    const faithful::Tag& w = kSwitches[chars_.on * 8 + want.on];
    faithful::put_tag(out_, w);
    delimit_ |= w.size != 0;
    if (want.half_points != chars_.half_points) {
      word("\\fs");
      out_.put_int(want.half_points);
    }
    chars_ = want;
  }

  // A control word; the next text is set off from it by a space.
  void word(std::string_view w) {
    out_.put(w);
    delimit_ = true;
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
    out_.reserve(1);
    *out_.pos = ' ';
    out_.pos += delimit_;
    delimit_ = false;
    // The widest is six bytes for one: "\u255?" for a lead byte that the
    // run cuts off (valid text has none; "\tab " and "\u-3?" take five).
    // A block at a time: text beyond ASCII has a byte to write out in most.
    faithful::put_marked<6, false, NotPlain, Padded>(out_, utf8, put_special);
  }

  template <bool Padded>
  void put_run(std::string_view utf8, const Style& style) {
    if (utf8.empty()) return;
    // More of the open paragraph: only the attributes may have to switch.
    if (!in_par_ || !breaks_.none_pending()) start_content(style.center);
    set_chars(CharState::of(style));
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
    if (c >= 0x80 && c < 0xA0) c = 0xFFFD;
    if (c >= 0x10000) {
      o = put_unit(o, 0xD800 + ((c - 0x10000) >> 10));
      return put_unit(o, 0xDC00 + ((c - 0x10000) & 0x3FF));
    }
    return put_unit(o, c);
  }

  // \uN? of the code points that two bytes of UTF-8 give, U+0000 to U+07FF
  // (the C1 controls as U+FFFD): at most seven bytes, kept in eight.
  struct TwoByteUnit {
    char bytes[8];
    std::uint8_t size;
  };
  static constexpr std::array<TwoByteUnit, 0x800> kTwoByteUnits = [] {
    std::array<TwoByteUnit, 0x800> t{};
    for (int c = 0; c < 0x800; ++c) {
      int v = c >= 0x80 && c < 0xA0 ? 0xFFFD - 0x10000 : c;
      TwoByteUnit& u = t[static_cast<std::size_t>(c)];
      std::size_t k = 0;
      u.bytes[k++] = '\\';
      u.bytes[k++] = 'u';
      if (v < 0) {
        u.bytes[k++] = '-';
        v = -v;
      }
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

  OutStream& out_;
  bool head_written_ = false;
  std::string title_;
  PendingBreaks breaks_;
  bool in_par_ = false;
  bool center_ = false;   // of the open paragraph
  bool delimit_ = false;  // a control word was written last
  CharState chars_;
};

}  // namespace

std::unique_ptr<DocumentSink> make_rtf_writer(OutStream& out, const Options&) {
  return std::make_unique<RtfWriter>(out);
}

}  // namespace quib::faithful
