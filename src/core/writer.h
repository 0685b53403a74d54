// How a reader reaches a writer: a writer is a pair of routines, a flush and a
// text routine. Readers are written against this pair, so that every reader
// drives every writer and each pairing compiles into one loop.
#pragma once

#include <cstring>
#include <string_view>

#include "core/conv_state.h"
#include "core/scanner.h"

#if defined(__SSE2__) && !defined(QUIB_SCALAR)
#include <emmintrin.h>
#endif

namespace quib {

using FlushFn = void (*)(ConvState&);
using PutTextFn = void (*)(ConvState&, std::string_view);

// Remembers `wanted` after a completed flush. The closing flush of the
// document is not remembered: after it the writer may still hold requests
// that a further flush would act on.
inline void settle(ConvState& st) {
  std::memcpy(st.settled_wanted, st.wanted, sizeof st.wanted);
  if (st.wanted[ATTR_DOCUMENT] == 0) st.settled_wanted[ATTR_DOCUMENT] = kUnsettled;
}

// True when `wanted` is what the last completed flush left; a flush then has
// nothing to do, since a flush leaves the output in line with `wanted`.
inline bool is_settled(const ConvState& st) {
#if defined(__SSE2__) && !defined(QUIB_SCALAR)
  // Slots 0 to 7 and slots 2 to 9.
  auto load = [](const std::int16_t* v) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(v)); };
  __m128i front = _mm_cmpeq_epi16(load(st.wanted), load(st.settled_wanted));
  __m128i back = _mm_cmpeq_epi16(load(st.wanted + 2), load(st.settled_wanted + 2));
  return _mm_movemask_epi8(_mm_and_si128(front, back)) == 0xFFFF;
#else
  return std::memcmp(st.settled_wanted, st.wanted, sizeof st.wanted) == 0;
#endif
}

// A writer's flush that returns at once when `wanted` is what the last
// completed flush left, for a writer whose flush looks at every slot.
template <FlushFn Flush>
[[gnu::always_inline]] inline void settled_flush(ConvState& st) {
  if (is_settled(st)) return;
  Flush(st);
  settle(st);
}

// `Text` tells how the writer writes text byte by byte (see `TextBytes`);
// where it joins text, a reader may copy a stretch of text straight through.
// The bytes [from, to) as text.
inline std::string_view as_text(const unsigned char* from, const unsigned char* to) {
  return {reinterpret_cast<const char*>(from), static_cast<std::size_t>(to - from)};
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

}  // namespace quib
