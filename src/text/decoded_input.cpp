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
  // input was cut; and a byte past the window, where the buffer has room
  // for it, tells whether a window of that length is the whole input.
  std::size_t look = in.read && in.buf_size > want ? want + 1 : want;
  while (in.available() < look && !in.drained && in.read) {
    std::size_t had = in.available();
    if (in.top_up(look) == had) break;  // the end, a failed read, or a failed output
  }
  std::size_t n = std::min(in.available(), want);
  // Whole when the source has nothing behind what stands ready.
  whole = in.available() <= want && (in.drained || !in.read);
  return {reinterpret_cast<const char*>(in.cur), n};
}

DecodedInput::DecodedInput(InStream& in, const Encoding& encoding, std::size_t skip, bool newlines)
    : in_(in), decoder_(encoding), newlines_(newlines) {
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

void DecodedInput::normalize_newlines(std::size_t from) {
  char* b = buf_.get();
  if (after_cr_ && from < len_) {
    // The LF of a CR LF that the piece before ended in.
    after_cr_ = false;
    if (b[from] == '\n') {
      std::memmove(b + from, b + from + 1, len_ - from - 1);
      --len_;
    }
  }
  auto* cr = static_cast<char*>(std::memchr(b + from, '\r', len_ - from));
  if (!cr) return;
  // The bytes from the first CR on move up over each LF that pairs with a
  // CR, a run between two CRs at a time.
  std::size_t read = static_cast<std::size_t>(cr - b), write = read;
  while (read < len_) {
    // b[read] is a CR.
    b[write++] = '\n';
    ++read;
    if (read == len_) {
      after_cr_ = true;
      break;
    }
    if (b[read] == '\n') ++read;
    auto* next = static_cast<char*>(std::memchr(b + read, '\r', len_ - read));
    std::size_t run = (next ? static_cast<std::size_t>(next - b) : len_) - read;
    std::memmove(b + write, b + read, run);
    write += run;
    read += run;
  }
  len_ = write;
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
  const std::size_t from = len_;
  if (in_.peek() < 0) {
    decoder_.finish(decoded_);
    append(decoded_);
    if (newlines_) normalize_newlines(from);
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
  if (newlines_) normalize_newlines(from);
  return true;
}

DecodedInput open_decoded(InStream& in, SniffFn sniff, std::string_view given, Charset& charset, bool newlines) {
  bool whole = false;
  std::string_view head = sniff_window(in, whole);
  Sniffed found = sniff(head, whole, given);
  charset.name = found.encoding->name;
  charset.source = found.source;
  return DecodedInput(in, *found.encoding, found.bom_length, newlines);
}

}  // namespace quib::text
