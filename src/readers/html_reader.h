// HTML reader: eleven lower-case tags without attributes and four entities are
// recognised; every other tag and entity is dropped, every line end only
// flushes, and all other bytes, blanks and tabs included, are text.
#pragma once

#include <algorithm>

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
};

// The longest entry of `html_tags`: a longer tag matches none.
inline constexpr std::size_t kLongestTag = [] {
  std::size_t n = 0;
  for (const TagPair& t : html_tags) n = std::max({n, t.open.size(), t.close.size()});
  return n;
}();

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
    if (slot == ATTR_BREAK || slot == ATTR_PARAGRAPH) {
      wanted[ATTR_BREAK] = wrap16(wanted[ATTR_BREAK] + (slot == ATTR_BREAK ? 1 : 2));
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

// Bytes that `html_tag_in_place` needs behind a "<".
constexpr std::ptrdiff_t kTagNear = 96;
constexpr std::ptrdiff_t kTagMargin = kTagNear + 32;

// The end of the tag whose "<" stands at `q`, read in place, or null when
// the tag must be read piece by piece: when it does not close within the next
// bytes, or holds a NUL byte, or ends as below with a ";". A tag ends at its
// first ">", unless that ">" begins a piece (after an odd run of ";", the
// last of which the piece before took along); the piece then takes a ">"
// behind it along, and with a ";" taken along the tag goes on.
inline const unsigned char* html_tag_in_place(const unsigned char* q, const unsigned char* input_end) {
  if (input_end - q < kTagMargin) return nullptr;
  const unsigned char* g = find_exact<Lookout<0, '>'>>(q + 1, q + kTagNear);
  if (g == q + kTagNear || *g != '>') return nullptr;
  std::size_t semis = 0;
  for (const unsigned char* r = g - 1; *r == ';'; --r) ++semis;
  const unsigned char* end = g + 1;
  if (semis % 2 == 1) {
    if (*end == ';') return nullptr;
    if (*end == '>') ++end;
  }
  return end;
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
    if (at_end(*st.in)) return;
    html_token(*st.in, piece);
    tag.append(piece.text());
  }

  html_tag_request(st, std::string_view(reinterpret_cast<const char*>(tag.bytes), tag.len));
}

// Line ends, NUL bytes and the bytes that begin markup, found 16 at a time.
using HtmlStretchMarks = Lookout<0, '\r', '\n', '<', '&'>;

// The HTML reader's loop for a writer that joins text, while the buffer holds
// enough bytes. Text tokens and line ends change no request, so once the
// flush in front of the first of them is made, what they write is their text
// without the line ends and NUL bytes (and a ">" or ";" right after one of
// those). Such text is copied straight through, and so are the entities and
// the tags that close nearby and change no request; other tags go through
// `html_markup`. Returns when the buffer runs low.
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
      if (*q == '<') {
        const unsigned char* end = html_tag_in_place(q, in.end);
        if (end == nullptr) return false;
        bool changed = html_tag_request(st, as_text(q, end));
        q = end;
        return !changed;
      }
      if (*q == '&') {
        if (in.end - q < static_cast<std::ptrdiff_t>(kInPlaceMargin)) return false;
        in.cur = q;
        html_token(in, tok);
        q = in.cur;
        if (int i = html_entity_index(tok.text()); i >= 0) {
          o = Text::put(o, static_cast<unsigned char>(html_entity_chars[static_cast<std::size_t>(i)][0]));
        }
        return true;
      }
      q += q[1] == '>' || q[1] == ';' ? 2 : 1;  // a line end or NUL, and what it takes along
      return true;
    });
    in.cur = p;
  }
}

// In a run of text tokens, the blanks begin tokens; every other delimiter,
// and any control byte, ends the run.
using HtmlRunBlanks = Lookout<-1, ' '>;
using HtmlRunStops = Lookout<0x1F, '<', '>', '&', ';'>;

// The HTML reader's loop for a writer that takes text piece by piece, while
// the buffer holds enough bytes: the tokens are read in place, as the scanner
// reads them, and acted on as the main loop acts on them; tags that close
// nearby are matched in place. Returns when the buffer runs low.
template <class W>
void html_read_pieces(ConvState& st, Token& tok) {
  InStream& in = *st.in;
  while (in.has(kTagMargin)) {
    const unsigned char* p = in.cur;
    const unsigned char* stop = in.end - kTagMargin;
    // Only tags change requests here: after a flush, the next one has nothing
    // to do until a tag has come.
    FlushOnce<W> flush{st};
    while (p <= stop) {
      const unsigned char* start = p;
      unsigned char c = *p;
      if (c == '<') {
        const unsigned char* end = html_tag_in_place(p, in.end);
        if (end == nullptr) break;
        if (html_tag_request(st, as_text(p, end))) flush.changed();
        p = end;
        continue;
      }
      if (c == ' ' || (html_classes.of[c] & SCAN_DELIM) == 0) {
        // Text tokens, each a word or a blank and the word behind it, as far
        // as the line has room for them, go in one piece.
        flush();
        if (put_token_run<W, html_classes, HtmlRunStops, HtmlRunBlanks, kBlankBegins>(st, p)) continue;
      }
      if ((html_classes.of[c] & SCAN_END) == 0) p = find_delimiter<html_classes, HtmlDelimiters>(p + 1, p + kTokenPasses);
      else ++p;
      if (html_classes.of[*p] & SCAN_TAKE) ++p;
      switch (c) {
        case '\r':
        case '\n':
          flush();
          break;
        case '&':
          tok.data = start;
          tok.len = static_cast<std::size_t>(p - start);
          html_markup<W>(st, tok);
          break;
        default:
          flush();
          W::put_token_text(st, as_text(start, c == 0 ? start : p));
          break;
      }
    }
    in.cur = p;
    if (p <= stop) return;  // a tag to read piece by piece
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
    } else {
      html_read_pieces<W>(st, tok);
    }
    if (at_end(in)) break;
    bool tag_near = in.available() >= static_cast<std::size_t>(kTagMargin) && *in.cur == '<';
    if (const unsigned char* end = tag_near ? html_tag_in_place(in.cur, in.end) : nullptr) {
      html_tag_request(st, as_text(in.cur, end));
      in.cur = end;
      continue;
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
