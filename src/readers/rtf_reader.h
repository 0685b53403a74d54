// RTF reader: a handful of control words become requests, the font table is
// skipped, braces and every other control word are dropped, line ends in the
// source only flush, and everything else is text.
#pragma once

#include <climits>

#include "core/conv_state.h"
#include "core/markup.h"
#include "core/scanner.h"
#include "core/writer.h"

namespace quib {

// End bytes "\r\n\t{}; " and the NUL; delimiters are those and the backslash;
// a following blank or ";" is taken into the token.
inline constexpr ByteClasses rtf_classes = make_byte_classes("\r\n\t{}; ", "\r\n\t{};\\ ", " ;");

// The characters that make a control symbol after a backslash.
inline constexpr std::string_view rtf_symbol_chars = "\\{}";

// Finds the delimiters 16 bytes at a time.
using RtfDelimiters = Lookout<0x20, ';', '\\', '{', '}'>;

// For each byte, the slots 1 to 9 whose word has it after the backslash, as
// bits: the words a control word can begin with, found by its first letter.
struct WordSlots {
  unsigned of[256] = {};
};
constexpr WordSlots make_word_slots() {
  WordSlots t;
  for (int slot = 1; slot < kSlots; ++slot) {
    if (rtf_words[slot].size() > 1) t.of[static_cast<unsigned char>(rtf_words[slot][1])] |= 1u << slot;
  }
  return t;
}
inline constexpr WordSlots rtf_word_slots = make_word_slots();

// Reads the next token of `in` into `tok`.
inline void rtf_token(InStream& in, Token& tok) { scan_token<rtf_classes, RtfDelimiters>(in, tok); }

// True when `s` begins with `prefix`; for the short words of the table.
inline bool begins_with(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (s[i] != prefix[i]) return false;
  }
  return true;
}

// The decimal value of a string: blanks and tabs skipped, one sign, digits up
// to the first non-digit, 0 without digits. Clamped to the range of an int.
inline int rtf_decimal(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  long long value = 0;
  for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
    value = value * 10 + (s[i] - '0');
    if (value > static_cast<long long>(INT_MAX) + 1) value = static_cast<long long>(INT_MAX) + 1;
  }
  if (negative) value = -value;
  if (value > INT_MAX) value = INT_MAX;
  return static_cast<int>(value);
}

// Acts on a token that begins with a backslash. May read further tokens into
// `tok` (the font table is skipped through it).
template <class W>
void rtf_control_word(ConvState& st, Token& tok) {
  std::string_view word = tok.text();
  if (word.back() == ' ') word.remove_suffix(1);

  // A control symbol, or the lone backslash, which passes on the empty text.
  if (word.size() == 1 || word[1] == rtf_symbol_chars[0] || word[1] == rtf_symbol_chars[1] ||
      word[1] == rtf_symbol_chars[2]) {
    W::put_text(st, word.substr(1, 1));
    return;
  }

  // The first slot, in ascending order, whose word the token begins with.
  int slot = 0;
  for (unsigned m = rtf_word_slots.of[static_cast<unsigned char>(word[1])]; m != 0; m &= m - 1) {
    int candidate = static_cast<int>(lowest_bit(m));
    if (begins_with(word, rtf_words[candidate])) {
      slot = candidate;
      break;
    }
  }
  if (slot == 0) return;
  std::size_t stem = rtf_words[slot].size();
  char after = word.size() > stem ? word[stem] : '\0';

  switch (slot) {
    case ATTR_BREAK:
      if (after != 'd') st.wanted[ATTR_BREAK] = wrap16(st.wanted[ATTR_BREAK] + 1);
      break;
    case ATTR_CENTER:
      st.wanted[ATTR_CENTER] = after == 'c' ? kOn : 0;
      break;
    case ATTR_PLAIN:
      reset_attrs(st, 0);
      break;
    case ATTR_FONTTABLE:
      while (!at_end(*st.in) && tok.first() != '}') rtf_token(*st.in, tok);
      break;
    case ATTR_FONTSIZE:
      if (st.font_sensitive == 0) break;
      st.wanted[ATTR_FONTSIZE] = after == 's' ? wrap16(rtf_decimal(word.substr(3)) / 2) : 0;
      break;
    default:  // bold, italic, underline: on, whatever follows the stem
      st.wanted[slot] = kOn;
      break;
  }
}

// Bit i is set when byte i of the 16 at `p` may end a stretch of plain copying:
// a delimiter other than a blank or ";" (or a control byte, which may be
// one), a backslash or brace, or a blank or ";" followed by a blank or ";".
// A lone blank or ";" between words needs no more than copying. Reads 17
// bytes.
inline unsigned rtf_stretch_mask(const unsigned char* p) {
#if defined(__SSE2__)
  __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 1));
  __m128i blank = _mm_set1_epi8(' ');
  __m128i semi = _mm_set1_epi8(';');
  __m128i bx = _mm_cmpeq_epi8(x, blank);
  __m128i low = _mm_andnot_si128(bx, _mm_cmpeq_epi8(_mm_min_epu8(x, blank), x));
  __m128i sx = _mm_or_si128(bx, _mm_cmpeq_epi8(x, semi));
  __m128i sy = _mm_or_si128(_mm_cmpeq_epi8(y, blank), _mm_cmpeq_epi8(y, semi));
  __m128i m = _mm_or_si128(low, _mm_and_si128(sx, sy));
  m = _mm_or_si128(m, _mm_cmpeq_epi8(x, _mm_set1_epi8('\\')));
  m = _mm_or_si128(m, _mm_cmpeq_epi8(x, _mm_set1_epi8('{')));
  m = _mm_or_si128(m, _mm_cmpeq_epi8(x, _mm_set1_epi8('}')));
  return static_cast<unsigned>(_mm_movemask_epi8(m));
#else
  unsigned m = 0;
  for (unsigned i = 0; i < 16; ++i) {
    unsigned char c = p[i];
    bool pair = (c == ' ' || c == ';') && (p[i + 1] == ' ' || p[i + 1] == ';');
    if ((c < ' ') || pair || c == '\\' || c == '{' || c == '}') m |= 1u << i;
  }
  return m;
#endif
}

// The first byte in [p, limit) that `rtf_stretch_mask` marks and that is no
// plain control byte, or `limit`.
inline const unsigned char* rtf_stretch_end(const unsigned char* p, const unsigned char* limit) {
  for (; p < limit; p += 16) {
    for (unsigned m = rtf_stretch_mask(p); m != 0; m &= m - 1) {
      const unsigned char* q = p + lowest_bit(m);
      if (q >= limit) return limit;
      if (*q >= ' ' || (rtf_classes.of[*q] & SCAN_DELIM)) return q;
    }
  }
  return limit;
}

// The RTF reader's loop for a writer that joins text, while the buffer holds
// enough bytes. Text tokens, blanks, line ends and braces change no request,
// so once the flush in front of the first of them is made, what they write is
// their text with a few bytes left out: a blank that begins a token (one
// after another blank, say) drops a blank or ";" behind it, and a line end, a
// brace or a NUL byte is dropped with a blank or ";" behind it. Such text is
// taken in bulk, up to the next backslash; control words go through
// `rtf_control_word` one by one. Returns where a token begins, or in front of
// a byte of text, when the buffer runs low.
template <class W>
void rtf_read_stretches(ConvState& st, Token& tok) {
  InStream& in = *st.in;
  while (in.has(kInPlaceMargin)) {
    const unsigned char* p = in.cur;
    const unsigned char* const stop = in.end - kStretchMargin;
    bool takes_next = p[1] == ' ' || p[1] == ';';

    // A token begins at p. Control words and braces do not flush; every
    // other token flushes first.
    if (*p == '\\') {
      rtf_token(in, tok);
      rtf_control_word<W>(st, tok);
      continue;
    }
    if (*p == '{' || *p == '}') {
      in.cur = p + (takes_next ? 2 : 1);
      continue;
    }
    W::flush(st);

    const unsigned char* span = p;  // start of the text not yet handed over
    bool token_start = true;
    while (p < stop) {
      const unsigned char* q = rtf_stretch_end(p, stop);
      if (q != p) {
        // Only text and lone blanks or ";" lie between: after a blank or ";"
        // a token begins, after text one goes on.
        token_start = q[-1] == ' ' || q[-1] == ';';
        if (q == stop) {
          const unsigned char* r = stop - 1;
          if (rtf_classes.of[*r] & SCAN_DELIM) --r;
          if (r > p) p = r;  // in front of a byte of text
          break;
        }
        p = q;
      }
      takes_next = p[1] == ' ' || p[1] == ';';
      if (*p == '\\') break;
      switch (*p) {
        case ' ':
          ++p;
          if (token_start && takes_next) {
            W::put_padded_text(st, as_text(span, p));
            span = ++p;
          }
          break;
        case ';':
          p += token_start && takes_next ? 2 : 1;
          break;
        case '\t':
          p += takes_next ? 2 : 1;
          break;
        default:  // line ends, braces, NUL
          W::put_padded_text(st, as_text(span, p));
          p += takes_next ? 2 : 1;
          span = p;
          break;
      }
      token_start = true;
    }
    W::put_padded_text(st, as_text(span, p));
    in.cur = p;
  }
}

// Converts the whole RTF input.
template <class W>
void rtf_read(ConvState& st) {
  InStream& in = *st.in;
  Token tok;
  reset_attrs(st, 1);
  W::flush(st);
  in.get();  // the opening brace, or whatever byte stands first
  while (!at_end(in)) {
    if constexpr (W::joins_text) {
      rtf_read_stretches<W>(st, tok);
      if (at_end(in)) break;
    }
    rtf_token(in, tok);
    switch (tok.first()) {
      case ' ':  // one blank, straight to the output; a taken-along byte is dropped
        W::flush(st);
        st.out->put(' ');
        break;
      case '\n':
      case '\r':
        W::flush(st);
        break;
      case '\\':
        rtf_control_word<W>(st, tok);
        break;
      case '{':
      case '}':
        break;
      default:
        W::flush(st);
        W::put_text(st, tok.text());
        break;
    }
  }
  st.wanted[ATTR_DOCUMENT] = 0;
  W::flush(st);
}

}  // namespace quib
