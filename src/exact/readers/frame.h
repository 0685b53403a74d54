// SPDX-License-Identifier: MIT
// The reader frame: the steps that every reader takes, written once. A format
// gives its own parts as a policy `F`:
//
//   static void prologue(InStream&)            what is read before the first
//                                              token (RTF: the opening byte)
//   static void token(InStream&, Token&)       reads the next token
//   template <class W>
//   static void act(ConvState&, Token&)        what a token does; may read on
//                                              into the token (a tag, the font
//                                              table). Always inlined: the
//                                              token loop then compiles as
//                                              when it was written out in each
//                                              reader.
//   template <class W>
//   static constexpr FastLoop stretches        the fast loop for a writer that
//                                              joins text (<fmt>_fast.h)
//   template <class W>
//   static constexpr FastLoop pieces           the fast loop for the plain-text
//                                              writer (<fmt>_fast.h)
//
// A fast loop runs while the buffer holds its margins and returns where a
// token begins, with the output and the record as the token loop would have
// left them over the same bytes; the token loop reads on from there.
#pragma once

#include "exact/conv_state.h"
#include "exact/scanner.h"
#include "exact/writer.h"

namespace quib::exact {

// A fast loop, run in front of a token with the token's buffer at hand.
using FastLoop = void (*)(ConvState&, Token&);

// Converts the whole input of `st` by the format `F` into the writer `W`: by
// the token loop alone when `Fast` is false.
template <class F, DrivenWriter W, bool Fast>
void read_frame(ConvState& st) {
  InStream& in = *st.in;
  Token tok;

  // The reset: `shown` empty, the document alone requested.
  reset_attrs(st, Reset::full);

  // The opening flush: the writer opens the document.
  W::flush(st);
  F::prologue(in);

  // Token after token, each behind a fast loop where the build has them.
  while (!in.at_end()) {
    if constexpr (Fast) {
      if constexpr (W::joins_text) {
        F::template stretches<W>(st, tok);
      } else {
        F::template pieces<W>(st, tok);
      }
    }
    if (in.at_end()) break;
    F::token(in, tok);
    F::template act<W>(st, tok);
  }

  // The closing flush: the document request withdrawn, the writer closes it.
  st.wanted[kAttrDocument] = 0;
  W::flush(st);
}

}  // namespace quib::exact
