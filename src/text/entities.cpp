// SPDX-License-Identifier: MIT
#include "text/entities.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace quib::text {

namespace {

std::string_view name_of(const tables::Entity& e) { return {e.name, e.length}; }

const tables::Entity* lower(std::string_view key) {
  return std::lower_bound(tables::entities, tables::entities + tables::entity_count, key,
                          [](const tables::Entity& e, std::string_view k) { return name_of(e) < k; });
}

// The names by a hash of their bytes, made on first use: a reference as
// documents write it (letters, then ';') is found with a probe or two, and so
// is each legacy name (one without ';').
struct NameIndex {
  static constexpr std::size_t kSize = 8192;  // a power of two, some four times the names
  std::array<std::uint16_t, kSize> slot{};    // 1 + index into the table; 0: empty
  // The legacy names (those without ';'), by their first byte: bit k set
  // where one of them is k bytes long.
  std::array<std::uint32_t, 256> legacy_lengths{};

  static std::size_t hash(std::string_view name) {
    std::uint32_t h = 2166136261u;
    for (char c : name) h = (h ^ static_cast<unsigned char>(c)) * 16777619u;
    return h & (kSize - 1);
  }
  NameIndex() {
    for (std::size_t i = 0; i < tables::entity_count; ++i) {
      std::string_view name = name_of(tables::entities[i]);
      std::size_t at = hash(name);
      while (slot[at]) at = (at + 1) & (kSize - 1);
      slot[at] = static_cast<std::uint16_t>(i + 1);
      if (!name.ends_with(';') && name.size() < 32)
        legacy_lengths[static_cast<unsigned char>(name[0])] |= 1u << name.size();
    }
  }
  const tables::Entity* find(std::string_view name) const {
    for (std::size_t at = hash(name); slot[at]; at = (at + 1) & (kSize - 1)) {
      const tables::Entity& e = tables::entities[slot[at] - 1];
      if (name_of(e) == name) return &e;
    }
    return nullptr;
  }
};

bool is_alnum(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

}  // namespace

EntityMatch longest_entity(std::string_view s) {
  // A name is letters and digits with a ';' at its end, or one of the legacy
  // names, letters alone. Of the names with ';', only the one of all the
  // letters and digits that `s` starts with can start it (where the ';'
  // follows them); else the longest name is a legacy one, of at most as many
  // bytes as those letters and digits: each length that a legacy name with
  // its first byte has is looked up, the longest first.
  static const NameIndex index;
  std::size_t n = std::min(s.size(), kLongestEntityName);
  std::size_t letters = 0;
  while (letters < n && is_alnum(s[letters])) ++letters;
  if (letters < n && s[letters] == ';') {
    std::string_view name = s.substr(0, letters + 1);
    if (const tables::Entity* e = index.find(name)) return {name.size(), e->first, e->second};
  }
  if (letters == 0) return {};
  // Only the lengths of legacy names with that first byte, of at most
  // `letters` bytes.
  std::uint32_t lengths = index.legacy_lengths[static_cast<unsigned char>(s[0])];
  if (letters < 31) lengths &= (2u << letters) - 1;
  for (; lengths != 0; lengths &= ~(1u << (31 - __builtin_clz(lengths)))) {
    std::size_t k = 31 - static_cast<std::size_t>(__builtin_clz(lengths));
    if (const tables::Entity* e = index.find(s.substr(0, k))) return {k, e->first, e->second};
  }
  return {};
}

bool is_entity_prefix(std::string_view prefix) {
  const tables::Entity* e = lower(prefix);
  return e != tables::entities + tables::entity_count && name_of(*e).starts_with(prefix);
}

}  // namespace quib::text
