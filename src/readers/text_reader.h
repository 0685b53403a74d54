// Plain-text reader: every line feed is a line break, flushed at once; every
// other byte is text, the carriage return included.
#pragma once

#include "core/conv_state.h"
#include "core/escape.h"
#include "core/scanner.h"
#include "core/writer.h"

namespace quib {

// Delimiters "\r\n\t " and the NUL, each a token of its own; nothing is taken
// along.
inline constexpr ByteClasses text_classes = make_byte_classes("\r\n\t ", "\r\n\t ", "");

// Finds the delimiters 16 bytes at a time.
using TextDelimiters = Lookout<0x20>;

// Reads the next token of `in` into `tok`.
inline void text_token(InStream& in, Token& tok) { scan_token<text_classes, TextDelimiters>(in, tok); }

// Line feeds and NUL bytes, found 16 at a time.
using TextStretchMarks = Lookout<0, '\n'>;

// The plain-text reader's loop for a writer that joins text, while the
// buffer holds enough bytes: text is copied straight through, NUL bytes are
// dropped, and each line feed is a break, flushed at once. Returns when the
// buffer runs low.
template <class W>
void text_read_stretches(ConvState& st) {
  InStream& in = *st.in;
  while (in.has(kInPlaceMargin)) {
    in.cur = copy_marked<typename W::Text, TextStretchMarks>(
        in.cur, in.end - kStretchMargin, *st.out, [&](const unsigned char*& q, unsigned char*& o) {
          if (*q++ == '\n') {
            st.out->pos = o;
            st.wanted[ATTR_BREAK] = wrap16(st.wanted[ATTR_BREAK] + 1);
            W::flush(st);
            o = st.out->pos;
          }
          return true;
        });
  }
}

// The delimiters that are tokens of text.
using TextRunBlanks = Lookout<-1, ' ', '\t', '\r'>;

// The plain-text reader's loop for a writer that takes text piece by piece,
// while the buffer holds enough bytes: the tokens are read in place, as the
// scanner reads them, and handed over one by one. Returns when the buffer
// runs low.
template <class W>
void text_read_pieces(ConvState& st) {
  InStream& in = *st.in;
  while (in.has(kInPlaceMargin)) {
    const unsigned char* p = in.cur;
    const unsigned char* const stop = in.end - kInPlaceMargin;
    while (p <= stop) {
      const unsigned char* start = p;
      // Words, blanks, tabs and carriage returns, as far as the line has
      // room for them, go in one piece.
      if (put_token_run<W, text_classes, TextStretchMarks, TextRunBlanks, kBlankTaken | kBlankBegins>(st, p)) continue;
      if (text_classes.of[*p] & SCAN_DELIM) {
        ++p;
        if (*start == '\n') {
          st.wanted[ATTR_BREAK] = wrap16(st.wanted[ATTR_BREAK] + 1);
          W::flush(st);
          continue;
        }
      } else {
        p = find_delimiter<text_classes, TextDelimiters>(p + 1, p + kTokenPasses);
      }
      W::put_token_text(st, as_text(start, *start == 0 ? start : p));
    }
    in.cur = p;
  }
}

// Converts the whole plain-text input.
template <class W>
void text_read(ConvState& st) {
  InStream& in = *st.in;
  Token tok;
  reset_attrs(st, 1);
  W::flush(st);
  while (!at_end(in)) {
    if constexpr (W::joins_text) {
      text_read_stretches<W>(st);
    } else {
      text_read_pieces<W>(st);
    }
    if (at_end(in)) break;
    text_token(in, tok);
    if (tok.first() == '\n') {
      st.wanted[ATTR_BREAK] = wrap16(st.wanted[ATTR_BREAK] + 1);
      W::flush(st);
    } else {
      W::put_token_text(st, tok.text());
    }
  }
  st.wanted[ATTR_DOCUMENT] = 0;
  W::flush(st);
}

}  // namespace quib
