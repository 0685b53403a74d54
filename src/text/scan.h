// Skipping over the bytes of a run that need no work, 16 at a time: the
// writers copy what lies between the bytes they must look at in one step.
#pragma once

#include <cstring>

#include "core/lookout.h"
#include "core/vec.h"

namespace quib::text {

// The bytes from 0x7F up: DEL and every byte of a sequence beyond ASCII.
inline vec::Lanes from_del(vec::Bytes x) { return vec::but_not(vec::at_most(x, 0xFF), vec::at_most(x, 0x7E)); }

// The first byte in [s, end) for which `mask16` (bit i set where byte i of
// the 16 at a pointer is a candidate) sets a bit, or `end`. The last bytes
// are looked at in a copy padded with `pad`, which must be no candidate.
template <class Mask>
inline const unsigned char* find_candidate(const unsigned char* s, const unsigned char* end, Mask mask16,
                                           unsigned char pad = 'a') {
  while (end - s >= 16) {
    unsigned m = mask16(s);
    if (m != 0) return s + lowest_bit(m);
    s += 16;
  }
  if (s == end) return end;
  unsigned char tail[16];
  std::memset(tail, pad, sizeof tail);
  std::memcpy(tail, s, static_cast<std::size_t>(end - s));
  unsigned m = mask16(tail);
  return m != 0 ? s + lowest_bit(m) : end;
}

}  // namespace quib::text
