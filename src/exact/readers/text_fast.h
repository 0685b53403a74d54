// SPDX-License-Identifier: MIT
// The plain-text reader's fast loops: what `text_read` does, over a buffer that
// holds many tokens, with the tokens read in place and text copied straight
// through where the writer joins text.
//
// Contract. `text_read_stretches` and `text_read_pieces` are called where the
// token loop of `text_read` is about to read its next token, and run only while
// the buffer holds the margins its loops name (`kInPlaceMargin`,
// `kStretchMargin`). Each returns at a point where a token begins, with the
// output it has written, `wanted` and `column` exactly as the token loop of
// `text_read` would have left them over the same bytes; that loop goes on from
// there. Each may stop early at any such point. The equality is tested by the
// build without the fast loops (-DQUIB_FAST=OFF), whose output over the corpus
// and the conversion tables must be the same bytes, by the tests that hand the
// input out a byte at a time, which starves these loops, and by the fuzzer,
// which does both.
#pragma once

#include "exact/conv_state.h"
#include "exact/readers/text_rules.h"
#include "exact/scanner.h"
#include "exact/writer.h"

namespace quib::exact {

// Line feeds and NUL bytes, found 16 at a time.
using TextStretchMarks = Lookout<0, '\n'>;

// The plain-text reader's loop for a writer that joins text, while the
// buffer holds enough bytes: text is copied straight through, NUL bytes are
// dropped, and each line feed is a break, flushed at once. Returns when the
// buffer runs low.
template <class W>
void text_read_stretches(ConvState& st, Token&) {
  InStream& in = *st.in;
  while (in.has(kInPlaceMargin)) {
    in.cur = copy_marked<typename W::Text, TextStretchMarks>(
        in.cur, in.end - kStretchMargin, *st.out, [&](const unsigned char*& q, unsigned char*& o) {
          if (*q++ == '\n') {
            st.out->pos = o;
            st.wanted[kAttrBreak] = wrap16(st.wanted[kAttrBreak] + 1);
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
void text_read_pieces(ConvState& st, Token&) {
  InStream& in = *st.in;
  while (in.has(kInPlaceMargin)) {
    const unsigned char* p = in.cur;
    const unsigned char* const stop = in.end - kInPlaceMargin;
    while (p <= stop) {
      const unsigned char* start = p;
      if (*p == '\n') {
        ++p;
        st.wanted[kAttrBreak] = wrap16(st.wanted[kAttrBreak] + 1);
        W::flush(st);
        continue;
      }
      // Words, blanks, tabs and carriage returns, as far as the line has
      // room for them, go in one piece.
      if (put_token_run<W, text_classes, TextStretchMarks, TextRunBlanks, kBlankTaken | kBlankBegins>(st, p)) continue;
      if (text_classes.of[*p] & kScanDelim) {
        ++p;  // a delimiter is a token of its own
      } else {
        p = find_delimiter<text_classes, TextDelimiters>(p + 1, p + kTokenPasses);
      }
      W::put_token_text(st, token_text(start, p));
    }
    in.cur = p;
  }
}

}  // namespace quib::exact
