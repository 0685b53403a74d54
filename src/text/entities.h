// SPDX-License-Identifier: MIT
// The HTML named character references (&amp; &eacute; &notin ...), from a
// table generated at build time (gen/gen_entities.py).
#pragma once

#include <cstddef>
#include <string_view>

namespace quib::text {

// The longest name of the table, ';' included.
constexpr std::size_t kLongestEntityName = 32;

struct EntityMatch {
  std::size_t length = 0;  // of the name matched, ';' included where it has one; 0: none
  char32_t first = 0;
  char32_t second = 0;  // a second character, or 0
};

// The longest name of the table that `s` starts with (names without the '&').
// The legacy names without ';' match too, as the HTML tokenizer's named
// character reference state takes them.
EntityMatch longest_entity(std::string_view s);

// Whether some name of the table starts with `prefix`: while it does, the
// tokenizer reads on.
bool is_entity_prefix(std::string_view prefix);

namespace tables {
struct Entity {
  const char* name;
  unsigned char length;
  char32_t first;
  char32_t second;
};
extern const Entity entities[];  // sorted by name
extern const std::size_t entity_count;
// What a numeric character reference to U+0080 + i stands for.
extern const char32_t numeric_reference_c1[32];
}  // namespace tables

}  // namespace quib::text
