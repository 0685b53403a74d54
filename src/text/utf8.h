// SPDX-License-Identifier: MIT
// UTF-8: appending a code point, and the byte-stream check that no invalid
// sequence reaches a writer.
#pragma once

#include <string>
#include <string_view>

namespace quib::text {

// Appends `c` as UTF-8; surrogates and values past U+10FFFF as U+FFFD.
inline void append_utf8(std::string& out, char32_t c) {
  if (c >= 0xD800 && (c <= 0xDFFF || c > 0x10FFFF)) c = 0xFFFD;
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

// Whether the UTF-8 at `p` (before `end`) is a C1 control character, U+0080
// to U+009F: two bytes, 0xC2 and 0x80 to 0x9F. The faithful readers leave
// these out of the text they hand on, as they do the C0 controls.
inline bool is_c1(const char* p, const char* end) {
  return end - p >= 2 && static_cast<unsigned char>(p[0]) == 0xC2 && static_cast<unsigned char>(p[1]) < 0xA0;
}

// Appends the UTF-8 `s` to `out` while `out` stays within `limit` bytes.
// The first piece that does not fit whole is cut after its last whole
// character, and `full` is set: nothing is appended after it, so that what
// is kept is the same however the text came in pieces.
inline void append_within(std::string& out, std::string_view s, std::size_t limit, bool& full) {
  if (full) return;
  std::size_t room = limit - out.size();
  if (s.size() <= room) {
    out.append(s);
    return;
  }
  std::size_t k = room;
  while (k > 0 && (static_cast<unsigned char>(s[k]) & 0xC0) == 0x80) --k;
  out.append(s.substr(0, k));
  full = true;
}

// The length of the UTF-8 sequence that `lead` starts (1 for a byte that
// starts none, so that a walk always moves on).
inline int utf8_length(unsigned char lead) {
  if (lead < 0xC0) return 1;
  if (lead < 0xE0) return 2;
  if (lead < 0xF0) return 3;
  return 4;
}

// The code point of the sequence of `n` bytes at `s` (valid UTF-8, as the
// readers hand it over).
inline char32_t utf8_decode(const unsigned char* s, int n) {
  switch (n) {
    case 1: return s[0];
    case 2: return static_cast<char32_t>((s[0] & 0x1F) << 6 | (s[1] & 0x3F));
    case 3: return static_cast<char32_t>((s[0] & 0x0F) << 12 | (s[1] & 0x3F) << 6 | (s[2] & 0x3F));
    default:
      return static_cast<char32_t>((s[0] & 0x07) << 18 | (s[1] & 0x3F) << 12 | (s[2] & 0x3F) << 6 | (s[3] & 0x3F));
  }
}

}  // namespace quib::text
