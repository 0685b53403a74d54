// HTML reader: eleven lower-case tags without attributes and four entities are
// recognised; every other tag and entity is dropped, every line end only
// flushes, and all other bytes, blanks and tabs included, are text.
#pragma once

#include "core/conv_state.h"
#include "core/markup.h"
#include "core/escape.h"
#include "core/scanner.h"
#include "core/writer.h"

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

// Line ends, NUL bytes and the bytes that begin markup, found 16 at a time.
using HtmlStretchMarks = Lookout<0, '\r', '\n', '<', '&'>;

// The HTML reader's loop for a writer that joins text, while the buffer holds
// enough bytes. Text tokens and line ends change no request, so once the
// flush in front of the first of them is made, what they write is their text
// without the line ends and NUL bytes (and a ">" or ";" right after one of
// those). Such text is copied straight through, and so are the entities.
// Tags go through `html_markup`. Returns when the buffer runs low.
template <class W>
void html_read_stretches(ConvState& st, Token& tok) {
  using Text = typename W::Text;
  InStream& in = *st.in;
  while (in.has(kInPlaceMargin)) {
    const unsigned char* p = in.cur;
    if (*p == '<' || *p == '&') {
      html_token(in, tok);
      html_markup<W>(st, tok);
      continue;
    }
    W::flush(st);
    p = copy_marked<Text, HtmlStretchMarks>(p, in.end - kStretchMargin, *st.out, [&](const unsigned char*& q,
                                                                                     unsigned char*& o) {
      if (*q == '<') return false;
      if (*q == '&') {
        if (in.end - q < static_cast<std::ptrdiff_t>(kInPlaceMargin)) return false;
        in.cur = q;
        html_token(in, tok);
        q = in.cur;
        for (std::size_t i = 0; i < html_entities.size(); ++i) {
          if (tok.text() == html_entities[i]) {
            o = Text::put(o, static_cast<unsigned char>(html_entity_chars[i][0]));
            break;
          }
        }
        return true;
      }
      q += q[1] == '>' || q[1] == ';' ? 2 : 1;  // a line end or NUL, and what it takes along
      return true;
    });
    in.cur = p;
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
    if constexpr (W::joins_text) {
      html_read_stretches<W>(st, tok);
      if (at_end(in)) break;
    }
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
        W::put_token_text(st, tok.text());
        break;
    }
  }
  st.wanted[ATTR_DOCUMENT] = 0;
  W::flush(st);
}

}  // namespace quib
