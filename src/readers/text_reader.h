// Plain-text reader: every line feed is a line break, flushed at once; every
// other byte is text, the carriage return included.
//
// This file is the reader as its rules give it, a token at a time
// (`text_read`); readers/text_fast.h holds the fast loops that it runs in front
// of each token, which give the same bytes.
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

// The fast loops of readers/text_fast.h, included at the end of this file.
template <class W>
void text_read_fast(ConvState& st, Token& tok);

// Converts the whole plain-text input: by the token loop alone when `Fast` is false.
template <DrivenWriter W, bool Fast = kFastLoops>
void text_read(ConvState& st) {
  InStream& in = *st.in;
  Token tok;
  reset_attrs(st, Reset::full);
  W::flush(st);
  while (!in.at_end()) {
    if constexpr (Fast) text_read_fast<W>(st, tok);
    if (in.at_end()) break;
    text_token(in, tok);
    if (tok.first() == '\n') {
      st.wanted[kAttrBreak] = wrap16(st.wanted[kAttrBreak] + 1);
      W::flush(st);
    } else {
      W::put_token_text(st, tok.text());
    }
  }
  st.wanted[kAttrDocument] = 0;
  W::flush(st);
}

}  // namespace quib

#include "readers/text_fast.h"
