// SPDX-License-Identifier: MIT
// The RTF reader: its rules (readers/rtf_rules.h) and fast loops
// (readers/rtf_fast.h) in the reader frame.
#pragma once

#include "exact/conv_state.h"
#include "exact/readers/frame.h"
#include "exact/readers/rtf_fast.h"
#include "exact/readers/rtf_rules.h"
#include "exact/scanner.h"
#include "exact/writer.h"

namespace quib::exact {

struct RtfFormat {
  static void prologue(InStream& in) {
    in.get();  // the opening brace, or whatever byte stands first
  }
  static void token(InStream& in, Token& tok) { rtf_token(in, tok); }

  template <class W>
  [[gnu::always_inline]] static void act(ConvState& st, Token& tok) {
    switch (tok.first()) {
      case ' ':  // one blank, straight to the output; a taken-along byte is dropped
        W::flush(st);
        st.out->put(' ');
        break;
      case '\n':
      case '\r': W::flush(st); break;
      case '\\': rtf_control_word<W>(st, tok); break;
      case '{':
      case '}': break;
      default:
        W::flush(st);
        W::put_token_text(st, tok.text());
        break;
    }
  }

  template <class W>
  static constexpr FastLoop stretches = rtf_read_stretches<W>;
  template <class W>
  static constexpr FastLoop pieces = rtf_read_pieces<W>;
};

// Converts the whole RTF input: by the token loop alone when `Fast` is false.
template <DrivenWriter W, bool Fast = kFastLoops>
void rtf_read(ConvState& st) {
  read_frame<RtfFormat, W, Fast>(st);
}

}  // namespace quib::exact
