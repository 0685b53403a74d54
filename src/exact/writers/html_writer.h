// SPDX-License-Identifier: MIT
// HTML writer: a flat stream of the tags of `html_tags`, a font tag completed
// with a size number, and text with four entities. No stack of open tags is
// kept: tags close and open in ascending slot order within each flush.
#pragma once

#include "core/vec.h"
#include "exact/conv_state.h"
#include "exact/escape.h"
#include "exact/markup.h"
#include "exact/markup_room.h"

namespace quib::exact {

// Brings the output in line with `wanted`, in five steps: closing pass, size,
// breaks, opening pass, document. Counts `wanted[kAttrBreak]` down to 0.
inline void html_flush(ConvState& st) {
  OutStream& out = *st.out;
  std::int16_t* wanted = st.wanted;
  std::int16_t* shown = st.shown;
  // The room of a flush: a slot closes at most once and opens at most once,
  // the size takes two tags and its number, and the first break one tag.
  constexpr std::size_t kTagsRoom = (2 * kSlots + 4) * 16 + 16;
  MarkupRoom<kTagsRoom> room(out);
  // The slots shown and wanted, kept in step with `shown` and `wanted`
  // through the steps.
  unsigned have = nonzero_slots(shown);
  unsigned want = nonzero_slots(wanted);

  // Closing pass, in ascending slot order over the slots shown but no longer
  // wanted. Closing the font tag also ends bold, italic and emphasis inside
  // it, without their tags; those still requested open again below.
  constexpr unsigned kInsideFont = 1u << kAttrBold | 1u << kAttrItalic | 1u << kAttrEmphasis;
  for (unsigned closing = have & ~want; closing != 0; closing &= closing - 1) {
    int slot = static_cast<int>(lowest_bit(closing));
    shown[slot] = 0;
    have &= ~(1u << slot);
    if (slot == kAttrFontSize) {
      shown[kAttrBold] = shown[kAttrItalic] = shown[kAttrEmphasis] = 0;
      closing &= ~kInsideFont;
      have &= ~kInsideFont;
    }
    room.put(html_tag_markup[slot].close);
  }

  // Size: a new size closes the old font tag and opens one with the size in
  // HTML units, a quarter of the size in points.
  if (wanted[kAttrFontSize] != 0 && wanted[kAttrFontSize] != shown[kAttrFontSize]) {
    if (shown[kAttrFontSize] != 0) room.put(html_tag_markup[kAttrFontSize].close);
    room.put(html_tag_markup[kAttrFontSize].open);
    // The number and ">" take at most 16 bytes of the room.
    room.stream().put_int(wanted[kAttrFontSize] / 4);
    out.put('>');
    room.resume();
    shown[kAttrFontSize] = wanted[kAttrFontSize];
    have |= 1u << kAttrFontSize;
  }

  // Breaks.
  room.put_each(html_tag_markup[kAttrBreak].open, wanted[kAttrBreak]);
  if (wanted[kAttrBreak] == 0) want &= ~(1u << kAttrBreak);

  // Opening pass, in ascending slot order over the slots wanted but not
  // shown; the document is left to the last step.
  constexpr unsigned kDocument = 1u << kAttrDocument;
  for (unsigned opening = want & ~have & ~kDocument; opening != 0; opening &= opening - 1) {
    int slot = static_cast<int>(lowest_bit(opening));
    shown[slot] = kOn;
    room.put(html_tag_markup[slot].open);
  }

  // Document.
  if (wanted[kAttrDocument] != 0 && shown[kAttrDocument] == 0) {
    shown[kAttrDocument] = kOn;
    room.put(html_tag_markup[kAttrDocument].open);
  }
  room.done();
}

// The four special characters, found 16 bytes at a time: "<" and ">" are the
// bytes that give ">" with bit 1 set, "&" and the double quote the bytes that
// give "&" with bit 2 set.
struct HtmlEscapes {
  static unsigned mask16(const unsigned char* p) {
    vec::Bytes x = vec::load(p);
    return vec::bits(vec::equal(vec::with_bits(x, 2), '>') | vec::equal(vec::with_bits(x, 4), '&'));
  }
};
static_assert(('<' | 2) == '>' && ('"' | 4) == '&');
inline constexpr EscapeIndex html_escape_index = make_escape_index(html_entity_chars);

// How the HTML writer writes text, byte by byte.
using HtmlText = TextBytes<HtmlEscapes, html_escape_index, html_entities, 6, true>;

// Writes text, each of the four special characters as its entity.
inline void html_put_text(ConvState& st, std::string_view text) { put_escaped<HtmlText>(*st.out, text); }

}  // namespace quib::exact
