// SPDX-License-Identifier: MIT
// What the faithful writers share: the line breaks that a block asks for,
// held until something follows them, as the innerText algorithm holds its
// "required line break count" items (HTML standard, "The innerText getter
// steps"): runs of them merge into their largest, and none stands before the
// first content or after the last.
#pragma once

#include <algorithm>

namespace quib::faithful {

class PendingBreaks {
 public:
  // block_break(count): joins the run of counts waiting.
  void add(int count) { pending_ = std::max(pending_, count); }

  // Content follows (text, a line break, a paragraph end): returns how many
  // line breaks must come before it, 0 before the first content, and starts
  // a new run.
  int take() {
    int n = started_ ? pending_ : 0;
    started_ = true;
    pending_ = 0;
    return n;
  }

  bool started() const { return started_; }
  // No count waits: take() would return 0.
  bool none_pending() const { return pending_ == 0; }

 private:
  int pending_ = 0;
  bool started_ = false;
};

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

}  // namespace quib::faithful
