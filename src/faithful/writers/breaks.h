// SPDX-License-Identifier: MIT
// What the faithful writers share: the line breaks that a block asks for,
// held until something follows them, as the innerText algorithm holds its
// "required line break count" items (HTML standard, "The innerText getter
// steps"): runs of them merge into their largest, and none stands before the
// first content or after the last.
#pragma once

#include <algorithm>

#include "text/utf8.h"

namespace quib::faithful {

using text::utf8_decode;
using text::utf8_length;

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

  // The count waiting is not written: a structure that starts or ends in
  // its place sets what stands there apart.
  void drop() { pending_ = 0; }

  bool started() const { return started_; }
  // No count waits: take() would return 0.
  bool none_pending() const { return pending_ == 0; }

 private:
  int pending_ = 0;
  bool started_ = false;
};

}  // namespace quib::faithful
