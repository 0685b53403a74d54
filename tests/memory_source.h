// SPDX-License-Identifier: MIT
// An input stream over bytes held in memory, for the tests of the readers:
// whole, as a file mapped or read at once gives them, or a few bytes at a
// time through a stream buffer of the usual size, as a slow pipe does.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string_view>
#include <vector>

#include "core/io.h"

namespace quib::testing {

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

}  // namespace quib::testing
