// SPDX-License-Identifier: MIT
// The HTML reader: its rules (readers/html_rules.h) and fast loops
// (readers/html_fast.h) in the reader frame.
#pragma once

#include "exact/conv_state.h"
#include "exact/readers/frame.h"
#include "exact/readers/html_fast.h"
#include "exact/readers/html_rules.h"
#include "exact/scanner.h"
#include "exact/writer.h"

namespace quib::exact {

struct HtmlFormat {
  static void prologue(InStream&) {}
  static void token(InStream& in, Token& tok) { html_token(in, tok); }

  template <class W>
  [[gnu::always_inline]] static void act(ConvState& st, Token& tok) {
    switch (tok.first()) {
      case '\r':
      case '\n': W::flush(st); break;
      case '&':
      case '<': html_markup<W>(st, tok); break;
      default:
        W::flush(st);
        W::put_token_text(st, tok.text());
        break;
    }
  }

  template <class W>
  static constexpr FastLoop stretches = html_read_stretches<W>;
  template <class W>
  static constexpr FastLoop pieces = html_read_pieces<W>;
};

// Converts the whole HTML input: by the token loop alone when `Fast` is false.
template <DrivenWriter W, bool Fast = kFastLoops>
void html_read(ConvState& st) {
  read_frame<HtmlFormat, W, Fast>(st);
}

}  // namespace quib::exact
