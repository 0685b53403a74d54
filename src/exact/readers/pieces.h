// SPDX-License-Identifier: MIT
// The loop that the RTF and HTML readers share for a writer that takes text
// piece by piece: tokens read in place, as the scanner reads them, runs of
// text tokens that fit on the line handed over as one piece, and each other
// token acted on by the format as its token loop acts on it. What differs
// between the formats is a small policy (`PiecesFormat`).
#pragma once

#include <concepts>
#include <cstddef>

#include "exact/conv_state.h"
#include "exact/scanner.h"
#include "exact/writer.h"

namespace quib::exact {

// What a format's step tells the pieces loop: read the token at the read
// position (`token`), go on from where the step moved it (`next`), or leave
// the token that begins there to the format's token loop (`leave`).
enum class PieceStep { token, next, leave };

// What a format gives the pieces loop, all of it static:
// - `margin`: the bytes kept ready in front of each token, at least
//   `kInPlaceMargin`;
// - `classes` and `Delimiters`: the scanner's byte classes and a lookout for
//   their delimiters, which read its tokens in place;
// - `RunStops`, `RunBlanks` and `split`: the runs of text tokens, as
//   `token_run_end` takes them, and `begins_run(c)`, whether a token that
//   begins with `c` may begin one;
// - `markup<W>(st, flush, p, c, input_end)`: markup that the format reads in
//   one go from `p`, whose byte is `c`, rather than token by token (HTML's tags that close nearby);
//   `token` where there is none;
// - `act<W>(st, tok, flush, start, end, c)`: what the token [start, end),
//   whose first byte is `c`, does; `next`, or `leave`.
// A step calls `flush()` in front of what it writes and `flush.changed()`
// where it changes a request.
template <class F>
concept PiecesFormat = requires(unsigned char c) {
  requires F::margin >= kInPlaceMargin;
  { F::begins_run(c) } -> std::same_as<bool>;
  typename F::Delimiters;
  typename F::RunStops;
  typename F::RunBlanks;
  { F::split } -> std::convertible_to<unsigned>;
  { F::classes } -> std::convertible_to<const ByteClasses&>;
};

// The pieces loop of the format `F` for the writer `W`, while the buffer holds
// `F::margin` bytes. Only the format's requests change `wanted` here: after a
// flush, the next one has nothing to do until a request has changed. Returns
// when the buffer runs low, or in front of a token that a step leaves to the
// token loop.
template <class W, PiecesFormat F>
[[gnu::always_inline]] inline void read_pieces(ConvState& st, Token& tok) {
  InStream& in = *st.in;
  while (in.has(F::margin)) {
    const unsigned char* p = in.cur;
    const unsigned char* const stop = in.end - F::margin;
    FlushOnce<W> flush{st};
    while (p <= stop) {
      const unsigned char* start = p;
      unsigned char c = *p;
      if (PieceStep step = F::template markup<W>(st, flush, p, c, in.end); step != PieceStep::token) {
        if (step == PieceStep::next) continue;
        in.cur = start;
        return;
      }
      if (F::begins_run(c)) {
        // Text tokens, as far as the line has room for them, go in one piece.
        flush();
        if (put_token_run<W, F::classes, typename F::RunStops, typename F::RunBlanks, F::split>(st, p)) continue;
      }
      p = token_end_in_place<F::classes, typename F::Delimiters>(p);
      if (F::template act<W>(st, tok, flush, start, p, c) == PieceStep::leave) {
        in.cur = start;
        return;
      }
    }
    in.cur = p;
  }
}

}  // namespace quib::exact
