// SPDX-License-Identifier: MIT
#include "text/decoded_input.h"

#include <algorithm>
#include <cstring>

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
  capacity_ = kDecodePiece * 3 + 256;
  buf_.reset(new char[capacity_]);
  while (skip > 0 && in_.get() >= 0) --skip;
}

char* DecodedInput::room(std::size_t n) {
  if (capacity_ - len_ < n) {
    std::size_t grown = std::max(capacity_ * 2, len_ + n);
    std::unique_ptr<char[]> bigger(new char[grown]);
    std::memcpy(bigger.get(), buf_.get(), len_);
    buf_ = std::move(bigger);
    capacity_ = grown;
  }
  return buf_.get() + len_;
}

void DecodedInput::append(const std::string& s) {
  std::memcpy(room(s.size()), s.data(), s.size());
  len_ += s.size();
}

bool DecodedInput::fill() {
  if (done_) return false;
  // The consumed front goes, so that the window does not grow.
  if (pos_ > 0) {
    std::memmove(buf_.get(), buf_.get() + pos_, len_ - pos_);
    len_ -= pos_;
    pos_ = 0;
  }
  decoded_.clear();
  if (in_.peek() < 0) {
    decoder_.finish(decoded_);
    append(decoded_);
    done_ = true;
    return size() > 0;
  }
  std::size_t n = std::min(in_.available(), kDecodePiece);
  if (decoder_.decodes_direct()) {
    char* o = room(Decoder::most_direct(n));
    len_ += decoder_.decode_direct(in_.cur, n, reinterpret_cast<unsigned char*>(o));
  } else {
    decoder_.decode(in_.cur, n, decoded_);
    append(decoded_);
  }
  in_.cur += n;
  return true;
}

DecodedInput open_decoded(InStream& in, SniffFn sniff, std::string_view given, Charset& charset) {
  bool whole = false;
  std::string_view head = sniff_window(in, whole);
  Sniffed found = sniff(head, whole, given);
  charset.name = found.encoding->name;
  charset.source = found.source;
  return DecodedInput(in, *found.encoding, found.bom_length);
}

}  // namespace quib::text
