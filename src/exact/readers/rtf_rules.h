// SPDX-License-Identifier: MIT
// RTF reader: a handful of control words become requests, the font table is
// skipped, braces and every other control word are dropped, line ends in the
// source only flush, and everything else is text.
//
// This file holds the reader's rules: its token and what each token does.
// readers/rtf_fast.h holds its fast loops, which give the same bytes, and
// readers/rtf_reader.h puts both into the reader frame (readers/frame.h).
#pragma once

#include <bit>
#include <climits>
#include <cstring>

#include "exact/conv_state.h"
#include "exact/markup.h"
#include "exact/scanner.h"
#include "exact/writer.h"

namespace quib::exact {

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
  std::uint8_t size[kSlots] = {};  // the words' lengths, read with the patterns
};
constexpr WordPatterns make_word_patterns() {
  WordPatterns t;
  for (int slot = 0; slot < kSlots; ++slot) {
    t.size[slot] = static_cast<std::uint8_t>(rtf_words[slot].size());
    for (std::size_t i = 0; i < rtf_words[slot].size() && i < 8; ++i) {
      std::size_t shift = std::endian::native == std::endian::little ? 8 * i : 56 - 8 * i;
      t.bits[slot] |= static_cast<std::uint64_t>(static_cast<unsigned char>(rtf_words[slot][i])) << shift;
      t.mask[slot] |= std::uint64_t{0xFF} << shift;
    }
  }
  return t;
}
inline constexpr WordPatterns rtf_word_patterns = make_word_patterns();
static_assert(
    [] {
      for (int slot = 1; slot < kSlots; ++slot) {
        if (rtf_words[slot].size() > 8) return false;
      }
      return true;
    }(),
    "the words looked up fit the patterns");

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
// with, or 0. `word` begins with a backslash, and the byte after it is
// readable even where `word` holds only the backslash.
inline int rtf_word_slot(std::string_view word) {
  for (unsigned m = rtf_word_slots.of[static_cast<unsigned char>(word.data()[1])]; m != 0; m &= m - 1) {
    int slot = static_cast<int>(lowest_bit(m));
    if (begins_with_word(word, slot)) return slot;
  }
  return 0;
}

// `rtf_word_slot` for a control word read in place, as far as the scanner
// reads it: the word ends at a delimiter (and the byte taken along), and the
// words of the table hold none after their backslash, so a word whose first
// bytes match one of them is never shorter than it, and the lengths need not
// be compared.
inline int rtf_word_slot_in_place(std::string_view word) {
  for (unsigned m = rtf_word_slots.of[static_cast<unsigned char>(word.data()[1])]; m != 0; m &= m - 1) {
    int slot = static_cast<int>(lowest_bit(m));
    std::uint64_t head;
    std::memcpy(&head, word.data(), sizeof head);
    if (((head ^ rtf_word_patterns.bits[slot]) & rtf_word_patterns.mask[slot]) == 0) return slot;
  }
  return 0;
}
static_assert(
    [] {
      for (int slot = 1; slot < kSlots; ++slot) {
        for (std::size_t i = 1; i < rtf_words[slot].size(); ++i) {
          if (rtf_classes.of[static_cast<unsigned char>(rtf_words[slot][i])] != 0) return false;
        }
      }
      return true;
    }(),
    "the words looked up hold no delimiter after their backslash");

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
// `after` is the byte behind the word of `slot` in `word`, or 0 where `word`
// holds no more than that word.
[[gnu::always_inline]] inline bool rtf_word_request(ConvState& st, std::string_view word, int slot, char after) {
  std::int16_t* wanted = st.wanted;
  std::int16_t value = kOn;
  switch (slot) {
    case kAttrBreak:
      if (after == 'd') return false;
      wanted[kAttrBreak] = wrap16(wanted[kAttrBreak] + 1);
      return true;
    case kAttrPlain: {
      bool any = false;
      for (int s = kAttrCenter; s < kSlots; ++s) any |= wanted[s] != 0;
      reset_attrs(st, Reset::styles);
      return any;
    }
    case kAttrCenter: value = after == 'c' ? kOn : 0; break;
    case kAttrFontSize:
      if (!st.font_sizes) return false;
      value = after == 's' ? wrap16(rtf_decimal(word.substr(3)) / 2) : 0;
      break;
    default:  // bold, italic, underline: on, whatever follows the stem
      break;
  }
  bool changed = wanted[slot] != value;
  wanted[slot] = value;
  return changed;
}
[[gnu::always_inline]] inline bool rtf_word_request(ConvState& st, std::string_view word, int slot) {
  std::size_t stem = rtf_word_patterns.size[slot];
  return rtf_word_request(st, word, slot, word.size() > stem ? word[stem] : '\0');
}

// What the control word `word` of `slot` does. The font-table word skips the
// font table, reading further tokens into `tok`.
inline void rtf_word_act(ConvState& st, Token& tok, std::string_view word, int slot) {
  if (slot != kAttrFontTable) {
    rtf_word_request(st, word, slot);
    return;
  }
  while (!st.in->at_end() && tok.first() != '}') rtf_token(*st.in, tok);
}

// The control word of a token that begins with a backslash: the token
// without the blank that it may have taken along.
inline std::string_view rtf_word_of(std::string_view token) {
  if (token.back() == ' ') token.remove_suffix(1);
  return token;
}

// Acts on a token that begins with a backslash. May read further tokens into
// `tok` (the font table is skipped through it).
template <class W>
void rtf_control_word(ConvState& st, Token& tok) {
  std::string_view word = rtf_word_of(tok.text());
  if (rtf_is_symbol(word)) {
    W::put_text(st, word.substr(1, 1));
    return;
  }
  int slot = rtf_word_slot(word);
  if (slot != 0) rtf_word_act(st, tok, word, slot);
}

}  // namespace quib::exact
