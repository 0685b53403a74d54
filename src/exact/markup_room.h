// SPDX-License-Identifier: MIT
// Markup as the writers' flushes write it, beside the output stream: pieces
// of at most 16 bytes, each copied in one step, into room made once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "core/io.h"

namespace quib::exact {

// A piece of markup of at most 16 bytes, kept in 16 so that a writer copies it
// in one step (`OutStream::put16`).
struct Markup16 {
  char bytes[16] = {};
  std::size_t size = 0;

  constexpr Markup16() = default;
  // `head` and then `tail`, together at most 16 bytes.
  constexpr explicit Markup16(std::string_view head, std::string_view tail = {}) {
    for (char c : head) bytes[size++ % sizeof bytes] = c;
    for (char c : tail) bytes[size++ % sizeof bytes] = c;
  }
};

// Markup written into room made once, `Room` bytes: the most that one flush
// writes but for a second break and more. Each piece is stored as its 16
// bytes at `o` and the output moves on by its length. `stream()` hands the
// position to the stream, to write through it what the room still holds, and
// `resume()` takes it back; `done()` hands it over at the end.
template <std::size_t Room>
class MarkupRoom {
 public:
  static_assert(Room <= kStreamBuffer);

  explicit MarkupRoom(OutStream& out) : out_(out) {
    out.reserve(Room);
    o_ = out.pos;
  }
  void put(const Markup16& m) {
    std::memcpy(o_, m.bytes, 16);
    o_ += m.size;
  }
  void put(char c) { *o_++ = static_cast<unsigned char>(c); }
  // `m` as many times as `count` says, counting it down to 0: the first in
  // the room, any more with room made for each and then the room made again.
  void put_each(const Markup16& m, std::int16_t& count) {
    if (count <= 0) return;
    put(m);
    if (--count == 0) return;
    out_.pos = o_;
    for (; count > 0; --count) out_.put16(m.bytes, m.size);
    out_.reserve(Room);
    o_ = out_.pos;
  }
  OutStream& stream() {
    out_.pos = o_;
    return out_;
  }
  void resume() { o_ = out_.pos; }
  void done() { out_.pos = o_; }

 private:
  OutStream& out_;
  unsigned char* o_;
};

}  // namespace quib::exact
