// Looking for a few bytes among many: 16 bytes at a time, with the vector unit
// where the machine has one, or a byte at a time.
#pragma once

#include <cstdint>

#if defined(__SSE2__) && !defined(QUIB_SCALAR)
#include <emmintrin.h>
#endif

namespace quib {

// The bytes up to `Low` (none when `Low` is negative) and the listed bytes. A
// lookout finds candidates; a set with members that the lookout cannot tell
// apart from other bytes (a control byte below a blank, say) checks each
// candidate against its own table.
template <int Low, unsigned char... Bytes>
struct Lookout {
  // Bit i is set when byte i of the 16 at `p` is in the set.
  static unsigned mask16(const unsigned char* p) {
#if defined(__SSE2__) && !defined(QUIB_SCALAR)
    __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    __m128i m = _mm_setzero_si128();
    if constexpr (Low >= 0) m = _mm_cmpeq_epi8(_mm_min_epu8(x, _mm_set1_epi8(static_cast<char>(Low))), x);
    ((m = _mm_or_si128(m, _mm_cmpeq_epi8(x, _mm_set1_epi8(static_cast<char>(Bytes))))), ...);
    return static_cast<unsigned>(_mm_movemask_epi8(m));
#else
    unsigned m = 0;
    for (unsigned i = 0; i < 16; ++i) {
      if (member(p[i])) m |= 1u << i;
    }
    return m;
#endif
  }

  static constexpr bool member(unsigned char c) { return static_cast<int>(c) <= Low || ((c == Bytes) || ...); }
};

inline unsigned lowest_bit(unsigned m) { return static_cast<unsigned>(__builtin_ctz(m)); }
inline unsigned highest_bit(unsigned m) { return 31u - static_cast<unsigned>(__builtin_clz(m)); }

}  // namespace quib
