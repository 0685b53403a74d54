// SPDX-License-Identifier: MIT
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

#include "core/lookout.h"
#include "exact/conv_state.h"

namespace quib::exact {

// Bits of a scanner's byte classes.
enum : std::uint8_t {
  kScanEnd = 1,    // once read, ends the token it is in
  kScanDelim = 2,  // as the next byte, ends the token in front of it
  kScanTake = 4,   // as the next byte, is read into the token, which then ends
};

struct ByteClasses {
  std::uint8_t of[256] = {};
};

// Builds a class table from the byte sets as strings. The terminating NUL of a
// set counts as a member, as a membership test by string search finds it.
constexpr ByteClasses make_byte_classes(const char* end_bytes, const char* delimiters, const char* taken) {
  ByteClasses t;
  for (const char* p = end_bytes;; ++p) {
    t.of[static_cast<unsigned char>(*p)] |= kScanEnd;
    if (*p == '\0') break;
  }
  for (const char* p = delimiters;; ++p) {
    t.of[static_cast<unsigned char>(*p)] |= kScanDelim;
    if (*p == '\0') break;
  }
  for (const char* p = taken; *p != '\0'; ++p) t.of[static_cast<unsigned char>(*p)] |= kScanTake;
  return t;
}

// The bytes [from, to) as text.
inline std::string_view as_text(const unsigned char* from, const unsigned char* to) {
  return {reinterpret_cast<const char*>(from), static_cast<std::size_t>(to - from)};
}

// The text of the token [start, end) as the scanner gives it: a token that
// begins with a NUL byte reads as the empty string. `first` is the byte at
// `start`, which a loop that holds it need not read again.
inline std::string_view token_text(const unsigned char* start, const unsigned char* end, unsigned char first) {
  return as_text(start, first == 0 ? start : end);
}
inline std::string_view token_text(const unsigned char* start, const unsigned char* end) {
  return token_text(start, end, *start);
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
static_assert(kTokenPasses + 1 < kTokenBuffer, "the longest token and the NUL behind it fit the buffer");
static_assert(kTokenPasses + 1 + 16 <= kTokenBuffer + kTokenSlack,
              "16 bytes can be read behind any token in the buffer");

struct Token {
  const unsigned char* data = buf;
  std::size_t len = 0;
  unsigned char buf[kTokenBuffer + kTokenSlack] = {};

  unsigned char first() const { return len == 0 ? 0 : data[0]; }
  // The token [start, end), read in place; `first` is the byte at `start`.
  void set(const unsigned char* start, const unsigned char* end, unsigned char first) {
    data = start;
    len = token_text(start, end, first).size();
  }
  std::string_view text() const { return {reinterpret_cast<const char*>(data), len}; }
};

// Bytes the in-place path needs ready: the longest token, the byte behind it,
// and the 16 bytes that a look at the last pass reads.
constexpr std::size_t kInPlaceMargin = kTokenPasses + 17;
// The last look of the passes starts below `kTokenPasses` and reads 16 bytes;
// the token ends at `kTokenPasses` + 1 at the latest, and 16 bytes behind it
// are read with its text.
static_assert(kInPlaceMargin >= (kTokenPasses - 1) + 16 && kInPlaceMargin >= kTokenPasses + 1 + 16);

// The first delimiter in [p, limit), or `limit`. `Look` finds the candidates
// 16 bytes at a time, reading up to 15 bytes past `limit`.
template <const ByteClasses& cls, class Look>
inline const unsigned char* find_delimiter(const unsigned char* p, const unsigned char* limit) {
  for (; p < limit; p += 16) {
    for (unsigned m = Look::mask16(p); m != 0; m &= m - 1) {
      const unsigned char* q = p + lowest_bit(m);
      if (cls.of[*q] & kScanDelim) return q < limit ? q : limit;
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

// True when some byte of `cls` is taken along.
constexpr bool takes_any(const ByteClasses& cls) {
  for (std::uint8_t c : cls.of) {
    if (c & kScanTake) return true;
  }
  return false;
}

// Where the token that begins at `start` ends, read in place as the passes
// read it: right behind an end byte, else at the first delimiter within the
// passes, and a byte further where that byte is taken along. `Look` finds the
// delimiters of `cls` (or more). `kInPlaceMargin` bytes from `start` must be
// ready.
template <const ByteClasses& cls, class Look>
inline const unsigned char* token_end_in_place(const unsigned char* start) {
  const unsigned char* p = start + 1;
  if ((cls.of[*start] & kScanEnd) == 0) p = find_delimiter<cls, Look>(p, start + kTokenPasses);
  if constexpr (takes_any(cls)) {
    if (cls.of[*p] & kScanTake) ++p;
  }
  return p;
}

// Where the blanks of a run of text split it into tokens: a blank is taken
// into the token in front of it (`kBlankTaken`), or begins a token
// (`kBlankBegins`), or is a token of its own (both).
enum : unsigned { kBlankTaken = 1, kBlankBegins = 2 };

// The furthest point up to `room` bytes (at most 80) past `start` at which
// the tokens that the scanner reads from `start` on end, as long as they are
// text: `start` itself when there is none. `start` is where a token begins.
// `Blanks` finds the delimiters that may stand between the words of a run
// (blanks, say), as `split` tells; `Stops` finds all other delimiters of
// `cls` (and perhaps more), where a run ends, and the blanks that do not
// split as `split` says (two in a row, say). A token that the scanner cuts
// at its longest is no run. Reads up to `kInPlaceMargin` bytes from `start`
// (the stops may look at 17 bytes).
template <const ByteClasses& cls, class Stops, class Blanks, unsigned split>
inline const unsigned char* token_run_end(const unsigned char* start, std::size_t room) {
  // The first stop within the room. Where it is a delimiter, the run ends
  // there (behind it, when the token in front takes it along), if that is
  // within the room: the blanks before it need not be looked at.
  std::size_t last = room;  // the furthest place where a blank may end a token
  for (std::size_t off = 0; off <= room; off += 16) {
    unsigned stops = Stops::mask16(start + off);
    if (stops == 0) continue;
    std::size_t at = off + lowest_bit(stops);
    if (at == 0) return start;  // a token that begins with a stop
    if (at > room) break;
    std::uint8_t c = cls.of[start[at]];
    if (c & kScanDelim) {
      at += (c & kScanTake) ? 1u : 0u;
      if (at <= room) return start + at;
    } else {
      last = at;  // a byte of text: tokens end in front of it at the latest
    }
    break;
  }
  // Otherwise the run ends at the last place up to `last` where a blank ends
  // a token, found from the block of `last` back.
  for (std::size_t off = last & ~std::size_t{15};; off -= 16) {
    unsigned blanks = Blanks::mask16(start + off);
    // Bit i: a token ends at start + off + i.
    unsigned ends = 0;
    if (split & kBlankBegins) ends |= blanks;
    if (split & kBlankTaken) ends |= blanks << 1;
    std::size_t left = last - off;
    if (left < 16) ends &= (2u << left) - 1;
    if (ends != 0) return start + off + highest_bit(ends);
    if (off == 0) return start;
  }
}

// Bytes that a reader's stretch of text keeps ready behind it: at least the
// byte after the last one it looks at, and the 16 of a look.
constexpr std::size_t kStretchMargin = 32;
// A look starts below the limit and reads 17 bytes at most (the RTF marks look
// one byte beyond the 16), a mark looks at the byte behind it, and a stretch
// stops at most 15 bytes past the limit, where the RTF reader looks at one
// more byte.
static_assert(kStretchMargin >= 17 && kStretchMargin >= 15 + 1);

// Reads the next token of `in` into `tok` byte by byte, through the stream's
// read and peek: near the end of the input, and where the buffer runs low.
template <const ByteClasses& cls>
[[gnu::noinline]] void scan_token_bytes(InStream& in, Token& tok) {
  int count = 0;
  bool end_mark = false;
  while (count < kTokenPasses && !end_mark && !in.at_end()) {
    int c = in.get();
    if (c < 0) break;
    tok.buf[count++] = static_cast<unsigned char>(c);
    if (cls.of[c] & kScanEnd) end_mark = true;
    int next = in.peek();
    if (next < 0) continue;
    if (cls.of[next] & kScanDelim) end_mark = true;
    if (cls.of[next] & kScanTake) tok.buf[count++] = static_cast<unsigned char>(in.get());
  }
  tok.buf[count] = 0;
  tok.data = tok.buf;
  tok.len = tok.buf[0] == 0 ? 0 : static_cast<std::size_t>(count);
}

// Reads the next token of `in` into `tok`. `Look` finds the delimiters of
// `cls` (or more).
template <const ByteClasses& cls, class Look>
inline void scan_token(InStream& in, Token& tok) {
  // While the buffer holds the longest token and the byte behind it, no pass
  // can reach the end of the input, and the token is the run that the passes
  // would read, taken in place.
  if (!in.has(kInPlaceMargin)) return scan_token_bytes<cls>(in, tok);
  const unsigned char* start = in.cur;
  in.cur = token_end_in_place<cls, Look>(start);
  tok.set(start, in.cur, *start);
}

}  // namespace quib::exact
