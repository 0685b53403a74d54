// SPDX-License-Identifier: MIT
// Plain-text reader: every line feed is a line break, flushed at once; every
// other byte is text, the carriage return included.
//
// This file holds the reader's rules: its token and what each token does.
// readers/text_fast.h holds its fast loops, which give the same bytes, and
// readers/text_reader.h puts both into the reader frame (readers/frame.h).
#pragma once

#include "exact/conv_state.h"
#include "exact/escape.h"
#include "exact/scanner.h"
#include "exact/writer.h"

namespace quib::exact {

// Delimiters "\r\n\t " and the NUL, each a token of its own; nothing is taken
// along.
inline constexpr ByteClasses text_classes = make_byte_classes("\r\n\t ", "\r\n\t ", "");

// Finds the delimiters 16 bytes at a time.
using TextDelimiters = Lookout<0x20>;

// Reads the next token of `in` into `tok`.
inline void text_token(InStream& in, Token& tok) { scan_token<text_classes, TextDelimiters>(in, tok); }

}  // namespace quib::exact
