// HTML writer: a flat stream of the tags of `html_tags`, a font tag completed
// with a size number, and text with four entities. No stack of open tags is
// kept: tags close and open in ascending slot order within each flush.
#pragma once

#include "core/conv_state.h"
#include "core/escape.h"
#include "core/markup.h"

namespace quib {

// Brings the output in line with `wanted`, in five steps: closing pass, size,
// breaks, opening pass, document. Counts `wanted[ATTR_BREAK]` down to 0.
inline void html_flush(ConvState& st) {
  OutStream& out = *st.out;
  std::int16_t* wanted = st.wanted;
  std::int16_t* shown = st.shown;

  // Closing pass. Closing the font tag also ends bold, italic and emphasis
  // inside it; those still requested open again in the opening pass.
  for (int slot = 0; slot < kSlots; ++slot) {
    if (wanted[slot] != 0 || shown[slot] == 0) continue;
    shown[slot] = 0;
    if (slot == ATTR_FONTSIZE) shown[ATTR_BOLD] = shown[ATTR_ITALIC] = shown[ATTR_EMPHASIS] = 0;
    out.put(html_tags[slot].close);
  }

  // Size: a new size closes the old font tag and opens one with the size in
  // HTML units, a quarter of the size in points.
  if (wanted[ATTR_FONTSIZE] != 0 && wanted[ATTR_FONTSIZE] != shown[ATTR_FONTSIZE]) {
    if (shown[ATTR_FONTSIZE] != 0) out.put(html_tags[ATTR_FONTSIZE].close);
    out.put(html_tags[ATTR_FONTSIZE].open);
    out.put_int(wanted[ATTR_FONTSIZE] / 4);
    out.put('>');
    shown[ATTR_FONTSIZE] = wanted[ATTR_FONTSIZE];
  }

  // Breaks.
  for (; wanted[ATTR_BREAK] > 0; --wanted[ATTR_BREAK]) out.put(html_tags[ATTR_BREAK].open);

  // Opening pass; the document is left to the last step.
  for (int slot = 1; slot < kSlots; ++slot) {
    if (wanted[slot] == 0 || shown[slot] != 0) continue;
    shown[slot] = kOn;
    out.put(html_tags[slot].open);
  }

  // Document.
  if (wanted[ATTR_DOCUMENT] != 0 && shown[ATTR_DOCUMENT] == 0) {
    shown[ATTR_DOCUMENT] = kOn;
    out.put(html_tags[ATTR_DOCUMENT].open);
  }
}

using HtmlEscapes = Lookout<-1, '&', '<', '>', '"'>;
inline constexpr EscapeIndex html_escape_index = make_escape_index(html_entity_chars);

// Writes text, each of the four special characters as its entity.
inline void html_put_text(ConvState& st, std::string_view text) {
  put_escaped<HtmlEscapes, html_escape_index, html_entities, 6>(*st.out, text);
}

// As `html_put_text`, for text followed in memory by 16 more readable bytes.
inline void html_put_padded_text(ConvState& st, std::string_view text) {
  put_escaped_padded<HtmlEscapes, html_escape_index, html_entities, 6>(*st.out, text);
}

}  // namespace quib
