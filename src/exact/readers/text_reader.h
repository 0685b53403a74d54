// SPDX-License-Identifier: MIT
// The plain-text reader: its rules (readers/text_rules.h) and fast loops
// (readers/text_fast.h) in the reader frame.
#pragma once

#include "exact/conv_state.h"
#include "exact/readers/frame.h"
#include "exact/readers/text_fast.h"
#include "exact/readers/text_rules.h"
#include "exact/scanner.h"
#include "exact/writer.h"

namespace quib::exact {

struct TextFormat {
  static void prologue(InStream&) {}
  static void token(InStream& in, Token& tok) { text_token(in, tok); }

  template <class W>
  [[gnu::always_inline]] static void act(ConvState& st, Token& tok) {
    if (tok.first() == '\n') {
      st.wanted[kAttrBreak] = wrap16(st.wanted[kAttrBreak] + 1);
      W::flush(st);
    } else {
      W::put_token_text(st, tok.text());
    }
  }

  template <class W>
  static constexpr FastLoop stretches = text_read_stretches<W>;
  template <class W>
  static constexpr FastLoop pieces = text_read_pieces<W>;
};

// Converts the whole plain-text input: by the token loop alone when `Fast` is false.
template <DrivenWriter W, bool Fast = kFastLoops>
void text_read(ConvState& st) {
  read_frame<TextFormat, W, Fast>(st);
}

}  // namespace quib::exact
