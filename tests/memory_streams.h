// SPDX-License-Identifier: MIT
// Streams over memory for the tests: an input of bytes held in memory, and
// an output collected in a string.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "core/io.h"

namespace quib::testing {

// An input of bytes held in memory: whole, as a file mapped or read at once
// gives them, or a few bytes at a time through a stream buffer of the usual
// size, as a slow pipe does.
class MemorySource {
 public:
  // With `step` 0 the stream holds `bytes` whole; else each read gives at
  // most `step` of them.
  explicit MemorySource(std::string_view bytes, std::size_t step = 0) : rest_(bytes), step_(step) {
    if (step_ == 0) {
      in_.cur = reinterpret_cast<const unsigned char*>(bytes.data());
      in_.end = in_.cur + bytes.size();
      return;
    }
    buf_.resize(kStreamBuffer);
    in_.buf = buf_.data();
    in_.buf_size = buf_.size();
    in_.cur = in_.end = buf_.data();
    in_.drained = false;
    in_.read = read;
    in_.source = this;
  }
  MemorySource(const MemorySource&) = delete;
  MemorySource& operator=(const MemorySource&) = delete;

  InStream& stream() { return in_; }

 private:
  static std::size_t read(InStream& in, unsigned char* dst, std::size_t room) {
    auto* self = static_cast<MemorySource*>(in.source);
    std::size_t n = std::min({room, self->step_, self->rest_.size()});
    std::memcpy(dst, self->rest_.data(), n);
    self->rest_.remove_prefix(n);
    return n;
  }

  InStream in_;
  std::vector<unsigned char> buf_;
  std::string_view rest_;
  std::size_t step_;
};

// An output collected in a string, through a stream buffer of the usual
// size.
struct StringOutput {
  std::string text;
  unsigned char buf[kStreamBuffer];
  OutStream out;

  StringOutput() {
    out.buf = out.pos = buf;
    out.limit = buf + sizeof buf;
    out.sink = &text;
    out.drain = [](OutStream& o, const unsigned char* b, std::size_t n) {
      static_cast<std::string*>(o.sink)->append(reinterpret_cast<const char*>(b), n);
      return true;
    };
  }
  StringOutput(const StringOutput&) = delete;
  StringOutput& operator=(const StringOutput&) = delete;

  const std::string& str() {
    out.spill();
    return text;
  }
};

}  // namespace quib::testing
