// SPDX-License-Identifier: MIT
#include "text/decoded_input.h"

#include <algorithm>

namespace quib::text {

std::string_view sniff_window(InStream& in, bool& whole) {
  std::size_t want = kSniffBytes;
  if (in.read && in.buf_size < want) want = in.buf_size;
  // A source may hand out a few bytes per read: it is read until the window
  // is full or the source ends, so that the choice never depends on how the
  // input was cut.
  while (in.available() < want && !in.drained && in.read) {
    std::size_t had = in.available();
    if (in.top_up(want) == had) break;  // the end, a failed read, or a failed output
  }
  std::size_t n = std::min(in.available(), want);
  // Whole when the source has nothing behind what stands ready.
  whole = in.available() <= want && (in.drained || !in.read);
  return {reinterpret_cast<const char*>(in.cur), n};
}

DecodedInput::DecodedInput(InStream& in, const Encoding& encoding, std::size_t skip) : in_(in), decoder_(encoding) {
  buf_.reserve(kDecodePiece * 3 + 256);
  while (skip > 0 && in_.get() >= 0) --skip;
}

bool DecodedInput::fill() {
  if (done_) return false;
  // The consumed front goes, so that the window does not grow.
  if (pos_ > 0) {
    buf_.erase(0, pos_);
    pos_ = 0;
  }
  if (in_.peek() < 0) {
    decoder_.finish(buf_);
    done_ = true;
    return size() > 0;
  }
  std::size_t n = std::min(in_.available(), kDecodePiece);
  decoder_.decode(in_.cur, n, buf_);
  in_.cur += n;
  return true;
}

}  // namespace quib::text
