// SPDX-License-Identifier: MIT
// The escape tables of the writers: for each byte, which escape it takes.
#pragma once

#include <array>
#include <string_view>

namespace quib::exact {

// For each byte, 1 + the index of the first entry of `chars` that is that byte,
// or 0: the escape tables of the writers, built from the character columns.
struct EscapeIndex {
  unsigned char of[256] = {};
};
constexpr EscapeIndex make_escape_index(const std::array<std::string_view, 4>& chars) {
  EscapeIndex t;
  for (int i = 3; i >= 0; --i) t.of[static_cast<unsigned char>(chars[i][0])] = static_cast<unsigned char>(i + 1);
  return t;
}

}  // namespace quib::exact
