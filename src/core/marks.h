// SPDX-License-Identifier: MIT
// The step that the copying and scanning loops of both modes are made of: a
// block of 16 bytes is looked at for the bytes that need work (its marks),
// and where it has none the loop moves on past it in one go.
#pragma once

#include <cstring>

#include "core/lookout.h"
#include "core/vec.h"

namespace quib {

// Moves `p` and `o` on to the first byte that `m` marks (bit i for the i-th
// byte from `p`; m is not 0).
inline void step_to_mark(const unsigned char*& p, unsigned char*& o, unsigned m) {
  unsigned k = lowest_bit(m);
  p += k;
  o += k;
}

// Copies the input at `p` to the output at `o` 16 bytes at a time, each block
// stored whole before it is looked at, while 16 or more bytes are left before
// `stop`. `marks(x, q)` gives the marks of the block `x`, the 16 bytes at
// `q`: bit i set where byte i needs a look (a Lookout's mask of either). Returns
// true with `p` and `o` at the first marked byte (the bytes in front of it
// copied, and behind it up to the block's end stored too), false with fewer
// than 16 bytes left and none of those passed marked.
template <class Marks>
inline bool copy_to_mark(const unsigned char*& p, unsigned char*& o, const unsigned char* stop, Marks marks) {
  while (stop - p >= 16) {
    vec::Bytes x = vec::load(p);
    std::memcpy(o, &x, 16);
    unsigned m = marks(x, p);
    if (m == 0) {
      p += 16;
      o += 16;
      continue;
    }
    step_to_mark(p, o, m);
    return true;
  }
  return false;
}

// The same without the copy: moves `p` to the first marked byte (true), or
// on while 16 or more bytes are left before `stop` (false).
template <class Marks>
inline bool skip_to_mark(const unsigned char*& p, const unsigned char* stop, Marks marks) {
  while (stop - p >= 16) {
    unsigned m = marks(p);
    if (m != 0) {
      p += lowest_bit(m);
      return true;
    }
    p += 16;
  }
  return false;
}

}  // namespace quib
