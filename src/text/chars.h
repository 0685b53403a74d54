// SPDX-License-Identifier: MIT
// The small character classes of markup, in ASCII as the HTML standard
// defines them ("ASCII whitespace", "ASCII alpha", "ASCII case-insensitive").
#pragma once

#include <cstddef>
#include <string_view>

namespace quib::text {

// Tab, line feed, form feed, carriage return and space: bits 9, 10, 12, 13
// and 32 of one number.
constexpr bool is_space(char c) {
  auto b = static_cast<unsigned char>(c);
  return b <= ' ' && ((0x100003600ull >> b) & 1u) != 0;
}
constexpr bool is_alpha(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
constexpr bool is_digit(char c) { return c >= '0' && c <= '9'; }
constexpr bool is_hex(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
constexpr bool is_alnum(char c) { return is_alpha(c) || is_digit(c); }
constexpr char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

// Whether `a` equals `lower_b` (in lower case) but for the case of ASCII
// letters.
constexpr bool equals_nocase(std::string_view a, std::string_view lower_b) {
  if (a.size() != lower_b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (lower(a[i]) != lower_b[i]) return false;
  return true;
}

}  // namespace quib::text
