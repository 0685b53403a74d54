// SPDX-License-Identifier: MIT
// Looking for a few bytes among many, 16 bytes at a time.
#pragma once

#include <cstdint>

#include "core/vec.h"

namespace quib {

// The bytes up to `Low` (none when `Low` is negative) and the listed bytes. A
// lookout finds candidates; a set with members that the lookout cannot tell
// apart from other bytes (a control byte below a blank, say) checks each
// candidate against its own table.
template <int Low, unsigned char... Bytes>
struct Lookout {
  // Bit i is set when byte i of the 16 at `p` is in the set.
  static unsigned mask16(const unsigned char* p) {
    vec::Bytes x = vec::load(p);
    vec::Lanes m = vec::none();
    if constexpr (Low >= 0) m = vec::at_most(x, static_cast<unsigned char>(Low));
    ((m = m | vec::equal(x, Bytes)), ...);
    return vec::bits(m);
  }
};

inline unsigned lowest_bit(unsigned m) { return static_cast<unsigned>(__builtin_ctz(m)); }
inline unsigned highest_bit(unsigned m) { return 31u - static_cast<unsigned>(__builtin_clz(m)); }

}  // namespace quib
