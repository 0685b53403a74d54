// RTF reader: a handful of control words become requests, the font table is
// skipped, braces and every other control word are dropped, line ends in the
// source only flush, and everything else is text.
#pragma once

#include <bit>
#include <climits>
#include <cstring>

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

// The words of `rtf_words` as 8-byte patterns, for comparing the first bytes
// of a token with a word in one step.
struct WordPatterns {
  std::uint64_t bits[kSlots] = {};
  std::uint64_t mask[kSlots] = {};
};
constexpr WordPatterns make_word_patterns() {
  WordPatterns t;
  for (int slot = 0; slot < kSlots; ++slot) {
    for (std::size_t i = 0; i < rtf_words[slot].size() && i < 8; ++i) {
      std::size_t shift = std::endian::native == std::endian::little ? 8 * i : 56 - 8 * i;
      t.bits[slot] |= static_cast<std::uint64_t>(static_cast<unsigned char>(rtf_words[slot][i])) << shift;
      t.mask[slot] |= std::uint64_t{0xFF} << shift;
    }
  }
  return t;
}
inline constexpr WordPatterns rtf_word_patterns = make_word_patterns();
static_assert([] {
  for (int slot = 1; slot < kSlots; ++slot) {
    if (rtf_words[slot].size() > 8) return false;
  }
  return true;
}(), "the words looked up fit the patterns");

// True when `word` begins with the word of `slot`. The 8 bytes at
// `word.data()` must be readable, as they are in a token buffer and in the
// input buffer while a token is read in place.
inline bool begins_with_word(std::string_view word, int slot) {
  if (word.size() < rtf_words[slot].size()) return false;
  std::uint64_t head;
  std::memcpy(&head, word.data(), sizeof head);
  return ((head ^ rtf_word_patterns.bits[slot]) & rtf_word_patterns.mask[slot]) == 0;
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

// The first slot of 1 to 9, in ascending order, whose word `word` begins
// with, or 0. `word` begins with a backslash and holds at least two bytes.
inline int rtf_word_slot(std::string_view word) {
  for (unsigned m = rtf_word_slots.of[static_cast<unsigned char>(word[1])]; m != 0; m &= m - 1) {
    int slot = static_cast<int>(lowest_bit(m));
    if (begins_with_word(word, slot)) return slot;
  }
  return 0;
}

// The bytes that make a control symbol, as a table.
struct SymbolBytes {
  bool of[256] = {};
};
constexpr SymbolBytes make_symbol_bytes() {
  SymbolBytes t;
  for (char c : rtf_symbol_chars) t.of[static_cast<unsigned char>(c)] = true;
  return t;
}
inline constexpr SymbolBytes rtf_symbol_bytes = make_symbol_bytes();

// True for the lone backslash and a control symbol, which pass on the byte
// after the backslash (the empty text for the lone backslash).
inline bool rtf_is_symbol(std::string_view word) {
  return word.size() == 1 || rtf_symbol_bytes.of[static_cast<unsigned char>(word[1])];
}

// Makes the request of the control word `word` of `slot`, any slot but the
// font table's. Returns whether `wanted` changed. Kept inline in the loops,
// which call it for most control words.
[[gnu::always_inline]] inline bool rtf_word_request(ConvState& st, std::string_view word, int slot) {
  std::size_t stem = rtf_words[slot].size();
  char after = word.size() > stem ? word[stem] : '\0';
  std::int16_t* wanted = st.wanted;
  std::int16_t value = kOn;
  switch (slot) {
    case ATTR_BREAK:
      if (after == 'd') return false;
      wanted[ATTR_BREAK] = wrap16(wanted[ATTR_BREAK] + 1);
      return true;
    case ATTR_PLAIN: {
      bool any = false;
      for (int s = ATTR_CENTER; s < kSlots; ++s) any |= wanted[s] != 0;
      reset_attrs(st, 0);
      return any;
    }
    case ATTR_CENTER:
      value = after == 'c' ? kOn : 0;
      break;
    case ATTR_FONTSIZE:
      if (st.font_sensitive == 0) return false;
      value = after == 's' ? wrap16(rtf_decimal(word.substr(3)) / 2) : 0;
      break;
    default:  // bold, italic, underline: on, whatever follows the stem
      break;
  }
  bool changed = wanted[slot] != value;
  wanted[slot] = value;
  return changed;
}

// What the control word `word` of `slot` does. The font-table word skips the
// font table, reading further tokens into `tok`.
inline void rtf_word_act(ConvState& st, Token& tok, std::string_view word, int slot) {
  if (slot != ATTR_FONTTABLE) {
    rtf_word_request(st, word, slot);
    return;
  }
  while (!at_end(*st.in) && tok.first() != '}') rtf_token(*st.in, tok);
}

// The control word in `tok` without the blank that may have been taken along.
inline std::string_view rtf_word_of(const Token& tok) {
  std::string_view word = tok.text();
  if (word.back() == ' ') word.remove_suffix(1);
  return word;
}

// Acts on a token that begins with a backslash. May read further tokens into
// `tok` (the font table is skipped through it).
template <class W>
void rtf_control_word(ConvState& st, Token& tok) {
  std::string_view word = rtf_word_of(tok);
  if (rtf_is_symbol(word)) {
    W::put_text(st, word.substr(1, 1));
    return;
  }
  int slot = rtf_word_slot(word);
  if (slot != 0) rtf_word_act(st, tok, word, slot);
}

// Bit i is set when byte i of the 16 at `p` may end a stretch of plain copying:
// a delimiter other than a blank or ";" (or a control byte, which may be
// one), a backslash or brace, or a blank or ";" followed by a blank or ";".
// A lone blank or ";" between words needs no more than copying. Reads 17
// bytes.
inline unsigned rtf_stretch_mask(const unsigned char* p) {
#if defined(__SSE2__) && !defined(QUIB_SCALAR)
  __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  __m128i blank = _mm_set1_epi8(' ');
  __m128i bx = _mm_cmpeq_epi8(x, blank);
  __m128i low = _mm_andnot_si128(bx, _mm_cmpeq_epi8(_mm_min_epu8(x, blank), x));
  __m128i sx = _mm_or_si128(bx, _mm_cmpeq_epi8(x, _mm_set1_epi8(';')));
  __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 1));
  __m128i sy = _mm_or_si128(_mm_cmpeq_epi8(y, blank), _mm_cmpeq_epi8(y, _mm_set1_epi8(';')));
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

struct RtfStretchMarks {
  static unsigned mask16(const unsigned char* p) { return rtf_stretch_mask(p); }
};

// The blanks and ";" that a text token takes along, and after which the
// next one begins, where they stand alone between words.
using RtfRunBlanks = Lookout<-1, ' ', ';'>;

// Acts on the control word at `q`, which is read in place as the scanner
// reads it (up to a delimiter, and a blank or ";" behind it taken along), for
// a writer that joins text: a control symbol writes the empty text, which
// such a writer writes as nothing. `kInPlaceMargin` bytes from `q` on must be
// ready. Returns where the next token begins, with `changed` set when
// `wanted` changed; null for the font-table word, which is left to
// `rtf_control_word`.
inline const unsigned char* rtf_word_in_place(ConvState& st, const unsigned char* q, bool& changed) {
  const unsigned char* end = find_delimiter<rtf_classes, RtfDelimiters>(q + 1, q + kTokenPasses);
  const unsigned char* next = end + ((rtf_classes.of[*end] & SCAN_TAKE) ? 1 : 0);
  std::string_view word = as_text(q, next != end && *end == ' ' ? end : next);
  changed = false;
  if (rtf_is_symbol(word)) return next;
  int slot = rtf_word_slot(word);
  if (slot == ATTR_FONTTABLE) return nullptr;
  if (slot != 0) changed = rtf_word_request(st, word, slot);
  return next;
}

// The RTF reader's loop for a writer that joins text, while the buffer holds
// enough bytes. Text tokens, blanks, line ends and braces change no request,
// so once the flush in front of the first of them is made, what they write is
// their text with a few bytes left out: a blank that begins a token (one
// after another blank, say) drops a blank or ";" behind it, and a line end, a
// brace or a NUL byte is dropped with a blank or ";" behind it. Such text is
// copied straight through, and so are control words that change no request.
// Returns where a token begins, or in front of a byte of text, when the
// buffer runs low.
template <class W>
void rtf_read_stretches(ConvState& st, Token& tok) {
  using Text = typename W::Text;
  InStream& in = *st.in;
  while (in.has(kInPlaceMargin)) {
    const unsigned char* p = in.cur;
    bool takes_next = p[1] == ' ' || p[1] == ';';

    // A token begins at p. Control words and braces do not flush; every
    // other token flushes first.
    if (*p == '\\') {
      bool changed;
      if (const unsigned char* next = rtf_word_in_place(st, p, changed)) {
        in.cur = next;
      } else {
        rtf_token(in, tok);
        rtf_control_word<W>(st, tok);
      }
      continue;
    }
    if (*p == '{' || *p == '}') {
      in.cur = p + (takes_next ? 2 : 1);
      continue;
    }
    W::flush(st);

    const unsigned char* token_start = p;  // where the last marked token ended
    bool stopped = false;
    p = copy_marked<Text, RtfStretchMarks>(p, in.end - kStretchMargin, *st.out, [&](const unsigned char*& q,
                                                                                    unsigned char*& o) {
      unsigned char c = *q;
      if (c == '\\') {
        // The control words from here on, one after another.
        do {
          if (in.end - q < static_cast<std::ptrdiff_t>(kInPlaceMargin)) {
            stopped = true;  // the control word would not be read in place
            return false;
          }
          bool changed;
          const unsigned char* next = rtf_word_in_place(st, q, changed);
          if (next == nullptr) {  // the font table, which the loop around skips
            stopped = true;
            return false;
          }
          q = next;
          if (changed) {  // the flush comes in front of the next token that flushes
            stopped = true;
            return false;
          }
        } while (*q == '\\');
        token_start = q;
        return true;
      }
      if (c < ' ' && (rtf_classes.of[c] & SCAN_DELIM) == 0) {  // a control byte that is text
        *o++ = *q++;
        return true;
      }
      // Between marks lie only text and lone blanks or ";": after a blank or
      // ";" a token begins, after text one goes on.
      bool at_start = q == token_start || q[-1] == ' ' || q[-1] == ';';
      bool takes = q[1] == ' ' || q[1] == ';';
      switch (c) {
        case ' ':
          *o++ = *q++;
          if (at_start && takes) ++q;  // a blank token drops what it takes along
          break;
        case ';':
          o = Text::put(o, *q++);
          if (at_start && takes) o = Text::put(o, *q++);
          break;
        case '\t':
          *o++ = *q++;
          if (takes) o = Text::put(o, *q++);
          break;
        default:  // line ends, braces and NUL write nothing, nor what they take along
          q += takes ? 2 : 1;
          break;
      }
      token_start = q;
      return true;
    });
    // Out of buffer after text: a blank or ";" next is the text token's own.
    if (!stopped && p != token_start && p[-1] != ' ' && p[-1] != ';' && (*p == ' ' || *p == ';')) {
      st.out->reserve(Text::widest);
      st.out->pos = Text::put(st.out->pos, *p++);
    }
    in.cur = p;
  }
}

// The RTF reader's loop for a writer that takes text piece by piece, while
// the buffer holds enough bytes: the tokens are read in place, as the scanner
// reads them, and acted on as the main loop acts on them. Returns when the
// buffer runs low.
template <class W>
void rtf_read_pieces(ConvState& st, Token& tok) {
  InStream& in = *st.in;
  while (in.has(kInPlaceMargin)) {
    const unsigned char* p = in.cur;
    const unsigned char* stop = in.end - kInPlaceMargin;
    // Only control words change requests here: after a flush, the next one
    // has nothing to do until a control word has come.
    FlushOnce<W> flush{st};
    while (p <= stop) {
      const unsigned char* start = p;
      unsigned char c = *p;
      if ((rtf_classes.of[c] & SCAN_DELIM) == 0) {
        // Text tokens with a blank or ";" between them, as far as the line
        // has room for them, go in one piece.
        flush();
        if (put_token_run<W, rtf_classes, RtfStretchMarks, RtfRunBlanks, kBlankTaken>(st, p)) continue;
      }
      if ((rtf_classes.of[c] & SCAN_END) == 0) p = find_delimiter<rtf_classes, RtfDelimiters>(p + 1, p + kTokenPasses);
      else ++p;
      if (rtf_classes.of[*p] & SCAN_TAKE) ++p;
      switch (c) {
        case ' ':
          flush();
          st.out->put(' ');
          break;
        case '\n':
        case '\r':
          flush();
          break;
        case '{':
        case '}':
          break;
        case '\\': {
          std::string_view word = as_text(start, p);
          if (word.back() == ' ') word.remove_suffix(1);
          if (rtf_is_symbol(word)) {
            W::put_text(st, word.substr(1, 1));
          } else if (int slot = rtf_word_slot(word); slot == ATTR_FONTTABLE) {
            // The font table is skipped token by token, as the scanner
            // leaves them.
            in.cur = p;
            tok.data = start;
            tok.len = static_cast<std::size_t>(p - start);
            rtf_word_act(st, tok, word, slot);
            return;
          } else if (slot != 0) {
            if (rtf_word_request(st, word, slot)) flush.changed();
          }
          break;
        }
        default:
          flush();
          W::put_token_text(st, as_text(start, c == 0 ? start : p));
          break;
      }
    }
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
    } else {
      rtf_read_pieces<W>(st, tok);
    }
    if (at_end(in)) break;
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
        W::put_token_text(st, tok.text());
        break;
    }
  }
  st.wanted[ATTR_DOCUMENT] = 0;
  W::flush(st);
}

}  // namespace quib
