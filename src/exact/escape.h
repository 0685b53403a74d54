// SPDX-License-Identifier: MIT
// Writing text with a table of escapes: runs of bytes that need none are
// copied 16 at a time, each byte that needs one is written as its escape.
#pragma once

#include <array>
#include <cstring>
#include <string_view>

#include "core/io.h"
#include "core/lookout.h"
#include "core/marks.h"
#include "exact/escape_index.h"

namespace quib::exact {

// How a writer writes text byte by byte: which bytes it escapes (`Look`
// finds them exactly, `index` names their escape) and whether text handed
// over in one piece writes as the same text in several (`joins`).
template <class LookT, const EscapeIndex& Index, const std::array<std::string_view, 4>& Escapes, std::size_t Widest,
          bool Joins>
struct TextBytes {
  using Look = LookT;
  static constexpr const EscapeIndex& index = Index;
  static constexpr const std::array<std::string_view, 4>& escapes = Escapes;
  static constexpr std::size_t widest = Widest;
  static constexpr bool joins = Joins;

  // Writes the byte `c` at `o`, escaped where the writer escapes it.
  static unsigned char* put(unsigned char* o, unsigned char c) {
    unsigned char e = index.of[c];
    if (e == 0) {
      *o++ = c;
    } else {
      std::memcpy(o, escapes[e - 1].data(), escapes[e - 1].size());
      o += escapes[e - 1].size();
    }
    return o;
  }
};

// Writes `text` to `out` as the writer of `Text` writes it, each byte that it
// escapes as its escape.
template <class Text>
inline void put_escaped(OutStream& out, std::string_view text) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text.data());
  std::size_t n = text.size();
  constexpr std::size_t kChunk = kStreamBuffer / (2 * Text::widest);
  while (n > 0) {
    std::size_t part = n < kChunk ? n : kChunk;
    // Room for every byte escaped, and for the 16 bytes of a block store.
    out.reserve(part * Text::widest + 16);
    unsigned char* o = out.pos;
    const unsigned char* stop = p + part;
    while (copy_to_mark(p, o, stop, [](vec::Bytes, const unsigned char* q) { return Text::Look::mask16(q); }))
      o = Text::put(o, *p++);
    while (p != stop) o = Text::put(o, *p++);
    out.pos = o;
    n -= part;
  }
}

// True when `Marks` marks every byte that the writer of `Text` escapes
// wherever it stands (`Marks::always`): `on_mark` then takes them all, and
// the copy does not look for escapes.
template <class Text, class Marks>
constexpr bool marks_every_escape() {
  if constexpr (requires { Marks::always(static_cast<unsigned char>(0)); }) {
    for (int c = 0; c < 256; ++c) {
      if (Text::index.of[c] != 0 && !Marks::always(static_cast<unsigned char>(c))) return false;
    }
    return true;
  } else {
    return false;
  }
}

// Copies the input from `p` to the output in one pass while `p` is below
// `limit`: each byte that the writer escapes is written as its escape, and at
// each byte that the reader marks (`Marks` finds them, and perhaps more),
// `on_mark(p, o)` takes over, also at a byte that the writer escapes where
// `marks_every_escape` holds. It writes what the bytes there give at `o` (at
// most 32 bytes; to write through `out` it sets `out.pos` to `o` first and
// takes `o` from it after), moves `p` past them, and returns false to stop.
// Reads up to 17 bytes past `limit`. Returns where it stopped, which may be
// up to 15 bytes past `limit` when no mark stopped it.
template <class Text, class Marks, class OnMark>
inline const unsigned char* copy_marked(const unsigned char* p, const unsigned char* limit, OutStream& out,
                                        OnMark&& on_mark) {
  // The most that one pass writes: a block of 16, or the bytes in front of a
  // mark and what the mark writes.
  constexpr std::ptrdiff_t kRoom = 16 + 32 + 2 * static_cast<std::ptrdiff_t>(Text::widest);
  static_assert(static_cast<std::size_t>(kRoom) <= kStreamBuffer);
  unsigned char* o = out.pos;
  unsigned char* room_end = out.limit - kRoom;
  while (p < limit) {
    if (o > room_end) {
      out.pos = o;
      out.spill();
      // A stream that writes into memory of its own moves its buffer on.
      o = out.pos;
      room_end = out.limit - kRoom;
    }
    constexpr bool kMarksEscapes = marks_every_escape<Text, Marks>();
    unsigned marks = Marks::mask16(p);
    unsigned m = marks;
    if constexpr (!kMarksEscapes) m |= Text::Look::mask16(p);
    std::memcpy(o, p, 16);
    if (m == 0) {
      p += 16;
      o += 16;
      continue;
    }
    unsigned k = lowest_bit(m);
    p += k;
    o += k;
    if (!kMarksEscapes && ((marks >> k) & 1) == 0) {
      o = Text::put(o, *p++);
    } else if (!on_mark(p, o)) {
      break;
    }
  }
  out.pos = o;
  return p;
}

}  // namespace quib::exact
