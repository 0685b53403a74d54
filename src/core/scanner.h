// The token scanner that all three readers share, each with byte sets of its
// own.
//
// A pass reads one byte and stores it; an end byte ends the token it is in.
// Then the scanner peeks at the next byte: a delimiter ends the token in front
// of it, and a taken-along byte is first read into the token. A token takes at
// most 80 bytes in its passes and one taken-along byte, so at most 81 bytes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/conv_state.h"
#include "core/lookout.h"

namespace quib {

// Bits of a scanner's byte classes.
enum : std::uint8_t {
  SCAN_END = 1,    // once read, ends the token it is in
  SCAN_DELIM = 2,  // as the next byte, ends the token in front of it
  SCAN_TAKE = 4,   // as the next byte, is read into the token, which then ends
};

struct ByteClasses {
  std::uint8_t of[256] = {};
};

// Builds a class table from the byte sets as strings. The terminating NUL of a
// set counts as a member, as a membership test by string search finds it.
constexpr ByteClasses make_byte_classes(const char* end_bytes, const char* delimiters, const char* taken) {
  ByteClasses t;
  for (const char* p = end_bytes;; ++p) {
    t.of[static_cast<unsigned char>(*p)] |= SCAN_END;
    if (*p == '\0') break;
  }
  for (const char* p = delimiters;; ++p) {
    t.of[static_cast<unsigned char>(*p)] |= SCAN_DELIM;
    if (*p == '\0') break;
  }
  for (const char* p = taken; *p != '\0'; ++p) t.of[static_cast<unsigned char>(*p)] |= SCAN_TAKE;
  return t;
}

constexpr int kTokenPasses = 80;
constexpr std::size_t kTokenBuffer = 84;

// A token: a byte string of at most 81 bytes. `data` points either into the
// input's own buffer or into `buf`, and stays valid until the next scan.
// `len` is the length of the token as a NUL-terminated string: a token that
// begins with a NUL byte reads as the empty string.
//
// At least 16 readable bytes follow a token's text wherever it stands, so
// that it can be copied 16 bytes at a time: in place, the input holds them;
// in `buf`, the slack behind the token buffer does.
constexpr std::size_t kTokenSlack = 16;

struct Token {
  const unsigned char* data = buf;
  std::size_t len = 0;
  unsigned char buf[kTokenBuffer + kTokenSlack] = {};

  unsigned char first() const { return len == 0 ? 0 : data[0]; }
  std::string_view text() const { return {reinterpret_cast<const char*>(data), len}; }
};

// Bytes the in-place path needs ready: the longest token, the byte behind it,
// and the 16 bytes that a look at the last pass reads.
constexpr std::size_t kInPlaceMargin = kTokenPasses + 17;

// The first delimiter in [p, limit), or `limit`. `Look` finds the candidates
// 16 bytes at a time, reading up to 15 bytes past `limit`.
template <const ByteClasses& cls, class Look>
inline const unsigned char* find_delimiter(const unsigned char* p, const unsigned char* limit) {
  for (; p < limit; p += 16) {
    for (unsigned m = Look::mask16(p); m != 0; m &= m - 1) {
      const unsigned char* q = p + lowest_bit(m);
      if (cls.of[*q] & SCAN_DELIM) return q < limit ? q : limit;
    }
  }
  return limit;
}

// The first byte of the set of `Look` in [p, limit), or `limit`; for a
// lookout that finds its set exactly. Reads up to 15 bytes past `limit`.
template <class Look>
inline const unsigned char* find_exact(const unsigned char* p, const unsigned char* limit) {
  for (; p < limit; p += 16) {
    unsigned m = Look::mask16(p);
    if (m != 0) {
      const unsigned char* q = p + lowest_bit(m);
      return q < limit ? q : limit;
    }
  }
  return limit;
}

// Bytes that a reader's stretch of text keeps ready behind it: at least the
// byte after the last one it looks at, and the 16 of a look.
constexpr std::size_t kStretchMargin = 32;

// Reads the next token of `in` into `tok`. `Look` finds the delimiters of
// `cls` (or more).
template <const ByteClasses& cls, class Look>
inline void scan_token(InStream& in, Token& tok) {
  // While the buffer holds the longest token and the byte behind it, no pass
  // can reach the end of the input, and the token is the run that the passes
  // would read, taken in place.
  if (in.has(kInPlaceMargin)) {
    const unsigned char* start = in.cur;
    const unsigned char* p = start + 1;
    if ((cls.of[*start] & SCAN_END) == 0) p = find_delimiter<cls, Look>(p, start + kTokenPasses);
    if (cls.of[*p] & SCAN_TAKE) ++p;
    in.cur = p;
    tok.data = start;
    tok.len = *start == 0 ? 0 : static_cast<std::size_t>(p - start);
    return;
  }

  // Byte by byte, through the stream's read and peek.
  int count = 0;
  bool end_mark = false;
  while (count < kTokenPasses && !end_mark && !at_end(in)) {
    int c = in.get();
    if (c < 0) break;
    tok.buf[count++] = static_cast<unsigned char>(c);
    if (cls.of[c] & SCAN_END) end_mark = true;
    int next = peek_char(in);
    if (next < 0) continue;
    if (cls.of[next] & SCAN_DELIM) end_mark = true;
    if (cls.of[next] & SCAN_TAKE) tok.buf[count++] = static_cast<unsigned char>(in.get());
  }
  tok.buf[count] = 0;
  tok.data = tok.buf;
  tok.len = tok.buf[0] == 0 ? 0 : static_cast<std::size_t>(count);
}

}  // namespace quib
