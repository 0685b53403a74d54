// HTML reader: eleven lower-case tags without attributes and four entities are
// recognised; every other tag and entity is dropped, every line end only
// flushes, and all other bytes, blanks and tabs included, are text.
#pragma once

#include "core/conv_state.h"
#include "core/markup.h"
#include "core/scanner.h"

namespace quib {

// End bytes "\r\n>" and the NUL; delimiters "\r\n\t<>&; " and the NUL; a
// following ">" or ";" is taken into the token.
inline constexpr ByteClasses html_classes = make_byte_classes("\r\n>", "\r\n\t<>&; ", ">;");

// Finds the delimiters 16 bytes at a time.
using HtmlDelimiters = Lookout<0x20, '<', '>', '&', ';'>;

// Reads the next token of `in` into `tok`.
inline void html_token(InStream& in, Token& tok) { scan_token<html_classes, HtmlDelimiters>(in, tok); }

// A tag as it is assembled from the tokens of the input. Only the first
// bytes are kept, as many as the token buffer holds; a longer tag is read to
// its end all the same and matches nothing, since no tag of the vocabulary
// is that long.
struct HtmlTag {
  unsigned char bytes[kTokenBuffer];
  std::size_t len = 0;      // length of the whole tag
  unsigned char last = 0;   // its last byte

  void append(std::string_view piece) {
    if (piece.empty()) return;
    if (len < sizeof bytes - 1) {
      std::size_t room = sizeof bytes - 1 - len;
      std::memcpy(bytes + len, piece.data(), piece.size() < room ? piece.size() : room);
    }
    len += piece.size();
    last = static_cast<unsigned char>(piece.back());
  }
  // True when `entry` equals the tag or begins with it.
  bool begins(std::string_view entry) const {
    return !entry.empty() && len <= entry.size() && std::memcmp(entry.data(), bytes, len) == 0;
  }
};

// Handles a token that begins with "&" (an entity) or "<" (a tag). A tag is
// read on from the input, piece by piece, through its closing ">".
template <class W>
void html_markup(ConvState& st, Token& tok) {
  if (tok.first() == '&') {
    for (std::size_t i = 0; i < html_entities.size(); ++i) {
      if (tok.text() == html_entities[i]) {
        W::put_text(st, html_entity_chars[i]);
        return;
      }
    }
    return;
  }

  HtmlTag tag;
  tag.append(tok.text());
  Token piece;
  while (tag.last != '>') {
    // The input ends inside the tag: an unfinished tag is no tag.
    if (at_end(*st.in)) return;
    html_token(*st.in, piece);
    tag.append(piece.text());
  }

  for (int slot = 1; slot < kSlots; ++slot) {
    if (!tag.begins(html_tags[slot].open)) continue;
    if (slot == ATTR_BREAK) {
      st.wanted[ATTR_BREAK] = wrap16(st.wanted[ATTR_BREAK] + 1);
    } else if (slot == ATTR_PARAGRAPH) {
      st.wanted[ATTR_BREAK] = wrap16(st.wanted[ATTR_BREAK] + 2);
    } else {
      st.wanted[slot] = kOn;
    }
    return;
  }
  for (int slot = 1; slot < kSlots; ++slot) {
    if (!tag.begins(html_tags[slot].close)) continue;
    st.wanted[slot] = 0;
    return;
  }
}

// Converts the whole HTML input.
template <class W>
void html_read(ConvState& st) {
  InStream& in = *st.in;
  Token tok;
  reset_attrs(st, 1);
  W::flush(st);
  while (!at_end(in)) {
    html_token(in, tok);
    switch (tok.first()) {
      case '\r':
      case '\n':
        W::flush(st);
        break;
      case '&':
      case '<':
        html_markup<W>(st, tok);
        break;
      default:
        W::flush(st);
        W::put_text(st, tok.text());
        break;
    }
  }
  st.wanted[ATTR_DOCUMENT] = 0;
  W::flush(st);
}

}  // namespace quib
