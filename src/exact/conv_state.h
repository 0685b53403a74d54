// SPDX-License-Identifier: MIT
// The one record of a conversion, shared by every reader and writer, and the
// core routines around it: the resets and the input primitives.
//
// A reader records in `wanted` what the text that follows should look like and
// hands text on; a writer compares `wanted` with `shown`, its record of what it
// has opened, writes the markup that brings the output in line, and updates
// `shown`. Readers and writers never call each other.
#pragma once

#include <cstdint>
#include <string_view>

#include "core/io.h"
#include "core/vec.h"

namespace quib::exact {

// Attribute slots: the index into `shown` and `wanted`.
enum : int {
  kAttrDocument = 0,   // wanted: 1 after the full reset, 0 once the input is exhausted
  kAttrBreak = 1,      // wanted: count of line breaks still to be written
  kAttrParagraph = 2,  // never requested
  kAttrCenter = 3,
  kAttrPlain = 4,      // never requested
  kAttrFontTable = 5,  // never requested
  kAttrFontSize = 6,   // a size in points; 0 means none
  kAttrBold = 7,
  kAttrItalic = 8,
  kAttrEmphasis = 9,
};
constexpr int kSlots = 10;

// On/off values are 0 for off and -1 for on; every test asks only for non-zero.
constexpr std::int16_t kOn = -1;

// The writers' memo of their last flush: `wanted` as the last completed flush
// left it. A flush brings the output in line with `wanted`, so a second flush
// with the same requests has nothing to do. `kUnsettled` in the document
// slot, a value no request holds, marks a memo that may not be trusted; the
// writers keep it (exact/writer.h `settle`), and whatever changes `shown`
// behind their back forgets it.
constexpr std::int16_t kUnsettled = 0x7FFF;

struct FlushMemo {
  std::int16_t wanted[kSlots] = {kUnsettled};

  void forget() { wanted[kAttrDocument] = kUnsettled; }
};

struct ConvState {
  std::int16_t shown[kSlots] = {};
  std::int16_t wanted[kSlots] = {};
  bool font_sizes = false;  // take font sizes from RTF input
  std::int16_t column = 0;
  InStream* in = nullptr;
  OutStream* out = nullptr;
  FlushMemo memo;  // the writers' own
};

// Whether the readers run their fast loops (readers/*_fast.h) in front of
// their token loops; a build configured with -DQUIB_FAST=OFF leaves them out.
#if defined(QUIB_NO_FAST)
inline constexpr bool kFastLoops = false;
#else
inline constexpr bool kFastLoops = true;
#endif

// 16-bit values wrap as 16-bit values.
constexpr std::int16_t wrap16(int v) { return static_cast<std::int16_t>(static_cast<std::uint16_t>(v)); }

// The slots whose value in `v` is not 0, as bits.
inline unsigned nonzero_slots(const std::int16_t* v) {
  static_assert(kSlots == 10);
  return vec::nonzero10(v);
}

// The two resets of the record.
enum class Reset : bool {
  styles,  // `wanted` of slots 3 to 9 becomes 0, and the next flush closes whatever the writer has open of them
  full,    // `shown` all 0, `wanted` requests the document alone
};

inline void reset_attrs(ConvState& st, Reset reset) {
  if (reset == Reset::full) {
    for (int slot = kAttrDocument; slot <= kAttrParagraph; ++slot) st.shown[slot] = 0;
    st.wanted[kAttrDocument] = 1;
    st.wanted[kAttrBreak] = 0;
    st.wanted[kAttrParagraph] = 0;
    for (int slot = kAttrCenter; slot < kSlots; ++slot) st.wanted[slot] = st.shown[slot] = 0;
    st.memo.forget();  // `shown` changed behind the writer's back
  } else {
    for (int slot = kAttrCenter; slot < kSlots; ++slot) st.wanted[slot] = 0;
  }
}

}  // namespace quib::exact
