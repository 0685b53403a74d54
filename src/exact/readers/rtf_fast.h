// SPDX-License-Identifier: MIT
// The RTF reader's fast loops: what `rtf_read` does, over a buffer that holds
// many tokens, with the tokens read in place and text copied straight through
// where the writer joins text.
//
// Contract. `rtf_read_stretches` and `rtf_read_pieces` are called where the
// token loop of `rtf_read` is about to read its next token, and run only while
// the buffer holds the margins its loops name (`kInPlaceMargin`,
// `kStretchMargin`). Each returns at a point where a token begins, or in front
// of a byte of text, with the output it has written, `wanted` and `column`
// exactly as the token loop of `rtf_read` would have left them over the same
// bytes; that loop goes on from there. Each may stop early at any such point.
// The equality is tested by the build without the fast loops (-DQUIB_FAST=OFF),
// whose output over the corpus and the conversion tables must be the same
// bytes, by the tests that hand the input out a byte at a time, which starves
// these loops, and by the fuzzer, which does both.
#pragma once

#include <cstring>

#include "core/vec.h"
#include "exact/conv_state.h"
#include "exact/readers/pieces.h"
#include "exact/readers/rtf_rules.h"
#include "exact/scanner.h"
#include "exact/writer.h"

namespace quib::exact {

// Bit i is set when byte i of the 16 at `p` may end a stretch of plain copying:
// a delimiter other than a blank or ";" (or a control byte, which may be
// one), a backslash or brace, or a blank or ";" followed by a blank or ";".
// A lone blank or ";" between words needs no more than copying. Reads 17
// bytes.
inline unsigned rtf_stretch_mask(const unsigned char* p) {
  vec::Bytes x = vec::load(p);
  vec::Bytes y = vec::load(p + 1);
  vec::Lanes blank = vec::equal(x, ' ');
  vec::Lanes low = vec::at_most(x, ' ' - 1);
  vec::Lanes sx = blank | vec::equal(x, ';');
  vec::Lanes sy = vec::equal(y, ' ') | vec::equal(y, ';');
  vec::Lanes m = low | (sx & sy);
  m = m | vec::equal(x, '\\') | vec::equal(x, '{') | vec::equal(x, '}');
  return vec::bits(m);
}

struct RtfStretchMarks {
  static unsigned mask16(const unsigned char* p) { return rtf_stretch_mask(p); }
};

// The marks of the stretch loop: those of `rtf_stretch_mask` and a few more,
// found in fewer steps. Every ";" is marked, and the byte behind a blank is
// looked at only for whether it gives ";" with the bits of `kBlankAlike` set,
// as a blank and ";" do, and so do the other bytes of `rtf_blank_alike`. A
// lone blank or ";" so marked is copied by the loop as it is between marks; a
// blank in front of a digit is the most common of them. Reads 17 bytes.
inline constexpr unsigned char kBlankAlike = ' ' ^ ';';
inline constexpr std::string_view rtf_blank_alike = " !\"#()*+012389:;";
static_assert(
    [] {
      for (int c = 0; c < 256; ++c) {
        bool alike = (c | kBlankAlike) == ';';
        if (alike != (rtf_blank_alike.find(static_cast<char>(c)) != std::string_view::npos)) return false;
      }
      return true;
    }(),
    "the bytes that the stretch marks take for a blank or \";\" behind a blank or \";\"");
struct RtfStretchLoopMarks {
  static unsigned mask16(const unsigned char* p) {
    vec::Bytes x = vec::load(p);
    vec::Bytes y = vec::load(p + 1);
    vec::Lanes low = vec::at_most(x, ' ' - 1);
    vec::Lanes m = low | (vec::equal(x, ' ') & vec::equal(vec::with_bits(y, kBlankAlike), ';'));
    m = m | vec::equal(x, ';') | vec::equal(x, '\\') | vec::equal(x, '{') | vec::equal(x, '}');
    return vec::bits(m);
  }
  // The bytes marked wherever they stand: the RTF writer's escapes are
  // among them, so the copy need not look for those.
  static constexpr bool always(unsigned char c) { return c < ' ' || c == ';' || c == '\\' || c == '{' || c == '}'; }
};

// The blanks and ";" that a text token takes along, and after which the
// next one begins, where they stand alone between words.
using RtfRunBlanks = Lookout<-1, ' ', ';'>;

// Bit i is set when byte i of the 16 at `p` may be a delimiter: every byte
// up to the blank, ";", and the bytes that give DEL with the bits of
// `kBraceAlike` set, which are the backslash and the braces, and also "X" to
// "_" and "x" to DEL. The few of those that stand in control words (as in
// \tx and \cellx) are told from delimiters by their class.
inline constexpr unsigned char kBraceAlike = 0x27;
static_assert(
    [] {
      for (int c = 0; c < 256; ++c) {
        bool marked = c <= ' ' || c == ';' || (c | kBraceAlike) == 0x7F;
        if ((rtf_classes.of[c] & kScanDelim) != 0 && !marked) return false;
      }
      return true;
    }(),
    "every delimiter is marked");
inline unsigned rtf_word_end_mask(const unsigned char* p) {
  vec::Bytes x = vec::load(p);
  vec::Lanes m = vec::at_most(x, ' ') | vec::equal(x, ';') | vec::equal(vec::with_bits(x, kBraceAlike), 0x7F);
  return vec::bits(m);
}

// Where the control word at `q` ends, as `token_end_in_place` finds it: the
// 16 bytes behind the backslash, which hold the end of nearly every word,
// are looked at before the loop over further looks is entered.
// `kInPlaceMargin` bytes from `q` on must be ready.
inline const unsigned char* rtf_word_end_in_place(const unsigned char* q) {
  static_assert((rtf_classes.of[static_cast<unsigned char>('\\')] & kScanEnd) == 0 && 1 + 16 < kTokenPasses);
  const unsigned char* p = q + 1;
  const unsigned char* end = nullptr;
  for (unsigned m = rtf_word_end_mask(p); m != 0; m &= m - 1) {
    const unsigned char* at = p + lowest_bit(m);
    if (rtf_classes.of[*at] & kScanDelim) {
      end = at;
      break;
    }
  }
  if (end == nullptr) end = find_delimiter<rtf_classes, RtfDelimiters>(p + 16, q + kTokenPasses);
  if (rtf_classes.of[*end] & kScanTake) ++end;
  return end;
}

// Acts on the control word at `q`, which is read in place as the scanner
// reads it (up to a delimiter, and a blank or ";" behind it taken along), for
// a writer that joins text: a control symbol writes the empty text, which
// such a writer writes as nothing. `kInPlaceMargin` bytes from `q` on must be
// ready. Returns where the next token begins, with `changed` set when
// `wanted` changed; null for the font-table word, which is left to
// `rtf_control_word`.
[[gnu::always_inline]] inline const unsigned char* rtf_word_in_place(ConvState& st, const unsigned char* q,
                                                                     bool& changed) {
  const unsigned char* next = rtf_word_end_in_place(q);
  // A blank taken along changes nothing that a word requests, and a control
  // symbol or the lone backslash finds no slot (the byte after a lone
  // backslash, a delimiter, is readable in place).
  std::string_view word = as_text(q, next);
  changed = false;
  int slot = rtf_word_slot_in_place(word);
  if (slot != 0) {
    if (slot == kAttrFontTable) return nullptr;
    // The byte behind the word of the slot is readable; where `word` is no
    // longer, it is the delimiter that ends it, which the requests take as
    // they take the 0 of a word that ends there.
    changed = rtf_word_request(st, word, slot, word.data()[rtf_word_patterns.size[slot]]);
  }
  return next;
}
static_assert((rtf_classes.of[static_cast<unsigned char>('c')] | rtf_classes.of[static_cast<unsigned char>('d')] |
               rtf_classes.of[static_cast<unsigned char>('s')]) == 0,
              "no delimiter is a byte that a request looks for behind its word");

static_assert(
    [] {
      for (int c = 0; c < 256; ++c) {
        bool symbol = rtf_symbol_bytes.of[c] || (rtf_classes.of[c] & kScanDelim) != 0;
        if (symbol && rtf_word_slots.of[c] != 0) return false;
      }
      return true;
    }(),
    "no word of the table is a control symbol or the lone backslash");

// The bytes that the stretch loop reads at once behind a line end or a
// brace: another line end or brace, or the backslash of a control word.
struct ReadAtOnce {
  bool of[256] = {};
};
constexpr ReadAtOnce make_read_at_once() {
  ReadAtOnce t;
  for (unsigned char c : {'\\', '\r', '\n', '{', '}'}) t.of[c] = true;
  return t;
}
inline constexpr ReadAtOnce rtf_read_at_once = make_read_at_once();

// The RTF reader's loop for a writer that joins text, while the buffer holds
// enough bytes. Text tokens, blanks, line ends and braces change no request,
// so once the flush in front of the first of them is made, what they write is
// their text with a few bytes left out: a blank that begins a token (one
// after another blank, say) drops a blank or ";" behind it, and a line end, a
// brace or a NUL byte is dropped with a blank or ";" behind it. Such text is
// copied straight through, and so are control words that change no request.
// Control words that change one make the flush where the token loop would,
// in front of the next token that flushes, and the copying goes on; only a
// brace behind them, which does not flush, ends the stretch there. Returns
// where a token begins, or in front of a byte of text, when the buffer runs
// low.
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
    const unsigned char* const stretch_end = in.end - kStretchMargin;
    const unsigned char* const words_end = in.end - kInPlaceMargin;  // the last one read in place
    bool stopped = false;
    OutStream& out = *st.out;
    p = copy_marked<Text, RtfStretchLoopMarks>(
        p, stretch_end, out, [&](const unsigned char*& q, unsigned char*& o) __attribute__((always_inline)) {
          for (;;) {
            unsigned char c = *q;
            if (c == '\\') {
              // The control words from here on, one after another.
              bool pending = false;  // one of them changed `wanted`
              do {
                if (q > words_end) {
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
                pending |= changed;
              } while (*q == '\\');
              token_start = q;
              if (pending) {
                // The flush comes in front of the next token that flushes:
                // the one here, unless it is a brace, which the loop around
                // reads before the flush.
                if (*q == '{' || *q == '}') {
                  stopped = true;
                  return false;
                }
                out.pos = o;
                W::flush(st);
                o = out.pos;
              }
              return true;
            }
            if (c < ' ' && (rtf_classes.of[c] & kScanDelim) == 0) {  // a control byte that is text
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
                token_start = q;
                // A line end or brace behind, or a control word, is read at once.
                if (q < stretch_end && rtf_read_at_once.of[*q]) continue;
                return true;
            }
            token_start = q;
            return true;
          }
        });
    // Out of buffer after text: a blank or ";" next is the text token's own.
    if (!stopped && p != token_start && p[-1] != ' ' && p[-1] != ';' && (*p == ' ' || *p == ';')) {
      st.out->reserve(Text::widest);
      st.out->pos = Text::put(st.out->pos, *p++);
    }
    in.cur = p;
  }
}

// The RTF reader's steps in the pieces loop (readers/pieces.h). Only control
// words change requests; blanks and ";" between words are taken into the
// token in front of them.
struct RtfPieces {
  static constexpr std::size_t margin = kInPlaceMargin;
  static constexpr const ByteClasses& classes = rtf_classes;
  // Control words end here as `token_end_in_place` finds them, not through
  // `rtf_word_end_in_place` as in the stretch loop: gcc then stops inlining
  // that function into the stretch loop, which costs RTF to RTF more than it
  // saves RTF to text (bench/RESULTS.md, history).
  using Delimiters = RtfDelimiters;
  using RunStops = RtfStretchMarks;
  using RunBlanks = RtfRunBlanks;
  static constexpr unsigned split = kBlankTaken;

  static bool begins_run(unsigned char c) { return (rtf_classes.of[c] & kScanDelim) == 0; }

  template <class W>
  static PieceStep markup(ConvState&, FlushOnce<W>&, const unsigned char*&, unsigned char, const unsigned char*) {
    return PieceStep::token;
  }

  // As the token loop of `rtf_read` acts; the font table is left to it,
  // which skips the table token by token.
  template <class W>
  [[gnu::always_inline]] static PieceStep act(ConvState& st, Token&, FlushOnce<W>& flush, const unsigned char* start,
                                              const unsigned char* end, unsigned char c) {
    switch (c) {
      case ' ':
        flush();
        st.out->put(' ');
        break;
      case '\n':
      case '\r': flush(); break;
      case '{':
      case '}': break;
      case '\\': {
        // `rtf_word_of`, spelt out: through the call, inline as it is, gcc
        // gives this loop more instructions (bench/RESULTS.md, history).
        std::string_view word = as_text(start, end);
        if (word.back() == ' ') word.remove_suffix(1);
        if (rtf_is_symbol(word)) {
          W::put_text(st, word.substr(1, 1));
        } else if (int slot = rtf_word_slot_in_place(word); slot == kAttrFontTable) {
          return PieceStep::leave;
        } else if (slot != 0) {
          if (rtf_word_request(st, word, slot)) flush.changed();
        }
        break;
      }
      default:
        flush();
        W::put_token_text(st, token_text(start, end, c));
        break;
    }
    return PieceStep::next;
  }
};

// The RTF reader's loop for a writer that takes text piece by piece, while
// the buffer holds enough bytes: the tokens are read in place, as the scanner
// reads them, and acted on as the main loop acts on them. Returns when the
// buffer runs low, or in front of the font table.
template <class W>
void rtf_read_pieces(ConvState& st, Token& tok) {
  read_pieces<W, RtfPieces>(st, tok);
}

}  // namespace quib::exact
