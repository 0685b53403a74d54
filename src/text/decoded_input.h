// SPDX-License-Identifier: MIT
// A faithful reader's input: the bytes of an InStream decoded to UTF-8 a
// piece at a time, with the lookahead the reader asks for. The window holds
// what the reader has not consumed plus one decoded piece, so memory stays
// bounded whatever the size of the input.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "core/io.h"
#include "quib/quib.h"
#include "text/encoding.h"
#include "text/sniff.h"

namespace quib::text {

// The first bytes of `in` for sniffing (up to kSniffBytes), read ahead but
// not consumed; `whole` tells whether they are the whole input.
std::string_view sniff_window(InStream& in, bool& whole);

class DecodedInput {
 public:
  // Decodes `in` with `encoding`, skipping `skip` bytes (a byte-order mark).
  // With `newlines`, every CR LF and every CR alone is one LF, as the HTML
  // standard preprocesses its input stream (13.2.3.5), however the input is
  // cut into pieces.
  DecodedInput(InStream& in, const Encoding& encoding, std::size_t skip, bool newlines = false);

  // The decoded bytes not yet consumed.
  const char* data() const { return buf_.get() + pos_; }
  std::size_t size() const { return len_ - pos_; }
  std::string_view view() const { return {data(), size()}; }
  void consume(std::size_t n) { pos_ += n; }

  // Decodes more input behind what stands ready; false once the input is
  // exhausted (the decoder finished).
  bool fill();
  // At least `n` bytes stand ready, unless the input ends first.
  bool ensure(std::size_t n) {
    while (size() < n)
      if (!fill()) return size() >= n;
    return true;
  }
  bool at_end() { return size() == 0 && !fill() && size() == 0; }

 private:
  // Room for `n` more bytes behind the window.
  char* room(std::size_t n);
  void append(const std::string& s);
  // The newlines of the window's bytes from `from` on, made LF.
  void normalize_newlines(std::size_t from);

  InStream& in_;
  Decoder decoder_;
  // The window: buf_[pos_, len_) is what is not consumed. The buffer is not
  // a string, so that the decoders of UTF-8 and of the single-byte encodings
  // write into it directly, without the room being cleared first.
  std::unique_ptr<char[]> buf_;
  std::size_t capacity_ = 0;
  std::size_t pos_ = 0;
  std::size_t len_ = 0;
  std::string decoded_;  // what the other decoders append to, on its way into the window
  bool done_ = false;
  bool newlines_ = false;
  bool after_cr_ = false;  // the last byte decoded was a CR, made LF: an LF next is its pair
};

// The opening of every faithful reader that sniffs its charset: the first
// bytes of `in` looked at by `sniff` (sniff_html, sniff_text) with the label
// the caller gave, the charset found told in `charset`, and the input decoded
// in it from behind its byte-order mark (with `newlines`, as the
// DecodedInput of that name).
using SniffFn = Sniffed (*)(std::string_view head, bool whole, std::string_view given);
DecodedInput open_decoded(InStream& in, SniffFn sniff, std::string_view given, Charset& charset, bool newlines = false);

// How much of the raw input one fill decodes.
constexpr std::size_t kDecodePiece = 16 * 1024;

}  // namespace quib::text
