// SPDX-License-Identifier: MIT
// All the vector code of the converter: a few operations on 16 bytes at a
// time, done with SSE2 where the target has it and one byte at a time
// elsewhere (or in a build configured with -DQUIB_SIMD=OFF). The lookouts, the
// stretch marks of the readers, the escapes of the writers and the slot
// comparisons of the state are written in these operations and hold no
// vector code of their own.
//
// `Bytes` are 16 bytes as loaded; `Lanes` are a set of the 16 places, such as
// the places where the bytes equal a value. `bits` gives the set as a number,
// bit i for place i.
#pragma once

#include <cstdint>
#include <cstring>

#if defined(__SSE2__) && !defined(QUIB_SCALAR)
#include <emmintrin.h>
#endif

namespace quib::vec {

#if defined(__SSE2__) && !defined(QUIB_SCALAR)

struct Bytes {
  __m128i v;
};
struct Lanes {
  __m128i v;
};

inline Bytes load(const unsigned char* p) { return {_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))}; }
inline __m128i splat(unsigned char c) { return _mm_set1_epi8(static_cast<char>(c)); }

inline Lanes none() { return {_mm_setzero_si128()}; }
inline Lanes equal(Bytes x, unsigned char c) { return {_mm_cmpeq_epi8(x.v, splat(c))}; }
inline Lanes at_most(Bytes x, unsigned char c) { return {_mm_cmpeq_epi8(_mm_min_epu8(x.v, splat(c)), x.v)}; }
// Each byte with the bits of `c` set.
inline Bytes with_bits(Bytes x, unsigned char c) { return {_mm_or_si128(x.v, splat(c))}; }

inline Lanes operator|(Lanes a, Lanes b) { return {_mm_or_si128(a.v, b.v)}; }
inline Lanes operator&(Lanes a, Lanes b) { return {_mm_and_si128(a.v, b.v)}; }
// The places of `a` that are not in `b`.
inline Lanes but_not(Lanes a, Lanes b) { return {_mm_andnot_si128(b.v, a.v)}; }
inline unsigned bits(Lanes m) { return static_cast<unsigned>(_mm_movemask_epi8(m.v)); }

// The places whose byte is 0x80 or above (its top bit), as bits: one step.
inline unsigned high_bits(Bytes x) { return static_cast<unsigned>(_mm_movemask_epi8(x.v)); }
// The places whose byte is not printable ASCII (0x20 to 0x7E): the C0
// controls, DEL and every byte beyond ASCII in one signed comparison, with
// the bytes moved up by one so that DEL lands among the bytes beyond.
inline Lanes not_printable(Bytes x) { return {_mm_cmpgt_epi8(splat(0x21), _mm_add_epi8(x.v, splat(1)))}; }
// The bits of two loads together: for the test that a longer stretch is ASCII.
inline Bytes operator|(Bytes a, Bytes b) { return {_mm_or_si128(a.v, b.v)}; }
// The bytes with every `from` among them made `to`.
inline Bytes replaced(Bytes x, unsigned char from, unsigned char to) {
  return {_mm_xor_si128(x.v, _mm_and_si128(_mm_cmpeq_epi8(x.v, splat(from)), splat(from ^ to)))};
}
inline void store(unsigned char* p, Bytes x) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), x.v); }
// The bytes moved K places down: place i holds the byte of place i + K, the
// top K places 0.
template <int K>
inline Bytes shifted_down(Bytes x) {
  return {_mm_srli_si128(x.v, K)};
}

// Of ten 16-bit values: bit i set where value i is not 0.
inline unsigned nonzero10(const std::int16_t* v) {
  // Values 0 to 7 and values 2 to 9, one flag byte each.
  auto load8 = [](const std::int16_t* w) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(w)); };
  __m128i zero = _mm_setzero_si128();
  __m128i front = _mm_cmpeq_epi16(load8(v), zero);
  __m128i back = _mm_cmpeq_epi16(load8(v + 2), zero);
  auto zeros = static_cast<unsigned>(_mm_movemask_epi8(_mm_packs_epi16(front, back)));
  return ~((zeros & 0xFFu) | ((zeros >> 6) & 0x300u)) & 0x3FFu;
}

// Of ten 16-bit values at `a` and at `b`: true when they are the same.
inline bool same10(const std::int16_t* a, const std::int16_t* b) {
  // Values 0 to 7 and values 2 to 9.
  auto load8 = [](const std::int16_t* w) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(w)); };
  __m128i front = _mm_cmpeq_epi16(load8(a), load8(b));
  __m128i back = _mm_cmpeq_epi16(load8(a + 2), load8(b + 2));
  return _mm_movemask_epi8(_mm_and_si128(front, back)) == 0xFFFF;
}

#else

struct Bytes {
  unsigned char b[16];
};
struct Lanes {
  unsigned m;
};

inline Bytes load(const unsigned char* p) {
  Bytes x;
  std::memcpy(x.b, p, sizeof x.b);
  return x;
}

// The places whose byte passes `test`.
template <class Test>
inline Lanes where(const Bytes& x, Test test) {
  unsigned m = 0;
  for (unsigned i = 0; i < 16; ++i) m |= static_cast<unsigned>(test(x.b[i])) << i;
  return {m};
}

inline Lanes none() { return {0}; }
inline Lanes equal(const Bytes& x, unsigned char c) {
  return where(x, [c](unsigned char b) { return b == c; });
}
inline Lanes at_most(const Bytes& x, unsigned char c) {
  return where(x, [c](unsigned char b) { return b <= c; });
}
inline Bytes with_bits(Bytes x, unsigned char c) {
  for (unsigned char& b : x.b) b = static_cast<unsigned char>(b | c);
  return x;
}

inline Lanes operator|(Lanes a, Lanes b) { return {a.m | b.m}; }
inline Lanes operator&(Lanes a, Lanes b) { return {a.m & b.m}; }
inline Lanes but_not(Lanes a, Lanes b) { return {a.m & ~b.m}; }
inline unsigned bits(Lanes m) { return m.m; }

inline unsigned high_bits(const Bytes& x) {
  return where(x, [](unsigned char b) { return b >= 0x80; }).m;
}
inline Lanes not_printable(const Bytes& x) {
  return where(x, [](unsigned char b) { return b < 0x20 || b >= 0x7F; });
}
inline Bytes operator|(const Bytes& a, const Bytes& b) {
  Bytes x;
  for (unsigned i = 0; i < 16; ++i) x.b[i] = static_cast<unsigned char>(a.b[i] | b.b[i]);
  return x;
}
inline Bytes replaced(Bytes x, unsigned char from, unsigned char to) {
  for (unsigned char& b : x.b) b = b == from ? to : b;
  return x;
}
inline void store(unsigned char* p, const Bytes& x) { std::memcpy(p, x.b, sizeof x.b); }
template <int K>
inline Bytes shifted_down(const Bytes& x) {
  Bytes y{};
  for (unsigned i = 0; i + K < 16; ++i) y.b[i] = x.b[i + K];
  return y;
}

inline unsigned nonzero10(const std::int16_t* v) {
  unsigned m = 0;
  for (unsigned i = 0; i < 10; ++i) m |= static_cast<unsigned>(v[i] != 0) << i;
  return m;
}

inline bool same10(const std::int16_t* a, const std::int16_t* b) { return std::memcmp(a, b, 10 * sizeof *a) == 0; }

#endif

}  // namespace quib::vec
