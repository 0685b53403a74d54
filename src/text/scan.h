// SPDX-License-Identifier: MIT
// Skipping over the bytes of a run that need no work, 16 at a time: the
// writers copy what lies between the bytes they must look at in one step.
#pragma once

#include <cstring>

#include "core/lookout.h"
#include "core/marks.h"
#include "core/vec.h"

namespace quib::text {

// The bytes from 0x7F up: DEL and every byte of a sequence beyond ASCII.
inline vec::Lanes from_del(vec::Bytes x) { return vec::but_not(vec::at_most(x, 0xFF), vec::at_most(x, 0x7E)); }

// Copies `n` bytes (1 to 15) in a few fixed-size steps that overlap.
inline void copy_short(unsigned char* dst, const unsigned char* src, std::size_t n) {
  if (n >= 8) {
    std::memcpy(dst, src, 8);
    std::memcpy(dst + n - 8, src + n - 8, 8);
  } else if (n >= 4) {
    std::memcpy(dst, src, 4);
    std::memcpy(dst + n - 4, src + n - 4, 4);
  } else {
    dst[0] = src[0];
    dst[n / 2] = src[n / 2];
    dst[n - 1] = src[n - 1];
  }
}

// The first byte in [s, end) for which `mask16` (bit i set where byte i of
// the 16 at a pointer is a candidate) sets a bit, or `end`. The bytes from
// `floor` on may be read: the last bytes are looked at in the 16 that end at
// `end` where those start at or after `floor`, and otherwise in a copy
// padded with `pad`, which must be no candidate.
template <class Mask>
inline const unsigned char* find_candidate(const unsigned char* s, const unsigned char* end, Mask mask16,
                                           const unsigned char* floor, unsigned char pad = 'a') {
  if (skip_to_mark(s, end, mask16)) return s;
  if (s == end) return end;
  auto left = static_cast<unsigned>(end - s);
  unsigned m = 0;
  if (end - floor >= 16) {
    m = mask16(end - 16) >> (16 - left);
  } else {
    unsigned char tail[16];
    std::memset(tail, pad, sizeof tail);
    copy_short(tail, s, left);
    m = mask16(tail);
  }
  return m != 0 ? s + lowest_bit(m) : end;
}

}  // namespace quib::text
