// SPDX-License-Identifier: MIT
// Base64 (RFC 4648, section 4, with padding) written straight into an output
// stream, a chunk at a time: a picture's bytes become a data: URL without a
// copy of their encoding being held anywhere.
#pragma once

#include <cstddef>
#include <string_view>

#include "core/io.h"

namespace quib::faithful {

inline void put_base64(OutStream& out, std::string_view data) {
  static constexpr char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  const auto* s = reinterpret_cast<const unsigned char*>(data.data());
  std::size_t left = data.size();
  // Whole groups of three bytes, a chunk of them at a time.
  constexpr std::size_t kGroups = kStreamBuffer / 8;
  while (left >= 3) {
    std::size_t groups = left / 3 < kGroups ? left / 3 : kGroups;
    out.reserve(groups * 4);
    unsigned char* o = out.pos;
    for (std::size_t g = 0; g < groups; ++g, s += 3) {
      unsigned v = static_cast<unsigned>(s[0]) << 16 | static_cast<unsigned>(s[1]) << 8 | s[2];
      *o++ = static_cast<unsigned char>(kDigits[v >> 18]);
      *o++ = static_cast<unsigned char>(kDigits[v >> 12 & 63]);
      *o++ = static_cast<unsigned char>(kDigits[v >> 6 & 63]);
      *o++ = static_cast<unsigned char>(kDigits[v & 63]);
    }
    out.pos = o;
    left -= groups * 3;
  }
  // The last one or two bytes, padded.
  if (left > 0) {
    unsigned v = static_cast<unsigned>(s[0]) << 16 | (left == 2 ? static_cast<unsigned>(s[1]) << 8 : 0u);
    out.put(kDigits[v >> 18]);
    out.put(kDigits[v >> 12 & 63]);
    out.put(left == 2 ? kDigits[v >> 6 & 63] : '=');
    out.put('=');
  }
}

}  // namespace quib::faithful
