// RTF reader: a handful of control words become requests, the font table is
// skipped, braces and every other control word are dropped, line ends in the
// source only flush, and everything else is text.
#pragma once

#include <climits>

#include "core/conv_state.h"
#include "core/markup.h"
#include "core/scanner.h"

namespace quib {

// End bytes "\r\n\t{}; " and the NUL; delimiters are those and the backslash;
// a following blank or ";" is taken into the token.
inline constexpr ByteClasses rtf_classes = make_byte_classes("\r\n\t{}; ", "\r\n\t{};\\ ", " ;");

// The characters that make a control symbol after a backslash.
inline constexpr std::string_view rtf_symbol_chars = "\\{}";

// Reads the next token of `in` into `tok`.
inline void rtf_token(InStream& in, Token& tok) { scan_token<rtf_classes>(in, tok); }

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
  if (word.size() == 1 || rtf_symbol_chars.find(word[1]) != std::string_view::npos) {
    W::put_text(st, word.substr(1, 1));
    return;
  }

  int slot = 1;
  for (; slot < kSlots; ++slot) {
    if (!rtf_words[slot].empty() && word.substr(0, rtf_words[slot].size()) == rtf_words[slot]) break;
  }
  if (slot == kSlots) return;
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

// Converts the whole RTF input.
template <class W>
void rtf_read(ConvState& st) {
  InStream& in = *st.in;
  Token tok;
  reset_attrs(st, 1);
  W::flush(st);
  in.get();  // the opening brace, or whatever byte stands first
  while (!at_end(in)) {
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
