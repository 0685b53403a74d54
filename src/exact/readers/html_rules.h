// SPDX-License-Identifier: MIT
// HTML reader: eleven lower-case tags without attributes and four entities are
// recognised; every other tag and entity is dropped, every line end only
// flushes, and all other bytes, blanks and tabs included, are text.
//
// This file holds the reader's rules: its token and what each token does.
// readers/html_fast.h holds its fast loops, which give the same bytes, and
// readers/html_reader.h puts both into the reader frame (readers/frame.h).
#pragma once

#include <algorithm>

#include "exact/conv_state.h"
#include "exact/escape.h"
#include "exact/markup.h"
#include "exact/scanner.h"
#include "exact/writer.h"

namespace quib::exact {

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
  std::size_t len = 0;     // length of the whole tag
  unsigned char last = 0;  // its last byte

  void append(std::string_view piece) {
    if (piece.empty()) return;
    if (len < sizeof bytes - 1) {
      std::size_t room = sizeof bytes - 1 - len;
      std::memcpy(bytes + len, piece.data(), piece.size() < room ? piece.size() : room);
    }
    len += piece.size();
    last = static_cast<unsigned char>(piece.back());
  }
};

// The longest entry of `html_tags`: a longer tag matches none.
inline constexpr std::size_t kLongestTag = [] {
  std::size_t n = 0;
  for (const TagPair& t : html_tags) n = std::max({n, t.open.size(), t.close.size()});
  return n;
}();
static_assert(kLongestTag < kTokenBuffer, "a tag as long as the longest entry is kept whole");

// True when `entry` equals `tag` or begins with it.
inline bool tag_begins(std::string_view entry, std::string_view tag) {
  if (entry.empty() || tag.size() > entry.size()) return false;
  for (std::size_t i = 0; i < tag.size(); ++i) {
    if (entry[i] != tag[i]) return false;
  }
  return true;
}

// For the second and third byte of a tag, the slots whose opening (closing)
// tag has that byte there, as bits: a tag can equal or begin only entries
// that agree with it in both.
struct TagSlots {
  unsigned open[2][256] = {};
  unsigned close[2][256] = {};
};
constexpr TagSlots make_tag_slots() {
  TagSlots t;
  for (int slot = 1; slot < kSlots; ++slot) {
    for (std::size_t i = 0; i < 2; ++i) {
      std::string_view open = html_tags[slot].open;
      std::string_view close = html_tags[slot].close;
      if (open.size() > i + 1) t.open[i][static_cast<unsigned char>(open[i + 1])] |= 1u << slot;
      if (close.size() > i + 1) t.close[i][static_cast<unsigned char>(close[i + 1])] |= 1u << slot;
    }
  }
  return t;
}
inline constexpr TagSlots html_tag_slots = make_tag_slots();

// The slots of `table` whose entry may equal or begin with `tag`.
inline unsigned tag_candidates(const unsigned (&table)[2][256], std::string_view tag) {
  unsigned m = ~0u;
  for (std::size_t i = 0; i < 2 && i + 1 < tag.size(); ++i) m &= table[i][static_cast<unsigned char>(tag[i + 1])];
  return m & ~1u;  // slot 0 is never looked up
}

// Makes the request of a whole tag, from its "<" through its ">": the first
// opening tag of slots 1 to 9 that equals it or begins with it, or else the
// first such closing tag. `tag` may be cut short where it is longer than any
// entry. Returns whether `wanted` changed.
inline bool html_tag_request(ConvState& st, std::string_view tag) {
  if (tag.size() > kLongestTag) return false;
  std::int16_t* wanted = st.wanted;
  for (unsigned m = tag_candidates(html_tag_slots.open, tag); m != 0; m &= m - 1) {
    int slot = static_cast<int>(lowest_bit(m));
    if (slot >= kSlots || !tag_begins(html_tags[slot].open, tag)) continue;
    if (slot == kAttrBreak || slot == kAttrParagraph) {
      wanted[kAttrBreak] = wrap16(wanted[kAttrBreak] + (slot == kAttrBreak ? 1 : 2));
      return true;
    }
    bool changed = wanted[slot] != kOn;
    wanted[slot] = kOn;
    return changed;
  }
  for (unsigned m = tag_candidates(html_tag_slots.close, tag); m != 0; m &= m - 1) {
    int slot = static_cast<int>(lowest_bit(m));
    if (slot >= kSlots || !tag_begins(html_tags[slot].close, tag)) continue;
    bool changed = wanted[slot] != 0;
    wanted[slot] = 0;
    return changed;
  }
  return false;
}

// The index of the entity that equals `token`, or -1.
inline int html_entity_index(std::string_view token) {
  for (std::size_t i = 0; i < html_entities.size(); ++i) {
    if (token == html_entities[i]) return static_cast<int>(i);
  }
  return -1;
}

// Handles a token that begins with "&" (an entity) or "<" (a tag). A tag is
// read on from the input, piece by piece, through its closing ">".
template <class W>
void html_markup(ConvState& st, Token& tok) {
  if (tok.first() == '&') {
    if (int i = html_entity_index(tok.text()); i >= 0) W::put_text(st, html_entity_chars[static_cast<std::size_t>(i)]);
    return;
  }

  HtmlTag tag;
  tag.append(tok.text());
  Token piece;
  while (tag.last != '>') {
    // The input ends inside the tag: an unfinished tag is no tag.
    if (st.in->at_end()) return;
    html_token(*st.in, piece);
    tag.append(piece.text());
  }

  html_tag_request(st, std::string_view(reinterpret_cast<const char*>(tag.bytes), tag.len));
}

}  // namespace quib::exact
