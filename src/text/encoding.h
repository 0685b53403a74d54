// SPDX-License-Identifier: MIT
// The encodings of the WHATWG Encoding Standard, by label, and a streaming
// decoder from any of them to UTF-8 that follows the standard's decoders step
// by step: every byte it cannot decode becomes U+FFFD, and what it writes is
// always valid UTF-8, however the input is cut into pieces.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "text/tables.h"

namespace quib::text {

// The encoding a label names, after the standard's "get an encoding": ASCII
// white space around the label is ignored and letters match in any case.
// Null for an unknown label.
const Encoding* encoding_for_label(std::string_view label);

// The encodings a reader falls back on.
const Encoding& utf8_encoding();
const Encoding& windows1252_encoding();

class Decoder {
 public:
  explicit Decoder(const Encoding& encoding) : enc_(&encoding) {}

  const Encoding& encoding() const { return *enc_; }

  // Decodes the next `n` bytes of the input, appending UTF-8 to `out`. A
  // character cut by the end of the piece is kept back for the next call.
  void decode(const unsigned char* p, std::size_t n, std::string& out);

  // The input has ended: whatever is kept back becomes U+FFFD.
  void finish(std::string& out);

  // For a single-byte encoding, UTF-8 and the double-byte encodings
  // (`decodes_direct()`): decodes the next `n` bytes to `o`, which has room
  // for most_direct(n) bytes (three bytes of UTF-8 a byte, what a character
  // cut by the piece before gives, and the store of a block), and returns how
  // many it wrote.
  bool decodes_direct() const {
    switch (enc_->kind) {
      case EncodingKind::single:
      case EncodingKind::utf8:
      case EncodingKind::gb18030:
      case EncodingKind::big5:
      case EncodingKind::euc_jp:
      case EncodingKind::euc_kr:
      case EncodingKind::shift_jis: return true;
      default: return false;
    }
  }
  std::size_t decode_direct(const unsigned char* p, std::size_t n, unsigned char* o) {
    return enc_->kind == EncodingKind::single ? decode_single(p, n, o)
           : enc_->kind == EncodingKind::utf8 ? decode_utf8(p, n, o)
                                              : decode_double(p, n, o);
  }
  static constexpr std::size_t most_direct(std::size_t n) { return 3 * n + 16; }

 private:
  // One byte (or the end, -1) through the encoding's decoder. Bytes the
  // decoder gives back to the stream ("prepend") go to `replay_`.
  void step(int byte, std::string& out);
  void feed(int byte, std::string& out);
  void emit(char32_t c, std::string& out);
  void emit_pointer_entry(char16_t v, std::string& out);
  std::size_t decode_single(const unsigned char* p, std::size_t n, unsigned char* o);
  std::size_t decode_utf8(const unsigned char* p, std::size_t n, unsigned char* o);
  std::size_t decode_double(const unsigned char* p, std::size_t n, unsigned char* o);
  template <EncodingKind kind>
  std::size_t decode_pairs(const unsigned char* p, std::size_t n, unsigned char* o);

  // For a single-byte encoding, the UTF-8 of each byte from 0x80 up: one to
  // three bytes, stored as four in one step, and its length in the fourth.
  // Made on first use.
  struct HighUnit {
    unsigned char bytes[4];
  };
  HighUnit high_utf8_[128] = {};
  bool high_made_ = false;

  const Encoding* enc_;
  // The standard's decoder state, by encoding: UTF-8's code point, bytes
  // seen and needed and boundaries; UTF-16's lead byte and lead surrogate;
  // the first, second and third bytes of gb18030; the lead of the
  // double-byte encodings; ISO-2022-JP's states.
  char32_t cp_ = 0;
  std::uint8_t needed_ = 0;
  std::uint8_t seen_ = 0;
  std::uint8_t lower_ = 0x80;
  std::uint8_t upper_ = 0xBF;
  int lead_ = -1;
  char32_t lead_surrogate_ = 0;
  std::uint8_t first_ = 0, second_ = 0, third_ = 0;
  bool jis0212_ = false;
  std::uint8_t state_ = 0, output_state_ = 0;
  bool output_flag_ = false;
  bool replaced_ = false;
  std::uint8_t replay_[4] = {};
  int replay_count_ = 0;
};

// Decodes a whole string (for tests and short inputs).
std::string decode_all(const Encoding& encoding, std::string_view bytes);

}  // namespace quib::text
