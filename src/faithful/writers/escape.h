// SPDX-License-Identifier: MIT
// Escaping of decoded text for the faithful HTML writer, and the bounds on
// what a writer keeps of the document's title.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "core/io.h"
#include "faithful/writers/copy.h"
#include "text/scan.h"

namespace quib::faithful {

// Byte classes of UTF-8 text on its way into HTML.
enum : std::uint8_t {
  kPlain = 0,
  kMarkup = 1,    // & < > and, in an attribute, "
  kControl = 2,   // a control character the HTML standard forbids in a document (all but tab, LF, FF, CR)
  kMaybeNon = 4,  // the lead byte of a C1 control (C2) or of a noncharacter (EF, F0 to F4)
};

inline constexpr std::array<std::uint8_t, 256> kHtmlEscape = [] {
  std::array<std::uint8_t, 256> t{};
  for (int b = 0x00; b < 0x20; ++b) t[b] = kControl;
  t['\t'] = t['\n'] = t['\f'] = t['\r'] = kPlain;
  t[0x7F] = kControl;
  t['&'] = t['<'] = t['>'] = t['"'] = kMarkup;
  t[0xC2] = t[0xEF] = kMaybeNon;
  for (int b = 0xF0; b <= 0xF4; ++b) t[b] = kMaybeNon;
  return t;
}();

// Whether the sequence at `s` (n bytes left, lead byte of class kMaybeNon)
// is a code point that HTML forbids: a C1 control, U+FDD0 to U+FDEF, or one
// ending in FFFE or FFFF. Sets `len` to the sequence's length.
inline bool forbidden_sequence(const unsigned char* s, std::size_t n, std::size_t& len) {
  unsigned char lead = s[0];
  len = lead == 0xC2 ? 2 : lead == 0xEF ? 3 : 4;
  if (n < len) {
    len = 1;
    return false;
  }
  if (lead == 0xC2) return s[1] < 0xA0;
  if (lead == 0xEF) return (s[1] == 0xB7 && s[2] >= 0x90 && s[2] <= 0xAF) || (s[1] == 0xBF && s[2] >= 0xBE);
  return (s[1] & 0x0F) == 0x0F && s[2] == 0xBF && s[3] >= 0xBE;
}

// The bytes of a block that may need escaping, " among them in an
// attribute. One comparison takes the C0 controls, DEL and all the bytes
// beyond ASCII; where a block has bytes beyond ASCII, they are narrowed down
// to the lead bytes of kMaybeNon (and those from 0xF5 up, which valid UTF-8
// never has), so that text in other scripts is not looked at byte by byte;
// of C2 and EF, only those whose next bytes, in the block, may make a C1
// control or a noncharacter (C2 below A0; EF B7, EF BF BE and EF BF BF), so
// that a no-break space or a U+FFFD is copied with the block. A lead in one
// of the last two places, whose next bytes the block does not hold, stays.
// Tab, LF, FF and CR come out too and are looked up.
template <bool Attribute, bool Separators = false>
struct HtmlMarks {
  static vec::Lanes lanes(vec::Bytes x) {
    vec::Lanes m = vec::not_printable(x) | vec::equal(x, '&') | vec::equal(vec::with_bits(x, 0x02), 0x3E);  // < and >
    if constexpr (Attribute) m = m | vec::equal(x, '"');
    return m;
  }
  // Every byte beyond ASCII is in `bits`, so the leads are. `Separators`:
  // the lead byte of U+2028 and U+2029 (0xE2) too.
  static unsigned narrow(vec::Bytes x, unsigned bits) {
    unsigned leads = vec::bits(vec::equal(vec::with_bits(x, 0x0F), 0xFF));
    if constexpr (Separators) leads |= vec::bits(vec::equal(x, 0xE2));
    unsigned c2_ef = vec::bits(vec::equal(x, 0xC2) | vec::equal(x, 0xEF));
    if (c2_ef != 0) {
      vec::Bytes next = vec::shifted_down<1>(x), after = vec::shifted_down<2>(x);
      vec::Lanes c1 = vec::equal(x, 0xC2) & vec::at_most(next, 0x9F);
      vec::Lanes non = vec::equal(x, 0xEF) &
                       (vec::equal(next, 0xB7) | vec::but_not(vec::equal(next, 0xBF), vec::at_most(after, 0xBD)));
      leads |= (c2_ef & 0xC000u) | vec::bits(c1 | non);
    }
    return (bits & ~vec::high_bits(x)) | leads;
  }
};

// Writes `utf8` escaped for HTML: as element content, or as an attribute's
// value in double quotes (`Attribute`). Code points HTML forbids become
// U+FFFD, so that what is written is a valid document whatever came in.
// `Padded`: the 64 bytes after `utf8` may be read.
// Writes at `o` what the bytes at `s` stand for in HTML, from a byte that
// HtmlMarks marks, and moves `s` past them.
template <bool Attribute>
inline unsigned char* put_html_special(unsigned char* o, const unsigned char*& s, const unsigned char* end) {
  auto put = [&o](std::string_view w) {
    std::memcpy(o, w.data(), w.size());
    o += w.size();
  };
  unsigned char b = *s;
  std::uint8_t cls = kHtmlEscape[b];
  if (cls == kPlain || (cls == kMarkup && b == '"' && !Attribute)) {
    *o++ = b;
    ++s;
    return o;
  }
  std::size_t len = 1;
  if (cls == kMaybeNon && !forbidden_sequence(s, static_cast<std::size_t>(end - s), len)) {
    // A sequence that may stand: copied whole, unlooked at.
    for (std::size_t i = 0; i < len; ++i) *o++ = s[i];
    s += len;
    return o;
  }
  switch (b) {
    case '&': put("&amp;"); break;
    case '<': put("&lt;"); break;
    case '>': put("&gt;"); break;
    case '"': put("&quot;"); break;
    default: put("\xEF\xBF\xBD"); break;
  }
  s += len;
  return o;
}

// Writes `utf8` escaped for HTML: as element content, or as an attribute's
// value in double quotes (`Attribute`). Code points HTML forbids become
// U+FFFD, so that what is written is a valid document whatever came in.
// `Padded`: the 64 bytes after `utf8` may be read.
template <bool Attribute, bool Padded = false>
inline void put_html_escaped_as(OutStream& out, std::string_view utf8) {
  // The widest escape is "&quot;", six bytes for one.
  put_marked<6, true, HtmlMarks<Attribute>, Padded>(out, utf8, put_html_special<Attribute>);
}

// The same for element content, up to the first U+2028 LINE SEPARATOR or
// U+2029 PARAGRAPH SEPARATOR, which is not written: `separator` is then the
// byte after it, else null.
template <bool Padded = false>
inline void put_html_text(OutStream& out, std::string_view utf8, const unsigned char*& separator) {
  put_marked<6, true, HtmlMarks<false, true>, Padded>(
      out, utf8, [&separator](unsigned char* o, const unsigned char*& s, const unsigned char* end) {
        if (*s != 0xE2) return put_html_special<false>(o, s, end);
        if (end - s >= 3 && s[1] == 0x80 && (s[2] == 0xA8 || s[2] == 0xA9)) {
          separator = s + 3;
          s = end;
          return o;
        }
        *o++ = *s++;
        return o;
      });
}

inline void put_html_escaped(OutStream& out, std::string_view utf8, bool attribute) {
  if (attribute) {
    put_html_escaped_as<true>(out, utf8);
  } else {
    put_html_escaped_as<false>(out, utf8);
  }
}

// The most of a title a writer keeps while it waits for the body: a title
// longer than any real one is cut, at a character's start.
constexpr std::size_t kTitleLimit = 4096;

// The title as a writer keeps it: at most kTitleLimit bytes, cut at a
// character's start, and valid UTF-8 whatever came (a sequence that is not
// becomes U+FFFD), since it is written where no later check looks.
inline std::string bounded_title(std::string_view utf8) {
  if (utf8.size() > kTitleLimit) {
    std::size_t cut = kTitleLimit;
    while (cut > 0 && (static_cast<unsigned char>(utf8[cut]) & 0xC0) == 0x80) --cut;
    utf8 = utf8.substr(0, cut);
  }
  std::string title;
  for (std::size_t i = 0; i < utf8.size();) {
    auto b = static_cast<unsigned char>(utf8[i]);
    std::size_t n = b < 0x80                ? 1
                    : b >= 0xC2 && b < 0xE0 ? 2
                    : b >= 0xE0 && b < 0xF0 ? 3
                    : b >= 0xF0 && b < 0xF5 ? 4
                                            : 0;
    bool ok = n > 0 && i + n <= utf8.size();
    for (std::size_t k = 1; ok && k < n; ++k) ok = (static_cast<unsigned char>(utf8[i + k]) & 0xC0) == 0x80;
    if (ok && n == 3) {
      auto t = static_cast<unsigned char>(utf8[i + 1]);
      ok = (b != 0xE0 || t >= 0xA0) && (b != 0xED || t < 0xA0);  // no overlong form, no surrogate
    }
    if (ok && n == 4) {
      auto t = static_cast<unsigned char>(utf8[i + 1]);
      ok = (b != 0xF0 || t >= 0x90) && (b != 0xF4 || t < 0x90);  // no overlong form, nothing past U+10FFFF
    }
    if (ok) {
      title.append(utf8.substr(i, n));
      i += n;
    } else {
      title.append("\xEF\xBF\xBD");
      ++i;
    }
  }
  return title;
}

}  // namespace quib::faithful
