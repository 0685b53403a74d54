// SPDX-License-Identifier: MIT
// The markup vocabulary of the two marked-up formats, shared by the reader and
// the writer of each, so that a reader recognises what its writer writes.
// Every lookup goes by ascending slot or index and stops at the first match; an
// empty entry means the format has no markup for that slot.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "exact/conv_state.h"
#include "exact/markup_room.h"

namespace quib::exact {

struct TagPair {
  std::string_view open;
  std::string_view close;
};

inline constexpr std::array<TagPair, kSlots> html_tags = {{
    /* kAttrDocument  */ {"<html>\n", "</html>\n"},
    /* kAttrBreak     */ {"<br>\n", ""},
    /* kAttrParagraph */ {"<p>\n", ""},
    /* kAttrCenter    */ {"<center>", "</center>"},
    /* kAttrPlain     */ {"", ""},
    /* kAttrFontTable */ {"", ""},
    /* kAttrFontSize  */ {"<font size=", "</font>"},  // completed with the size and ">"
    /* kAttrBold      */ {"<b>", "</b>"},
    /* kAttrItalic    */ {"<i>", "</i>"},
    /* kAttrEmphasis  */ {"<em>", "</em>"},
}};

// The tags of `html_tags` as `Markup16`.
struct TagMarkup {
  Markup16 open;
  Markup16 close;
};
inline constexpr std::array<TagMarkup, kSlots> html_tag_markup = [] {
  std::array<TagMarkup, kSlots> t{};
  for (int slot = 0; slot < kSlots; ++slot) {
    t[slot] = {Markup16(html_tags[slot].open), Markup16(html_tags[slot].close)};
  }
  return t;
}();
static_assert(
    [] {
      for (const TagPair& t : html_tags) {
        if (t.open.size() > 16 || t.close.size() > 16) return false;
      }
      return true;
    }(),
    "the tags fit their 16 bytes");

inline constexpr std::array<std::string_view, kSlots> rtf_words = {{
    /* kAttrDocument  */ "{\\rtf1\\ansi",
    /* kAttrBreak     */ "\\par",
    /* kAttrParagraph */ "",
    /* kAttrCenter    */ "\\q",  // stem: "l " or "c " completes it
    /* kAttrPlain     */ "\\plain",
    /* kAttrFontTable */ "\\fonttbl",
    /* kAttrFontSize  */ "\\f",  // stem of the font-size word "\fs<half-points>"
    /* kAttrBold      */ "\\b",
    /* kAttrItalic    */ "\\i",
    /* kAttrEmphasis  */ "\\ul",
}};

// Each word of `rtf_words` followed by the blank that ends it.
inline constexpr std::array<Markup16, kSlots> rtf_word_markup = [] {
  std::array<Markup16, kSlots> t{};
  for (int slot = 0; slot < kSlots; ++slot) t[slot] = Markup16(rtf_words[slot], " ");
  return t;
}();
static_assert(
    [] {
      for (std::string_view w : rtf_words) {
        if (w.size() + 1 > 16) return false;
      }
      return true;
    }(),
    "the words and their blanks fit their 16 bytes");

inline constexpr std::array<std::string_view, 4> html_entities = {"&amp;", "&lt;", "&gt;", "&quot;"};
inline constexpr std::array<std::string_view, 4> html_entity_chars = {"&", "<", ">", "\""};

inline constexpr std::array<std::string_view, 4> rtf_escapes = {"\\\\", "\\{", "\\}", "\\;"};
inline constexpr std::array<std::string_view, 4> rtf_escape_chars = {"\\", "{", "}", ";"};

}  // namespace quib::exact
