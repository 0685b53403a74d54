// The markup vocabulary of the two marked-up formats, shared by the reader and
// the writer of each, so that a reader recognises what its writer writes.
// Every lookup goes by ascending slot or index and stops at the first match; an
// empty entry means the format has no markup for that slot.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "core/conv_state.h"

namespace quib {

struct TagPair {
  std::string_view open;
  std::string_view close;
};

inline constexpr std::array<TagPair, kSlots> html_tags = {{
    /* ATTR_DOCUMENT  */ {"<html>\n", "</html>\n"},
    /* ATTR_BREAK     */ {"<br>\n", ""},
    /* ATTR_PARAGRAPH */ {"<p>\n", ""},
    /* ATTR_CENTER    */ {"<center>", "</center>"},
    /* ATTR_PLAIN     */ {"", ""},
    /* ATTR_FONTTABLE */ {"", ""},
    /* ATTR_FONTSIZE  */ {"<font size=", "</font>"},  // completed with the size and ">"
    /* ATTR_BOLD      */ {"<b>", "</b>"},
    /* ATTR_ITALIC    */ {"<i>", "</i>"},
    /* ATTR_EMPHASIS  */ {"<em>", "</em>"},
}};

// A piece of markup of at most 16 bytes, kept in 16 so that a writer copies it
// in one step (`OutStream::put16`).
struct Markup16 {
  char bytes[16] = {};
  std::size_t size = 0;

  constexpr Markup16() = default;
  // `head` and then `tail`, together at most 16 bytes.
  constexpr explicit Markup16(std::string_view head, std::string_view tail = {}) {
    for (char c : head) bytes[size++ % sizeof bytes] = c;
    for (char c : tail) bytes[size++ % sizeof bytes] = c;
  }
};

// Markup written into room made once, `Room` bytes: the most that one flush
// writes but for a second break and more. Each piece is stored as its 16
// bytes at `o` and the output moves on by its length. `stream()` hands the
// position to the stream, to write through it what the room still holds, and
// `resume()` takes it back; `done()` hands it over at the end.
template <std::size_t Room>
class MarkupRoom {
 public:
  static_assert(Room <= kStreamBuffer);

  explicit MarkupRoom(OutStream& out) : out_(out) {
    out.reserve(Room);
    o_ = out.pos;
  }
  void put(const Markup16& m) {
    std::memcpy(o_, m.bytes, 16);
    o_ += m.size;
  }
  void put(char c) { *o_++ = static_cast<unsigned char>(c); }
  // `m` as many times as `count` says, counting it down to 0: the first in
  // the room, any more with room made for each and then the room made again.
  void put_each(const Markup16& m, std::int16_t& count) {
    if (count <= 0) return;
    put(m);
    if (--count == 0) return;
    out_.pos = o_;
    for (; count > 0; --count) out_.put16(m.bytes, m.size);
    out_.reserve(Room);
    o_ = out_.pos;
  }
  OutStream& stream() {
    out_.pos = o_;
    return out_;
  }
  void resume() { o_ = out_.pos; }
  void done() { out_.pos = o_; }

 private:
  OutStream& out_;
  unsigned char* o_;
};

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
    /* ATTR_DOCUMENT  */ "{\\rtf1\\ansi",
    /* ATTR_BREAK     */ "\\par",
    /* ATTR_PARAGRAPH */ "",
    /* ATTR_CENTER    */ "\\q",  // stem: "l " or "c " completes it
    /* ATTR_PLAIN     */ "\\plain",
    /* ATTR_FONTTABLE */ "\\fonttbl",
    /* ATTR_FONTSIZE  */ "\\f",  // stem of the font-size word "\fs<half-points>"
    /* ATTR_BOLD      */ "\\b",
    /* ATTR_ITALIC    */ "\\i",
    /* ATTR_EMPHASIS  */ "\\ul",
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

// For each byte, 1 + the index of the first entry of `chars` that is that byte,
// or 0: the escape tables of the writers, built from the character columns.
struct EscapeIndex {
  unsigned char of[256] = {};
};
constexpr EscapeIndex make_escape_index(const std::array<std::string_view, 4>& chars) {
  EscapeIndex t;
  for (int i = 3; i >= 0; --i) t.of[static_cast<unsigned char>(chars[i][0])] = static_cast<unsigned char>(i + 1);
  return t;
}

}  // namespace quib
