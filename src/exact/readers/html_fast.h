// SPDX-License-Identifier: MIT
// The HTML reader's fast loops: what `html_read` does, over a buffer that holds
// many tokens, with the tokens and the tags that close nearby read in place and
// text copied straight through where the writer joins text.
//
// Contract. `html_read_stretches` and `html_read_pieces` are called where the
// token loop of `html_read` is about to read its next token, and run only while
// the buffer holds the margins its loops name (`kInPlaceMargin`,
// `kStretchMargin`, `kTagMargin`). Each returns at a point where a token
// begins, with the output it has written, `wanted` and `column` exactly as the
// token loop of `html_read` would have left them over the same bytes; that loop
// goes on from there. Each may stop early at any such point. The equality is
// tested by the build without the fast loops (-DQUIB_FAST=OFF), whose output
// over the corpus and the conversion tables must be the same bytes, by the
// tests that hand the input out a byte at a time, which starves these loops,
// and by the fuzzer, which does both.
#pragma once

#include "exact/conv_state.h"
#include "exact/readers/html_rules.h"
#include "exact/readers/pieces.h"
#include "exact/scanner.h"
#include "exact/writer.h"

namespace quib::exact {

// Bytes that `html_tag_in_place` needs behind a "<".
constexpr std::ptrdiff_t kTagNear = 96;
constexpr std::ptrdiff_t kTagMargin = kTagNear + 32;
// The look for ">" starts below `kTagNear` and reads 16 bytes, and the bytes
// behind the ">" are looked at; the pieces loop, which stops at this margin,
// also reads its tokens in place.
static_assert(kTagMargin >= kTagNear + 16 && kTagMargin >= static_cast<std::ptrdiff_t>(kInPlaceMargin));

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

// Line ends, NUL bytes and the bytes that begin markup, found 16 at a time.
using HtmlStretchMarks = Lookout<0, '\r', '\n', '<', '&'>;

// A tag at the read position that closes nearby, matched in place: returns
// whether it was, and moves past it.
inline bool html_take_near_tag(ConvState& st) {
  InStream& in = *st.in;
  bool tag_near = in.available() >= static_cast<std::size_t>(kTagMargin) && *in.cur == '<';
  const unsigned char* end = tag_near ? html_tag_in_place(in.cur, in.end) : nullptr;
  if (end == nullptr) return false;
  html_tag_request(st, as_text(in.cur, end));
  in.cur = end;
  return true;
}

// The HTML reader's loop for a writer that joins text, while the buffer holds
// enough bytes. Text tokens and line ends change no request, so once the
// flush in front of the first of them is made, what they write is their text
// without the line ends and NUL bytes (and a ">" or ";" right after one of
// those). Such text is copied straight through, and so are the entities and
// the tags that close nearby and change no request, one after another where
// they follow one another; other tags go through `html_markup`. A tag that
// begins a stretch, and closes nearby, is read in place whatever it requests.
// Returns when the buffer runs low.
template <class W>
void html_read_stretches(ConvState& st, Token& tok) {
  using Text = typename W::Text;
  InStream& in = *st.in;
  while (in.has(kInPlaceMargin)) {
    const unsigned char* p = in.cur;
    if (*p == '<' || *p == '&') {
      if (!html_take_near_tag(st)) {
        html_token(in, tok);
        html_markup<W>(st, tok);
      }
      continue;
    }
    W::flush(st);
    p = copy_marked<Text, HtmlStretchMarks>(
        p, in.end - kStretchMargin, *st.out, [&](const unsigned char*& q, unsigned char*& o) {
          if (*q == '<') {
            // The tags from here on, one after another.
            do {
              const unsigned char* end = html_tag_in_place(q, in.end);
              if (end == nullptr) return false;
              bool changed = html_tag_request(st, as_text(q, end));
              q = end;
              if (changed) return false;
            } while (*q == '<');
            return true;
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

// The HTML reader's steps in the pieces loop (readers/pieces.h). Only tags
// change requests; a blank begins the token behind it. The margin covers the
// tags matched in place.
struct HtmlPieces {
  static constexpr std::size_t margin = kTagMargin;
  static constexpr const ByteClasses& classes = html_classes;
  using Delimiters = HtmlDelimiters;
  using RunStops = HtmlRunStops;
  using RunBlanks = HtmlRunBlanks;
  static constexpr unsigned split = kBlankBegins;

  static bool begins_run(unsigned char c) { return c == ' ' || (html_classes.of[c] & kScanDelim) == 0; }

  // A tag that closes nearby, matched in place; any other is left to the
  // token loop, which reads it piece by piece.
  template <class W>
  [[gnu::always_inline]] static PieceStep markup(ConvState& st, FlushOnce<W>& flush, const unsigned char*& p,
                                                 unsigned char c, const unsigned char* input_end) {
    if (c != '<') return PieceStep::token;
    const unsigned char* end = html_tag_in_place(p, input_end);
    if (end == nullptr) return PieceStep::leave;
    if (html_tag_request(st, as_text(p, end))) flush.changed();
    p = end;
    return PieceStep::next;
  }

  // As the token loop of `html_read` acts.
  template <class W>
  [[gnu::always_inline]] static PieceStep act(ConvState& st, Token& tok, FlushOnce<W>& flush,
                                              const unsigned char* start, const unsigned char* end, unsigned char c) {
    switch (c) {
      case '\r':
      case '\n': flush(); break;
      case '&':
        tok.set(start, end, c);
        html_markup<W>(st, tok);
        break;
      default:
        flush();
        W::put_token_text(st, token_text(start, end, c));
        break;
    }
    return PieceStep::next;
  }
};

// The HTML reader's loop for a writer that takes text piece by piece, while
// the buffer holds enough bytes: the tokens are read in place, as the scanner
// reads them, and acted on as the main loop acts on them; tags that close
// nearby are matched in place. Returns when the buffer runs low, or in front
// of a tag to read piece by piece. Flattened, so that the steps and the
// writer's calls are inlined into it, which gcc compiles to fewer
// instructions (bench/RESULTS.md, history).
template <class W>
[[gnu::flatten]] void html_read_pieces(ConvState& st, Token& tok) {
  read_pieces<W, HtmlPieces>(st, tok);
}

}  // namespace quib::exact
