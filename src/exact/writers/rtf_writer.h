// SPDX-License-Identifier: MIT
// RTF writer: the header word, a paragraph word and a line end per break,
// control words for centring, size, bold, italic and underline, one "\plain"
// for any number of withdrawn requests, backslash escapes, and a closing brace.
#pragma once

#include "core/lookout.h"
#include "exact/conv_state.h"
#include "exact/escape.h"
#include "exact/markup.h"
#include "exact/markup_room.h"

namespace quib::exact {

// Brings the output in line with `wanted`, in eight steps: breaks, the break
// record, closing the document, centring off, withdrawn requests, size,
// centring on, opening. Counts `wanted[kAttrBreak]` down to 0.
inline void rtf_flush(ConvState& st) {
  OutStream& out = *st.out;
  std::int16_t* wanted = st.wanted;
  std::int16_t* shown = st.shown;
  static constexpr Markup16 kBreak(rtf_words[kAttrBreak], "\n");
  static constexpr Markup16 kCenterOff(rtf_words[kAttrCenter], "l ");
  static constexpr Markup16 kCenterOn(rtf_words[kAttrCenter], "c ");
  static constexpr Markup16 kSize(rtf_words[kAttrFontSize], "s");
  // The room of a flush: a slot opens at most once, and the first break,
  // centring off, the plain-text word, the size's word and number and
  // centring on come once each.
  constexpr std::size_t kWordsRoom = (kSlots + 5) * 16 + 16;
  MarkupRoom<kWordsRoom> room(out);

  // Breaks, each ending a line of the output.
  room.put_each(kBreak, wanted[kAttrBreak]);

  // The break record.
  shown[kAttrBreak] = wanted[kAttrBreak];

  // Closing the document: the brace ends every format still open.
  if (wanted[kAttrDocument] == 0 && shown[kAttrDocument] != 0) {
    shown[kAttrDocument] = 0;
    room.put('}');
    room.done();
    return;
  }

  // Centring off.
  if (wanted[kAttrCenter] == 0 && shown[kAttrCenter] != 0) {
    shown[kAttrCenter] = 0;
    room.put(kCenterOff);
  }

  // Withdrawn requests: one plain-text word ends all character formatting, and
  // what is still requested of slots 3 to 9 opens again below.
  const unsigned want = nonzero_slots(wanted);
  unsigned have = nonzero_slots(shown);
  if (unsigned withdrawn = have & ~want; withdrawn != 0) {
    have &= ~withdrawn;
    for (; withdrawn != 0; withdrawn &= withdrawn - 1) shown[lowest_bit(withdrawn)] = 0;
    room.put(rtf_word_markup[kAttrPlain]);
    for (int slot = kAttrCenter; slot < kSlots; ++slot) shown[slot] = 0;
    have &= (1u << kAttrCenter) - 1;
  }

  // Size, in half-points.
  if (wanted[kAttrFontSize] != 0 && wanted[kAttrFontSize] != shown[kAttrFontSize]) {
    room.put(kSize);
    // The number and blank take at most 16 bytes of the room.
    room.stream().put_int(2 * static_cast<int>(wanted[kAttrFontSize]));
    out.put(' ');
    room.resume();
    shown[kAttrFontSize] = wanted[kAttrFontSize];
    have |= 1u << kAttrFontSize;
  }

  // Centring on.
  if (wanted[kAttrCenter] != 0 && shown[kAttrCenter] == 0) {
    room.put(kCenterOn);
    shown[kAttrCenter] = kOn;
    have |= 1u << kAttrCenter;
  }

  // Opening, in slot order: the header, then bold, italic and underline.
  for (unsigned opening = want & ~have; opening != 0; opening &= opening - 1) {
    unsigned slot = lowest_bit(opening);
    shown[slot] = kOn;
    room.put(rtf_word_markup[slot]);
  }
  room.done();
}

using RtfEscapes = Lookout<-1, '\\', '{', '}', ';'>;
inline constexpr EscapeIndex rtf_escape_index = make_escape_index(rtf_escape_chars);

// How the RTF writer writes text, byte by byte.
using RtfText = TextBytes<RtfEscapes, rtf_escape_index, rtf_escapes, 2, true>;

// Writes text with a backslash in front of each of the four special characters.
inline void rtf_put_text(ConvState& st, std::string_view text) { put_escaped<RtfText>(*st.out, text); }

}  // namespace quib::exact
