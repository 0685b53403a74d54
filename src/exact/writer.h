// SPDX-License-Identifier: MIT
// How a reader reaches a writer: a writer is a pair of routines, a flush and a
// text routine. Readers are written against this pair, so that every reader
// drives every writer and each pairing compiles into one loop.
#pragma once

#include <concepts>
#include <cstring>
#include <string_view>

#include "exact/conv_state.h"
#include "exact/scanner.h"

namespace quib::exact {

using FlushFn = void (*)(ConvState&);
using PutTextFn = void (*)(ConvState&, std::string_view);

// Remembers `wanted` after a completed flush. The closing flush of the
// document is not remembered: after it the writer may still hold requests
// that a further flush would act on.
inline void settle(ConvState& st) {
  std::memcpy(st.memo.wanted, st.wanted, sizeof st.wanted);
  if (st.wanted[kAttrDocument] == 0) st.memo.forget();
}

// True when `wanted` is what the last completed flush left; a flush then has
// nothing to do, since a flush leaves the output in line with `wanted`.
inline bool is_settled(const ConvState& st) {
  static_assert(sizeof st.wanted == sizeof st.memo.wanted && kSlots == 10);
  return vec::same10(st.wanted, st.memo.wanted);
}

// A writer's flush that returns at once when `wanted` is what the last
// completed flush left, for a writer whose flush looks at every slot.
template <FlushFn Flush>
[[gnu::always_inline]] inline void settled_flush(ConvState& st) {
  if (is_settled(st)) return;
  Flush(st);
  settle(st);
}

// `PutTokenText` writes as `PutText` does, for the text of a token, which 16
// more readable bytes follow. A writer that takes text piece by piece tells in
// `Lines` how many bytes of pieces it has room for on the line (`room`), which
// it then writes as one (`put_fitting`); see `TextLines`.
template <FlushFn Flush, PutTextFn PutText, PutTextFn PutTokenText, class TextT, class LinesT = void>
struct Writer {
  using Text = TextT;
  using Lines = LinesT;
  static constexpr bool joins_text = Text::joins;
  static void put_token_text(ConvState& st, std::string_view text) { PutTokenText(st, text); }
  static void flush(ConvState& st) { Flush(st); }
  static void put_text(ConvState& st, std::string_view text) { PutText(st, text); }
};

// What a writer gives the readers, which are written against it: a flush
// (`flush`), text (`put_text`) and the text of a token (`put_token_text`), how
// it writes text byte by byte (`Text`, see `TextBytes`) and whether it joins
// text (`joins_text`); a writer that does not join text also tells how many
// bytes of pieces it has room for on the line and writes those in one go
// (`Lines`, see `TextLines`). `Writer` makes one from its routines.
template <class W>
concept DrivenWriter = requires(ConvState& st, const ConvState& cst, std::string_view text) {
  W::flush(st);
  W::put_text(st, text);
  W::put_token_text(st, text);
  typename W::Text;
  requires W::joins_text == W::Text::joins;
  requires W::joins_text || requires {
    { W::Lines::room(cst) } -> std::same_as<std::size_t>;
    W::Lines::put_fitting(st, text);
  };
};

// For a writer that takes text piece by piece: writes the run of text tokens
// from `p` on that fits on the line (see `token_run_end`) as one, moves `p`
// past it and returns true; returns false when no token fits, which is then
// left to the writer piece by piece.
template <class W, const ByteClasses& cls, class Stops, class Blanks, unsigned split>
[[gnu::always_inline]] inline bool put_token_run(ConvState& st, const unsigned char*& p) {
  const unsigned char* end = token_run_end<cls, Stops, Blanks, split>(p, W::Lines::room(st));
  if (end == p) return false;
  W::Lines::put_fitting(st, as_text(p, end));
  p = end;
  return true;
}

// A flush for a loop that knows every place where it changes a request:
// after one flush, the next has nothing to do until `changed` is called, so
// not even the comparison of `is_settled` is made for it.
template <class W>
struct FlushOnce {
  ConvState& st;
  bool done = false;

  void operator()() {
    if (!done) W::flush(st);
    done = true;
  }
  void changed() { done = false; }
};

}  // namespace quib::exact
