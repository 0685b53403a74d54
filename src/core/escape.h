// Writing text with a table of escapes: runs of bytes that need none are
// copied 16 at a time, each byte that needs one is written as its escape.
#pragma once

#include <cstring>
#include <string_view>

#include "core/io.h"
#include "core/lookout.h"
#include "core/markup.h"

namespace quib {

// Writes `text` to `out`, each byte that `index` marks as the entry
// `escapes[index - 1]`, at most `widest` bytes long. `Look` finds the marked
// bytes exactly.
template <class Look, const EscapeIndex& index, const std::array<std::string_view, 4>& escapes, std::size_t widest>
inline void put_escaped(OutStream& out, std::string_view text) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text.data());
  std::size_t n = text.size();
  constexpr std::size_t kChunk = kStreamBuffer / (2 * widest);
  while (n > 0) {
    std::size_t part = n < kChunk ? n : kChunk;
    // Room for every byte escaped, and for the 16 bytes of a block store.
    out.reserve(part * widest + 16);
    unsigned char* o = out.pos;
    const unsigned char* stop = p + part;
    while (stop - p >= 16) {
      unsigned m = Look::mask16(p);
      std::memcpy(o, p, 16);
      if (m == 0) {
        o += 16;
        p += 16;
        continue;
      }
      unsigned k = lowest_bit(m);
      o += k;
      p += k;
      std::string_view e = escapes[index.of[*p++] - 1];
      std::memcpy(o, e.data(), e.size());
      o += e.size();
    }
    for (; p != stop; ++p) {
      unsigned char e = index.of[*p];
      if (e == 0) {
        *o++ = *p;
      } else {
        std::memcpy(o, escapes[e - 1].data(), escapes[e - 1].size());
        o += escapes[e - 1].size();
      }
    }
    out.pos = o;
    n -= part;
  }
}

// As `put_escaped`, for text that is followed in memory by at least 16 more
// readable bytes, which the last look reads.
template <class Look, const EscapeIndex& index, const std::array<std::string_view, 4>& escapes, std::size_t widest>
inline void put_escaped_padded(OutStream& out, std::string_view text) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text.data());
  std::size_t n = text.size();
  constexpr std::size_t kChunk = kStreamBuffer / (2 * widest);
  while (n > 0) {
    std::size_t part = n < kChunk ? n : kChunk;
    out.reserve(part * widest + 16);
    unsigned char* o = out.pos;
    n -= part;
    while (part > 0) {
      unsigned m = Look::mask16(p);
      if (part < 16) m &= (1u << part) - 1;
      std::memcpy(o, p, 16);
      if (m == 0) {
        std::size_t k = part < 16 ? part : 16;
        o += k;
        p += k;
        part -= k;
        continue;
      }
      unsigned k = lowest_bit(m);
      o += k;
      p += k;
      part -= k + 1;
      std::string_view e = escapes[index.of[*p++] - 1];
      std::memcpy(o, e.data(), e.size());
      o += e.size();
    }
    out.pos = o;
  }
}

}  // namespace quib
