// SPDX-License-Identifier: MIT
// Plain-text writer: text unchanged, a line end per break, and a line end
// before a piece that would carry the line past 80 bytes. Of all requests only
// the break count leaves a trace; `shown` is never touched.
#pragma once

#include "exact/conv_state.h"
#include "exact/escape.h"
#include "exact/scanner.h"

namespace quib::exact {

constexpr int kLineWidth = 80;
// A reader hands over a line's length of pieces from where a token is read
// in place (`TextLines`), and that line's bytes are copied whole.
static_assert(kLineWidth + 17 <= static_cast<int>(kInPlaceMargin));

// Writes the waiting line breaks; each sets `column` to 0.
inline void text_flush(ConvState& st) {
  for (; st.wanted[kAttrBreak] > 0; --st.wanted[kAttrBreak]) {
    st.out->put('\n');
    st.column = 0;
  }
}

// Writes a piece of text; a piece is never split, so the line end goes before
// it. `column` counts in 16 bits.
inline void text_put_text(ConvState& st, std::string_view text) {
  auto length = static_cast<std::uint16_t>(text.size());
  st.column = wrap16(static_cast<std::uint16_t>(st.column) + length);
  if (st.column > kLineWidth) {
    st.out->put('\n');
    st.column = wrap16(length);
  }
  st.out->put(text);
}

// As `text_put_text`, for text that 16 more readable bytes follow: a piece
// of up to 16 bytes is copied in one step.
inline void text_put_token_text(ConvState& st, std::string_view text) {
  auto length = static_cast<std::uint16_t>(text.size());
  st.column = wrap16(static_cast<std::uint16_t>(st.column) + length);
  OutStream& out = *st.out;
  out.reserve(text.size() + 17);
  if (st.column > kLineWidth) {
    *out.pos++ = '\n';
    st.column = wrap16(length);
  }
  if (text.size() <= 16) {
    std::memcpy(out.pos, text.data(), 16);
    out.pos += text.size();
  } else {
    out.put(text);
  }
}

// For a reader that hands over several pieces at once: how many bytes of
// pieces fit on the line before a line end is due, and the writing of
// pieces that fit, from a place where 80 bytes can be read.
struct TextLines {
  static std::size_t room(const ConvState& st) {
    return st.column < kLineWidth ? static_cast<std::size_t>(kLineWidth - st.column) : 0;
  }
  // The text is at most a line long, and a line's length of bytes can be read
  // from where it begins: it is copied whole, as 80 bytes, whatever its length.
  static void put_fitting(ConvState& st, std::string_view text) {
    st.column = static_cast<std::int16_t>(st.column + static_cast<int>(text.size()));
    OutStream& out = *st.out;
    constexpr auto kLine = static_cast<std::size_t>(kLineWidth);
    out.reserve(kLine);
    std::memcpy(out.pos, text.data(), kLine);
    out.pos += text.size();
  }
};

// The plain-text writer escapes nothing, but it wraps lines between pieces of
// text, so text may not be handed over in other pieces than the reader's.
inline constexpr EscapeIndex text_escape_index{};
inline constexpr std::array<std::string_view, 4> text_escapes{};
using PlainText = TextBytes<Lookout<-1>, text_escape_index, text_escapes, 1, false>;

}  // namespace quib::exact
