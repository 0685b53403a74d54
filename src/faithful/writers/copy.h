// SPDX-License-Identifier: MIT
// The copy loop of the faithful writers: a run of text goes to the output 16
// bytes at a time, each block stored whole before it is looked at, and only
// at the bytes that a writer marks does the writer's own code take over.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "core/io.h"
#include "core/lookout.h"
#include "core/marks.h"
#include "core/vec.h"
#include "text/scan.h"

namespace quib::faithful {

// The bytes of the block `x` that `Marks` (as put_marked takes it) marks.
template <class Marks>
inline unsigned marks_of(vec::Bytes x) {
  unsigned m = vec::bits(Marks::lanes(x));
  return m != 0 ? Marks::narrow(x, m) : 0u;
}

// Writes `utf8` to `out`. `Marks` tells which bytes of a block of 16 need a
// look: `Marks::lanes(x)` marks the lanes of the bytes that may, from a few
// comparisons, and `Marks::narrow(x, bits)` keeps, of those lanes' bits, the
// bits of the bytes that do (it may keep more; it may look at the bytes
// after a byte in its block, which are the run's own wherever the run has
// them, and leave a byte unmarked only where `put` would copy it as it
// stands, given those bytes). At such a
// byte `put(o, p, end)` writes what the bytes at `p` give at `o`, moves `p`
// past them (at least one, at most to `end`) and returns the new `o`. Every
// other byte is copied. `Widest` bounds what `put` writes per byte it takes,
// so that a chunk of the input has its room reserved once. `Pairs` takes two
// blocks at a time, their lanes tested together: for text where the bytes
// to look at are few, since a pair is looked at again from each of them.
// Reads no byte outside `utf8`, unless `Padded`: then the 64 bytes after it
// may be read, and its last bytes are looked at in the 16 from them (a run
// of up to 64 bytes in four blocks from its start, with no test of its
// length but one).
template <std::size_t Widest, bool Pairs, class Marks, bool Padded = false, class Put>
inline void put_marked(OutStream& out, std::string_view utf8, Put put) {
  static_assert(sizeof(vec::Bytes) == 16);
  const auto* const begin = reinterpret_cast<const unsigned char*>(utf8.data());
  const auto* const end = begin + utf8.size();
  const auto* p = begin;
  constexpr std::size_t kChunk = kStreamBuffer / (2 * Widest);
  if constexpr (Padded) {
    // A run of up to 64 bytes, the most common in a page, with the bytes
    // after it readable: the four blocks from its start, looked at together
    // (a byte beyond ASCII, which they may need to narrow down, sends them
    // the long way). Where none has a byte to look at, the run is copied
    // without a loop, whose end no branch foresees.
    if (utf8.size() - 1 < 64) {
      vec::Bytes x0 = vec::load(begin), x1 = vec::load(begin + 16), x2 = vec::load(begin + 32),
                 x3 = vec::load(begin + 48);
      std::uint64_t lanes =
          std::uint64_t{vec::bits(Marks::lanes(x0))} | std::uint64_t{vec::bits(Marks::lanes(x1))} << 16 |
          std::uint64_t{vec::bits(Marks::lanes(x2))} << 32 | std::uint64_t{vec::bits(Marks::lanes(x3))} << 48;
      const std::uint64_t real = ~std::uint64_t{0} >> (64 - utf8.size());  // the run's own bytes
      if ((lanes & real) == 0) {
        out.reserve(64);
        unsigned char* o = out.pos;
        std::memcpy(o, &x0, 16);
        std::memcpy(o + 16, &x1, 16);
        std::memcpy(o + 32, &x2, 16);
        std::memcpy(o + 48, &x3, 16);
        out.pos = o + utf8.size();
        return;
      }
    }
  } else if (Pairs && utf8.size() >= 16 && utf8.size() <= 64) {
    // A run of 16 to 64 bytes, the most common in a page: the one or two
    // blocks that start where it does and the one or two that end where it
    // does (overlapping where it is shorter, the same twice where it is up to
    // 32 bytes long), looked at together. Where none has a byte to look at,
    // the run is copied without a loop, whose end no branch foresees.
    const std::size_t n = utf8.size();
    const std::size_t half = n <= 32 ? 0 : 16;  // the second block's start, and the third's from the end
    vec::Bytes x0 = vec::load(begin), x1 = vec::load(begin + half), x2 = vec::load(end - 16 - half),
               x3 = vec::load(end - 16);
    vec::Lanes l0 = Marks::lanes(x0), l1 = Marks::lanes(x1), l2 = Marks::lanes(x2), l3 = Marks::lanes(x3);
    unsigned m = vec::bits(l0 | l1 | l2 | l3);
    if (m != 0)
      m = Marks::narrow(x0, vec::bits(l0)) | Marks::narrow(x1, vec::bits(l1)) | Marks::narrow(x2, vec::bits(l2)) |
          Marks::narrow(x3, vec::bits(l3));
    if (m == 0) {
      out.reserve(64);
      unsigned char* o = out.pos;
      std::memcpy(o, &x0, 16);
      std::memcpy(o + half, &x1, 16);
      std::memcpy(o + n - 16 - half, &x2, 16);
      std::memcpy(o + n - 16, &x3, 16);
      out.pos = o + n;
      return;
    }
  }
  while (p < end) {
    auto left = static_cast<std::size_t>(end - p);
    const auto* stop = p + (left < kChunk ? left : kChunk);
    // Room for every byte of the chunk at its widest, for a sequence that
    // goes on past the chunk's end, and for the store of two blocks.
    out.reserve(static_cast<std::size_t>(stop - p + 4) * Widest + 32);
    unsigned char* o = out.pos;
    // The output from o - (p - copied) to o is the input from `copied` to
    // `p`, byte for byte: what was copied since the last byte put.
    const auto* copied = p;
    for (;;) {
      // Two blocks at a time, stored whole before they are looked at; the
      // bytes that need a look are narrowed down only where the lanes of
      // either block have any.
      while (Pairs && stop - p >= 32) {
        vec::Bytes x0 = vec::load(p), x1 = vec::load(p + 16);
        std::memcpy(o, &x0, 16);
        std::memcpy(o + 16, &x1, 16);
        vec::Lanes l0 = Marks::lanes(x0), l1 = Marks::lanes(x1);
        if (vec::bits(l0 | l1) == 0) {
          p += 32;
          o += 32;
          continue;
        }
        unsigned m = Marks::narrow(x0, vec::bits(l0)) | Marks::narrow(x1, vec::bits(l1)) << 16;
        if (m == 0) {
          p += 32;
          o += 32;
          continue;
        }
        step_to_mark(p, o, m);
        o = put(o, p, end);
        copied = p;
      }
      while (copy_to_mark(p, o, stop, [](vec::Bytes x, const unsigned char*) { return marks_of<Marks>(x); })) {
        o = put(o, p, end);
        copied = p;
      }
      if (p >= stop) break;  // `put` may take a sequence past the chunk's end
      auto r = static_cast<unsigned>(stop - p);
      vec::Bytes x;
      if constexpr (Padded) {
        // Fewer than 16 bytes left, and the bytes after them may be read:
        // the 16 from them, the bytes past the run left unmarked.
        x = vec::load(p);
      } else {
        // Fewer than 16 bytes left. Where the 16 that end with them were all
        // copied but for these, the copy steps back over them and takes the
        // 16 as a block: the same bytes again, stored as they stood.
        if (stop - copied >= 16) {
          auto back = static_cast<std::size_t>(p - (stop - 16));
          p -= back;
          o -= back;
          continue;
        }
        // Else the 16 from them where the run goes on past the chunk (so that
        // a mark that looks at the bytes after a lead sees them), or the
        // run's last bytes in a copy padded with plain bytes.
        auto have = static_cast<std::size_t>(end - p);
        if (have >= 16) {
          x = vec::load(p);
        } else {
          unsigned char tail[16];
          std::memset(tail, 'a', sizeof tail);
          text::copy_short(tail, p, have);
          x = vec::load(tail);
        }
      }
      const unsigned real = (1u << r) - 1;
      unsigned m = vec::bits(Marks::lanes(x)) & real;
      if (m != 0) m = Marks::narrow(x, m) & real;
      std::memcpy(o, &x, 16);
      if (m == 0) {
        p += r;
        o += r;
        break;
      }
      step_to_mark(p, o, m);
      o = put(o, p, end);
      copied = p;
      if (p >= stop) break;
    }
    out.pos = o;
  }
}

// A piece of markup of at most 16 bytes, kept in 16 so that it goes to the
// output in one fixed-size store rather than a copy of its length.
struct Tag {
  char bytes[16] = {};
  std::uint8_t size = 0;

  constexpr Tag() = default;
  template <std::size_t N>
  constexpr Tag(const char (&s)[N]) : size(N - 1) {  // NOLINT: made from literals
    static_assert(N - 1 <= sizeof bytes);
    for (std::size_t i = 0; i + 1 < N; ++i) bytes[i] = s[i];
  }
};

inline void put_tag(OutStream& out, const Tag& tag) { out.put16(tag.bytes, tag.size); }

}  // namespace quib::faithful
