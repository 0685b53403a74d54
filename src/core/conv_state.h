// The one record of a conversion, shared by every reader and writer, and the
// core routines around it: the resets, the dispatch by format number and the
// input primitives.
//
// A reader records in `wanted` what the text that follows should look like and
// hands text on; a writer compares `wanted` with `shown`, its record of what it
// has opened, writes the markup that brings the output in line, and updates
// `shown`. Readers and writers never call each other.
#pragma once

#include <cstdint>
#include <string_view>

#if defined(__SSE2__) && !defined(QUIB_SCALAR)
#include <emmintrin.h>
#endif

#include "core/io.h"

namespace quib {

// Format numbers: the index of every per-format table and of the dispatch.
constexpr std::int16_t FMT_RTF = 0;
constexpr std::int16_t FMT_HTML = 1;
constexpr std::int16_t FMT_TEXT = 2;
constexpr int kFormats = 3;

// Attribute slots: the index into `shown` and `wanted`.
enum : int {
  ATTR_DOCUMENT = 0,   // wanted: 1 after the full reset, 0 once the input is exhausted
  ATTR_BREAK = 1,      // wanted: count of line breaks still to be written
  ATTR_PARAGRAPH = 2,  // never requested
  ATTR_CENTER = 3,
  ATTR_PLAIN = 4,      // never requested
  ATTR_FONTTABLE = 5,  // never requested
  ATTR_FONTSIZE = 6,   // a size in points; 0 means none
  ATTR_BOLD = 7,
  ATTR_ITALIC = 8,
  ATTR_EMPHASIS = 9,
};
constexpr int kSlots = 10;

// On/off values are 0 for off and -1 for on; every test asks only for non-zero.
constexpr std::int16_t kOn = -1;
constexpr std::int16_t kUnsettled = 0x7FFF;

struct ConvState {
  std::int16_t shown[kSlots] = {};
  std::int16_t wanted[kSlots] = {};
  std::int16_t font_sensitive = 0;
  std::int16_t in_format = FMT_RTF;
  std::int16_t out_format = FMT_HTML;
  std::int16_t column = 0;
  InStream* in = nullptr;
  OutStream* out = nullptr;

  // `wanted` as the last completed flush left it. A flush brings the output in
  // line with `wanted`, so a second flush with the same requests has nothing
  // to do. `kUnsettled` in the document slot, a value no request holds,
  // marks a copy that may not be trusted.
  std::int16_t settled_wanted[kSlots] = {kUnsettled};
};

// 16-bit values wrap as 16-bit values.
constexpr std::int16_t wrap16(int v) { return static_cast<std::int16_t>(static_cast<std::uint16_t>(v)); }

// The slots whose value in `v` is not 0, as bits.
inline unsigned nonzero_slots(const std::int16_t* v) {
#if defined(__SSE2__) && !defined(QUIB_SCALAR)
  // Slots 0 to 7 and slots 2 to 9, one flag byte each.
  __m128i zero = _mm_setzero_si128();
  __m128i front = _mm_cmpeq_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(v)), zero);
  __m128i back = _mm_cmpeq_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(v + 2)), zero);
  auto zeros = static_cast<unsigned>(_mm_movemask_epi8(_mm_packs_epi16(front, back)));
  return ~((zeros & 0xFFu) | ((zeros >> 6) & 0x300u)) & 0x3FFu;
#else
  unsigned m = 0;
  for (int slot = 0; slot < kSlots; ++slot) m |= static_cast<unsigned>(v[slot] != 0) << slot;
  return m;
#endif
}

// Full reset (flag non-zero): `shown` all 0, `wanted` requests the document
// alone. Styles-only reset (flag 0): `wanted` of slots 3 to 9 becomes 0, and the
// next flush closes whatever the writer has open of them.
void reset_attrs(ConvState& st, int full);

// Runs the reader for `in_format` over the whole input, driving the writer for
// `out_format`. A format number outside 0 to 2 does nothing.
void run_reader(ConvState& st);

// Hands text to the writer for `out_format`, which escapes or wraps it.
void put_text(ConvState& st, std::string_view text);

// Makes the writer for `out_format` bring the output in line with `wanted`.
// A flush with nothing to do writes nothing.
void flush_attrs(ConvState& st);

// The next byte of the input, 0 to 255, without consuming it; -1 when the input
// has no further byte, which sets the end-of-file indicator.
inline int peek_char(InStream& in) { return in.peek(); }

// True once a read or a peek has found no further byte.
inline bool at_end(const InStream& in) { return in.eof; }

}  // namespace quib
